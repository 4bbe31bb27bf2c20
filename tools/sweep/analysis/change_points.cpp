#include "tools/sweep/analysis/change_points.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <set>

namespace sweep {

namespace {

// Log times by commit, then by repetition (the shared ones, in order).
using grid = std::vector<std::vector<double>>;

// The energy statistic's best split of the commits [a, b) of `y`, which is
// centred per repetition: Q(t) = mn/(m+n) * (2/(mn) sum|x-y| - sum|x-x'|/C(m,2)
// - sum|y-y'|/C(n,2)) over the observations left and right of commit t (all
// repetitions of a commit are on one side). Returns Q and sets `at`.
double best_split(const grid& y, std::size_t a, std::size_t b, std::size_t& at)
{
    const std::size_t k = b - a, reps = y[a].size();
    // Sums of distances between the observations of two commits (of one
    // commit: over its pairs).
    std::vector<std::vector<double>> block(k, std::vector<double>(k, 0.0));
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = i; j < k; ++j) {
            double sum = 0;
            for (std::size_t r = 0; r < reps; ++r)
                for (std::size_t q = i == j ? r + 1 : 0; q < reps; ++q)
                    sum += std::fabs(y[a + i][r] - y[a + j][q]);
            block[i][j] = block[j][i] = sum;
        }
    // Every commit right of the split at first; commits move left one by one.
    double left = 0, right = 0, cross = 0;
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = i; j < k; ++j)
            right += block[i][j];
    double best = -1;
    at = a + 1;
    for (std::size_t t = 1; t < k; ++t) {
        const std::size_t moved = t - 1;
        double with_left = 0, with_right = 0;
        for (std::size_t i = 0; i < moved; ++i)
            with_left += block[i][moved];
        for (std::size_t j = moved + 1; j < k; ++j)
            with_right += block[moved][j];
        left += with_left + block[moved][moved];
        right -= with_right + block[moved][moved];
        cross += with_right - with_left;
        const double m = static_cast<double>(t * reps), n = static_cast<double>((k - t) * reps);
        const double e = 2 * cross / (m * n) - left / (m * (m - 1) / 2) - right / (n * (n - 1) / 2);
        const double q = m * n / (m + n) * e;
        if (q > best) {
            best = q;
            at = a + t;
        }
    }
    return best;
}

// The segment [a, b) with each repetition's mean over it taken away: the
// repetitions' own levels (an input that is harder to sort) are no change.
grid centred(const grid& y, std::size_t a, std::size_t b)
{
    grid c(y.begin() + static_cast<std::ptrdiff_t>(a), y.begin() + static_cast<std::ptrdiff_t>(b));
    for (std::size_t r = 0; r < c[0].size(); ++r) {
        double mean = 0;
        for (const auto& row : c)
            mean += row[r];
        mean /= static_cast<double>(c.size());
        for (auto& row : c)
            row[r] -= mean;
    }
    return c;
}

// A seed from the values themselves: the same series, the same permutations.
std::uint64_t seed_of(const grid& c)
{
    std::uint64_t h = 14695981039346656037ULL;  // 64-bit FNV-1a
    for (const auto& row : c)
        for (const double v : row) {
            unsigned char bytes[sizeof v];
            std::memcpy(bytes, &v, sizeof v);
            for (const unsigned char ch : bytes)
                h = (h ^ ch) * 1099511628211ULL;
        }
    return h;
}

// The permutation test of the best split of a centred segment: the share of
// shufflings whose best split is at least as strong, where each repetition's
// values are shuffled over the commits on their own (under no change the
// commits of one round are exchangeable; the repetitions are not).
double permutation_p(const grid& c, double observed, int permutations)
{
    std::mt19937_64 gen(seed_of(c));
    // Multiply-shift onto [0, n): the same draws with every standard library.
    const auto below = [&gen](std::size_t n) {
        return static_cast<std::size_t>((static_cast<unsigned __int128>(gen()) * n) >> 64);
    };
    grid shuffled = c;
    int as_strong = 0;
    const double tolerance = 1e-12 * std::max(1.0, std::fabs(observed));
    for (int k = 0; k < permutations; ++k) {
        for (std::size_t r = 0; r < c[0].size(); ++r)
            for (std::size_t i = shuffled.size() - 1; i > 0; --i)
                std::swap(shuffled[i][r], shuffled[below(i + 1)][r]);
        std::size_t at = 0;
        if (best_split(shuffled, 0, shuffled.size(), at) >= observed - tolerance)
            ++as_strong;
    }
    return (1.0 + as_strong) / (1.0 + permutations);
}

// The commits [mid, b) against [a, mid), paired by repetition: per
// repetition, the geometric mean of each side's times.
comparison comparison_across(const grid& y, std::size_t a, std::size_t mid, std::size_t b, double noise)
{
    std::vector<double> before, after;
    for (std::size_t r = 0; r < y[a].size(); ++r) {
        double lb = 0, la = 0;
        for (std::size_t i = a; i < mid; ++i)
            lb += y[i][r];
        for (std::size_t i = mid; i < b; ++i)
            la += y[i][r];
        before.push_back(std::exp(lb / static_cast<double>(mid - a)));
        after.push_back(std::exp(la / static_cast<double>(b - mid)));
    }
    return paired_comparison(before, after, noise);
}

bool is_change(const comparison& c) { return c.decision == verdict::slower || c.decision == verdict::faster; }

}  // namespace

comparison paired_comparison(const std::vector<double>& before, const std::vector<double>& after, double noise)
{
    side_processes b, a;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        const std::string slot = std::to_string(i + 1);
        b.push_back({before[i], {}, slot});
        a.push_back({after[i], {}, slot});
    }
    verdict_rule rule;
    rule.noise = noise;
    return compare_configuration(b, a, rule);
}

std::vector<std::int64_t> shared_repetitions(const commit_series& s)
{
    std::vector<std::int64_t> shared;
    if (s.times.empty())
        return shared;
    for (const auto& [rep, t] : s.times.front())
        if (std::all_of(s.times.begin(), s.times.end(), [rep = rep](const auto& c) {
                const auto it = c.find(rep);
                return it != c.end() && it->second > 0;
            }))
            shared.push_back(rep);
    return shared;
}

std::vector<change_point> find_change_points(const commit_series& s, const change_rule& rule)
{
    const std::vector<std::int64_t> reps = shared_repetitions(s);
    const std::size_t n = s.times.size();
    if (reps.size() < 2 || n < 2)
        return {};
    grid y(n);
    for (std::size_t i = 0; i < n; ++i)
        for (const std::int64_t r : reps)
            y[i].push_back(std::log(s.times[i].at(r)));

    std::map<std::size_t, double> cuts;  // the first commit after each change, with its p
    std::deque<std::pair<std::size_t, std::size_t>> todo = {{0, n}};
    while (!todo.empty()) {
        const auto [a, b] = todo.front();
        todo.pop_front();
        if (b - a < 2)
            continue;
        const grid c = centred(y, a, b);
        std::size_t at = 0;
        const double q = best_split(c, 0, c.size(), at);
        const double p = permutation_p(c, q, rule.permutations);
        if (p >= rule.significance || !is_change(comparison_across(y, a, a + at, b, rule.noise)))
            continue;
        cuts[a + at] = p;
        todo.emplace_back(a, a + at);
        todo.emplace_back(a + at, b);
    }

    // Each change against its neighbours' segments, once all are known.
    std::vector<change_point> found;
    std::vector<std::size_t> bounds = {0};
    for (const auto& [at, p] : cuts)
        bounds.push_back(at);
    bounds.push_back(n);
    for (std::size_t k = 1; k + 1 < bounds.size(); ++k) {
        change_point c;
        c.commit = bounds[k];
        c.from = bounds[k - 1];
        c.to = bounds[k + 1];
        c.p = cuts.at(c.commit);
        c.across = comparison_across(y, c.from, c.commit, c.to, rule.noise);
        c.direction = c.across.ratio.value > 1 ? "slower" : "faster";
        found.push_back(c);
    }
    return found;
}

}  // namespace sweep
