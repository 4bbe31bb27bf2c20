#ifndef TOOLS_SWEEP_CLI_JSON_OUTPUT_H
#define TOOLS_SWEEP_CLI_JSON_OUTPUT_H

// The JSON forms of `sweep export` and `sweep compare`, beside their text
// forms in report/.

#include <ostream>
#include <string>
#include <vector>

#include "tools/sweep/analysis/compare.h"
#include "tools/sweep/analysis/history.h"
#include "tools/sweep/report/comparison.h"
#include "tools/sweep/store/store.h"

namespace sweep {

// An array with one object per row, the columns as its keys.
void write_json(std::ostream& out, const table& t);

void write_comparison_json(std::ostream& out, const family_comparison& f, const std::string& before,
                           const std::string& after, const verdict_rule& rule, const comparison_notes& notes);

void write_changes_json(std::ostream& out, const history& h, const std::string& db, const change_rule& rule);

}  // namespace sweep

#endif
