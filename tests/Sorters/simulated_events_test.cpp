// Event counts by simulation: the callgrind totals read by name, a program's
// record with --events=simulated and none, and the runs that cannot be
// simulated. The simulated runs are tiny: the simulation is tens of times
// slower than the sort.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Sorters/harness/simulated_events.h"
#include "support/run_program.h"

namespace {

using testing_support::program_path;
using testing_support::run_program;

TEST(CallgrindTotals, ReadsTheTotalsByTheEventsLine)
{
    const std::string file = "version: 1\nevents: Ir Bc Bcm D1mr\nfn=main\n16 5 1\nsummary: 90 9 3 2\ntotals: 100 10 4\n";
    const auto t = harness::callgrind_totals(file);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], std::make_pair(std::string("Ir"), std::uint64_t{100}));
    EXPECT_EQ(t[2], std::make_pair(std::string("Bcm"), std::uint64_t{4}));
    // A total left out at the end of the line is none.
    EXPECT_EQ(t[3], std::make_pair(std::string("D1mr"), std::uint64_t{0}));
    EXPECT_TRUE(harness::callgrind_totals("no such file's text\n").empty());
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (std::string::size_type nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

// The value of the record's line of `tag`, or -1 when it has none.
double value_of(const std::string& record, const std::string& tag)
{
    const std::string open = "\t\t<" + tag + ">";
    for (const std::string& l : lines_of(record))
        if (l.rfind(open, 0) == 0)
            return std::atof(l.c_str() + open.size());
    return -1;
}

// Why a simulation cannot run here, or empty when it can.
std::string why_no_simulation()
{
#if defined(__SANITIZE_ADDRESS__)
    return "valgrind cannot run a program built with the address sanitizer";
#else
    try {
        harness::check_simulation_possible();
    } catch (const harness::simulation_error& e) {
        return e.what();
    }
    return std::string();
#endif
}

TEST(SimulatedEvents, RecordCarriesTheSimulatedCountsWithoutTlbMisses)
{
    if (const std::string why = why_no_simulation(); !why.empty())
        GTEST_SKIP() << why;
    const std::vector<std::string> args = {"--seed=7", "--stop=interval", "--budget=0.1", "--events=simulated", "-ei", "-du", "3000"};
    const auto r = run_program(program_path("ostrine"), args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* tag : {"l1misses", "l2misses", "l3misses", "branch-misspredict", "instruction-count"})
        EXPECT_GT(value_of(r.out, tag), 0) << tag << '\n' << r.out;
    EXPECT_EQ(value_of(r.out, "tlbmisses"), -1) << r.out;
    EXPECT_GE(value_of(r.out, "pagefaults"), 0);
    EXPECT_NE(r.out.find("\t\t<events>simulated</events>\n\t</run>\n"), std::string::npos) << r.out;
    // The L2 is smaller than the last level, so it misses at least as often.
    EXPECT_GE(value_of(r.out, "l2misses"), value_of(r.out, "l3misses"));
    // The counts are the sort's alone: a few dozen instructions an element,
    // where the input's generation and check around it would add hundreds.
    const double per_element = value_of(r.out, "instruction-count") / 3000;
    EXPECT_GT(per_element, 20);
    EXPECT_LT(per_element, 400);
    // The same seed gives the same input, and a simulation the same counts.
    const auto again = run_program(program_path("ostrine"), args);
    EXPECT_EQ(value_of(again.out, "instruction-count"), value_of(r.out, "instruction-count"));
}

TEST(SimulatedEvents, NoneLeavesTheEventsOut)
{
    const auto r = run_program(program_path("tamberel"), {"--events=none", "--stop=interval", "--budget=0.1", "-ei", "-du", "100"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* tag : {"l1misses", "l2misses", "l3misses", "tlbmisses", "branch-misspredict", "instruction-count"})
        EXPECT_EQ(value_of(r.out, tag), -1) << tag;
    EXPECT_GE(value_of(r.out, "pagefaults"), 0);
    EXPECT_NE(r.out.find("\t\t<events>none</events>\n"), std::string::npos) << r.out;
}

// Restores PATH when it ends.
struct path_set_to {
    std::string old;
    explicit path_set_to(const char* path) : old(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        ::setenv("PATH", path, 1);
    }
    ~path_set_to() { ::setenv("PATH", old.c_str(), 1); }
};

TEST(SimulatedEvents, WithoutValgrindTheRecordSaysWhatToInstallAndCountsNothing)
{
    testing_support::scoped_temp_dir empty;
    path_set_to no_valgrind(empty.path().c_str());
    const auto r = run_program(program_path("tamberel"), {"--events=simulated", "-ei", "-du", "100"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("<error>Caught std::exception: simulated events: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("install the Debian package valgrind"), std::string::npos) << r.out;
    EXPECT_EQ(value_of(r.out, "instruction-count"), -1);
    EXPECT_EQ(value_of(r.out, "time unit=\"s\""), -1) << "refused before the timed runs";
}

TEST(SimulatedEvents, ExternalModeIsRefusedBeforeAnyRecord)
{
    testing_support::scoped_temp_dir dir;
    testing_support::write_file(dir.file("in"), std::string(8, '\0'));
    const auto r = run_program(program_path("tamberel"), {"--events=simulated", "-ei", dir.file("in"), dir.file("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--events=simulated applies to internal mode only"), std::string::npos) << r.err;
}

}  // namespace
