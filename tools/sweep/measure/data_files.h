#ifndef TOOLS_SWEEP_MEASURE_DATA_FILES_H
#define TOOLS_SWEEP_MEASURE_DATA_FILES_H

// The data files of your own elements that a sweep measures (--data).

#include <string>

#include "tools/sweep/plan/plan.h"

namespace sweep {

// A data file of --data: its absolute path, file name, length and digest.
// Throws std::invalid_argument naming the option when it cannot be read, is
// empty, or has a name outside the safe set.
data_source read_data_source(const std::string& path);

}  // namespace sweep

#endif
