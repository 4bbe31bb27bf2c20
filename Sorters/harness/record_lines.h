#ifndef SORTERS_HARNESS_RECORD_LINES_H
#define SORTERS_HARNESS_RECORD_LINES_H

// The lines of the run record that an internal-mode measurement writes: the
// size, the median with its errors, how the measurement went and the cache
// mode.

#include <cstddef>
#include <optional>
#include <ostream>

#include "Sorters/harness/samples.h"
#include "Sorters/harness/settings.h"
#include "Sorters/harness/simulated_events.h"
#include "record/format.h"

namespace harness {

inline void write_size(std::ostream& out, std::size_t size) { record_format::write_line(out, record_format::size_tag, size); }

// Writes the eight measurement lines: the median with its plus and minus
// errors against the extremes of all runs.
void write_median_lines(std::ostream& out, const sample_set& s);

// The measurement lines of a record whose events are not the hardware's:
// the time and the page faults of the timed runs as above; with `simulated`
// the simulated counts in the event fields, without errors (one sort) and
// without TLB misses, which nothing simulates; without it (--events=none) no
// event fields at all.
void write_median_lines(std::ostream& out, const sample_set& s, const simulated_counts* simulated);

// Writes the line that says where a record's events come from, for every
// source but the default: a record of hardware events has no such line.
void write_events_line(std::ostream& out, event_source source);

// Writes the line that says how the measurement went: whether it settled, the
// timed runs, how many of them were preempted, the samples that load shifts
// dropped, what ended it, and the batches made.
void write_batches_line(std::ostream& out, const sample_set& s);

// Writes the cache mode's line, for every mode but the default: the default
// mode's record has no cache line, as before there were modes.
void write_cache_line(std::ostream& out, cache_mode mode);

// Writes the thread count's line when --threads gave one: a record without
// the option has no threads line.
void write_threads_line(std::ostream& out, std::optional<int> threads);

}  // namespace harness

#endif
