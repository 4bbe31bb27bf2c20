#ifndef TOOLS_SWEEP_EXPORT_H
#define TOOLS_SWEEP_EXPORT_H

// Writes stored runs as CSV, JSON or markdown tables. Reads only from the
// store.

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/sweep/store.h"

namespace sweep {

// The columns of CSV and JSON when none are chosen.
const std::vector<std::string>& default_export_columns();
// The columns of `--samples` when none are chosen.
const std::vector<std::string>& default_sample_columns();

// One header line, then one line per row; RFC 4180 quoting.
void write_csv(std::ostream& out, const table& t);
// An array with one object per row, the columns as its keys.
void write_json(std::ostream& out, const table& t);
// One table per machine, mode, type and distribution: programs as rows,
// sizes as columns, each cell the median of the successful runs' median
// times ("failed" when every run failed), with the ratio to the baseline
// program's time at the same size when one is named and measured. A cell
// is marked † where a run did not settle and ‡ where its 95 % interval is
// wide (see cell_marks), with a legend under each table that has a mark.
// `samples` are the stored samples of the runs' medians by run id; a run
// without them counts by its median alone.
void write_markdown(std::ostream& out, const std::vector<stored_run>& runs, const std::optional<std::string>& baseline,
                    const std::map<std::int64_t, std::vector<double>>& samples = {});

// A 95 % interval wider than this fraction of its median makes a cell wide.
constexpr double wide_interval_limit = 0.10;

// The marks of a table cell: "†" where a run did not settle, "‡" where the
// interval [low, high] of the median `time` is wider than
// wide_interval_limit of it; "" for neither.
std::string cell_marks(bool unsettled, double time, const std::optional<double>& low,
                       const std::optional<double>& high);

// The legend of the marks that `marks` (cells' marks run together) uses,
// as one markdown paragraph; "" when none is used.
std::string marks_legend(const std::string& marks);

// Gives each build of a program a name of its own, so that no table or plot
// merges two builds: "tamberel (before)" for a run of --build before=DIR, and,
// where one program has runs of more than one executable without build
// names, "tamberel (3fa9c1d2)" from the digest's first characters. Programs
// with one build keep their name. Throws std::runtime_error for a stored
// build name that is not letters, digits, '.', '_' and '-'.
void tell_builds_apart(std::vector<stored_run>& runs);

// The figure of a configuration measured more than once: the median of its
// repetitions' median times, in the tables as in the report's plots.
double median(std::vector<double> v);

// "735 µs", "1.53 s": three significant digits in a fitting unit.
std::string time_text(double seconds);

}  // namespace sweep

#endif
