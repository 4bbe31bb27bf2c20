#ifndef TOOLS_SWEEP_REPORT_FIGURES_H
#define TOOLS_SWEEP_REPORT_FIGURES_H

// How the tables write a figure: times in a fitting unit, and the marks of
// cells whose time is rough.

#include <optional>
#include <string>

#include "tools/sweep/analysis/report_model.h"

namespace sweep {

// "735 µs", "1.53 s": three significant digits in a fitting unit.
std::string time_text(double seconds);


// The marks of a table cell: "†" where a run did not settle, "‡" where the
// interval [low, high] of the median `time` is wider than
// wide_interval_limit of it; "" for neither.
std::string cell_marks(bool unsettled, double time, const std::optional<double>& low,
                       const std::optional<double>& high);

// The legend of the marks that `marks` (cells' marks run together) uses,
// as one markdown paragraph; "" when none is used.
std::string marks_legend(const std::string& marks);

}  // namespace sweep

#endif
