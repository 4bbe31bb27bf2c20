#ifndef TOOLS_SWEEP_ANALYSIS_HISTORY_H
#define TOOLS_SWEEP_ANALYSIS_HISTORY_H

// A history database (sweep history) as `sweep changes`, `sweep bisect` and
// the report read it: per configuration, each commit's times in commit
// order, its median with an interval, and the change points.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/sweep/analysis/change_points.h"
#include "tools/sweep/analysis/compare.h"
#include "tools/sweep/analysis/stats.h"
#include "tools/sweep/model/run.h"

namespace sweep {

struct history_config {
    config_key key;  // the program's name, not its build
    // The commits with successful runs of it, as indices into
    // history::builds, in commit order; `series` holds their times.
    std::vector<std::size_t> commits;
    commit_series series;
    std::vector<estimate> figures;      // of each commit: median and 95 % interval (figure_with_interval)
    std::vector<change_point> changes;  // their commits index `series`
};

struct history {
    std::vector<commit_build> builds;  // every build of the history, failed ones too, in commit order
    std::vector<history_config> configs;  // in key order
};

// The history of `builds` (in commit order) from the successful runs of
// their builds, with `samples` by run id as the store gives them (a run
// without samples counts by its median alone). A run repeated under the
// same build and repetition counts by the last one.
history summarise_history(std::vector<commit_build> builds, const std::vector<stored_run>& runs,
                          const std::map<std::int64_t, std::vector<double>>& samples, const change_rule& rule = {});

}  // namespace sweep

#endif
