// The change points of made-up histories whose changes are known: steps of
// known size at known commits over noise like a loaded machine's, flat
// histories, and the paired ratio against values worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "tools/sweep/analysis/bisection.h"
#include "tools/sweep/analysis/change_points.h"
#include "tools/sweep/plan/rounds.h"

namespace {

// A history of `factors.size()` commits, each commit's time its factor times
// 5 ms, times an input's own level per repetition (up to 10 %), times noise
// of `noise` (the standard deviation of the log) per run.
sweep::commit_series history_of(const std::vector<double>& factors, int repetitions, double noise,
                                std::uint64_t seed = 7)
{
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal(0, 1);
    std::uniform_real_distribution<double> level(1.0, 1.1);
    std::vector<double> inputs;
    for (int r = 0; r < repetitions; ++r)
        inputs.push_back(level(gen));
    sweep::commit_series s;
    for (std::size_t c = 0; c < factors.size(); ++c) {
        s.commits.push_back("c" + std::to_string(c + 1));
        std::map<std::int64_t, double> times;
        for (int r = 0; r < repetitions; ++r)
            times[r + 1] = 5e-3 * factors[c] * inputs[static_cast<std::size_t>(r)] * std::exp(noise * normal(gen));
        s.times.push_back(times);
    }
    return s;
}

TEST(SweepChangePoints, FindEachStepAtItsCommitWithItsDirectionAndSize)
{
    const struct Case {
        const char* what;
        std::vector<double> factors;
        std::vector<std::size_t> commits;  // of the changes
        std::vector<const char*> directions;
    } cases[] = {
        {"the fifth of eight sorts twice", {1, 1, 1, 1, 1.3, 1.3, 1.3, 1.3}, {4}, {"slower"}},
        {"the last commit", {1, 1, 1, 1, 1, 1, 1, 1.3}, {7}, {"slower"}},
        {"the second commit", {1, 0.8, 0.8, 0.8, 0.8, 0.8}, {1}, {"faster"}},
        {"faster, then slower", {1, 1, 1, 0.7, 0.7, 0.7, 1.2, 1.2, 1.2, 1.2}, {3, 6}, {"faster", "slower"}},
        {"unchanged", {1, 1, 1, 1, 1, 1, 1, 1}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sweep::commit_series s = history_of(c.factors, 5, 0.01);
        const std::vector<sweep::change_point> found = sweep::find_change_points(s);
        ASSERT_EQ(found.size(), c.commits.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].commit, c.commits[i]);
            EXPECT_EQ(found[i].direction, c.directions[i]);
            EXPECT_LT(found[i].p, 0.05);
            // The ratio across the step, with an interval that holds it.
            const double step = c.factors[c.commits[i]] / c.factors[c.commits[i] - 1];
            const sweep::estimate& r = found[i].across.ratio;
            ASSERT_TRUE(r.low && r.high);
            EXPECT_LE(*r.low, step * 1.01);
            EXPECT_GE(*r.high, step / 1.01);
            EXPECT_EQ(found[i].across.pairs, 5u);
        }
    }
}

// Below the noise threshold a real change is no change point, and with one
// repetition nothing can be judged; the answer depends on the data alone.
TEST(SweepChangePoints, SmallChangesAndSingleRepetitionsGiveNoneAndAnswersRepeat)
{
    EXPECT_TRUE(sweep::find_change_points(history_of({1, 1, 1, 1, 1.01, 1.01, 1.01, 1.01}, 5, 0.002)).empty());
    EXPECT_TRUE(sweep::find_change_points(history_of({1, 1, 1, 1, 1.5, 1.5, 1.5, 1.5}, 1, 0.01)).empty());
    EXPECT_TRUE(sweep::find_change_points(history_of({1}, 5, 0.01)).empty());

    const sweep::commit_series s = history_of({1, 1, 1, 1.1, 1.1, 1.1}, 5, 0.02, 11);
    const auto a = sweep::find_change_points(s), b = sweep::find_change_points(s);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].commit, b[i].commit);
        EXPECT_EQ(a[i].p, b[i].p);
    }
    // A repetition missing on one commit leaves that repetition out everywhere.
    sweep::commit_series gap = history_of({1, 1, 1, 1.3, 1.3, 1.3}, 5, 0.01);
    gap.times[2].erase(3);
    EXPECT_EQ(sweep::shared_repetitions(gap), (std::vector<std::int64_t>{1, 2, 4, 5}));
    const auto found = sweep::find_change_points(gap);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].across.pairs, 4u);
}

// Flat histories of eight commits under noise of 1 % and 3 %: the share with
// any change point stays near or below the significance.
TEST(SweepChangePoints, FlatHistoriesRarelyShowAChange)
{
    int with_change = 0;
    const int histories = 200;
    for (int i = 0; i < histories; ++i)
        with_change += !sweep::find_change_points(
                            history_of({1, 1, 1, 1, 1, 1, 1, 1}, 5, i % 2 ? 0.01 : 0.03, 100 + static_cast<std::uint64_t>(i)))
                            .empty();
    EXPECT_LE(with_change, histories / 20);
}

// The ratio across a change is sweep compare's paired route over the
// repetitions: the geometric mean of the ratios with the t interval of their logs.
TEST(SweepChangePoints, TheRatioAcrossIsThePairedComparisonByRepetition)
{
    // Log ratios 0.1, 0.2, 0.3: mean 0.2, sd 0.1, t(0.975, 2) = 4.302652729749464.
    const sweep::comparison c =
        sweep::paired_comparison({1, 2, 3}, {std::exp(0.1), 2 * std::exp(0.2), 3 * std::exp(0.3)}, 0.03);
    EXPECT_TRUE(c.paired);
    EXPECT_EQ(c.pairs, 3u);
    EXPECT_NEAR(c.ratio.value, std::exp(0.2), 1e-12);
    ASSERT_TRUE(c.ratio.low && c.ratio.high);
    const double half = 4.302652729749464 * 0.1 / std::sqrt(3.0);
    EXPECT_NEAR(*c.ratio.low, std::exp(0.2 - half), 1e-9);
    EXPECT_NEAR(*c.ratio.high, std::exp(0.2 + half), 1e-9);
}

TEST(SweepBisection, MidpointsHalveTheCommitsAndStepAroundThoseThatDoNotBuild)
{
    const struct {
        std::size_t good, bad;
        std::set<std::size_t> failed;
        std::optional<std::size_t> next;
    } cases[] = {
        {0, 7, {}, 3}, {3, 7, {}, 5}, {3, 5, {}, 4}, {0, 1, {}, std::nullopt}, {4, 5, {}, std::nullopt},
        {0, 7, {3}, 4},         // the later neighbour first
        {0, 7, {3, 4}, 2},      // then the earlier
        {0, 7, {2, 3, 4}, 5},
        {0, 7, {1, 2, 3, 4, 5, 6}, std::nullopt},
        {0, 2, {1}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sweep::next_midpoint(c.good, c.bad, c.failed), c.next) << c.good << ".." << c.bad;

    // Eight commits whose fifth is slower, a bad one found by halving in
    // three midpoints: ceil(log2(8)) + 2 = 5 builds with both ends.
    const std::vector<double> factors = {1, 1, 1, 1, 1.3, 1.3, 1.3, 1.3};
    std::size_t good = 0, bad = 7;
    int builds = 2;
    while (const auto mid = sweep::next_midpoint(good, bad, {})) {
        ++builds;
        sweep::comparison to_good, to_bad;
        to_good.ratio.value = factors[*mid] / factors[0];
        to_bad.ratio.value = factors[*mid] / factors[7];
        (sweep::midpoint_is_bad({{to_good, to_bad}}) ? bad : good) = *mid;
    }
    EXPECT_EQ(bad, 4u);
    EXPECT_EQ(good, 3u);
    EXPECT_EQ(builds, 5);
}

TEST(SweepRounds, EachRoundVisitsEveryBuildInAnOrderOfItsOwn)
{
    const std::vector<std::string> builds = {"a", "b", "c", "d", "e", "f", "g", "h"};
    std::set<std::vector<std::string>> orders;
    for (int rep = 1; rep <= 5; ++rep) {
        std::vector<std::string> order = sweep::round_order(builds, rep);
        EXPECT_EQ(order, sweep::round_order(builds, rep));
        orders.insert(order);
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order, builds);
    }
    EXPECT_EQ(orders.size(), 5u);
}

}  // namespace
