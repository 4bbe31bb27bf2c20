#ifndef TOOLS_SWEEP_MEASURE_SAMPLES_H
#define TOOLS_SWEEP_MEASURE_SAMPLES_H

// Reads the samples file that an internal-mode run writes beside its record
// (the file that BENCH_SAMPLES_FILE names): every timed sort of the run.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "record/format.h"

namespace sweep {

// Counts of one sample, in the order of the record's counted fields: the page
// faults, then the six hardware events in the order of their slots.
constexpr int sample_counts = record_format::counted_field_count;

struct sample_row {
    std::int64_t run = 0;    // from 1, in the order timed
    std::int64_t batch = 0;  // from 1
    bool preempted = false;
    bool in_median = false;  // among the samples the record's median was taken from
    std::int64_t time_ns = 0;
    std::array<std::int64_t, sample_counts> counts{};
};

struct run_samples {
    // Per count of sample_row::counts: whether the program counted it. The
    // page faults are always counted.
    std::array<bool, sample_counts> counted{};
    std::vector<sample_row> rows;
};

// Thrown when the text is not a complete samples file; what() says why.
struct samples_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses a samples file.
run_samples parse_samples(const std::string& text);

}  // namespace sweep

#endif
