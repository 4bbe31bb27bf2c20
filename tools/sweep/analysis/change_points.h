#ifndef TOOLS_SWEEP_ANALYSIS_CHANGE_POINTS_H
#define TOOLS_SWEEP_ANALYSIS_CHANGE_POINTS_H

// Where a history of commits changed speed: the change points of one
// configuration's times over the commits, in commit order, by E-divisive
// means (Matteson and James 2014, as CI regression detectors use it) with a
// permutation test that keeps each repetition's runs together, and the ratio
// across each change from runs paired by repetition.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/sweep/analysis/compare.h"

namespace sweep {

// One configuration over the commits of a history, oldest first: each
// commit's time (seconds, a process's median) by repetition. The runs of one
// repetition sorted the same input on every commit, in one round.
struct commit_series {
    std::vector<std::string> commits;
    std::vector<std::map<std::int64_t, double>> times;  // by commit, then repetition
};

// The comparison of `after` with `before`, their values paired by position
// (one a repetition, which sorted the same input on both sides): the paired
// route of sweep compare, a family of one, with its verdict under `noise`.
comparison paired_comparison(const std::vector<double>& before, const std::vector<double>& after, double noise);

struct change_rule {
    double significance = 0.05;  // of the permutation test
    double noise = default_noise;  // a change must lie wholly beyond this fraction of 1
    int permutations = 499;
};

struct change_point {
    std::size_t commit = 0;              // the first commit after the change (index into commits)
    std::size_t from = 0, to = 0;        // the commits compared: [from, commit) against [commit, to)
    double p = 1;                        // of the permutation test
    // The commits after against the commits before, paired by repetition
    // (each side's commits as their geometric mean): the ratio, its 95 %
    // interval and the verdict.
    comparison across;
    std::string direction;               // "slower" or "faster"
};

// What find_change_points worked on: the repetitions that every commit of
// the series has; fewer than two leave nothing to find.
std::vector<std::int64_t> shared_repetitions(const commit_series& s);

// The change points of the series, in commit order. Each split of a
// segment is the one of largest energy statistic over the log times (each
// repetition centred on its mean over the segment); it stands when the
// permutation test, which shuffles the commits within each repetition,
// gives p below the significance and the paired comparison across it
// (paired_comparison) says slower or faster. Every segment that gains a split is searched again. The
// permutations are seeded from the series itself: the same database gives
// the same answer.
std::vector<change_point> find_change_points(const commit_series& s, const change_rule& rule = {});

}  // namespace sweep

#endif
