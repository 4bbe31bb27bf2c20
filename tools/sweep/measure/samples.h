#ifndef TOOLS_SWEEP_MEASURE_SAMPLES_H
#define TOOLS_SWEEP_MEASURE_SAMPLES_H

// Reads the samples file that an internal-mode run writes beside its record
// (the file that BENCH_SAMPLES_FILE names): every timed sort of the run.

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/sweep/model/run.h"

namespace sweep {

// Thrown when the text is not a complete samples file; what() says why.
struct samples_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses a samples file.
run_samples parse_samples(const std::string& text);

}  // namespace sweep

#endif
