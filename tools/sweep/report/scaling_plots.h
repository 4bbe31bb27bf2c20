#ifndef TOOLS_SWEEP_REPORT_SCALING_PLOTS_H
#define TOOLS_SWEEP_REPORT_SCALING_PLOTS_H

// The plots of the parallel programs' scaling over threads (see
// scaling_of), drawn as the other plots are: a gnuplot script and its data.

#include <optional>
#include <vector>

#include "tools/sweep/analysis/scaling.h"
#include "tools/sweep/report/plots.h"

namespace sweep {

// For each strong-scaling group a speedup plot and an efficiency plot
// ("speedup-TYPE-DISTRIBUTION-SIZE", "efficiency-..."), each with linear
// speedup and the bound of the all-processor memory floor; for each
// weak-scaling group the time per element against threads
// ("weak-TYPE-DISTRIBUTION-SHARE"), with the floor as a level line. A cache
// mode other than the default ends the stems, as in make_plots; every
// caption says what the speedups divide and how the floor's line is
// derived. Time axes are as `log_y` says.
std::vector<plot> make_scaling_plots(const report_model& m, const std::vector<scaling_group>& groups,
                                     const std::optional<bool>& log_y = {});

}  // namespace sweep

#endif
