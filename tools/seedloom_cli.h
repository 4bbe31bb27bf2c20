#ifndef TOOLS_SEEDLOOM_CLI_H
#define TOOLS_SEEDLOOM_CLI_H

// The data file generator: writes an array of one element type and one input
// distribution into a file, generating it directly in the file's mapping.
//
//   seedloom -e{i|p|r} -d<distribution> size name
//
// parse() only reads the command line: it creates no file and allocates
// nothing, so that a fuzzer can call it with any argument vector.

#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <new>
#include <stdexcept>
#include <string>

#include "SeedLoom/seedloom.h"
#include "elements.h"
#include "velmo/array.h"
#include "velmo/signals.h"

namespace seedloom_cli {

constexpr const char* usage_text =
    "seedloom -e{i|p|r} -d{u|i|m|M|d|D|e|E|r|R|k} size name\n"
    "\n"
    "  u: uniform distribution\n"
    "  m: almost sorted; missing merge-phase; log(size) runs\n"
    "  M: almost sorted; missing merge-phase; sqrt(size) runs\n"
    "  d: almost sorted; distributed; log(size) sized bucket\n"
    "  D: almost sorted; distributed; sqrt(size) sized  bucket\n"
    "  e: few distinct; log(size) distinct elements\n"
    "  E: few distinct; sqrt(size) distinct elements\n"
    "  r: few swaps; log(size) swaps\n"
    "  R: few swaps; sqrt(size) swaps\n"
    "  k: std::sort partition killer\n";

// What the command line asks for. Only the third character of each option
// word counts; the distribution letter is checked by the generator itself.
struct request {
    char type;         // 'i', 'p' or 'r'
    char dist;         // handed to the generator unchecked
    long size;         // as strtol read it: may be 0 or negative
    const char* name;  // the data file
};

// The request, or nothing when the command line calls for the usage text.
inline std::optional<request> parse(int argc, const char* const* argv)
{
    if (argc != 5 || std::strncmp(argv[1], "-e", 2) != 0 || std::strncmp(argv[2], "-d", 2) != 0)
        return std::nullopt;
    const char type = argv[1][2];
    if (type != 'i' && type != 'p' && type != 'r')
        return std::nullopt;
    // strtol: leading blanks and a sign are accepted, parsing stops at the
    // first non-digit, and text without a number reads as 0.
    return request{type, argv[2][2], std::strtol(argv[3], nullptr, 10), argv[4]};
}

// Throws std::invalid_argument("Unknown distribution") for a letter the
// generator does not know. Asks the generator itself, with no elements, so
// that the letter is checked before any file is opened, created or changed.
inline void check_distribution(char dist)
{
    int none = 0;
    seedloom<int>(&none, &none, dist);
}

template <class T>
void generate(const request& r)
{
    if (r.size < 0)
        throw std::invalid_argument("seedloom size must not be negative");
    check_distribution(r.dist);
    velmo::ignore_file_size_signal();
    // The temporary bit makes free() remove the file if this run created it:
    // called only when generation fails, so that nothing half-made is left.
    velmo::map_array<T> a(r.name, static_cast<std::size_t>(r.size),
                          velmo::MAP_CREATE | velmo::MAP_WRITE | velmo::MAP_STREAMING | velmo::MAP_TEMPORARY);
    velmo::bus_error_guard bus;
    const std::string what = std::string("'") + r.name
                             + "' became shorter while it was being written (bus error), probably truncated "
                               "by another process";
    bus.watch(a.begin(), static_cast<std::size_t>(a.end() - a.begin()) * sizeof(T),
              "Exception in seedloom: file_exception: " + what + "\n", "");
    try {
        seedloom<T>(a.begin(), a.end(), r.dist);
    } catch (const std::bad_alloc&) {
        a.free();
        throw std::runtime_error("not enough memory to generate " + std::to_string(r.size) + " elements for '"
                                 + r.name + "'");
    } catch (...) {
        a.free();
        throw;
    }
    // Never freed on success: the elements reach the file through the shared
    // mapping, which ends with the process.
}

// Writes the file; every failure is an exception.
inline void run(const request& r)
{
    switch (r.type) {
    case 'i': return generate<int>(r);
    case 'p': return generate<element>(r);
    default: return generate<record>(r);
    }
}

}  // namespace seedloom_cli

#endif
