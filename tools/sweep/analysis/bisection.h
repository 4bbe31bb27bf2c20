#ifndef TOOLS_SWEEP_ANALYSIS_BISECTION_H
#define TOOLS_SWEEP_ANALYSIS_BISECTION_H

// The steps of `sweep bisect`: which commit to try next between a good and
// a bad one, skipping those that do not build, and on which side a measured
// midpoint falls.

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "tools/sweep/analysis/change_points.h"

namespace sweep {

// The commit to build next strictly between `good` and `bad` (indices into
// the commits in commit order): the middle, or, where it does not build, its
// nearest neighbour that has not failed, the later one first (as `git
// bisect skip` moves on); none when every commit between has failed.
std::optional<std::size_t> next_midpoint(std::size_t good, std::size_t bad, const std::set<std::size_t>& failed);

// A midpoint in one configuration: its runs against the good build's and
// against the bad build's, paired by repetition (after/before: the
// midpoint's times over theirs).
struct midpoint_evidence {
    comparison against_good, against_bad;
};

// True when the midpoint is on the bad side: its times lie nearer the bad
// build's than the good build's, by the sum over the configurations of the
// log ratios' distances.
bool midpoint_is_bad(const std::vector<midpoint_evidence>& evidence);

}  // namespace sweep

#endif
