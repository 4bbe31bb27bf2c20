#ifndef SORTERS_HARNESS_SAMPLES_FILE_H
#define SORTERS_HARNESS_SAMPLES_FILE_H

// Every timed run of an internal-mode measurement, written to the file that
// an environment variable names, for the tools that keep all the samples.

#include <array>
#include <ostream>

#include "Sorters/harness/samples.h"
#include "record/format.h"
#include "velmo/hardware_events.h"

namespace harness {

// The environment variable that names the samples file. When it is set, an
// internal-mode run writes every timed run there after the measurement; the
// run record stays as it is.
using record_format::samples_file_variable;

// Writes the samples file: a version line, the hardware events counted
// (`counted_events`, the record's names of those that `counted` marks), the
// number of runs, a column line, then one line per timed run. See
// docs/reference/samples-file.md.
void write_samples(std::ostream& out, const sample_set& s, const std::array<bool, velmo::event_slots>& counted);

// Writes the samples file named by samples_file_variable, if it is set and
// not empty. Throws std::runtime_error naming the file when it cannot be written.
void write_samples_file(const sample_set& s);

}  // namespace harness

#endif
