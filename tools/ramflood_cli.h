#ifndef TOOLS_RAMFLOOD_CLI_H
#define TOOLS_RAMFLOOD_CLI_H

// The memory filler: allocates a number of megabytes and writes every 32-bit
// word of it once, in address order, from a recurrence seeded by the unseeded
// rand(). The exit status is made from the last word and one word at a random
// place, so that the writes cannot be left out.
//
//   ramflood RAM_size_in_MB (1 to 4095)
//
// parse() only reads the command line and allocates nothing, so that a
// fuzzer can call it with any argument vector.

#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "velmo/command_line.h"

namespace ramflood_cli {

// Sizes from 1 to 4095 megabytes: the buffer must hold the first two words,
// and its byte count must fit in 32 bits.
constexpr long min_megabytes = 1;
constexpr long max_megabytes = 4095;

constexpr const char* usage_line = "ramflood RAM_size_in_MB (1 to 4095)\n";

// The usage line and what the program does.
inline std::string help_text()
{
    return std::string(usage_line) +
           "\n"
           "Allocates the given number of megabytes of main memory and writes every\n"
           "word of it once, for example to push other data out of memory before a\n"
           "measurement. Prints nothing; the exit status is made from the written\n"
           "words, so that no write can be left out.\n"
           "\n"
           "ramflood --version prints the version. README.md tells more.\n";
}

struct request {
    std::uint32_t megabytes;
    bool trailing;  // characters after the number were ignored
};

// The size in megabytes, or nothing when the command line calls for the usage line.
inline std::optional<request> parse(int argc, const char* const* argv)
{
    if (argc != 2)
        return std::nullopt;
    const velmo::decimal_argument mb = velmo::read_decimal(argv[1]);
    if (mb.value < min_megabytes || mb.value > max_megabytes)
        return std::nullopt;
    return request{static_cast<std::uint32_t>(mb.value), mb.trailing};
}

// Fills the words: a[0], a[1] from rand(), then a[i] = 2 a[i-2] - a[i-1]
// modulo 2^32. Returns a[N-1] - a[k] for a word k drawn with rand(), or
// nothing if the memory cannot be had. The buffer is never released.
inline std::optional<std::uint32_t> flood(std::uint32_t megabytes)
{
    const std::uint32_t bytes = megabytes * 1048576u;
    const std::uint32_t n = bytes / 4;
    std::uint32_t* a = new (std::nothrow) std::uint32_t[n];
    if (!a)
        return std::nullopt;
    a[0] = static_cast<std::uint32_t>(std::rand());
    a[1] = static_cast<std::uint32_t>(std::rand());

    // The words that do not fill a whole group of four come first, one at a time.
    std::uint32_t i = 2;
    for (const std::uint32_t single = 2 + (n - 2) % 4; i < single; ++i)
        a[i] = 2 * a[i - 2] - a[i - 1];
    // Four words from the two before them, the recurrence unrolled.
    for (; i < n; i += 4) {
        const std::uint32_t x = a[i - 2], y = a[i - 1];
        a[i] = 2 * x - y;
        a[i + 1] = 3 * y - 2 * x;
        a[i + 2] = 6 * x - 5 * y;
        a[i + 3] = 11 * y - 10 * x;
    }

    const std::uint32_t k = (static_cast<std::uint32_t>(std::rand()) % bytes) / 4;
    return a[n - 1] - a[k];
}

}  // namespace ramflood_cli

#endif
