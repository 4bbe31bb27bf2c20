#ifndef TOOLS_SWEEP_COMPARE_H
#define TOOLS_SWEEP_COMPARE_H

// `sweep compare`: two sides (two programs, two builds, two labels of
// sweeps, or two databases) configuration by configuration: both medians,
// the ratio after/before with its bootstrap interval, the U test's p-value
// and a verdict.

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tools/sweep/stats.h"

namespace sweep {

// What is compared across the sides: program (empty when the sides are
// programs), element type, distribution, size and mode.
using config_key = std::tuple<std::string, std::string, std::string, std::int64_t, std::string>;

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
};

// Every configuration both sides hold, in key order. The U test runs over
// the samples when each side has one process, over the processes' medians
// otherwise.
std::vector<comparison> compare_sides(const side_samples& before, const side_samples& after, const verdict_rule& rule);

// "tamberel int u 100000" (the mode only when external).
std::string config_text(const config_key& k);

void write_comparison_text(std::ostream& out, const std::vector<comparison>& rows, const std::string& before,
                           const std::string& after, const verdict_rule& rule);
void write_comparison_markdown(std::ostream& out, const std::vector<comparison>& rows, const std::string& before,
                               const std::string& after, const verdict_rule& rule);
void write_comparison_json(std::ostream& out, const std::vector<comparison>& rows, const std::string& before,
                           const std::string& after, const verdict_rule& rule);

}  // namespace sweep

#endif
