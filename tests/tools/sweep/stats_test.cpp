// The statistics against values computed apart: the binomial sums by hand,
// the U test's exact p-value by enumerating every split of the pooled
// values, and the bootstrap by a second implementation of the same draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/sweep/analysis/compare.h"
#include "tools/sweep/analysis/stats.h"

namespace {

TEST(SweepStats, MedianRankIntervalsFollowTheBinomialTable)
{
    const struct {
        std::int64_t n, lower, upper;
        double coverage;
    } table[] = {
        {6, 1, 6, 0.96875},             // 1 - 2 / 64
        {10, 2, 9, 0.978515625},        // 1 - 2 * 11 / 1024
        {20, 6, 15, 0.9586105346679688},
        {21, 6, 16, 0.9733963012695312},  // one settled batch
        {100, 40, 61, 0.9647997997822952},
    };
    for (const auto& row : table) {
        const auto r = sweep::median_rank_interval(row.n);
        ASSERT_TRUE(r) << row.n;
        EXPECT_EQ(r->lower, row.lower) << row.n;
        EXPECT_EQ(r->upper, row.upper) << row.n;
        EXPECT_NEAR(r->coverage, row.coverage, 1e-12) << row.n;
    }
    for (std::int64_t n : {0, 1, 5})
        EXPECT_FALSE(sweep::median_rank_interval(n)) << n;
}

TEST(SweepStats, MedianIntervalIsTheirOrderStatistics)
{
    std::vector<double> v;
    for (int i = 10; i >= 1; --i)
        v.push_back(i * 1.5);
    const sweep::estimate e = sweep::median_with_interval(v);
    EXPECT_DOUBLE_EQ(e.value, 9);     // the upper middle, as the record takes it
    EXPECT_DOUBLE_EQ(*e.low, 3.0);    // the 2nd smallest
    EXPECT_DOUBLE_EQ(*e.high, 13.5);  // the 9th
    const sweep::estimate few = sweep::median_with_interval({3, 1, 2});
    EXPECT_DOUBLE_EQ(few.value, 2);
    EXPECT_FALSE(few.low || few.high);
}

TEST(SweepStats, MannWhitneyPValues)
{
    // No ties: exact. 48620 splits of the 18 values enumerated apart.
    const std::vector<double> x = {1.83, 0.50, 1.62, 2.48, 1.68, 1.88, 1.55, 3.06, 1.30};
    const std::vector<double> y = {0.88, 0.65, 0.60, 2.05, 1.06, 1.29, 1.07, 3.14, 1.28};
    EXPECT_NEAR(sweep::mann_whitney_p(x, y), 0.13591114767585355, 1e-12);
    EXPECT_NEAR(sweep::mann_whitney_p(y, x), 0.13591114767585355, 1e-12);
    // Complete separation of 3 and 3, and of 5 and 5: 2 of 20 and 2 of 252 splits.
    EXPECT_NEAR(sweep::mann_whitney_p({1, 2, 3}, {4, 5, 6}), 0.1, 1e-12);
    EXPECT_NEAR(sweep::mann_whitney_p({1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}), 2.0 / 252, 1e-12);
    // Ties: the normal approximation with tie and continuity corrections, U = 4.5.
    EXPECT_NEAR(sweep::mann_whitney_p({3, 4, 2, 6, 2, 5}, {9, 7, 5, 10, 6, 8, 4, 7}), 0.01364487398949804, 1e-9);
    // Identical samples: no evidence at all.
    EXPECT_DOUBLE_EQ(sweep::mann_whitney_p({2, 2, 2}, {2, 2, 2}), 1.0);
}

TEST(SweepStats, BootstrapRatioIsSeededAndResamplesProcessesThenSamples)
{
    // One process a side: samples only.
    const sweep::process_samples a = {{10, 11, 12, 13, 14, 15, 16}}, b = {{20, 21, 22, 23, 24, 25, 26, 27}};
    const sweep::estimate one = sweep::bootstrap_ratio(a, b);
    EXPECT_DOUBLE_EQ(one.value, 13.0 / 24);
    EXPECT_DOUBLE_EQ(*one.low, 0.44);
    EXPECT_DOUBLE_EQ(*one.high, 0.6666666666666666);
    // Three processes a side.
    const sweep::process_samples c = {{10, 11, 12}, {13, 12, 11, 10}, {9, 14, 12}};
    const sweep::process_samples d = {{5, 6, 7}, {6, 6, 8}, {7, 5, 6, 9}};
    const sweep::estimate three = sweep::bootstrap_ratio(c, d, 7);
    EXPECT_DOUBLE_EQ(three.value, 12.0 / 6);
    EXPECT_DOUBLE_EQ(*three.low, 1.3333333333333333);
    EXPECT_DOUBLE_EQ(*three.high, 2.3333333333333335);
    // The same data and seed, the same interval; constant data, no width.
    EXPECT_EQ(*sweep::bootstrap_ratio(c, d, 7).low, *three.low);
    const sweep::estimate flat = sweep::bootstrap_ratio({{4, 4, 4}}, {{2, 2}});
    EXPECT_DOUBLE_EQ(*flat.low, 2);
    EXPECT_DOUBLE_EQ(*flat.high, 2);
    EXPECT_THROW(sweep::bootstrap_ratio({}, d), std::invalid_argument);
}

// The q-quantile of 0, 10, ..., 100 lies at rank q (n - 1), interpolated.
TEST(SweepStats, QuantileOfSortedTakesTheRankBetweenOrderStatistics)
{
    std::vector<double> tens;
    for (int i = 0; i <= 10; ++i)
        tens.push_back(10.0 * i);
    const struct {
        double q, expected;
    } cases[] = {{0, 0}, {0.025, 2.5}, {0.5, 50}, {0.975, 97.5}, {1, 100}, {0.33, 33}};
    for (const auto& c : cases)
        EXPECT_NEAR(sweep::quantile_of_sorted(tens, c.q), c.expected, 1e-9) << c.q;
    EXPECT_EQ(sweep::quantile_of_sorted({7}, 0.975), 7);
}

// The paired bootstrap's interval leaves 2.5 % of its resampled means on
// each side: a skewed set of ten log ratios, resampled with the same seed.
TEST(SweepStats, PairedBootstrapIntervalLeavesTwoAndAHalfPercentEachSide)
{
    const std::vector<double> logs = {0.001, -0.002, 0.003, 0, 0.002, -0.001, 0.001, 0.004, -0.003, 0.2};
    sweep::side_processes before, after;
    for (std::size_t i = 0; i < logs.size(); ++i) {
        before.push_back({1.0, {}, "s " + std::to_string(i)});
        after.push_back({std::exp(logs[i]), {}, "s " + std::to_string(i)});
    }
    const sweep::comparison c = sweep::compare_configuration(before, after, {});
    ASSERT_EQ(c.method, sweep::comparison_method::paired_bootstrap);
    const std::vector<double> means = sweep::bootstrap_means(logs);
    const auto share_below = [&](double x) {
        return static_cast<double>(std::count_if(means.begin(), means.end(), [x](double m) { return m < x; })) /
               static_cast<double>(means.size());
    };
    EXPECT_NEAR(share_below(std::log(*c.ratio.low) - 1e-12), 0.025, 0.003);
    EXPECT_NEAR(share_below(std::log(*c.ratio.high) + 1e-12), 0.975, 0.003);
}

// Processes of one sample each, 1 to 41: a resampled figure is the median of
// 41 draws, at most k with the chance P(Binomial(41, k / 41) >= 21), which
// passes 2.5 % at 15 (1.8 % at 14, 3.9 % at 15) and 97.5 % at 27; the 5 %
// and 95 % points would be 16 and 26.
TEST(SweepStats, FigureIntervalTakesTheTwoAndAHalfPercentPoints)
{
    sweep::process_samples p;
    for (int v = 1; v <= 41; ++v)
        p.push_back({static_cast<double>(v)});
    const sweep::estimate e = sweep::figure_with_interval(p);
    EXPECT_EQ(e.value, 21);
    EXPECT_EQ(*e.low, 15);
    EXPECT_EQ(*e.high, 27);
}

}  // namespace
