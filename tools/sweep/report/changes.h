#ifndef TOOLS_SWEEP_REPORT_CHANGES_H
#define TOOLS_SWEEP_REPORT_CHANGES_H

// The change points of a history as `sweep changes` shows them, in text or
// markdown (the JSON form is the command line's, in cli/json_output.h).

#include <ostream>
#include <string>

#include "tools/sweep/analysis/history.h"
#include "tools/sweep/report/tables.h"
#include "tools/sweep/store/store.h"

namespace sweep {

// The history that the database holds: no builds when it holds none.
history read_history(store& db, const change_rule& rule = {});

// The method in one sentence, as every form states it.
std::string change_rule_text(const change_rule& rule);

// A ratio with its interval, as compare and changes print it: "1.300 [1.295, 1.305]".
std::string ratio_text(const estimate& r);

// One row per change point: configuration, commit, ratio, p, direction
// and the commit's subject.
text_table change_table(const history& h);

// How many configurations, change points, slower and faster.
std::string changes_summary(const history& h);

void write_changes_text(std::ostream& out, const history& h, const std::string& db, const change_rule& rule);
void write_changes_markdown(std::ostream& out, const history& h, const std::string& db, const change_rule& rule);

}  // namespace sweep

#endif
