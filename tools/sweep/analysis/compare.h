#ifndef TOOLS_SWEEP_ANALYSIS_COMPARE_H
#define TOOLS_SWEEP_ANALYSIS_COMPARE_H

// The comparison of two sides (two programs, two builds, two labels of
// sweeps, or two databases) configuration by configuration, and the verdict
// of each: faster, slower, no difference or cannot tell, decided on the 95 %
// interval of the ratio after/before. Runs of both sides measured in one
// sweep and repetition sorted the same inputs back to back and are compared
// as pairs (a t interval and test on the log ratios, or a bootstrap over the
// pairs when they are many and skewed); other sides keep the unpaired route
// (a bootstrap over processes and the U test over their medians). One
// comparison is one family: its p-values are adjusted by Holm's method.
// Reads nothing and writes nothing: report/comparison.h reads the sides from
// the store and writes the verdicts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/sweep/analysis/noise.h"
#include "tools/sweep/analysis/stats.h"
#include "tools/sweep/model/run.h"

namespace sweep {

// What is compared across the sides: the configuration, whose program is
// empty when the sides are programs and a build's shown name, such as
// "tamberel (before)", when a side holds several builds of it; and in
// internal mode the cache mode ("flushed" when the store has none); and
// the threads of a parallel program where a side measured it at several
// counts, 0 otherwise.
struct config_key : configuration {
    std::string cache_mode;
    std::int64_t threads = 0;

    config_key() = default;
    config_key(std::string program, std::string element_type, std::string distribution, std::int64_t size_elements,
               std::string mode, std::string cache_mode, std::int64_t threads = 0)
        : configuration{std::move(program), std::move(element_type), std::move(distribution), size_elements,
                        std::move(mode)},
          cache_mode(std::move(cache_mode)),
          threads(threads)
    {
    }

    bool operator<(const config_key& o) const
    {
        return std::tuple_cat(tie(), std::tie(cache_mode, threads)) <
               std::tuple_cat(o.tie(), std::tie(o.cache_mode, o.threads));
    }
};

// One process (one run) of a configuration.
struct process_figure {
    double median_s = 0;             // its median time, as the run record defines it
    std::vector<double> samples_s;  // the samples it was taken from; empty when none are stored
    // Where it was measured (its sweep and repetition): processes of the two
    // sides with the same slot sorted the same inputs back to back and are
    // compared as a pair. Empty for none.
    std::string slot;
};

// One side of one configuration: its processes.
using side_processes = std::vector<process_figure>;

// One side: its processes by configuration.
using side_samples = std::map<config_key, side_processes>;

enum class verdict { faster, slower, no_difference, cannot_tell };

// "faster", "slower", "no difference", "cannot tell".
const char* verdict_text(verdict v);

// The verdict's rule. Of the after side: `faster` when the whole interval of
// the ratio lies below 1 - noise, `slower` when it lies wholly above
// 1 + noise, in both cases only when the family's adjusted p is below
// `significance`; `no difference` when it lies wholly within 1 +- noise;
// `cannot tell` otherwise, and always with one process on a side.
struct verdict_rule {
    double noise = default_noise;
    double significance = 0.05;
    // The power at which the minimum detectable effect is detected.
    double power = 0.8;
};

// How a configuration was compared.
enum class comparison_method {
    paired_t,          // pairs: t interval and test on the log ratios
    paired_bootstrap,  // pairs: bootstrap over the pairs' log ratios
    rank_test,         // unpaired: bootstrap over processes, U test over their medians
};

// "paired t", "bootstrap", "U".
const char* method_text(comparison_method m);

struct comparison {
    config_key key;
    estimate before, after;  // seconds: the median of the processes' medians, with its interval
    std::size_t before_processes = 0, after_processes = 0;
    bool paired = false;
    comparison_method method = comparison_method::rank_test;
    std::size_t pairs = 0;  // of the paired route; processes without a partner are left out
    estimate ratio;         // after / before, with its 95 % interval
    double p = 1;           // two-sided, of the hypothesis that the ratio is 1
    double adjusted_p = 1;  // Holm's, over the family
    // The smallest change (a fraction: 0.05 is 5 %) that these processes
    // detect with the rule's power, from their spread between processes; absent
    // with one process on a side.
    std::optional<double> detectable;
    // The processes a side (pairs, on the paired route) that would detect a
    // change of the noise threshold with the rule's power; absent like `detectable`.
    std::optional<std::int64_t> repetitions_needed;
    verdict decision = verdict::cannot_tell;
    // Why the verdict is `cannot tell`, in a few words; empty otherwise.
    std::string reason;
};

struct family_comparison {
    std::vector<comparison> rows;  // every configuration both sides hold, in key order
    // The geometric mean of the rows' ratios, with its 95 % interval (absent
    // where a row has no spread to give one).
    estimate geometric_mean;
    std::size_t size() const { return rows.size(); }
    std::size_t count(verdict v) const;
};

// One configuration, as a family of one. Throws std::invalid_argument when
// a side has no process.
comparison compare_configuration(const side_processes& before, const side_processes& after, const verdict_rule& rule);

// Every configuration both sides hold, as one family.
family_comparison compare_sides(const side_samples& before, const side_samples& after, const verdict_rule& rule);

// Where one side measured a configuration at one thread count (its key's
// threads 0, as a single-thread program) and the other at several, the one
// side's processes stand under each of the other's counts: a single-thread
// program is compared with a parallel one at every thread count.
void match_thread_counts(side_samples& one, side_samples& other);

// Holm's step-down adjustment of p-values, in their order.
std::vector<double> holm_adjusted(const std::vector<double>& p);

// "tamberel int u 100000" (the mode only when external).
std::string config_text(const config_key& k);

// The U test's smallest two-sided p-value for samples of n1 and n2 without
// ties: the most extreme of the C(n1 + n2, n1) equally likely orders, at
// either end.
double smallest_p(std::size_t n1, std::size_t n2);

}  // namespace sweep

#endif
