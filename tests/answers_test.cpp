// What the six programs answer a user who asks for help or the version, or
// who writes a size that does not read as it looks: one table of cases, each
// the program, its arguments, what each stream holds and the exit status.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/usage_texts.h"
#include "velmo/version.h"

namespace {

using testing_support::benchmark_usage;
using testing_support::program_path;
using testing_support::ramflood_usage;
using testing_support::run_program;
using testing_support::scoped_temp_dir;
using testing_support::seedloom_usage;

// What a stream holds: exactly `begins`, or, when `ends` is given, a text
// that begins with `begins` and ends with `ends`.
struct text {
    std::string begins;
    // Without a value the whole stream must equal `begins`, so the stream may hold nothing more.
    // With one, whatever lies between the two parts is not compared.
    std::optional<std::string> ends;
};

// An empty string here is a real demand: exactly("") fails as soon as the stream holds a single
// character.
text exactly(std::string s) { return {std::move(s), std::nullopt}; }
// Meant for output whose middle varies or is covered elsewhere, such as the build time in a
// record. The two parts may not share characters; expect_text checks the length for that.
text between(std::string begins, std::string ends) { return {std::move(begins), std::move(ends)}; }

// The rows below fill these fields by position, so the order is part of the table. `out` and `err`
// have the same type, and exchanging them in a row would still compile.
struct AnswerCase {
    // Becomes the last part of the gtest name, so it must be unique in the table and use letters,
    // digits and underscores alone.
    std::string name;  // of the test case
    std::string program;
    // Only an argument that is the whole word FILE is replaced, by the test body just before the
    // run; the same letters inside a longer argument stay as they are.
    std::vector<std::string> args;  // "FILE" stands for a file in a fresh directory
    text out, err;
    int status;
};

// gtest finds this function by argument-dependent lookup, so it has to stay in the namespace of
// AnswerCase. A failing case then shows its command line instead of the bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.program;
    // The quotes make blanks visible, as in ' -1e3', where the leading blank is part of the case.
    for (const std::string& a : c.args)
        *os << " '" << a << "'";
}

// These four share benchmark_usage and the same end of the help text. seedloom and ramflood have
// usage texts of their own and get their rows separately.
const char* const benchmark_programs[] = {"corvane", "ostrine", "pellatra", "tamberel"};

// Builds the warning expected on standard error. `size` is the argument as typed and `read_as` the
// leading number taken from it: '12abc' is read as 12, '2147483648.5' as 2147483648.
std::string ignored(const std::string& program, const std::string& size, const std::string& read_as)
{
    return program + ": size '" + size + "' read as " + read_as + "; characters after the number are ignored\n";
}

// The tail of a record that ends in an error. Used as the `ends` of a text, it also demands that
// nothing follows the closing run tag.
std::string record_error(const std::string& message)
{
    return "\t\t<error>Caught std::exception: " + message + "</error>\n\t</run>\n";
}

// Called once, while gtest registers the tests and before any of them runs. The order of the rows
// carries no meaning, since each case runs by itself.
std::vector<AnswerCase> answer_cases()
{
    const text nothing = exactly("");
    // Stops at the opening quote, so the rows hold whatever build time follows it.
    const std::string record_head = "\t<run buildtime=\"";
    std::vector<AnswerCase> cases;

    // Every program answers --help and -h with its usage and a pointer to the
    // README, --version with its name and the suite's version; either of them
    // beside another argument is a malformed command line.
    const auto answers = [&](const std::string& p, const std::string& usage, const std::string& help_end,
                             const text& malformed) {
        // Help that was asked for goes to standard output with status 0, whereas the same usage
        // after a malformed command line goes to standard error with status 1.
        cases.push_back({p + "_help", p, {"--help"}, between(usage, help_end), nothing, 0});
        cases.push_back({p + "_short_help", p, {"-h"}, between(usage, help_end), nothing, 0});
        // The version comes from the library, so a new version needs no change here.
        cases.push_back({p + "_version", p, {"--version"}, exactly(p + " " + velmo::suite_version() + "\n"), nothing,
                         0});
        // The arguments after --help would be a valid request by themselves; the row demands that
        // they are not carried out and that no help appears on standard output.
        cases.push_back({p + "_help_and_more", p, {"--help", "-du", "10", "FILE"}, nothing, malformed, 1});
    };
    // Starts in the middle of a line, because the words before it contain the program's name. The
    // two rows that spell out the whole text below check that part.
    const std::string bench_help_end =
        "README.md tells more: the distributions,\nthe run record and how long a run takes.\n";
    // Four rows for each of the four programs. Their malformed answer names the unknown option
    // before the usage.
    for (const std::string p : benchmark_programs)
        answers(p, benchmark_usage(p), bench_help_end, exactly(p + ": unknown option --help\n" + benchmark_usage(p)));
    // seedloom and ramflood answer a malformed command line with the usage alone, without naming
    // the option.
    answers("seedloom", seedloom_usage, "README.md tells more.\n", exactly(seedloom_usage));
    answers("ramflood", ramflood_usage, "README.md tells more.\n", exactly(ramflood_usage));

    // corvane consumes its input; the others sort it in place.
    cases.push_back({"corvane_help_on_its_files", "corvane", {"--help"},
                     between(benchmark_usage("corvane"),
                             "  input   data file (as seedloom writes it), used as working space: its\n"
                             "          contents are lost\n"
                             "  output  receives the sorted elements; created if missing\n"
                             "\n"
                             "Options, before the other arguments (--name=value or --name value):\n"
                             "  --seed=N  internal mode: seed the input generator with N (0 to 4294967295)\n"
                             "          instead of the clock; the same seed gives the same inputs\n"
                             "  --cache=MODE  internal mode: what the caches hold when a sort starts:\n"
                             "          flushed (the default) all caches evicted by writing a buffer twice\n"
                             "          the largest cache, input-cold only the input's cache lines evicted,\n"
                             "          warm nothing evicted\n"
                             "  --stop=RULE  internal mode: spread (the default) stops when the fastest and\n"
                             "          slowest runs of the samples lie within 20 % of the median, interval\n"
                             "          when the 95 % interval of the median of the last 63 runs lies within\n"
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
                             "corvane --version prints the version. README.md tells more: the distributions,\n"
                             "the run record and how long a run takes.\n"),
                     nothing, 0});
    // Differs from the corvane row in the program's name and in what becomes of the input and
    // output files. The option texts are the same in both, so a change to an option's help has to
    // be made in both rows.
    cases.push_back({"tamberel_help_on_its_files", "tamberel", {"--help"},
                     between(benchmark_usage("tamberel"),
                             "  input   data file (as seedloom writes it), sorted in place: copy a file\n"
                             "          you want to keep\n"
                             "  output  not used\n"
                             "\n"
                             "Options, before the other arguments (--name=value or --name value):\n"
                             "  --seed=N  internal mode: seed the input generator with N (0 to 4294967295)\n"
                             "          instead of the clock; the same seed gives the same inputs\n"
                             "  --cache=MODE  internal mode: what the caches hold when a sort starts:\n"
                             "          flushed (the default) all caches evicted by writing a buffer twice\n"
                             "          the largest cache, input-cold only the input's cache lines evicted,\n"
                             "          warm nothing evicted\n"
                             "  --stop=RULE  internal mode: spread (the default) stops when the fastest and\n"
                             "          slowest runs of the samples lie within 20 % of the median, interval\n"
                             "          when the 95 % interval of the median of the last 63 runs lies within\n"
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
                             "tamberel --version prints the version. README.md tells more: the distributions,\n"
                             "the run record and how long a run takes.\n"),
                     nothing, 0});

    // Characters after the number are ignored with a warning; a minus sign
    // is refused in the record's error line.
    cases.push_back({"tamberel_size_with_letters", "tamberel", {"-ei", "-du", "3000000000abc"},
                     between(record_head, record_error("size exceeds the limit of 2147483647 elements")),
                     exactly(ignored("tamberel", "3000000000abc", "3000000000")), 1});
    // One above the limit once the fraction is dropped: 2147483648 against 2147483647. The warning
    // goes to standard error and the refusal into the record on standard output.
    cases.push_back({"corvane_size_with_a_fraction", "corvane", {"-ep", "-du", "2147483648.5"},
                     between(record_head, record_error("size exceeds the limit of 2147483647 elements")),
                     exactly(ignored("corvane", "2147483648.5", "2147483648")), 1});
    // No characters follow the number, so standard error stays empty. The type line is expected
    // directly before the error line.
    cases.push_back({"pellatra_negative_size", "pellatra", {"-ep", "-dk", "-5"},
                     between(record_head, "\t\t<type>pair</type>\n" + record_error("size must not be negative")),
                     nothing, 1});
    // The e3 after the number brings no warning here: for a negative size the refusal is the only
    // answer. The leading blank does not hide the sign.
    cases.push_back({"ostrine_negative_size_with_letters", "ostrine", {"-er", "-du", " -1e3"},
                     between(record_head, "\t\t<type>record</type>\n" + record_error("size must not be negative")),
                     nothing, 1});
    // The warning alone does not make the run fail, hence status 0.
    cases.push_back({"seedloom_size_with_letters", "seedloom", {"-ei", "-du", "12abc", "FILE"}, nothing,
                     exactly(ignored("seedloom", "12abc", "12")), 0});
    // Read in base 10, the number ends at the x and is 0. Standard error must then hold two lines
    // in this order: the warning, then the refusal of size zero.
    cases.push_back({"seedloom_size_in_hexadecimal", "seedloom", {"-ei", "-du", "0x10", "FILE"}, nothing,
                     exactly(ignored("seedloom", "0x10", "0") + "Exception in seedloom: Cannot create zero-sized "
                                                                "map_array\n"),
                     1});

    // The usage texts name what is accepted.
    cases.push_back({"ramflood_size_out_of_range", "ramflood", {"4096"}, nothing, exactly(ramflood_usage), 1});
    // The letter after -d is quoted in the message, and the list is compared literally, so adding
    // or reordering distributions changes this row.
    cases.push_back({"seedloom_unknown_distribution", "seedloom", {"-ei", "-dx", "10", "FILE"}, nothing,
                     exactly("Exception in seedloom: Unknown distribution 'x'; the distributions are "
                             "u, i, m, M, d, D, e, E, r, R, k\n"),
                     1});
    return cases;
}

void expect_text(const std::string& stream, const std::string& actual, const text& want)
{
    if (!want.ends) {
        EXPECT_EQ(actual, want.begins) << "on " << stream;
        return;
    }
    // substr clips at the end of a shorter text, so output that is too short fails the comparison
    // here instead of throwing.
    EXPECT_EQ(actual.substr(0, want.begins.size()), want.begins) << "on " << stream << ":\n" << actual;
    // Must come before the next check: with a shorter text the subtraction there could wrap and
    // substr would throw. It also keeps one stretch of output from serving as both beginning and
    // end. A failure leaves this function only, so the test goes on to the other stream and the
    // status.
    ASSERT_GE(actual.size(), want.begins.size() + want.ends->size()) << "on " << stream << ":\n" << actual;
    EXPECT_EQ(actual.substr(actual.size() - want.ends->size()), *want.ends) << "on " << stream << ":\n" << actual;
}

class Answer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answer, OnTheRightStreamWithItsStatus)
{
    const AnswerCase& c = GetParam();
    // A fresh directory for each case, so a row that writes FILE cannot meet the file of another
    // row.
    scoped_temp_dir dir;
    // The parameter is const, so the file name is put into a copy.
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
        if (a == "FILE")
            a = dir.file("data");
    const testing_support::program_result r = run_program(program_path(c.program), args);
    // Both streams and the status are checked even if an earlier one differs, so one failure shows
    // the whole answer.
    expect_text("standard output", r.out, c.out);
    expect_text("standard error", r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

// Each row becomes a test of its own, for example
// AllPrograms/Answer.OnTheRightStreamWithItsStatus/tamberel_short_help, which can be picked with a
// gtest filter.
INSTANTIATE_TEST_SUITE_P(AllPrograms, Answer, ::testing::ValuesIn(answer_cases()),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

}  // namespace
