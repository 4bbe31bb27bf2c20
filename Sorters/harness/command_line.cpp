/*
 * Turns the leading options of a benchmark program into checked settings, judges its thread count
 * and size, and writes the usage and help texts. read_options stops at the first word that does
 * not begin with "--" and hands back its index, so the remaining arguments are left to the caller.
 * Checks that need more than the option's own text are separate: accept_threads consults the
 * program list and the processor count, accept_size judges what read_size found. Bad options end
 * in option_error, whereas text without a usable size gives an empty optional.
 */
#include "Sorters/harness/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

#include "benchmark_programs.h"
#include "catalogue.h"
#include "record/protocol.h"
#include "velmo/command_line.h"
#include "velmo/processors.h"

namespace harness {

void write_usage(std::ostream& err, const char* name)
{
    // The letters come from the catalogue, so a type added there shows up here unprompted. The
    // three lines are external mode, generated input and input from a file.
    const std::string types = catalogue::letter_choice(catalogue::element_type_letters());
    err << name << " -e" << types << " input output" << std::endl;
    err << name << " -e" << types << " -d" << catalogue::letter_choice(catalogue::distribution_letters()) << " size"
        << std::endl;
    err << name << " -e" << types << " -f input [size]" << std::endl;
}

std::string help_text(const char* name, bool inplace, const std::string& only_types)
{
    std::ostringstream out;
    write_usage(out, name);
    out << "\n"
           "Measures the sorting algorithm "
        << name
        << " and writes one run record to\n"
           "standard output. Internal mode (-d) sorts freshly generated inputs of\n"
           "`size` elements in batches of "
        << protocol::batch_runs << " runs until their times settle: " << protocol::batch_runs
        << " to\n"
        << protocol::max_runs
        << " sorts. With -f, internal mode reads the data file `input` once and\n"
           "sorts a fresh copy of its elements (of its first `size`) in every run.\n"
           "External mode sorts the data file `input` once.\n"
           "\n"
           "  -e      element type: "
        << catalogue::element_type_descriptions() << "\n";
    if (!only_types.empty())
        out << "          (" << name << " sorts " << only_types << " only; the others end in an error line)\n";
    out << "  -d      distribution: u uniform, i identical, k killer; and with log(size)\n"
           "          (lower case) or sqrt(size) (upper case) as parameter: m/M sorted\n"
           "          runs, d/D buckets, e/E few distinct values, r/R few swaps\n"
           "          (only the letter after -e or -d is read)\n"
           "  size    number of elements, 0 to "
        << catalogue::max_elements << "\n"
           "  -f      internal mode over the elements of `input`, whose length must be\n"
           "          a whole number of elements; no NaN in a file of doubles\n";
    // The two texts mirror the overloads of do_ext_sort: one sorts the mapped input itself and
    // ignores the output name, the other overwrites the input as working space.
    if (inplace)
        out << "  input   data file (as seedloom writes it), sorted in place: copy a file\n"
               "          you want to keep\n"
               "  output  not used\n";
    else
        out << "  input   data file (as seedloom writes it), used as working space: its\n"
               "          contents are lost\n"
               "  output  receives the sorted elements; created if missing\n";
    // The batch, window and spread figures are taken from protocol, but 0.02, 300 and the seed's
    // range are typed into the text and must be edited by hand if they change.
    out << "\n"
           "Options, before the other arguments (--name=value or --name value):\n"
           "  --seed=N  internal mode: seed the input generator with N (0 to 4294967295)\n"
           "          instead of the clock; the same seed gives the same inputs\n"
           "  --cache=MODE  internal mode: what the caches hold when a sort starts:\n"
           "          flushed (the default) all caches evicted by writing a buffer twice\n"
           "          the largest cache, input-cold only the input's cache lines evicted,\n"
           "          warm nothing evicted\n"
           "  --stop=RULE  internal mode: spread (the default) stops when the fastest and\n"
           "          slowest runs of the samples lie within "
        << protocol::percent(protocol::settle_spread)
        << " of the median, interval\n"
           "          when the 95 % interval of the median of the last "
        << protocol::window_runs
        << " runs lies within\n"
           "          --precision=F of it (default 0.02), or after --budget=SECONDS\n"
           "          (default 300)\n"
           "  --events=SOURCE  internal mode: where the event counts come from: hardware\n"
           "          (the default) the processor's counters during the timed runs,\n"
           "          simulated one more sort of a fresh input under valgrind's cache\n"
           "          and branch simulation (tens of times slower; no TLB misses; L2\n"
           "          misses from a second simulation whose last level is the L2),\n"
           "          none no event counts in the record\n"
           "  --threads=N  a parallel program sorts on N threads, at most the processors\n"
           "          the process may run on (default: all of those); a single-thread\n"
           "          program takes 1 only. The record then has a threads line\n"
           "\n"
        << name << " --version prints the version. README.md tells more: the distributions,\n"
        << "the run record and how long a run takes.\n";
    return out.str();
}

int read_options(int argc, const char* const* argv, program_options& o)
{
    int i = 1;
    // rfind with position 0 can match only at the start, so this is a prefix test. A word such as
    // -e, with one dash, ends the options.
    while (i < argc && std::string(argv[i]).rfind("--", 0) == 0) {
        std::string name, value;
        // The loop has no increment of its own: read_option gets the address of i and has to move
        // it past the option and its value.
        if (!velmo::read_option(argc, argv, &i, name, value))
            throw option_error(name + " needs a value");
        if (name == "--seed") {
            o.seed = velmo::read_seed(value.c_str());
            // Tests whether a seed is present, not its value, so a seed of 0 is accepted.
            if (!o.seed)
                throw option_error("--seed needs a number from 0 to 4294967295, not '" + value + "'");
        } else if (name == "--cache") {
            const cache_mode modes[] = {cache_mode::flushed, cache_mode::input_cold, cache_mode::warm};
            // Matching goes through cache_mode_name, so the accepted spelling is whatever that
            // function returns. A new mode must also be added to the array above, or it cannot be
            // chosen.
            const cache_mode* m = std::find_if(std::begin(modes), std::end(modes),
                                               [&value](cache_mode c) { return value == cache_mode_name(c); });
            if (m == std::end(modes))
                throw option_error("--cache needs flushed, input-cold or warm, not '" + value + "'");
            o.settings.cache = *m;
            o.settings_given = true;
        } else if (name == "--stop") {
            if (value != "spread" && value != "interval")
                throw option_error("--stop needs spread or interval, not '" + value + "'");
            o.settings.stop = value == "interval" ? stop_rule::interval : stop_rule::spread;
            o.settings_given = true;
        } else if (name == "--events") {
            const event_source sources[] = {event_source::hardware, event_source::simulated, event_source::none};
            const event_source* m = std::find_if(std::begin(sources), std::end(sources),
                                                 [&value](event_source c) { return value == event_source_name(c); });
            if (m == std::end(sources))
                throw option_error("--events needs hardware, simulated or none, not '" + value + "'");
            o.settings.events = *m;
            o.settings_given = true;
        } else if (name == "--precision" || name == "--budget") {
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            const bool fraction = name == "--precision";
            // An empty value needs its own test because strtod would leave end on the terminator,
            // as after a full parse. The negated comparisons also refuse NaN, for which every
            // comparison is false, and the last one refuses infinity. Thus 5s fails at the s, and
            // 1 is refused as a precision but accepted as a budget.
            if (value.empty() || *end != '\0' || !(v > 0) || (fraction && !(v < 1)) || !(v < 1e9))
                throw option_error(name + (fraction ? " needs a fraction between 0 and 1" : " needs a positive number of seconds") +
                                   ", not '" + value + "'");
            (fraction ? o.settings.precision : o.settings.budget_s) = v;
            o.settings_given = true;
        } else if (name == "--threads") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            // Signs are refused even where strtol would take them, as in +4. The upper bound of
            // 1048576 also catches the LONG_MAX that strtol returns on overflow, so the cast to
            // int below keeps the value. The limit by processors follows in accept_threads.
            if (value.empty() || value[0] == '-' || value[0] == '+' || *end != '\0' || n < 1 || n > 1 << 20)
                throw option_error("--threads needs a number of threads from 1 up, not '" + value + "'");
            o.threads = static_cast<int>(n);
        } else {
            throw option_error("unknown option " + name);
        }
    }
    // Equals argc when nothing follows the options, so check it before using it as an index.
    return i;
}

bool parallel_program(const char* name)
{
    const benchmark_program* const end = std::end(benchmark_programs);
    const benchmark_program* const p = std::find_if(std::begin(benchmark_programs), end, [name](const benchmark_program& b) {
        return std::strcmp(b.name, name) == 0;
    });
    // A name missing from the list counts as single-threaded, as does an entry whose threads text
    // is empty. The test against end must come first, since end cannot be dereferenced.
    return p != end && *p->threads != '\0';
}

void accept_threads(const char* name, std::optional<int> threads)
{
    if (!threads)
        return;
    // A single-thread program may be given 1, but the count is then dropped without reaching
    // set_sort_thread_count.
    if (!parallel_program(name)) {
        if (*threads != 1)
            throw option_error(std::string(name) + " sorts on one thread: --threads takes 1 only, not " +
                               std::to_string(*threads));
        return;
    }
    const int allowed = velmo::allowed_processor_count();
    if (*threads > allowed)
        throw option_error("--threads=" + std::to_string(*threads) + " is more than the " + std::to_string(allowed) +
                           " processors this process may run on");
    // Reached only after the checks, so a refused count is never set. With 8 processors allowed, 8
    // arrives here and 9 does not.
    velmo::set_sort_thread_count(*threads);
}

std::optional<size_argument> read_size(const char* text)
{
    // The braces matter: with parentheses this line would declare a function instead of a stream.
    std::istringstream in{std::string(text)};
    std::size_t value = 0;
    in >> value;
    // Covers empty text, text that starts with no number, and a number too large for size_t.
    if (in.fail())
        return std::nullopt;
    // Extraction of 100 runs into the end of the text and sets eof; 100k stops at the k, giving
    // value 100 with trailing set. The minus sign is looked up in the text because the wrapped
    // value no longer shows it. The result keeps the caller's pointer, so the text must outlive
    // it.
    return size_argument{text, value, velmo::has_minus_sign(text), !in.eof()};
}

void accept_size(const size_argument& size, const char* name, std::ostream& err)
{
    // Comes before the warning, which would otherwise quote the wrapped value as the size in use.
    if (size.negative)
        throw std::invalid_argument("size must not be negative");
    if (size.trailing)
        velmo::warn_ignored_characters(err, name, size.text, std::to_string(size.value));
}

}  // namespace harness
