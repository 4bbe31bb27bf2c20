// Is one side faster than the other, and how sure is that? The verdict of
// each configuration both sides hold, and of the family as a whole.

#include "tools/sweep/analysis/compare.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

namespace sweep {

namespace {

// Processes a side below which no verdict is given: the samples of one
// process are not replicates of a build, as the variation between processes
// never enters them.
constexpr std::size_t least_processes = 2;

// Pairs from which their log ratios go to the bootstrap when skewed: below,
// a bootstrap interval is too narrow, and the t interval holds better.
constexpr std::size_t least_pairs_for_bootstrap = 10;

// The repetitions_needed search ends here.
constexpr std::int64_t most_repetitions = 100000;

double t_quantile(double df, double q)
{
    return boost::math::quantile(boost::math::students_t_distribution<double>(df), q);
}

// (t at 1 - significance / 2 + t at power) times the standard error: the
// smallest true change of the log time that the test detects with that power.
double detectable_log(double se, double df, const verdict_rule& rule)
{
    return (t_quantile(df, 1 - rule.significance / 2) + t_quantile(df, rule.power)) * se;
}

// The smallest n from 2 for which `fits(n)`, which holds from some n on;
// absent when it does not hold by most_repetitions.
template <class Fits>
std::optional<std::int64_t> smallest_fitting(Fits fits)
{
    std::int64_t high = 2;
    while (!fits(high)) {
        if (high >= most_repetitions)
            return std::nullopt;
        high = std::min(high * 2, most_repetitions);
    }
    std::int64_t low = high / 2;  // does not fit, or is below 2
    while (high - low > 1) {
        const std::int64_t mid = (low + high) / 2;
        (mid >= 2 && fits(mid) ? high : low) = mid;
    }
    return high;
}

double mean_of(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size()); }

double variance_of(const std::vector<double>& v)
{
    const double m = mean_of(v);
    double sum = 0;
    for (double x : v)
        sum += (x - m) * (x - m);
    return sum / static_cast<double>(v.size() - 1);
}

// Whether the skewness of v is beyond twice its standard error under
// normality (the adjusted Fisher-Pearson coefficient).
bool skewed(const std::vector<double>& v)
{
    const double n = static_cast<double>(v.size());
    if (n < 3)
        return false;
    const double m = mean_of(v);
    double m2 = 0, m3 = 0;
    for (double x : v) {
        m2 += (x - m) * (x - m);
        m3 += (x - m) * (x - m) * (x - m);
    }
    m2 /= n;
    m3 /= n;
    if (m2 <= 0)
        return false;
    const double g1 = std::sqrt(n * (n - 1)) / (n - 2) * m3 / std::pow(m2, 1.5);
    const double se = std::sqrt(6 * n * (n - 1) / ((n - 2) * (n + 1) * (n + 3)));
    return std::fabs(g1) > 2 * se;
}

// A row's figures before its verdict, with what the family needs of it: the
// standard error of its log ratio and that error's degrees of freedom.
struct measured {
    comparison row;
    std::optional<double> log_se, df;
};

process_samples samples_of(const side_processes& side)
{
    process_samples p;
    for (const process_figure& f : side)
        p.push_back(f.samples_s.empty() ? std::vector<double>{f.median_s} : f.samples_s);
    return p;
}

std::vector<double> medians_of(const side_processes& side)
{
    std::vector<double> m;
    for (const process_figure& f : side)
        m.push_back(f.median_s);
    return m;
}

// The log ratios after/before of the processes that share a slot, in the
// after side's order; a slot is taken once, and a pair with a time of 0 has
// no ratio.
std::vector<double> paired_log_ratios(const side_processes& before, const side_processes& after, std::size_t& pairs)
{
    std::map<std::string, const process_figure*> by_slot;
    for (const process_figure& f : before)
        if (!f.slot.empty())
            by_slot.emplace(f.slot, &f);
    std::vector<double> logs;
    pairs = 0;
    for (const process_figure& f : after) {
        const auto b = by_slot.find(f.slot);
        if (f.slot.empty() || b == by_slot.end() || !b->second)
            continue;
        ++pairs;
        if (f.median_s > 0 && b->second->median_s > 0)
            logs.push_back(std::log(f.median_s / b->second->median_s));
        b->second = nullptr;
    }
    return logs;
}

void compare_paired(measured& m, const std::vector<double>& logs, const verdict_rule& rule)
{
    comparison& c = m.row;
    c.paired = true;
    c.method = comparison_method::paired_t;
    const std::size_t n = logs.size();
    if (n == 0) {
        c.ratio = estimate{1, std::nullopt, std::nullopt};
        return;
    }
    const double mean = mean_of(logs);
    c.ratio.value = std::exp(mean);
    if (n < least_processes)
        return;
    const double s = std::sqrt(variance_of(logs));
    const double se = s / std::sqrt(static_cast<double>(n));
    const double df = static_cast<double>(n - 1);
    m.log_se = se;
    m.df = df;
    const double alpha = 1 - confidence_level;
    if (n >= least_pairs_for_bootstrap && skewed(logs)) {
        c.method = comparison_method::paired_bootstrap;
        const std::vector<double> means = bootstrap_means(logs);
        c.ratio.low = std::exp(quantile_of_sorted(means, alpha / 2));
        c.ratio.high = std::exp(quantile_of_sorted(means, 1 - alpha / 2));
        // The p-value the percentile interval inverts: twice the share of
        // resampled means on the far side of 0.
        const auto below = std::count_if(means.begin(), means.end(), [](double x) { return x <= 0; });
        const auto above = std::count_if(means.begin(), means.end(), [](double x) { return x >= 0; });
        c.p = std::min(1.0, 2.0 * static_cast<double>(std::min(below, above) + 1) / static_cast<double>(means.size() + 1));
    } else if (se == 0) {
        c.ratio.low = c.ratio.high = c.ratio.value;
        c.p = mean == 0 ? 1 : 0;
    } else {
        const double half = t_quantile(df, 1 - alpha / 2) * se;
        c.ratio.low = std::exp(mean - half);
        c.ratio.high = std::exp(mean + half);
        c.p = 2 * boost::math::cdf(boost::math::complement(boost::math::students_t_distribution<double>(df),
                                                           std::fabs(mean) / se));
    }
    c.detectable = std::expm1(detectable_log(se, df, rule));
    const double target = std::log1p(rule.noise);
    c.repetitions_needed = smallest_fitting([&](std::int64_t k) {
        return detectable_log(s / std::sqrt(static_cast<double>(k)), static_cast<double>(k - 1), rule) <= target;
    });
}

void compare_unpaired(measured& m, const side_processes& before, const side_processes& after, const verdict_rule& rule)
{
    comparison& c = m.row;
    c.paired = false;
    c.method = comparison_method::rank_test;
    // The seed depends on nothing but the data's order: the same database, the same interval.
    c.ratio = bootstrap_ratio(samples_of(after), samples_of(before), 1);
    const std::vector<double> x = medians_of(before), y = medians_of(after);
    c.p = mann_whitney_p(x, y);
    if (x.size() < least_processes || y.size() < least_processes ||
        std::any_of(x.begin(), x.end(), [](double v) { return v <= 0; }) ||
        std::any_of(y.begin(), y.end(), [](double v) { return v <= 0; }))
        return;
    // The spread between processes, on the log scale: Welch's standard error
    // and its degrees of freedom.
    std::vector<double> lx, ly;
    for (double v : x)
        lx.push_back(std::log(v));
    for (double v : y)
        ly.push_back(std::log(v));
    const double n1 = static_cast<double>(lx.size()), n2 = static_cast<double>(ly.size());
    const double v1 = variance_of(lx) / n1, v2 = variance_of(ly) / n2;
    const double se = std::sqrt(v1 + v2);
    const double df = se == 0 ? n1 + n2 - 2 : (v1 + v2) * (v1 + v2) / (v1 * v1 / (n1 - 1) + v2 * v2 / (n2 - 1));
    m.log_se = se;
    m.df = df;
    c.detectable = std::expm1(detectable_log(se, df, rule));
    const double pooled = ((n1 - 1) * variance_of(lx) + (n2 - 1) * variance_of(ly)) / (n1 + n2 - 2);
    const double target = std::log1p(rule.noise);
    // Also enough for the U test to reach the significance at all.
    c.repetitions_needed = smallest_fitting([&](std::int64_t k) {
        const std::size_t n = static_cast<std::size_t>(k);
        return smallest_p(n, n) < rule.significance &&
               detectable_log(std::sqrt(2 * pooled / static_cast<double>(k)), static_cast<double>(2 * k - 2), rule) <=
                   target;
    });
}

measured measure_configuration(const side_processes& before, const side_processes& after, const verdict_rule& rule)
{
    if (before.empty() || after.empty())
        throw std::invalid_argument("a comparison needs a process on each side");
    measured m;
    comparison& c = m.row;
    c.before_processes = before.size();
    c.after_processes = after.size();
    c.before = figure_with_interval(samples_of(before));
    c.after = figure_with_interval(samples_of(after));
    c.before.value = median_of(medians_of(before));
    c.after.value = median_of(medians_of(after));
    std::size_t pairs = 0;
    const std::vector<double> logs = paired_log_ratios(before, after, pairs);
    c.pairs = pairs;
    if (pairs > 0)
        compare_paired(m, logs, rule);
    else
        compare_unpaired(m, before, after, rule);
    return m;
}

std::string percent(double fraction)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g %%", fraction * 100);
    return buf;
}

void decide(comparison& c, const verdict_rule& rule, std::size_t family)
{
    c.decision = verdict::cannot_tell;
    c.reason.clear();
    const std::size_t least = c.paired ? c.pairs : std::min(c.before_processes, c.after_processes);
    if (least < least_processes) {
        c.reason = c.paired ? "one pair" : "one process on a side";
        return;
    }
    if (!c.paired && smallest_p(c.before_processes, c.after_processes) >= rule.significance) {
        c.reason = "too few processes for the U test";
        return;
    }
    if (!c.ratio.low || !c.ratio.high) {
        c.reason = "no interval";
        return;
    }
    const double low = *c.ratio.low, high = *c.ratio.high;
    const bool significant = c.adjusted_p < rule.significance;
    if (high < 1 - rule.noise || low > 1 + rule.noise) {
        if (significant)
            c.decision = high < 1 ? verdict::faster : verdict::slower;
        else {
            char buf[96];
            std::snprintf(buf, sizeof buf, "p %.3g after Holm over %zu", c.adjusted_p, family);
            c.reason = buf;
        }
    } else if (low > 1 - rule.noise && high < 1 + rule.noise) {
        c.decision = verdict::no_difference;
    } else {
        c.reason = "interval reaches past +-" + percent(rule.noise);
    }
}

}  // namespace

const char* verdict_text(verdict v)
{
    switch (v) {
    case verdict::faster:
        return "faster";
    case verdict::slower:
        return "slower";
    case verdict::no_difference:
        return "no difference";
    case verdict::cannot_tell:
        break;
    }
    return "cannot tell";
}

const char* method_text(comparison_method m)
{
    switch (m) {
    case comparison_method::paired_t:
        return "paired t";
    case comparison_method::paired_bootstrap:
        return "bootstrap";
    case comparison_method::rank_test:
        break;
    }
    return "U";
}

std::size_t family_comparison::count(verdict v) const
{
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [v](const comparison& c) { return c.decision == v; }));
}

std::vector<double> holm_adjusted(const std::vector<double>& p)
{
    std::vector<std::size_t> order(p.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    std::vector<double> adjusted(p.size());
    double running = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        running = std::max(running, std::min(1.0, static_cast<double>(p.size() - i) * p[order[i]]));
        adjusted[order[i]] = running;
    }
    return adjusted;
}

double smallest_p(std::size_t n1, std::size_t n2)
{
    double orders = 1;
    for (std::size_t i = 1; i <= n1; ++i)
        orders = orders * static_cast<double>(n2 + i) / static_cast<double>(i);
    return std::min(1.0, 2 / orders);
}

std::string config_text(const config_key& k)
{
    std::string text = k.program.empty() ? "" : k.program + " ";
    text += k.element_type + " " + k.distribution + " " + std::to_string(k.size_elements);
    if (k.mode != "internal")
        text += " " + k.mode;
    if (!k.cache_mode.empty() && k.cache_mode != "flushed")
        text += " " + k.cache_mode;
    if (k.threads)
        text += " " + std::to_string(k.threads) + (k.threads == 1 ? " thread" : " threads");
    return text;
}

comparison compare_configuration(const side_processes& before, const side_processes& after, const verdict_rule& rule)
{
    comparison c = measure_configuration(before, after, rule).row;
    c.adjusted_p = c.p;
    decide(c, rule, 1);
    return c;
}

void match_thread_counts(side_samples& one, side_samples& other)
{
    for (side_samples* s : {&one, &other}) {
        side_samples& mine = *s;
        const side_samples& theirs = s == &one ? other : one;
        std::vector<config_key> spread;
        for (const auto& [key, processes] : mine) {
            if (key.threads != 0)
                continue;
            for (const auto& [k, unused] : theirs) {
                config_key at = key;
                at.threads = k.threads;
                if (k.threads != 0 && !(at < k) && !(k < at) && !mine.count(at)) {
                    spread.push_back(at);
                }
            }
        }
        for (const config_key& at : spread) {
            config_key single = at;
            single.threads = 0;
            mine[at] = mine.at(single);
        }
        for (const config_key& at : spread) {
            config_key single = at;
            single.threads = 0;
            mine.erase(single);
        }
    }
}

family_comparison compare_sides(const side_samples& before, const side_samples& after, const verdict_rule& rule)
{
    std::vector<measured> all;
    for (const auto& [key, a] : before) {
        const auto b = after.find(key);
        if (b == after.end() || a.empty() || b->second.empty())
            continue;
        all.push_back(measure_configuration(a, b->second, rule));
        all.back().row.key = key;
    }
    std::vector<double> p;
    for (const measured& m : all)
        p.push_back(m.row.p);
    const std::vector<double> adjusted = holm_adjusted(p);
    family_comparison f;
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i].row.adjusted_p = adjusted[i];
        decide(all[i].row, rule, all.size());
    }

    // The geometric mean over the rows, and its interval from their standard
    // errors (Welch-Satterthwaite degrees of freedom).
    double log_sum = 0, variance = 0, df_term = 0;
    std::size_t logs = 0;
    bool every_spread = true;
    for (const measured& m : all) {
        if (!(m.row.ratio.value > 0) || !std::isfinite(m.row.ratio.value))
            continue;
        log_sum += std::log(m.row.ratio.value);
        ++logs;
        if (!m.log_se) {
            every_spread = false;
            continue;
        }
        const double v = *m.log_se * *m.log_se;
        variance += v;
        df_term += v * v / *m.df;
    }
    if (logs > 0) {
        const double k = static_cast<double>(logs), mean = log_sum / k;
        f.geometric_mean.value = std::exp(mean);
        if (every_spread) {
            const double se = std::sqrt(variance) / k;
            const double half = se == 0 ? 0 : t_quantile(variance * variance / df_term, 1 - (1 - confidence_level) / 2) * se;
            f.geometric_mean.low = std::exp(mean - half);
            f.geometric_mean.high = std::exp(mean + half);
        }
    }
    for (measured& m : all)
        f.rows.push_back(std::move(m.row));
    return f;
}

}  // namespace sweep
