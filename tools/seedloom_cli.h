#ifndef TOOLS_SEEDLOOM_CLI_H
#define TOOLS_SEEDLOOM_CLI_H

// The data file generator: writes an array of one element type and one input
// distribution into a file, generating it directly in the file's mapping.
//
//   seedloom [--seed=N] -e<type> -d<distribution> size name
//
// parse() only reads the command line: it creates no file and allocates
// nothing, so that a fuzzer can call it with any argument vector.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "SeedLoom/seedloom.h"
#include "catalogue.h"
#include "elements.h"
#include "velmo/array.h"
#include "velmo/command_line.h"
#include "velmo/signals.h"

namespace seedloom_cli {

// The usage line and one line for each distribution.
inline std::string usage_text()
{
    std::string text = "seedloom -e" + catalogue::letter_choice(catalogue::element_type_letters()) + " -d" +
                       catalogue::letter_choice(catalogue::distribution_letters()) + " size name\n\n";
    for (const catalogue::distribution& d : catalogue::distributions)
        text += std::string("  ") + d.letter + ": " + d.stresses + "\n";
    return text;
}

// `text` with its words on lines of at most `width` characters.
inline std::string wrapped(const std::string& text, std::size_t width)
{
    std::string out, line, word;
    std::istringstream words(text);
    while (words >> word) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line + "\n";
}

// The usage text and what the arguments mean.
inline std::string help_text()
{
    return usage_text() +
           "\n"
           "Writes `size` generated elements into the file `name`, a raw little-endian\n"
           "array without header, for the external mode of the benchmark programs.\n" +
           wrapped("-e picks the element type: " + catalogue::element_type_descriptions() +
                       "; only the letter after -e or -d is read. A new file is rounded up to whole pages with "
                       "zero elements, which a benchmark program sorts too.",
                   74) +
           "\n"
           "  --seed=N  before the other arguments: seed the generator with N (0 to\n"
           "            4294967295) instead of the clock; the same seed and arguments\n"
           "            give a byte-identical file on any machine\n"
           "\n"
           "seedloom --version prints the version. README.md tells more.\n";
}

// What the command line asks for. Only the third character of each option
// word counts; the distribution letter is checked by the generator itself.
struct request {
    char type;         // an element type's letter
    char dist;         // handed to the generator unchecked
    long size;         // as strtol read it: may be 0 or negative
    const char* name;  // the data file
    bool trailing;     // characters after the size's number were ignored
    std::optional<std::uint32_t> seed;  // --seed; absent: the clock
    const char* size_text;              // the size argument as given
};

// The request, or nothing when the command line calls for the usage text.
inline std::optional<request> parse(int argc, const char* const* argv)
{
    std::optional<std::uint32_t> seed;
    int i = 1;
    while (i < argc && std::strncmp(argv[i], "--", 2) == 0) {
        std::string name, value;
        if (!velmo::read_option(argc, argv, &i, name, value) || name != "--seed")
            return std::nullopt;
        seed = velmo::read_seed(value.c_str());
        if (!seed)
            return std::nullopt;
    }
    argv += i - 1;
    argc -= i - 1;
    if (argc != 5 || std::strncmp(argv[1], "-e", 2) != 0 || std::strncmp(argv[2], "-d", 2) != 0)
        return std::nullopt;
    const char type = argv[1][2];
    if (!catalogue::find_element_type(type))
        return std::nullopt;
    const velmo::decimal_argument size = velmo::read_decimal(argv[3]);
    return request{type, argv[2][2], size.value, argv[4], size.trailing, seed, argv[3]};
}

// Throws std::invalid_argument for a letter the generator does not know:
// its message "Unknown distribution", then the letter and the letters there
// are, before any file is opened, created or changed.
inline void check_distribution(char dist)
{
    try {
        distribution_of(dist);
    } catch (const std::invalid_argument& e) {
        std::string letters;
        for (char l : catalogue::distribution_letters())
            letters += std::string(letters.empty() ? "" : ", ") + l;
        throw std::invalid_argument(std::string(e.what()) + " '" + (dist ? std::string(1, dist) : std::string()) +
                                    "'; the distributions are " + letters);
    }
}

// Every failure is an exception, except two that end the program at once:
// a request to stop and a bus error. Both remove a file this run created.
template <class T, class Files = velmo::system_files>
void generate(const request& r)
{
    if (r.size < 0)
        throw std::invalid_argument("seedloom size must not be negative");
    check_distribution(r.dist);
    const bool killer_input = distribution_of(r.dist).input_shape == catalogue::shape::killer;
    velmo::ignore_file_size_signal();
    const std::string not_enough_memory =
        "not enough memory to generate " + std::to_string(r.size) + " elements for '" + r.name + "'";
    // The killer's index array is the one large allocation of a generator.
    // It is acquired, and its pages written, before the file is touched, so
    // that too little memory leaves an existing file as it was; the disk
    // space is reserved by the mapping before it writes.
    // A size beyond the index is the mapping's to refuse, before any file
    // is made.
    std::vector<int> indices;
    try {
        if (killer_input && static_cast<std::size_t>(r.size) <= catalogue::max_elements)
            indices.resize(static_cast<std::size_t>(r.size));
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(not_enough_memory);
    }
    // Requests to stop wait until the handling below is in place: the
    // mapping creates the file and writes it before it returns.
    std::optional<velmo::held_signals> held(std::in_place);
    // The mapping creates only a missing file (exclusively), so a file that
    // is missing now and has been mapped is this run's.
    struct stat st;
    const bool missing = ::stat(r.name, &st) != 0 && errno == ENOENT;
    const auto shortened = [&r](bool created) {
        return std::string("Exception in seedloom: file_exception: '") + r.name +
               "' became shorter while it was being written (bus error), probably truncated by another process" +
               (created ? "; it was removed unfinished\n" : "\n");
    };
    velmo::bus_error_guard bus;
    bus.watch_next_mapping(shortened(missing), "", missing ? r.name : "");
    // The temporary bit makes free() remove the file if this run created it:
    // called only when generation fails, so that nothing half-made is left.
    constexpr unsigned flags = velmo::MAP_CREATE | velmo::MAP_WRITE | velmo::MAP_STREAMING | velmo::MAP_TEMPORARY;
    velmo::map_array<T, Files> a(r.name, static_cast<std::size_t>(r.size), flags);
    const char* const created = a.temporary_name();
    bus.watch(a.begin(), static_cast<std::size_t>(a.end() - a.begin()) * sizeof(T), shortened(created), "",
              created ? created : "");
    // A request to stop ends the run at once; a half-made file this run
    // created goes with it.
    const velmo::exit_on_stop stop(created ? created : "", [&](int sig) {
        return "Exception in seedloom: interrupt_exception: interrupted by " + velmo::signal_name(sig) + "; '"
               + r.name + (created ? "' was removed unfinished\n" : "' is only partly written\n");
    });
    held.reset();  // a request that came meanwhile acts now
    if (r.seed)
        seed_generator(*r.seed);
    try {
        if (killer_input)
            kill_quicksort<T>(a.begin(), a.end(), std::move(indices));
        else
            seedloom<T>(a.begin(), a.end(), r.dist);
    } catch (const std::bad_alloc&) {
        a.free();
        throw std::runtime_error(not_enough_memory);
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
    catalogue::with_element_type(r.type, [&r](auto entry) { generate<typename decltype(entry)::type>(r); });
}

}  // namespace seedloom_cli

#endif
