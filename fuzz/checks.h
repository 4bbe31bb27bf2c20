#ifndef FUZZ_CHECKS_H
#define FUZZ_CHECKS_H

// The checking bodies of the fuzz targets. Each takes the bytes of one input
// and throws `failure` when the code under test breaks a promise; a crash or
// a sanitizer report is a finding too. They need no fuzzing engine: the
// libFuzzer entry and the replay test of the committed inputs both call them.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_checks {

// A broken promise. Deliberately not a std::exception, so that no handler of
// the code under test can take it for a failure of its own.
struct failure {
    std::string what;
};

[[noreturn]] void fail(const std::string& what);

using check = void (*)(const std::uint8_t* data, std::size_t size);

// Byte 0 picks the element type, byte 1 a short run length for corvane's
// merge; the rest is the array. Every sorter must agree with std::sort and
// return the input's elements, byte for byte.
void sorters(const std::uint8_t* data, std::size_t size);

// Byte 0 picks the program and the element type; the rest is a data file,
// sorted by that program's external-mode driver and checked with its record.
void file_run(const std::uint8_t* data, std::size_t size);

// Byte 0 picks how the stub drivers end; the rest, split at zero bytes, is
// an argument vector handed to the entry of all four benchmark programs.
void bench_command_line(const std::uint8_t* data, std::size_t size);

// The bytes, split at zero bytes, as the argument vector of seedloom and of
// ramflood.
void tool_command_lines(const std::uint8_t* data, std::size_t size);

struct target {
    const char* name;  // also the directory of its corpus and regressions
    check run;
};

constexpr target targets[] = {
    {"sorters", sorters},
    {"file_run", file_run},
    {"bench_command_line", bench_command_line},
    {"tool_command_lines", tool_command_lines},
};

// Runs `c` on the input and returns what went wrong: a failure, or an
// exception that escaped the code under test. Empty when all is well.
std::string run_check(check c, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz_checks

#endif
