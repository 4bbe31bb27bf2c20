#ifndef TOOLS_SWEEP_MEASURE_DATA_FILES_H
#define TOOLS_SWEEP_MEASURE_DATA_FILES_H

// The data files of your own elements that a sweep measures (--data).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tools/sweep/plan/plan.h"

namespace sweep {

// A data file of --data: its absolute path, file name and length, without
// reading it. Throws std::invalid_argument naming the option when its length
// cannot be read, it is empty, or its name is outside the safe set.
data_source data_file_at(const std::string& path);

// Reads the file once for its digest (and state). With `as_doubles`, a NaN
// among its elements read as doubles is refused: no program can sort it.
// `progress` is told the bytes read so far, about every second of a long
// read. Throws std::invalid_argument naming the option.
void take_digest(data_source& f, bool as_doubles, const std::function<void(std::int64_t)>& progress = {});

// Both: the file's length, name and digest.
data_source read_data_source(const std::string& path);

// The file system's state of `path`; std::nullopt with errno set when it
// cannot be read.
std::optional<file_state> state_of_file(const std::string& path);

// Why `f` no longer holds the content of its digest, or nothing when it
// does. `known` is the state last seen with that content (f.state at first);
// only when the state differs is the file read again, and a file that was
// only touched gives `known` its new state.
std::optional<std::string> data_file_change(const data_source& f, file_state& known);

}  // namespace sweep

#endif
