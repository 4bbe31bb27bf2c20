// sweep compare's verdicts on fixed samples, and builds told apart by name.

#include <gtest/gtest.h>

#include "tools/sweep/analysis/compare.h"
#include "tools/sweep/report/comparison.h"
#include "tools/sweep/report/export.h"

#include <algorithm>
#include <sstream>

namespace {

// Five processes of 21 samples around `centre`, each process a little off.
sweep::process_samples processes(double centre)
{
    sweep::process_samples p;
    for (int k = 0; k < 5; ++k) {
        std::vector<double> s;
        for (int i = 0; i < 21; ++i)
            s.push_back(centre * (1 + 0.002 * (i % 7) + 0.001 * k));
        p.push_back(s);
    }
    return p;
}

TEST(SweepCompare, VerdictsNeedSignificanceAnIntervalWithoutOneAndMoreThanTheNoise)
{
    const sweep::config_key same{"tamberel", "int", "u", 1000, "internal", "flushed"}, slower{"tamberel", "int", "u", 2000, "internal", "flushed"},
        faster{"tamberel", "int", "u", 3000, "internal", "flushed"}, slight{"tamberel", "int", "u", 4000, "internal", "flushed"},
        alone{"tamberel", "int", "u", 5000, "internal", "flushed"};
    const sweep::side_samples before = {{same, processes(1)}, {slower, processes(1)}, {faster, processes(1)},
                                        {slight, processes(1)}, {alone, processes(1)}};
    const sweep::side_samples after = {{same, processes(1)}, {slower, processes(1.2)}, {faster, processes(0.5)},
                                       {slight, processes(1.02)}};
    const std::vector<sweep::comparison> rows = sweep::compare_sides(before, after, sweep::verdict_rule{});
    ASSERT_EQ(rows.size(), 4u);  // `alone` is on one side only
    EXPECT_EQ(rows[0].verdict, "no difference");
    EXPECT_EQ(rows[1].verdict, "slower");
    EXPECT_NEAR(rows[1].ratio.value, 1.2, 1e-9);
    EXPECT_LT(*rows[1].ratio.low, 1.2);
    EXPECT_GT(*rows[1].ratio.high, 1.2);
    EXPECT_EQ(rows[2].verdict, "faster");
    // Significant and clear of 1, but within the 3 % noise threshold; beyond a 1 % one.
    EXPECT_LT(rows[3].p, 0.05);
    EXPECT_EQ(rows[3].verdict, "no difference");
    sweep::verdict_rule fine;
    fine.noise = 0.01;
    EXPECT_EQ(sweep::compare_sides(before, after, fine)[3].verdict, "slower");
    // Three processes a side can never reach p < 0.05 over their medians.
    const sweep::side_samples three_before = {{slower, {processes(1)[0], processes(1)[1], processes(1)[2]}}};
    const sweep::side_samples three_after = {{slower, {processes(2)[0], processes(2)[1], processes(2)[2]}}};
    const sweep::comparison three = sweep::compare_sides(three_before, three_after, sweep::verdict_rule{})[0];
    EXPECT_EQ(three.verdict, "no difference");
    EXPECT_FALSE(three.can_differ);
    EXPECT_TRUE(rows[1].can_differ);
}

// The text's columns line up in characters, "µs" beside "ms"; a cache mode
// other than the default is part of the configuration's name.
TEST(SweepCompare, TextColumnsAndConfigurationNames)
{
    const sweep::config_key warm{"", "int", "u", 1000, "internal", "warm"}, flushed{"", "int", "u", 2000, "internal", "flushed"};
    EXPECT_EQ(sweep::config_text(warm), "int u 1000 warm");
    EXPECT_EQ(sweep::config_text(flushed), "int u 2000");
    sweep::comparison fast, slow;
    fast.key = warm;
    fast.before = fast.after = 217e-6;
    slow.key = flushed;
    slow.before = slow.after = 2.16e-3;
    fast.verdict = slow.verdict = "no difference";
    std::ostringstream out;
    sweep::write_comparison_text(out, {fast, slow}, "a", "b", sweep::verdict_rule{});
    std::istringstream lines(out.str());
    std::vector<std::size_t> columns;  // of the verdict, in characters
    for (std::string line; std::getline(lines, line);)
        if (const std::size_t at = line.rfind("  no difference"); at != std::string::npos)
            columns.push_back(static_cast<std::size_t>(
                std::count_if(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(at), [](char c) { return (c & 0xc0) != 0x80; })));
    ASSERT_EQ(columns.size(), 2u) << out.str();
    EXPECT_EQ(columns[0], columns[1]) << out.str();
}

TEST(SweepCompare, BuildsOfOneProgramGetNamesOfTheirOwn)
{
    const auto run = [](const std::string& program, const std::string& build, const std::string& digest) {
        sweep::stored_run s;
        s.run.key = {program, "int", "u", 10, "internal", 1, build};
        s.run.program_digest = digest;
        return s;
    };
    std::vector<sweep::stored_run> runs = {run("tamberel", "before", "aaaa0000aaaa0000"),
                                           run("tamberel", "after", "bbbb1111bbbb1111"),
                                           run("ostrine", "", "cccc2222cccc2222"), run("corvane", "", "dddd3333dddd3333"),
                                           run("corvane", "", "eeee4444eeee4444"), run("ostrine", "", "cccc2222cccc2222")};
    sweep::tell_builds_apart(runs);
    EXPECT_EQ(runs[0].run.key.program, "tamberel (before)");
    EXPECT_EQ(runs[1].run.key.program, "tamberel (after)");
    EXPECT_EQ(runs[2].run.key.program, "ostrine");
    EXPECT_EQ(runs[3].run.key.program, "corvane (dddd3333)");
    EXPECT_EQ(runs[4].run.key.program, "corvane (eeee4444)");
    std::vector<sweep::stored_run> odd = {run("tamberel", "a b", "x")};
    EXPECT_THROW(sweep::tell_builds_apart(odd), std::runtime_error);
}

}  // namespace
