#ifndef TOOLS_SWEEP_REPORT_WHY_PLOTS_H
#define TOOLS_SWEEP_REPORT_WHY_PLOTS_H

// The plots of the page's section on why one sort is faster: the event
// counts per element against size, drawn as the other plots are (a gnuplot
// script and its data).

#include <optional>
#include <string>
#include <vector>

#include "tools/sweep/analysis/report_model.h"
#include "tools/sweep/report/plots.h"

namespace sweep {

// One internal-mode type, distribution and cache mode whose programs have
// event counts: its subject ("int, uniform", as the time plot's title
// starts), the source its plots show (see shown_events_source), and three
// plots: instructions, branch misses, and L1 misses with last-level misses
// (dashed) per element, against size ("why-instructions-TYPE-DISTRIBUTION",
// "why-branches-...", "why-cache-..."; a cache mode ends the stems as in
// make_plots). A parallel program that ran on several thread counts is
// shown at its most, as in the time plots.
struct why_group {
    std::string element_type, subject, source;
    std::vector<plot> plots;
};

std::vector<why_group> make_why_plots(const report_model& m);

}  // namespace sweep

#endif
