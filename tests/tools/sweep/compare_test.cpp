// sweep compare's verdicts on fixed samples, and builds told apart by name.

#include <gtest/gtest.h>

#include "tools/sweep/analysis/compare.h"
#include "tools/sweep/report/comparison.h"
#include "tools/sweep/report/export.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

using sweep::verdict;

// Processes of one configuration: process i has the median medians[i] and
// 21 samples around it, measured in slot "s i" (empty slots: unpaired).
sweep::side_processes processes(const std::vector<double>& medians, bool slots = true)
{
    sweep::side_processes side;
    for (std::size_t i = 0; i < medians.size(); ++i) {
        sweep::process_figure f;
        f.median_s = medians[i];
        for (int k = 0; k < 21; ++k)
            f.samples_s.push_back(medians[i] * (1 + 0.002 * (k % 7 - 3)));
        f.slot = slots ? "s " + std::to_string(i) : "";
        side.push_back(f);
    }
    return side;
}

// The medians `before` times each of `ratios`.
std::vector<double> times(const std::vector<double>& before, const std::vector<double>& ratios)
{
    std::vector<double> after;
    for (std::size_t i = 0; i < before.size(); ++i)
        after.push_back(before[i] * ratios[i % ratios.size()]);
    return after;
}

// Five repetitions whose processes differ by up to 30 % from each other, as
// processes of one build do on a busy machine.
const std::vector<double> spread_before = {1.0, 1.3, 0.8, 1.1, 0.9};

TEST(SweepCompare, VerdictsAreDecidedOnTheInterval)
{
    const struct {
        const char* what;
        std::vector<double> before, ratios;
        bool paired;
        verdict expected;
    } cases[] = {
        {"slower by 20 %", spread_before, {1.2, 1.19, 1.21}, true, verdict::slower},
        {"twice as fast", spread_before, {0.5, 0.51, 0.49}, true, verdict::faster},
        {"the same within 0.5 %", spread_before, {1.0, 1.005, 0.995}, true, verdict::no_difference},
        {"2 % slower, clearly: inside the noise", spread_before, {1.02, 1.021, 1.019}, true, verdict::no_difference},
        {"5 % +- 5 %: reaches across the threshold", spread_before, {1.0, 1.1, 1.05, 1.02, 1.08}, true,
         verdict::cannot_tell},
        {"one pair", {1.0}, {2.0}, true, verdict::cannot_tell},
        // Pairing takes out what the processes share: unpaired, the spread
        // between processes hides the 10 %.
        {"10 % slower, paired", spread_before, {1.1, 1.101, 1.099}, true, verdict::slower},
        {"10 % slower, unpaired", spread_before, {1.1, 1.101, 1.099}, false, verdict::cannot_tell},
        {"one process each, unpaired", {1.0}, {3.0}, false, verdict::cannot_tell},
        {"three processes each: the U test never reaches 5 %", {1.0, 1.01, 0.99}, {2.0}, false, verdict::cannot_tell},
        {"five processes each, twice as slow", {1.0, 1.01, 0.99, 1.02, 0.98}, {2.0}, false, verdict::slower},
    };
    for (const auto& c : cases) {
        const sweep::comparison r = sweep::compare_configuration(processes(c.before, c.paired),
                                                                 processes(times(c.before, c.ratios), c.paired), {});
        EXPECT_EQ(r.decision, c.expected) << c.what << ": " << r.ratio.value << " " << r.reason;
        EXPECT_EQ(r.paired, c.paired) << c.what;
        if (r.decision == verdict::cannot_tell) {
            EXPECT_FALSE(r.reason.empty()) << c.what;
        }
    }
    // A threshold of 1 % makes the clear 2 % a slowdown.
    sweep::verdict_rule fine;
    fine.noise = 0.01;
    EXPECT_EQ(sweep::compare_configuration(processes(spread_before), processes(times(spread_before, {1.02, 1.021, 1.019})), fine)
                  .decision,
              verdict::slower);
}

// Each of the rule's comparisons taken exactly at its boundary: an interval
// end on 1 - noise or 1 + noise gives no verdict, a hair inside gives one; a
// p equal to the level is not significant; two pairs, or four processes a
// side unpaired, are the fewest that can show a difference.
TEST(SweepCompare, VerdictBoundariesAreExact)
{
    const auto row = [](const std::vector<double>& ratios, const sweep::verdict_rule& rule) {
        return sweep::compare_configuration(processes(spread_before), processes(times(spread_before, ratios)), rule);
    };
    const auto with_noise = [](double noise) {
        sweep::verdict_rule r;
        r.noise = noise;
        return r;
    };
    const std::vector<double> faster = {0.9, 0.905, 0.895}, slower = {1.1, 1.105, 1.095};
    const std::vector<double> just_below = {0.99, 0.991, 0.989}, just_above = {1.01, 1.011, 1.009};
    const double hair = 1e-9;
    const struct {
        const char* what;
        std::vector<double> ratios;
        // The noise that puts the interval's end on the threshold (1 - x and
        // x - 1 are exact for x in [0.5, 2]).
        double (*boundary)(const sweep::estimate&);
        double nudge;  // the factor on it that takes the end a hair inside
        verdict inside;
    } cases[] = {
        {"faster: high end on 1 - noise", faster, [](const sweep::estimate& e) { return 1 - *e.high; }, 1 - hair,
         verdict::faster},
        {"slower: low end on 1 + noise", slower, [](const sweep::estimate& e) { return *e.low - 1; }, 1 - hair,
         verdict::slower},
        {"no difference: low end on 1 - noise", just_below, [](const sweep::estimate& e) { return 1 - *e.low; },
         1 + hair, verdict::no_difference},
        {"no difference: high end on 1 + noise", just_above, [](const sweep::estimate& e) { return *e.high - 1; },
         1 + hair, verdict::no_difference},
    };
    for (const auto& c : cases) {
        const sweep::comparison first = row(c.ratios, {});
        ASSERT_TRUE(first.ratio.low && first.ratio.high) << c.what;
        const double noise = c.boundary(first.ratio);
        EXPECT_EQ(row(c.ratios, with_noise(noise)).decision, verdict::cannot_tell) << c.what;
        EXPECT_EQ(row(c.ratios, with_noise(noise * c.nudge)).decision, c.inside) << c.what;
    }

    // The adjusted p on the level itself, and a hair above it.
    const double p = row(slower, {}).adjusted_p;
    ASSERT_GT(p, 0);
    sweep::verdict_rule at_level;
    at_level.significance = p;
    EXPECT_EQ(row(slower, at_level).decision, verdict::cannot_tell);
    at_level.significance = p * (1 + hair);
    EXPECT_EQ(row(slower, at_level).decision, verdict::slower);

    // The fewest processes: one pair cannot tell, two can; unpaired, three
    // or three against four cannot reach 5 % with the U test, four each can.
    const struct {
        std::vector<double> before, after;
        bool paired;
        verdict expected;
    } few[] = {
        {{1.0}, {1.5}, true, verdict::cannot_tell},
        {{1.0, 1.2}, {1.5, 1.8001}, true, verdict::slower},
        {{1.0, 1.01, 0.99}, {2.0, 2.02, 1.98}, false, verdict::cannot_tell},
        {{1.0, 1.01, 0.99}, {2.0, 2.02, 1.98, 2.01}, false, verdict::cannot_tell},
        {{1.0, 1.01, 0.99, 1.02}, {2.0, 2.02, 1.98, 2.01}, false, verdict::slower},
    };
    for (const auto& c : few) {
        const sweep::comparison r = sweep::compare_configuration(processes(c.before, c.paired), processes(c.after, c.paired), {});
        EXPECT_EQ(r.decision, c.expected) << c.before.size() << " against " << c.after.size() << ": " << r.reason;
    }
}

// The minimum detectable effect and the repetitions for the threshold, by
// hand: log ratios with a spread of 0.05 over five pairs detect
// (t(4, 0.975) + t(4, 0.8)) 0.05 / sqrt(5) = 0.0831 on the log scale, 8.67 %;
// a 3 % change (0.02956) needs 25 pairs, where 2.921 * 0.05 / 5 fits and
// 2.927 * 0.05 / sqrt(24) does not.
TEST(SweepCompare, DetectableChangeAndRepetitionsNeeded)
{
    // Deviations with mean 0 and standard deviation 0.05.
    const double d = 0.05 * std::sqrt(2.0);  // -d, 0, 0, 0, d: variance 2 d^2 / 4
    const std::vector<double> ratios = {std::exp(-d), 1, 1, 1, std::exp(d)};
    const sweep::comparison r = sweep::compare_configuration(processes(spread_before),
                                                             processes(times(spread_before, ratios)), {});
    ASSERT_TRUE(r.detectable && r.repetitions_needed);
    EXPECT_NEAR(*r.detectable, 0.0867, 0.0005);
    EXPECT_EQ(*r.repetitions_needed, 25);
    EXPECT_EQ(r.method, sweep::comparison_method::paired_t);
    EXPECT_EQ(r.pairs, 5u);
    EXPECT_FALSE(sweep::compare_configuration(processes({1.0}), processes({1.0}), {}).detectable);
}

// One compare is one family: a slowdown clear on its own (p about 0.01) is
// not one beside nine configurations without a difference.
TEST(SweepCompare, HolmsAdjustmentAcrossTheFamily)
{
    EXPECT_EQ(sweep::holm_adjusted({0.01, 0.04, 0.03, 0.005}), (std::vector<double>{0.03, 0.06, 0.06, 0.02}));
    // Log ratios of mean 0.0921 and standard deviation 0.0447: t = 4.6 over five pairs.
    const double m = 0.0921, d = 0.0447 * std::sqrt(2.0);
    const std::vector<double> borderline = {std::exp(m - d), std::exp(m), std::exp(m), std::exp(m), std::exp(m + d)};
    sweep::side_samples before, after;
    for (int size = 1; size <= 10; ++size) {
        const sweep::config_key k{"", "int", "u", size, "internal", "flushed"};
        before[k] = processes(spread_before);
        after[k] = processes(times(spread_before, size == 1 ? borderline : std::vector<double>{1.0, 1.001, 0.999}));
    }
    const sweep::family_comparison alone =
        sweep::compare_sides({{before.begin()->first, before.begin()->second}}, {{after.begin()->first, after.begin()->second}}, {});
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone.rows[0].decision, verdict::slower);
    EXPECT_NEAR(alone.rows[0].p, 0.01, 0.002);
    const sweep::family_comparison f = sweep::compare_sides(before, after, {});
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(f.rows[0].decision, verdict::cannot_tell) << f.rows[0].reason;
    EXPECT_NEAR(f.rows[0].adjusted_p, 10 * f.rows[0].p, 1e-12);
    EXPECT_EQ(f.count(verdict::no_difference), 9u);
    // The geometric mean of one ratio near 1.097 and nine of 1.
    EXPECT_NEAR(f.geometric_mean.value, std::exp(m / 10), 1e-3);
    ASSERT_TRUE(f.geometric_mean.low && f.geometric_mean.high);
    EXPECT_LT(*f.geometric_mean.low, f.geometric_mean.value);
    EXPECT_GT(*f.geometric_mean.high, f.geometric_mean.value);
}

// The text's columns line up in characters, "µs" beside "ms"; a cache mode
// other than the default is part of the configuration's name.
TEST(SweepCompare, TextColumnsAndConfigurationNames)
{
    const sweep::config_key warm{"", "int", "u", 1000, "internal", "warm"}, flushed{"", "int", "u", 2000, "internal", "flushed"};
    EXPECT_EQ(sweep::config_text(warm), "int u 1000 warm");
    EXPECT_EQ(sweep::config_text(flushed), "int u 2000");
    sweep::family_comparison f;
    f.rows.resize(2);
    f.rows[0].key = warm;
    f.rows[0].before.value = f.rows[0].after.value = 217e-6;
    f.rows[1].key = flushed;
    f.rows[1].before.value = f.rows[1].after.value = 2.16e-3;
    f.rows[0].decision = f.rows[1].decision = verdict::no_difference;
    std::ostringstream out;
    sweep::write_comparison_text(out, f, "a", "b", sweep::verdict_rule{}, {});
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
    // Size, type and repetition are fixed, so the program, build and digest are all that can set
    // two runs apart.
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
    // The names are changed in place, in the key's program field, and the order of the runs stays.
    sweep::tell_builds_apart(runs);
    EXPECT_EQ(runs[0].run.key.program, "tamberel (before)");
    EXPECT_EQ(runs[1].run.key.program, "tamberel (after)");
    // Both ostrine runs carry one digest, so there is nothing to tell apart and the name stays
    // bare.
    EXPECT_EQ(runs[2].run.key.program, "ostrine");
    // Without build names the digest has to serve, cut to its first eight characters.
    EXPECT_EQ(runs[3].run.key.program, "corvane (dddd3333)");
    EXPECT_EQ(runs[4].run.key.program, "corvane (eeee4444)");
    // One run is enough to be refused, here with a space in its build name; no second build is
    // needed.
    std::vector<sweep::stored_run> odd = {run("tamberel", "a b", "x")};
    EXPECT_THROW(sweep::tell_builds_apart(odd), std::runtime_error);
}

}  // namespace
