#ifndef TOOLS_SWEEP_REPORT_PLOT_PARTS_H
#define TOOLS_SWEEP_REPORT_PLOT_PARTS_H

// The pieces the report's gnuplot scripts are made of, shared by the plots
// over sizes (plots.cpp) and over threads (scaling_plots.cpp), so that every
// plot of a page looks alike.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/sweep/analysis/report_model.h"

namespace sweep {

// A number for a script or its data: "%.6g".
std::string number(double v);

// "1k", "2.5M": sizes as tick labels.
std::string size_label(std::int64_t n);

// A file-name form of the distribution's record name: "missing-merge-log".
std::string distribution_slug(const std::string& letter);

// The script that draws STEM.svg at `width` × `height` and a larger
// STEM.png from the commands of `body`, which start from `reset`.
std::string script_for(const std::string& stem, const std::string& title, const std::string& body, int width,
                       int height);

// A logarithmic size axis over `sizes`, labels at least `axis_fraction` of
// it apart.
std::string size_axis(const std::set<std::int64_t>& sizes, double axis_fraction = 0.09);

// Whether a time axis over values from `lo` to `hi` is logarithmic: as asked,
// else when they span more than a factor of ten.
bool logarithmic(double lo, double hi, const std::optional<bool>& asked);

// The line-plot clause of one program, in its colour and with its marker,
// titled with its name.
std::string line_clause(const report_model& m, const std::string& data, int index, const std::string& using_,
                        const std::string& style, const std::string& program);

// A frame with `message` instead of data.
std::string empty_plot(const std::string& message);

// The `plot` command of the clauses.
std::string join_clauses(const std::vector<std::string>& clauses);

// The end of a plot's stem and the part of its title that name a cache mode
// other than the default: "-warm" and ", cache mode warm".
std::string stem_of_cache(const std::string& cache_mode);
std::string title_of_cache(const std::string& cache_mode);

}  // namespace sweep

#endif
