#ifndef TOOLS_SWEEP_REPORT_REPORT_H
#define TOOLS_SWEEP_REPORT_REPORT_H

// `sweep report`: plots of the stored runs (drawn by gnuplot from scripts and
// data written beside them) and one self-contained page, or a markdown
// report, in a new directory. Reads only from the store, once, into the
// model (report_model.h); the tables (tables.h) and the plots (plots.h)
// render the model, and the page (page.h) puts them together.

#include <cstdint>
#include <optional>
#include <string>

#include "tools/sweep/analysis/report_model.h"
#include "tools/sweep/store/store.h"

namespace sweep {

struct report_options {
    std::string db = "results.db";
    std::string out = "report";           // the directory to write
    std::string format = "html";          // "html" (index.html) or "markdown" (report.md)
    std::optional<std::int64_t> size;     // of the bar charts; default: largest measured by every program
    std::optional<std::string> baseline;  // of the bar charts and tables; default: std-sort when measured
    std::string gnuplot = "gnuplot";      // found on PATH unless it holds a slash
    // The time axes: logarithmic (true) or linear from 0 (false); absent:
    // logarithmic where a plot's values span more than a factor of ten.
    std::optional<bool> log_y;
};

// Reads every run of the store, and the samples of the successful runs'
// medians, into the model. Throws report_error (see model_of) or store_error.
report_model read_model(store& db);

// Writes the report into a temporary directory beside `o.out` and moves it
// to `o.out` when complete. An existing `o.out` must be empty or hold an
// earlier report (report_dir.h); only that report's files are replaced, and
// the user's own files beside them stay. Throws report_error, gnuplot_error
// or store_error.
void write_report(const report_options& o);

}  // namespace sweep

#endif
