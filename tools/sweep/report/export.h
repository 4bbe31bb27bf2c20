#ifndef TOOLS_SWEEP_REPORT_EXPORT_H
#define TOOLS_SWEEP_REPORT_EXPORT_H

// Writes stored runs as CSV, JSON or markdown tables (the tables of the
// report, see tables.h). Reads only from the store.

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

// One header line, then one line per row; RFC 4180 quoting.
void write_csv(std::ostream& out, const table& t);
// An array with one object per row, the columns as its keys.
void write_json(std::ostream& out, const table& t);

}  // namespace sweep

#endif
