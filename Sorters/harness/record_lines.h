#ifndef SORTERS_HARNESS_RECORD_LINES_H
#define SORTERS_HARNESS_RECORD_LINES_H

// The lines of the run record that an internal-mode measurement writes: the
// size, the median with its errors, and how the measurement went.

#include <cstddef>
#include <ostream>

#include "Sorters/harness/samples.h"
#include "record/format.h"

namespace harness {

inline void write_size(std::ostream& out, std::size_t size) { record_format::write_line(out, record_format::size_tag, size); }

// Writes the eight measurement lines: the median with its plus and minus
// errors against the extremes of all runs.
void write_median_lines(std::ostream& out, const sample_set& s);

// Writes the line that says how the measurement went: whether it settled, the
// timed runs, how many of them were preempted, the samples that load shifts
// dropped, what ended it, and the batches made.
void write_batches_line(std::ostream& out, const sample_set& s);

}  // namespace harness

#endif
