#ifndef TOOLS_SWEEP_ANALYSIS_STATS_H
#define TOOLS_SWEEP_ANALYSIS_STATS_H

// The statistics of the tables, the page and `sweep compare`: a median with
// its distribution-free confidence interval, the ratio of two configurations
// with a bootstrap interval over processes and their samples, and the
// Mann-Whitney U test. All are deterministic: the bootstrap is seeded.

#include <cstdint>
#include <optional>
#include <vector>

namespace sweep {

// The confidence of every interval.
constexpr double confidence_level = 0.95;

// The 1-based ranks (lower, upper) of the order statistics that bound the
// median of n samples with at least `confidence`: the largest lower rank l
// with P(B < l) <= (1 - confidence) / 2 for B ~ Binomial(n, 1/2), and
// upper = n + 1 - l. None below 6 samples, where even the extremes bound the
// median with less than 95 %.
struct rank_interval {
    std::int64_t lower = 0, upper = 0;
    double coverage = 0;  // the exact probability that the interval holds the median
};
std::optional<rank_interval> median_rank_interval(std::int64_t n, double confidence = confidence_level);

// A value with its confidence interval; the interval is absent where the
// data cannot give one.
struct estimate {
    double value = 0;
    std::optional<double> low, high;
};

// The median (median_of) and its rank interval.
estimate median_with_interval(std::vector<double> samples, double confidence = confidence_level);

// The samples of one configuration, by process (repetition).
using process_samples = std::vector<std::vector<double>>;

// The figure of a configuration: the median over its processes of each
// process's median.
double median_of_medians(const process_samples& p);

// The ratio median_of_medians(a) / median_of_medians(b) with a percentile
// bootstrap interval: each of `resamples` draws picks processes with
// replacement, then the samples of each picked process with replacement
// (with one process on a side, its samples only). Seeded, so that the same
// samples in the same order give the same interval. Needs samples on both sides.
estimate bootstrap_ratio(const process_samples& a, const process_samples& b, std::uint64_t seed = 1,
                         int resamples = 2000, double confidence = confidence_level);

// The figure of one configuration with its 95 % interval: with one process,
// the median of its samples and the rank interval; with more, the median of
// the processes' medians and a bootstrap interval that resamples processes,
// then samples within each.
estimate figure_with_interval(const process_samples& p, std::uint64_t seed = 1, int resamples = 2000,
                              double confidence = confidence_level);

// The two-sided p-value of the Mann-Whitney U test that x and y come from one
// distribution: exact when both are small and without ties, otherwise from
// the normal approximation with tie and continuity corrections.
double mann_whitney_p(const std::vector<double>& x, const std::vector<double>& y);

// The median of a list as the run record defines it: the value at index
// n / 2 of the sorted list, of an even count the upper of the middle two.
// Every figure of the tables, the page, the exports and the comparison is
// this median, so that they agree with each other and with the records.
double median_of(std::vector<double> v);

// The q-quantile of sorted values, interpolated between order statistics.
double quantile_of_sorted(const std::vector<double>& v, double q);

// The means of `resamples` bootstrap resamples of v (each drawn with
// replacement), sorted. Seeded, like every bootstrap here.
std::vector<double> bootstrap_means(const std::vector<double>& v, std::uint64_t seed = 1, int resamples = 2000);

}  // namespace sweep

#endif
