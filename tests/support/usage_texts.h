#ifndef TESTS_SUPPORT_USAGE_TEXTS_H
#define TESTS_SUPPORT_USAGE_TEXTS_H

// The usage texts that the programs write to standard error after a
// malformed command line, spelled once for every test that expects them.

#include <string>

namespace testing_support {

// The three lines of a benchmark program named `program` (or of a test sorter).
inline std::string benchmark_usage(const std::string& program)
{
    return program + " -e{i|p|r|l|f} input output\n" + program + " -e{i|p|r|l|f} -d{u|i|m|M|d|D|e|E|r|R|k} size\n" + program +
           " -e{i|p|r|l|f} -f input [size]\n";
}

inline const std::string seedloom_usage =
    "seedloom -e{i|p|r|l|f} -d{u|i|m|M|d|D|e|E|r|R|k} size name\n"
    "\n"
    "  u: uniform distribution\n"
    "  i: identical; all elements equal\n"
    "  m: almost sorted; missing merge-phase; log(size) runs\n"
    "  M: almost sorted; missing merge-phase; sqrt(size) runs\n"
    "  d: almost sorted; distributed; log(size) sized bucket\n"
    "  D: almost sorted; distributed; sqrt(size) sized  bucket\n"
    "  e: few distinct; log(size) distinct elements\n"
    "  E: few distinct; sqrt(size) distinct elements\n"
    "  r: few swaps; log(size) swaps\n"
    "  R: few swaps; sqrt(size) swaps\n"
    "  k: std::sort partition killer\n";

inline const std::string ramflood_usage = "ramflood RAM_size_in_MB (1 to 4095)\n";

}  // namespace testing_support

#endif
