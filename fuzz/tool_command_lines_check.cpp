// The command lines of seedloom and ramflood on arbitrary argument vectors.
// Only what parse() decides is run: seedloom's refusals of a size, on a file
// of the scratch directory, and its generator on small in-memory arrays.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/check_support.h"
#include "tools/ramflood_cli.h"
#include "tools/seedloom_cli.h"
#include "catalogue.h"

namespace fuzz_checks {

namespace {

// Sizes up to this many elements are generated in memory.
constexpr long small_size = 4096;

bool is_distribution(char d) { return catalogue::find_distribution(d) != nullptr; }

// Both outcomes are held against the catalogue: a refusal must concern an unknown letter and carry
// the exact text, and a normal return must concern a known one.
template <class T> void generate_in_memory(std::size_t n, char dist)
{
    std::vector<T> v(n);
    try {
        seedloom<T>(v.data(), v.data() + n, dist);
    } catch (const std::invalid_argument& e) {
        if (is_distribution(dist) || std::strcmp(e.what(), "Unknown distribution") != 0)
            fail(std::string("seedloom refused ") + dist + ": " + e.what());
        return;
    }
    require(is_distribution(dist), "seedloom generated an unknown distribution");
}

void seedloom_command_line(argument_vector& args)
{
    const std::optional<seedloom_cli::request> r = seedloom_cli::parse(args.argc(), args.argv());
    // Worked out independently of parse(). The order matters: the argument count guards the
    // indexing, and the prefix match proves two characters, so [2] is at worst the terminating
    // null, which the last test refuses, as for a bare "-e". An unknown distribution letter is
    // still well formed here.
    const bool well_formed = args.argc() == 5 && args[1].compare(0, 2, "-e") == 0 &&
                             args[2].compare(0, 2, "-d") == 0 && catalogue::find_element_type(args[1][2]) &&
                             args[1][2] != '\0';
    if (!r) {
        require(!well_formed, "seedloom: a well-formed command line gave the usage text");
        return;
    }
    require(well_formed, "seedloom: a malformed command line was accepted");
    char* end = nullptr;
    const long size = std::strtol(args[3].c_str(), &end, 10);
    // "12x" gives 12 with trailing characters; "abc" gives 0 without, because no digit was read
    // and end stayed at the start.
    const bool trailing = end != args[3].c_str() && *end != '\0';
    if (r->type != args[1][2] || r->dist != args[2][2] || r->size != size || r->name != args[4] ||
        r->trailing != trailing)
        fail("seedloom: the request does not say what the command line asked for");
    bool letter_accepted = true;
    try {
        seedloom_cli::check_distribution(r->dist);
    } catch (const std::invalid_argument&) {
        letter_accepted = false;
    }
    require(letter_accepted == is_distribution(r->dist), "seedloom: the letter check disagrees with the generator");

    if (r->size > 0 && r->size <= small_size) {
        catalogue::with_element_type(r->type, [&r](auto entry) {
            generate_in_memory<typename decltype(entry)::type>(static_cast<std::size_t>(r->size), r->dist);
        });
        return;
    }
    if (r->size > 0 && static_cast<std::size_t>(r->size) <= catalogue::max_elements)
        return;  // a long job: not run here
    // Sizes of no elements, negative ones and those beyond the index are
    // refused before a file is made.
    const std::string file = scratch_dir() + "/data";
    seedloom_cli::request here = *r;
    // The name from the input is replaced by one in the scratch directory, so an arbitrary
    // argument is not used as a path.
    here.name = file.c_str();
    bool refused = false;
    try {
        seedloom_cli::run(here);
    } catch (const std::invalid_argument&) {
        refused = true;
    }
    // The exception alone is not enough: an existing file would mean that the refusal came after
    // its creation.
    if (!refused || exists(file))
        fail("seedloom: the size " + std::to_string(r->size) + " was not refused before the file was made");
}

void ramflood_command_line(argument_vector& args)
{
    const std::optional<ramflood_cli::request> r = ramflood_cli::parse(args.argc(), args.argv());
    char* end = nullptr;
    // Any other argument count gives 0 and leaves end null; the test below then returns, so *end
    // is read only after strtol has set it.
    const long asked = args.argc() == 2 ? std::strtol(args[1].c_str(), &end, 10) : 0;
    if (args.argc() != 2 || asked < 1 || asked > 4095) {
        require(!r, "ramflood: a size outside 1 to 4095 megabytes was accepted");
        return;
    }
    require(r && r->megabytes == static_cast<std::uint32_t>(asked), "ramflood: the size read is not the one given");
    // The number is at least 1 here, so digits were read and end needs no comparison with the
    // start, unlike in seedloom_command_line.
    require(r->trailing == (*end != '\0'), "ramflood: characters after the number were not noticed");
}

}  // namespace

// Both tools get the same vector. They want different argument counts, five and two, so one input
// can be accepted by at most one of them.
void tool_command_lines(const std::uint8_t* data, std::size_t size)
{
    argument_vector args(data, size);
    seedloom_command_line(args);
    ramflood_command_line(args);
}

}  // namespace fuzz_checks
