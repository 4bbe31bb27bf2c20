/*
 * Turns lists of measured values into figures with their uncertainty, and tests whether two lists
 * differ. The medians come from median_of, and intervals come either from order statistics or from
 * a seeded bootstrap. The bootstrap paths create their own generator from the seed and share no
 * state between calls, so equal arguments give equal results. For samples grouped by process,
 * resampled_figure redraws processes and then samples, and its callers sort the outcomes before
 * quantile_of_sorted reads the bounds. Empty input is refused by the public functions that compute
 * figures, since neither the draws nor the quantiles check for it.
 */
#include "tools/sweep/analysis/stats.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/normal.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sweep {

namespace {

// Draws of 0 .. n-1 from a 64-bit generator, the same on every platform.
class draws {
public:
    explicit draws(std::uint64_t seed) : state(seed) {}
    // Every call advances the state, so the order of calls is part of the result for a seed. `n`
    // must be above zero, because 0 would return an index into an empty list.
    std::size_t below(std::size_t n)
    {
        // splitmix64, then the multiply-shift that maps 64 bits onto [0, n).
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // The high half of the 128-bit product is the draw: for n = 4 and z = 2^63 the product is
        // 2^65, which gives 2.
        return static_cast<std::size_t>((static_cast<unsigned __int128>(z) * n) >> 64);
    }

private:
    std::uint64_t state;
};

// The median of one resample of `p`'s processes and samples.
double resampled_figure(const process_samples& p, draws& d, std::vector<double>& scratch, std::vector<double>& medians)
{
    // The two buffers belong to the caller and are reused from one resample to the next; nothing
    // of their old content is read.
    medians.clear();
    for (std::size_t k = 0; k < p.size(); ++k) {
        // A process can be picked twice while another is left out, which carries the variation
        // between processes into the interval. A lone process is used directly and costs no draw.
        const std::vector<double>& s = p.size() == 1 ? p[0] : p[d.below(p.size())];
        scratch.resize(s.size());
        for (double& x : scratch)
            x = s[d.below(s.size())];
        medians.push_back(median_of(scratch));
    }
    return median_of(medians);
}

}  // namespace

double quantile_of_sorted(const std::vector<double>& v, double q)
{
    // For the values 10, 20, 30, 40 and q = 0.25 the position is 0.75, which gives 10 + 0.75 * 10
    // = 17.5. The list must not be empty, as size() - 1 would wrap around.
    const double at = q * static_cast<double>(v.size() - 1);
    const std::size_t i = static_cast<std::size_t>(at);
    // Catches q = 1 and a list of one value, where there is no next element to interpolate
    // towards.
    if (i + 1 >= v.size())
        return v.back();
    return v[i] + (at - static_cast<double>(i)) * (v[i + 1] - v[i]);
}

std::vector<double> bootstrap_means(const std::vector<double>& v, std::uint64_t seed, int resamples)
{
    if (v.empty())
        throw std::invalid_argument("the mean of no values");
    draws d(seed);
    std::vector<double> means;
    means.reserve(static_cast<std::size_t>(resamples));
    for (int i = 0; i < resamples; ++i) {
        double sum = 0;
        for (std::size_t k = 0; k < v.size(); ++k)
            sum += v[d.below(v.size())];
        means.push_back(sum / static_cast<double>(v.size()));
    }
    std::sort(means.begin(), means.end());
    return means;
}

std::optional<rank_interval> median_rank_interval(std::int64_t n, double confidence)
{
    if (n < 1)
        return std::nullopt;
    // Counts the samples that fall below the true median, where each does so with probability one
    // half.
    const boost::math::binomial_distribution<double> b(static_cast<double>(n), 0.5);
    const double tail = (1 - confidence) / 2;
    // P(B <= l - 1) <= tail, for the largest such l.
    std::int64_t l = 0;
    // For n = 10 at 95 %, P(B <= 1) is 0.011 and P(B <= 2) is 0.055 against a tail of 0.025, so l
    // stops at 2 and the ranks are 2 and 9, with a coverage of 0.979. For n = 5, P(B <= 0) is
    // already 0.031, so l stays 0 and there is no interval.
    while (l < n / 2 && boost::math::cdf(b, static_cast<double>(l)) <= tail)
        ++l;
    if (l == 0)
        return std::nullopt;
    rank_interval r;
    r.lower = l;
    r.upper = n + 1 - l;
    r.coverage = 1 - 2 * boost::math::cdf(b, static_cast<double>(l - 1));
    return r;
}

double median_of(std::vector<double> v)
{
    if (v.empty())
        throw std::invalid_argument("the median of no values");
    const std::size_t mid = v.size() / 2;
    // Reorders the list just enough to put the right value at `mid`, which is why the parameter is
    // a copy.
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    return v[mid];
}

estimate median_with_interval(std::vector<double> samples, double confidence)
{
    estimate e;
    e.value = median_of(samples);
    if (const auto r = median_rank_interval(static_cast<std::int64_t>(samples.size()), confidence)) {
        std::sort(samples.begin(), samples.end());
        // Ranks count from 1 and indices from 0: ranks 2 and 9 of ten samples are the elements 1
        // and 8.
        e.low = samples[static_cast<std::size_t>(r->lower - 1)];
        e.high = samples[static_cast<std::size_t>(r->upper - 1)];
    }
    return e;
}

double median_of_medians(const process_samples& p)
{
    std::vector<double> medians;
    for (const std::vector<double>& s : p)
        medians.push_back(median_of(s));
    return median_of(medians);
}

estimate bootstrap_ratio(const process_samples& a, const process_samples& b, std::uint64_t seed, int resamples,
                         double confidence)
{
    // Checked before any draw, since resampling picks indices from these lists.
    for (const process_samples* side : {&a, &b}) {
        if (side->empty())
            throw std::invalid_argument("a ratio needs samples on both sides");
        for (const std::vector<double>& s : *side)
            if (s.empty())
                throw std::invalid_argument("a process without samples");
    }
    estimate e;
    e.value = median_of_medians(a) / median_of_medians(b);
    draws d(seed);
    std::vector<double> ratios, scratch, medians;
    ratios.reserve(static_cast<std::size_t>(resamples));
    for (int i = 0; i < resamples; ++i) {
        // Both sides draw from one generator, `a` first; swapping the two lines would change the
        // interval for a given seed.
        const double top = resampled_figure(a, d, scratch, medians);
        const double bottom = resampled_figure(b, d, scratch, medians);
        // A resample whose denominator is not positive is left out, so the quantiles are then
        // taken over fewer ratios.
        if (bottom > 0)
            ratios.push_back(top / bottom);
    }
    if (ratios.size() < 2)
        return e;
    std::sort(ratios.begin(), ratios.end());
    // With 2000 ratios at 95 % the lower position is 0.025 * 1999 = 49.975, between the 50th and
    // 51st smallest.
    e.low = quantile_of_sorted(ratios, (1 - confidence) / 2);
    e.high = quantile_of_sorted(ratios, 1 - (1 - confidence) / 2);
    return e;
}

estimate figure_with_interval(const process_samples& p, std::uint64_t seed, int resamples, double confidence)
{
    if (p.empty())
        throw std::invalid_argument("a figure needs samples");
    if (p.size() == 1)
        return median_with_interval(p[0], confidence);
    estimate e;
    // This also throws for a process without samples, before the resampling could draw from it.
    e.value = median_of_medians(p);
    draws d(seed);
    std::vector<double> figures, scratch, medians;
    for (int i = 0; i < resamples; ++i)
        figures.push_back(resampled_figure(p, d, scratch, medians));
    std::sort(figures.begin(), figures.end());
    e.low = quantile_of_sorted(figures, (1 - confidence) / 2);
    e.high = quantile_of_sorted(figures, 1 - (1 - confidence) / 2);
    return e;
}

// Ranks the pooled values and derives U from the ranks of x. For x = {1, 2} and y = {3, 4, 5} the
// rank sum is 3 and U is 0; one of the 10 arrangements is that extreme, so the exact p is 2 * 1 /
// 10 = 0.2.
double mann_whitney_p(const std::vector<double>& x, const std::vector<double>& y)
{
    const std::size_t n1 = x.size(), n2 = y.size();
    if (n1 == 0 || n2 == 0)
        throw std::invalid_argument("the U test needs values on both sides");
    // Midranks of the pooled values.
    std::vector<std::pair<double, int>> pooled;
    for (double v : x)
        pooled.emplace_back(v, 0);
    for (double v : y)
        pooled.emplace_back(v, 1);
    std::sort(pooled.begin(), pooled.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    const std::size_t n = pooled.size();
    double rank_sum_x = 0, tie_term = 0;
    bool ties = false;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j < n && pooled[j].first == pooled[i].first)
            ++j;
        // In 3, 5, 5, 7 the two fives hold the ranks 2 and 3 and both get 2.5.
        const double midrank = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2;
        const double t = static_cast<double>(j - i);
        if (j - i > 1) {
            ties = true;
            tie_term += t * t * t - t;
        }
        for (std::size_t k = i; k < j; ++k)
            if (pooled[k].second == 0)
                rank_sum_x += midrank;
        i = j;
    }
    const double u = rank_sum_x - static_cast<double>(n1) * static_cast<double>(n1 + 1) / 2;
    const double mean = static_cast<double>(n1) * static_cast<double>(n2) / 2;

    if (!ties && n1 <= 20 && n2 <= 20) {
        // Exact: the number of arrangements with each U, by the recurrence
        // c(m, k, u) = c(m - 1, k, u - k) + c(m, k - 1, u) over m of x's and k of y's.
        const std::size_t max_u = n1 * n2;
        std::vector<std::vector<double>> c(n2 + 1, std::vector<double>(max_u + 1, 0));
        for (std::size_t k = 0; k <= n2; ++k)
            c[k][0] = 1;  // no x's yet
        for (std::size_t m = 1; m <= n1; ++m) {
            std::vector<std::vector<double>> next(n2 + 1, std::vector<double>(max_u + 1, 0));
            // k must ascend, because a row reads the row for k - 1 of the same m, which was just
            // filled in.
            for (std::size_t k = 0; k <= n2; ++k)
                for (std::size_t v = 0; v <= max_u; ++v) {
                    double ways = v >= k ? c[k][v - k] : 0;  // the largest value is an x, above k y's
                    if (k > 0)
                        ways += next[k - 1][v];  // the largest value is a y
                    next[k][v] = ways;
                }
            c = std::move(next);
        }
        const std::vector<double>& counts = c[n2];
        double total = 0;
        for (double w : counts)
            total += w;
        // The distribution is symmetric about its mean, so the smaller of U and its mirror image
        // selects one tail, which is doubled below. The cap at 1 is needed as the middle count can
        // enter both tails.
        const double extreme = std::min(u, static_cast<double>(max_u) - u);
        double tail = 0;
        for (std::size_t v = 0; v <= max_u && static_cast<double>(v) <= extreme + 1e-9; ++v)
            tail += counts[v];
        return std::min(1.0, 2 * tail / total);
    }
    const double nn = static_cast<double>(n);
    const double variance =
        static_cast<double>(n1) * static_cast<double>(n2) / 12 * ((nn + 1) - tie_term / (nn * (nn - 1)));
    // When all pooled values are equal the tie term cancels n + 1 exactly; returning here avoids
    // dividing by zero.
    if (variance <= 0)
        return 1;
    // The continuity correction moves the distance half a step towards the mean, but not past it.
    const double z = std::max(0.0, std::fabs(u - mean) - 0.5) / std::sqrt(variance);
    return std::min(1.0, 2 * boost::math::cdf(boost::math::complement(boost::math::normal_distribution<double>(), z)));
}

}  // namespace sweep
