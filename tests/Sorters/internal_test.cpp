// Internal mode end to end: every program measures and writes a complete run
// record; malformed command lines and refused sizes give the usage text or the
// error line with exit status 1.
//
// A run whose times do not settle takes 2100 sorts and cache flushes, and
// runs side by side rarely settle: the real runs are one per program, of sizes
// whose sorts take long enough to settle at once, and CTest runs them alone.
// The protocol itself is tested in process, the distributions where they are
// made.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Sorters/bench.h"
#include "benchmark_programs.h"
#include "catalogue.h"
#include "support/record_patterns.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/usage_texts.h"
#include "velmo/hardware_events.h"

namespace {

using testing_support::program_path;
using testing_support::run_program;

const char* const programs[] = {"corvane", "ostrine", "pellatra", "tamberel"};

struct RunCase {
    std::string program;
    char type_letter;
    std::string type_name;
    const char* size;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.program << " -e" << c.type_letter << " -du " << c.size; }

// The runs chosen for particular programs, so that together they sort every
// element type, and the parallel and vectorised sorters sort inputs large
// enough for their times to settle at once.
const struct {
    const char* program;
    char type_letter;
    const char* size;
} chosen_runs[] = {
    {"corvane", 'r', "20000"},
    {"pellatra", 'p', "100000"},
    {"ostrine", 'l', "100000"},
    {"pdqsort", 'f', "100000"},
    {"std-stable-sort", 'p', "100000"},
    {"qsort", 'r', "20000"},
    {"ips4o", 'p', "100000"},
    {"ips4o-par", 'i', "200000"},
    {"vqsort", 'i', "200000"},
    {"spreadsort", 'r', "20000"},
    {"flat-stable-sort", 'p', "100000"},
    {"block-indirect-sort", 'i', "200000"},
    {"tbb-parallel-sort", 'p', "200000"},
    {"std-sort-par", 'i', "200000"},
};

// One real run of each program of the build, in the order of the program
// list: its chosen run, or else 100,000 elements of the first type it sorts.
std::vector<RunCase> run_cases()
{
    std::vector<RunCase> cases;
    for (const benchmark_program& p : benchmark_programs) {
        RunCase c{p.name, '\0', "", "100000"};
        for (const catalogue::element_type& t : catalogue::element_types)
            if (c.type_letter == '\0' && harness::names_type(p.types, t.name))
                c.type_letter = t.letter;
        for (const auto& chosen : chosen_runs)
            if (c.program == chosen.program) {
                c.type_letter = chosen.type_letter;
                c.size = chosen.size;
            }
        c.type_name = catalogue::find_element_type(c.type_letter)->name;
        cases.push_back(c);
    }
    return cases;
}

// Standard error holds only setup warnings of the program, among them the
// line on the hardware events exactly when this machine does not count them.
void expect_setup_warnings(const std::string& err, const std::string& program)
{
    const std::string events_line = program + ": hardware events not counted on this machine: ";
    int events_lines = 0;
    for (const std::string& line : record_patterns::lines(err)) {
        EXPECT_EQ(line.rfind(program + ": ", 0), 0u) << line;
        events_lines += line.rfind(events_line, 0) == 0;
    }
    EXPECT_EQ(events_lines, velmo::hardware_events_counted() ? 0 : 1) << err;
}

class RealRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(RealRun, WritesTheWholeRunRecord)
{
    const RunCase& c = GetParam();
    const auto r = run_program(program_path(c.program), {std::string("-e") + c.type_letter, "-du", c.size});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_setup_warnings(r.err, c.program);
    ASSERT_EQ(r.out.back(), '\n');
    const std::vector<std::string> lines = record_patterns::lines(r.out);
    ASSERT_EQ(lines.size(), 15u) << r.out;
    EXPECT_TRUE(record_patterns::matches(lines[0], record_patterns::header)) << lines[0];
    EXPECT_EQ(lines[1], std::string("\t\t<algorithm>") + c.program + "</algorithm>");
    EXPECT_EQ(lines[2], "\t\t<distribution>uniform</distribution>");
    EXPECT_EQ(lines[3], std::string("\t\t<type>") + c.type_name + "</type>");
    EXPECT_EQ(lines[4], std::string("\t\t<size>") + c.size + "</size>");
    const std::vector<std::string> measurement = record_patterns::measurement();
    for (std::size_t i = 0; i < measurement.size(); ++i)
        EXPECT_TRUE(record_patterns::matches(lines[5 + i], measurement[i])) << lines[5 + i];
    EXPECT_EQ(lines[14], "\t</run>");
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, RealRun, ::testing::ValuesIn(run_cases()),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             // A dash in a test filter starts the tests to leave out.
                             std::string name = info.param.program + "_" + info.param.type_name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

struct FailureCase {
    const char* name;  // of the test case
    std::vector<std::string> args;
    std::string out_tail;  // what stdout ends with; "" = stdout is empty
    bool usage;            // the usage text on stderr
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    for (const std::string& a : c.args)
        *os << " '" << a << "'";
}

class Failure : public ::testing::TestWithParam<std::tuple<const char*, FailureCase>> {};

TEST_P(Failure, ExitsWithStatusOne)
{
    const char* program = std::get<0>(GetParam());
    const FailureCase& c = std::get<1>(GetParam());
    const auto r = run_program(program_path(program), c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.usage ? testing_support::benchmark_usage(program) : std::string());
    if (c.out_tail.empty()) {
        EXPECT_EQ(r.out, "");
    } else {
        ASSERT_GE(r.out.size(), c.out_tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.out_tail.size()), c.out_tail) << r.out;
        EXPECT_TRUE(record_patterns::matches(record_patterns::lines(r.out)[0], record_patterns::header));
    }
}

const FailureCase failures[] = {
    {"no_arguments", {}, "", true},
    {"two_arguments", {"-ei", "-du"}, "", true},
    {"four_arguments", {"-ei", "-du", "10", "more"}, "", true},
    {"type_option_x", {"-xi", "-du", "10"}, "", true},
    {"second_option_x", {"-ei", "-x", "10"}, "", true},
    {"size_in_words", {"-ei", "-du", "ten"}, "", true},
    {"size_empty", {"-ei", "-du", ""}, "", true},
    {"distribution_x", {"-ei", "-dx", "10"}, "</algorithm>\n\t\t<distribution>", true},
    {"type_letter_missing", {"-e", "-du", "10"}, "\t\t<distribution>uniform</distribution>\n", true},
    {"type_letter_z_external", {"-ez", "in", "out"}, "</algorithm>\n", true},
    {"size_above_limit", {"-ei", "-du", "2147483648"},
     "\t\t<type>int</type>\n\t\t<error>Caught std::exception: size exceeds the limit of 2147483647 "
     "elements</error>\n\t</run>\n",
     false},
    {"size_negative", {"-ep", "-du", "-5"},
     "\t\t<type>pair</type>\n\t\t<error>Caught std::exception: size must not be negative</error>\n\t</run>\n",
     false},
};

std::string failure_name(const ::testing::TestParamInfo<Failure::ParamType>& info)
{
    return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, Failure,
                         ::testing::Combine(::testing::ValuesIn(programs), ::testing::ValuesIn(failures)),
                         failure_name);

// Arrays that do not fit into this machine's memory are refused before
// anything is allocated; corvane needs two of them.
class TooBigForMemory : public ::testing::TestWithParam<const char*> {};

TEST_P(TooBigForMemory, IsRefusedAfterTheTypeLine)
{
    const std::string program = GetParam();
    const auto count = testing_support::count_beyond_memory(100, program == "corvane" ? 2 : 1);
    if (!count)
        GTEST_SKIP() << "records up to the index limit fit into this machine's memory";
    const auto r = run_program(program_path(program), {"-er", "-dk", std::to_string(*count)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = record_patterns::lines(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[3], "\t\t<type>record</type>");
    EXPECT_EQ(lines[4], "\t\t<error>Caught std::exception: std::bad_alloc</error>");
    EXPECT_EQ(lines[5], "\t</run>");
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, TooBigForMemory, ::testing::ValuesIn(programs),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
