#ifndef TOOLS_SWEEP_ANALYSIS_COMPARE_H
#define TOOLS_SWEEP_ANALYSIS_COMPARE_H

// The comparison of two sides (two programs, two builds, two labels of
// sweeps, or two databases) configuration by configuration: both medians,
// the ratio after/before with its bootstrap interval, the U test's p-value
// and a verdict. Reads nothing and writes nothing: report/comparison.h reads
// the sides from the store and writes the verdicts.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tools/sweep/analysis/stats.h"

namespace sweep {

// What is compared across the sides: program (empty when the sides are
// programs; a build's shown name, such as "tamberel (before)", when a side
// holds several builds of it), element type, distribution, size, mode and,
// in internal mode, the cache mode ("flushed" when the store has none).
struct config_key {
    std::string program, element_type, distribution;
    std::int64_t size_elements = 0;
    std::string mode, cache_mode;

    bool operator<(const config_key& o) const
    {
        return std::tie(program, element_type, distribution, size_elements, mode, cache_mode) <
               std::tie(o.program, o.element_type, o.distribution, o.size_elements, o.mode, o.cache_mode);
    }
};

// One side: for each configuration, the samples of each process.
using side_samples = std::map<config_key, process_samples>;

// The verdict's rule: a side differs when the U test's p-value is below
// `significance`, the ratio's interval excludes 1, and the ratio lies more
// than `noise` away from 1.
struct verdict_rule {
    double noise = 0.03;
    double significance = 0.05;
};

struct comparison {
    config_key key;
    double before = 0, after = 0;  // seconds: the median of the processes' medians
    estimate ratio;                // after / before
    double p = 1;
    std::size_t before_processes = 0, after_processes = 0;
    std::string verdict;  // "faster", "slower" or "no difference" (of the after side)
    // Whether the U test can reach the significance at all with this many
    // processes (3 against 3: p is never below 0.1).
    bool can_differ = true;
};

// Every configuration both sides hold, in key order. The U test runs over
// the samples when each side has one process, over the processes' medians
// otherwise.
std::vector<comparison> compare_sides(const side_samples& before, const side_samples& after, const verdict_rule& rule);

// "tamberel int u 100000" (the mode only when external).
std::string config_text(const config_key& k);

// The U test's smallest two-sided p-value for samples of n1 and n2 without
// ties: the most extreme of the C(n1 + n2, n1) equally likely orders, at
// either end.
double smallest_p(std::size_t n1, std::size_t n2);

}  // namespace sweep

#endif
