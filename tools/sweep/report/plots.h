#ifndef TOOLS_SWEEP_REPORT_PLOTS_H
#define TOOLS_SWEEP_REPORT_PLOTS_H

// The plots of a report as gnuplot scripts with their data: each script
// draws its plot as STEM.svg and STEM.png from STEM.dat, so that a user can
// restyle it and run `gnuplot STEM.gp` again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/sweep/analysis/history.h"
#include "tools/sweep/analysis/report_model.h"

namespace sweep {

struct plot {
    enum class kind { time_per_element, ratio, external, samples, history, speedup, efficiency, weak_scaling };
    kind what = kind::time_per_element;
    std::string element_type;
    std::string stem;  // file names without their extension
    std::string title;
    std::string script, data;
    // "single-thread" or "parallel" for a plot of one class of programs, for
    // the page's filter; empty for a plot of every program.
    std::string program_class;
    std::string note;   // said under the plot: what falls outside it
    bool wide = false;  // drawn across the page
};

// Internal mode: time per element against size for each type, distribution
// and cache mode, then the bar chart of each type and cache mode at `size`
// relative to the baseline, then for each type, distribution and cache mode
// with stored samples a box plot of each program's samples at the bar
// chart's size. External mode: time and page faults against size for each
// type and distribution. A cache mode other than the default, flushed, ends
// the stems ("time-int-uniform-warm") and is named in the titles.
// A distribution left out of a bar chart at the size asked for is named
// under it; without a size asked for, each distribution is shown at its own
// largest size that every program measuring it measured. The time axes are
// as report_options::log_y says.
std::vector<plot> make_plots(const report_model& m, const std::optional<std::int64_t>& size,
                             const std::optional<std::string>& baseline, const std::optional<bool>& log_y = {});

// A history's plots, one per configuration: each commit's median time with
// its 95 % interval against the commits in commit order (labelled by short
// hash, a failed build marked on the axis), each change point a dashed line
// before its first commit, named with its direction and ratio. Stems start
// "history-".
std::vector<plot> make_history_plots(const history& h);

}  // namespace sweep

#endif
