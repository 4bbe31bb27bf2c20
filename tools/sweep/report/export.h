#ifndef TOOLS_SWEEP_REPORT_EXPORT_H
#define TOOLS_SWEEP_REPORT_EXPORT_H

// Writes stored runs as CSV or markdown tables (the tables of the report,
// see tables.h). Reads only from the store.

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/sweep/report/figures.h"
#include "tools/sweep/model/names.h"
#include "tools/sweep/store/store.h"
#include "tools/sweep/report/tables.h"

namespace sweep {

// The columns of CSV and JSON when none are chosen.
const std::vector<std::string>& default_export_columns();
// The columns of `--samples` when none are chosen.
const std::vector<std::string>& default_sample_columns();

// Computed, not stored: the bounds of the 95 % interval of each run's median
// from the samples it was taken from (empty without samples, or with fewer
// than 6).
const std::vector<std::string>& median_interval_columns();

// Computed too: each event count per element against log2 of the size, that
// is per n log2 n ("instructions_per_n_log2_n"), for the programs that sort
// by comparisons (empty for a radix sort and a program the build does not
// list).
const std::vector<std::string>& per_n_log2_n_columns();

// The runs' columns, the stored ones from the store and the computed ones
// beside them, in the order asked for.
table select_runs(store& db, const std::vector<std::string>& columns, const run_filter& f);

// One header line, then one line per row; RFC 4180 quoting. A text cell
// that starts with '=', '+', '-', '@', a tab or a carriage return, which a
// spreadsheet would evaluate, starts with an apostrophe instead. (The JSON form
// is the command line's, in cli/json_output.h.)
void write_csv(std::ostream& out, const table& t);

}  // namespace sweep

#endif
