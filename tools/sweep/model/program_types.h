#ifndef TOOLS_SWEEP_MODEL_PROGRAM_TYPES_H
#define TOOLS_SWEEP_MODEL_PROGRAM_TYPES_H

// What the program list says of the benchmark programs of this build: which
// element types each sorts, so that a plan leaves out the runs a program
// would only refuse, and which are parallel.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// Program name to the letters of the types it sorts ("iprlf" for every type
// of the catalogue, "i" for a program that sorts int only).
const std::map<std::string, std::string>& sorted_types();

// Whether the program of this name runs its sort on several threads; false
// for a program that the list does not hold.
bool parallel_program(const std::string& program);

// The names of the parallel programs of the list, in its order.
std::vector<std::string> parallel_programs();

// Whether the program of this name sorts by comparisons alone (not a radix
// sort), so that its counts can be weighed against n log2 n; absent for a
// program that the list does not hold.
std::optional<bool> comparison_sort(const std::string& program);

// How a parallel program takes its threads ("affinity": one per processor
// the process may run on); empty for a single-thread program.
std::string program_threads(const std::string& program);

}  // namespace sweep

#endif
