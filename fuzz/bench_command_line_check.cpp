// The entry of the four benchmark programs on arbitrary argument vectors, with
// drivers that only report what they were asked to run. The expected record,
// usage text and status are worked out here from the command-line rules.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Sorters/bench.h"
#include "Sorters/corvane/corvane.h"
#include "Sorters/ostrine/ostrine.h"
#include "Sorters/pellatra/pellatra.h"
#include "Sorters/tamberel/tamberel.h"
#include "catalogue.h"
#include "fuzz/check_support.h"
#include "velmo/version.h"

namespace fuzz_checks {

namespace {

// Predicts the exit status, record, error text and driver call that a command line should give,
// then runs the real entry with stub drivers and compares all four. The first input byte sets
// `stub_ending`; the remaining bytes become one argument vector that is tried on each sorter in
// turn. `expected` builds the prediction without touching `asked`, and `entry_of` clears that
// shared string before each run, because the stubs write to it and a refused run writes nothing.
enum class ending { complete, velmo_failure, std_failure };

// What the stub drivers were asked, and how they end.
std::string asked;
// Set once per input, before the first sorter runs: `expected` reads it to predict the last lines
// and the stubs read it to produce them, so it must not change in between.
ending stub_ending = ending::complete;

// This text and the next two close the run element themselves, so `expected` returns right after
// appending one of them and adds no threads line.
const std::string limit_error = "\t\t<error>Caught std::exception: size exceeds the limit of " +
                                std::to_string(catalogue::max_elements) + " elements</error>\n\t</run>\n";
const char* const negative_error = "\t\t<error>Caught std::exception: size must not be negative</error>\n\t</run>\n";
const char* const memory_error = "\t\t<error>Caught std::exception: std::bad_alloc</error>\n\t</run>\n";

// Each stub calls this after its size line, so a failure's error line follows a size in the
// record.
void end_as_told()
{
    if (stub_ending == ending::velmo_failure)
        throw velmo::watch_exception();
    if (stub_ending == ending::std_failure)
        throw std::runtime_error("stub failure");
}

struct stub_drivers {
    // The real drivers refuse sizes before anything else; so does this one.
    template <class S, class T>
    static void internal(std::size_t size, char dist, std::ostream& out, const harness::measurement_settings&)
    {
        // Noted before the size check, which may throw: a size refused by the driver still counts
        // as asked, and `expected` sets its own `asked` before its limits for the same reason.
        asked = std::string("internal ") + type_name<T>() + " " + std::to_string(size) + " " + dist;
        // A sorter that is not in place needs a second array, so its memory need counts double.
        const bool separate = std::is_same<typename S::inplace, velmo::false_type>::value;
        harness::check_run_size(size, sizeof(T), separate ? 2 : 1);
        out << "\t\t<size>" << size << "</size>" << std::endl;
        end_as_told();
    }

    template <class S, class T> static void external(const char* in, const char* out_name, std::ostream& out)
    {
        asked = std::string("external ") + type_name<T>() + " " + in + " " + out_name;
        // The fixed sizes, 1 here and 2 in `file`, let the record itself show which driver ran.
        out << "\t\t<size>1</size>" << std::endl;
        end_as_told();
    }

    template <class S, class T>
    static void file(const char* in, std::optional<std::size_t> prefix, std::ostream& out,
                     const harness::measurement_settings&)
    {
        // The size is added only when a prefix was given, which keeps a whole-file run distinct
        // from a prefix of 0.
        asked = std::string("file ") + type_name<T>() + " " + in + (prefix ? " " + std::to_string(*prefix) : "");
        out << "\t\t<size>2</size>" << std::endl;
        end_as_told();
    }
};

struct outcome {
    // Failure is the default, so every early return in `expected` is a refusal unless it has set 0
    // first.
    int status = 1;
    std::string out, err, asked;
};

// Null for an unknown letter, which `expected` uses as its test for a valid distribution.
const char* record_name(char d) { return catalogue::distribution_name(d); }

// Dereferences the lookup without a test, as does `type_of`: call them only once `known_type`
// holds.
std::size_t element_bytes(char type) { return catalogue::find_element_type(type)->bytes; }
const char* type_of(char type) { return catalogue::find_element_type(type)->name; }

// The unsigned decimal at the start of `text` after white space, as the
// standard formatted extraction reads it: a sign is taken, and a minus wraps.
// False when there is no number or it does not fit. `rest` is what follows
// the number.
bool read_size(const std::string& text, std::size_t& size, std::string& rest)
{
    // strtoull sets errno on overflow but does not reset it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // An end pointer that has not moved means no digits were found. "12abc" passes with size 12
    // and rest "abc"; "-1" passes too and wraps to the largest value, which is why callers also
    // ask `written_negative`.
    if (end == text.c_str() || errno == ERANGE)
        return false;
    size = static_cast<std::size_t>(v);
    rest = end;
    return true;
}

bool written_negative(const std::string& text)
{
    // Skips the same white space as strtoull does in the C locale, so the sign found belongs to
    // the number that was read. "-0" counts as negative although its value is 0.
    const std::size_t first = text.find_first_not_of(" \t\n\v\f\r");
    return first != std::string::npos && text[first] == '-';
}

// Follows the entry's checks in order, with `o` holding what has been printed so far. The usage
// text stays in `err` until the words are accepted, so a plain `return o` means a refusal that
// shows it.
template <class S> outcome expected(argument_vector& args)
{
    const std::string name = S::name;
    outcome o;
    if (args.argc() == 2 && (args[1] == "--help" || args[1] == "-h" || args[1] == "--version")) {
        o.status = 0;
        o.out = args[1] == "--version"
                    ? name + " " + velmo::suite_version() + "\n"
                    : harness::help_text(S::name, std::is_same<typename S::inplace, velmo::true_type>::value);
        return o;
    }
    const std::string types = catalogue::letter_choice(catalogue::element_type_letters());
    o.err = name + " -e" + types + " input output\n" + name + " -e" + types + " -d" +
            catalogue::letter_choice(catalogue::distribution_letters()) + " size\n" + name + " -e" + types +
            " -f input [size]\n";
    const std::string usage_lines = o.err;
    // The options before the other words have a parser of their own, with
    // tests of their own: the model takes its verdict on them and works out
    // the rest from the words that follow.
    harness::program_options options;
    int first = 1;
    try {
        // `first` is the index of the first word after the options. The thread count is checked in
        // the same try block, so its refusal has the same form as a parsing error: the reason,
        // then the usage, with no record.
        first = harness::read_options(args.argc(), args.argv(), options);
        harness::accept_threads(S::name, options.threads);
    } catch (const harness::option_error& e) {
        o.err = name + ": " + e.what() + "\n" + usage_lines;
        return o;
    }
    // Puts the program name back at index 0, so the positions below are the same with or without
    // options. An empty vector still gets one word.
    std::vector<std::string> words{args.argc() > 0 ? args[0] : std::string()};
    for (int i = first; i < args.argc(); ++i)
        words.push_back(args[static_cast<std::size_t>(i)]);
    const int argc = static_cast<int>(words.size());
    // A misplaced option is refused with its reason before the record starts.
    const auto misplaced = [&](const char* why) {
        // `out` is still empty at each call, since the head is added after these checks.
        o.err = name + ": " + why + "\n" + usage_lines;
        return o;
    };
    const bool from_file = argc >= 3 && std::strcmp(words[2].c_str(), "-f") == 0;
    // Four words are the normal shape; a fifth, the size, is accepted only after -f. The count is
    // tested first, which keeps `words[1]` within range.
    if (!(argc == 4 || (from_file && argc == 5)) || words[1].compare(0, 2, "-e") != 0)
        return o;
    // For a bare "-e" this reads the terminating zero. Characters after the type letter are
    // ignored.
    const char type = words[1].c_str()[2];
    const bool known_type = catalogue::find_element_type(type) != nullptr;
    const std::string head = "\t<run buildtime=\"" + std::string(velmo::sys_names::buildtime()) + "\" compiler=\"" +
                             velmo::sys_names::compiler() + "\" execstatus=\"0\">\n\t\t<algorithm>" + name +
                             "</algorithm>\n";
    std::string driver_lines;
    if (from_file) {
        const bool prefix = argc == 5;
        std::size_t size = 0;
        std::string rest;
        // Comes before the seed check: an unreadable size gives the plain usage even when --seed
        // is also present.
        if (prefix && !read_size(words[4], size, rest))
            return o;
        if (options.seed)
            return misplaced("--seed applies to generated inputs only, not to -f");
        const std::string input = words[3].c_str();
        // The distribution line precedes the type check, so an unknown type still leaves it in the
        // record.
        o.out = head + "\t\t<distribution>" + record_format::escaped("file:" + input) + "</distribution>\n";
        if (!known_type)
            return o;
        o.out += std::string("\t\t<type>") + type_of(type) + "</type>\n";
        o.err.clear();
        // Tested before `o.asked` is set: a negative size is refused without calling a driver.
        if (prefix && written_negative(words[4])) {
            o.out += negative_error;
            return o;
        }
        if (prefix && !rest.empty())
            o.err = name + ": size '" + words[4] + "' read as " + std::to_string(size) +
                    "; characters after the number are ignored\n";
        o.asked = std::string("file ") + type_of(type) + " " + input + (prefix ? " " + std::to_string(size) : "");
        o.out += "\t\t<size>2</size>\n";
    } else if (words[2].c_str()[0] == '-') {
        std::size_t size = 0;
        std::string rest;
        if (words[2].c_str()[1] != 'd' || !read_size(words[3], size, rest))
            return o;
        o.out = head + "\t\t<distribution>";
        // With a bare "-d" the index equals the length, where std::string yields a zero character.
        const char dist = words[2][2];
        // The opening tag is already written when the letter is looked up, so for an unknown one
        // the expected output ends there.
        if (!record_name(dist))
            return o;
        o.out += std::string(record_name(dist)) + "</distribution>\n";
        if (!known_type)
            return o;
        o.out += std::string("\t\t<type>") + type_of(type) + "</type>\n";
        o.err.clear();
        if (written_negative(words[3])) {
            o.out += negative_error;
            return o;
        }
        if (!rest.empty())
            o.err = name + ": size '" + words[3] + "' read as " + std::to_string(size) +
                    "; characters after the number are ignored\n";
        o.asked = std::string("internal ") + type_of(type) + " " + std::to_string(size) + " " + dist;
        // 128 bits keep the byte products below from wrapping, which could make a huge need look
        // small.
        const unsigned __int128 arrays = std::is_same<typename S::inplace, velmo::false_type>::value ? 2 : 1;
        const unsigned __int128 memory = static_cast<unsigned __int128>(::sysconf(_SC_PHYS_PAGES)) *
                                         static_cast<unsigned __int128>(::sysconf(_SC_PAGESIZE));
        // The element limit comes before the memory test, so a size beyond both reports the limit.
        if (size > catalogue::max_elements) {
            o.out += limit_error;
            return o;
        }
        if (size * arrays * element_bytes(type) > memory) {
            o.out += memory_error;
            return o;
        }
        o.out += "\t\t<size>" + std::to_string(size) + "</size>\n";
    } else {
        if (options.seed)
            return misplaced("--seed applies to internal mode only");
        // Tested before the general settings check, so this more specific reason wins when both
        // apply.
        if (options.settings.events == harness::event_source::simulated)
            return misplaced("--events=simulated applies to internal mode only: external mode sorts once, and its "
                             "record has no event counts");
        if (options.settings_given)
            return misplaced("--cache, --stop, --precision, --budget and --events apply to internal mode only");
        o.out = head;
        if (!known_type)
            return o;
        o.out += std::string("\t\t<type>") + type_of(type) + "</type>\n\t\t<size>1</size>\n";
        o.asked = std::string("external ") + type_of(type) + " " + words[2] + " " + words[3];
        o.err.clear();
    }
    // Reached only when a driver was called and accepted its size. The two failure endings keep
    // status 1.
    switch (stub_ending) {
    case ending::complete:
        // Only a finished record says how many threads it was given.
        if (options.threads)
            o.out += "\t\t<threads>" + std::to_string(*options.threads) + "</threads>\n";
        o.out += "\t</run>\n";
        o.status = 0;
        break;
    case ending::velmo_failure: o.out += "\t\t<error>watch_exception</error>\n\t</run>\n"; break;
    case ending::std_failure: o.out += "\t\t<error>Caught std::exception: stub failure</error>\n\t</run>\n"; break;
    }
    return o;
}

template <class S> void entry_of(argument_vector& args)
{
    // Worked out before the entry receives the mutable argument pointers.
    const outcome want = expected<S>(args);
    asked.clear();
    std::ostringstream out, err;
    const int status = bench_this<S, stub_drivers>(args.argv(), args.end(), out, err);
    if (status != want.status || out.str() != want.out || err.str() != want.err || asked != want.asked)
        fail(std::string(S::name) + ": status " + std::to_string(status) + ", asked '" + asked + "', out:\n" +
             out.str() + "err:\n" + err.str() + "expected status " + std::to_string(want.status) + ", asked '" +
             want.asked + "', out:\n" + want.out + "err:\n" + want.err);
}

}  // namespace

void bench_command_line(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return;
    // For example, byte 7 gives 7 % 3 = 1, a velmo failure.
    stub_ending = static_cast<ending>(data[0] % 3);
    // A single input byte leaves no arguments: argc is 0 and argv is null.
    argument_vector args(data + 1, size - 1);
    entry_of<tamberel_sorter>(args);
    entry_of<ostrine_sorter>(args);
    entry_of<pellatra_sorter>(args);
    entry_of<corvane_sorter>(args);
}

}  // namespace fuzz_checks
