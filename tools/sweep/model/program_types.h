#ifndef TOOLS_SWEEP_MODEL_PROGRAM_TYPES_H
#define TOOLS_SWEEP_MODEL_PROGRAM_TYPES_H

// Which element types the benchmark programs of this build sort, from the
// program list, so that a plan leaves out the runs a program would only refuse.

#include <map>
#include <string>

namespace sweep {

// Program name to the letters of the types it sorts ("iprlf" for every type
// of the catalogue, "i" for a program that sorts int only).
const std::map<std::string, std::string>& sorted_types();

}  // namespace sweep

#endif
