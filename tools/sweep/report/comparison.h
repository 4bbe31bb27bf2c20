#ifndef TOOLS_SWEEP_REPORT_COMPARISON_H
#define TOOLS_SWEEP_REPORT_COMPARISON_H

// The comparison of two sides as `sweep compare` shows it: each side's runs
// read from the store (analysis/compare.h compares them), and the verdicts
// written as text or markdown (the JSON form is the command line's, in
// cli/json_output.h).

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/sweep/analysis/compare.h"
#include "tools/sweep/store/store.h"

namespace sweep {

// The successful runs of a database that `pick` takes (by the run as
// stored). A program of which they hold several builds is named by build, as
// the page names it ("tamberel (before)"); one of a single build keeps its
// name, so that the sides of two databases or labels meet.
std::vector<stored_run> picked_runs(store& db, const std::function<bool(const stored_run&)>& pick);

// A side's samples: each run is a process, its samples those its median was
// taken from (its median alone when it has none stored).
side_samples gather_side(store& db, const std::vector<stored_run>& runs, bool with_program);

// The side of one program: the runs of the build that `name` shows
// ("tamberel (before)"), or of the program `name` when it has one build.
// Two builds are never one side: throws std::invalid_argument naming them.
side_samples program_side(store& db, const std::string& name);

void write_comparison_text(std::ostream& out, const std::vector<comparison>& rows, const std::string& before,
                           const std::string& after, const verdict_rule& rule);
void write_comparison_markdown(std::ostream& out, const std::vector<comparison>& rows, const std::string& before,
                               const std::string& after, const verdict_rule& rule);

}  // namespace sweep

#endif
