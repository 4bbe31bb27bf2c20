#ifndef TOOLS_SWEEP_REPORT_PAGE_H
#define TOOLS_SWEEP_REPORT_PAGE_H

// The documents of a report: one self-contained HTML page (its plots inline,
// nothing loaded from elsewhere) and a markdown report that links the PNGs,
// each from the model, its tables and its plots.

#include <optional>
#include <string>
#include <vector>

#include "tools/sweep/analysis/scaling.h"
#include "tools/sweep/report/comparison.h"
#include "tools/sweep/report/plots.h"
#include "tools/sweep/report/why_plots.h"
#include "tools/sweep/analysis/report_model.h"

namespace sweep {

struct page_content {
    const report_model* model = nullptr;
    std::vector<plot> plots;
    std::vector<std::string> svgs;  // of each plot, as gnuplot wrote them
    // The parallel programs' scaling over threads, where they ran on
    // several thread counts: its groups, their plots and the plots' SVGs.
    std::vector<scaling_group> scaling;
    std::vector<plot> scaling_plots;
    std::vector<std::string> scaling_svgs;
    // The event counts per element of each type and distribution that has
    // them, and the SVGs of each group's plots.
    std::vector<why_group> why;
    std::vector<std::vector<std::string>> why_svgs;
    std::string baseline;           // of the bar charts and tables
    // A history's (sweep history), when the database holds one: its plots,
    // one per configuration in the history's order, and their SVGs.
    const history* hist = nullptr;
    std::vector<plot> history_plots;
    std::vector<std::string> history_svgs;
    // Of a database with builds: what sweep compare --builds says of its
    // first two, in the order the sweep was given them.
    std::string before_build, after_build;
    std::optional<comparison_rows> before_after;
    std::string db_path;
    std::string generated_at_utc;
};

std::string html_page(const page_content& c);

// `plot_dir` is where the PNGs are, relative to the report.
std::string markdown_report(const page_content& c, const std::string& plot_dir);

// An SVG document as an element of an HTML page: without its XML prolog,
// with its ids (and the references to them) prefixed so that several plots
// on one page keep theirs apart, and `title` as its title.
std::string inline_svg(const std::string& svg, const std::string& id_prefix, const std::string& title);

}  // namespace sweep

#endif
