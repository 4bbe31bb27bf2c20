#ifndef TOOLS_SWEEP_REPORT_COMPARISON_H
#define TOOLS_SWEEP_REPORT_COMPARISON_H

// The comparison of two sides as `sweep compare` shows it: each side's runs
// read from the store (analysis/compare.h compares them), and the verdicts
// written as text or markdown (the JSON form is the command line's, in
// cli/json_output.h).

#include <functional>
#include <map>
#include <optional>
#include <set>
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

// How a side's processes are read.
struct side_reading {
    // Leave out the samples during which the process was switched out, and
    // take each process's median over the rest.
    bool drop_preempted = false;
};

// A side as read from the store: its processes by configuration, each run
// a process whose figure is the record's median (or, without its preempted
// samples, the median of the rest) and whose slot is its sweep and
// repetition; the executables' digests of each configuration; and how
// many samples of the median sets were preempted (left out when dropped).
struct side_data {
    side_samples processes;
    std::map<config_key, std::set<std::string>> digests;
    std::size_t preempted = 0;
    // The configurations measured by a sweep with --until-decided, which
    // adds repetitions until its budget is spent.
    std::set<config_key> chosen_repetitions;
};
side_data gather_side(store& db, const std::vector<stored_run>& runs, bool with_program, const side_reading& how);

// The side of one program: the runs of the build that `name` shows
// ("tamberel (before)"), or of the program `name` when it has one build.
// Two builds are never one side: throws std::invalid_argument naming them.
std::vector<stored_run> program_runs(store& db, const std::string& name);

// What the output says beside the table.
struct comparison_notes {
    std::size_t preempted = 0;  // preempted samples in the median sets, both sides
    bool dropped = false;       // whether they were left out
    // Where configurations were compared unpaired (measured in different
    // sweeps), drift between the sweeps is in none of the intervals: the
    // output says so, and estimates it from the configurations whose
    // executables are the same on both sides (absent where there are none).
    std::size_t unpaired = 0;
    std::optional<family_comparison> drift;
    // The configurations that --until-decided measured on both sides: those
    // still `cannot tell` were left undecided by its budget.
    std::set<config_key> chosen_repetitions;
};

// The notes of a comparison of `before` and `after`, as read, with the
// family `f` compared from them.
comparison_notes notes_of(const side_data& before, const side_data& after, const family_comparison& f,
                          const verdict_rule& rule, bool dropped);

// The comparison's table and the lines below it, as sweep compare writes
// them; for the report's before/after summary too.
struct comparison_rows {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> notes;
};
comparison_rows comparison_table(const family_comparison& f, const comparison_notes& notes);

// The verdict's rule in one sentence.
std::string comparison_rule_text(const verdict_rule& rule);

void write_comparison_text(std::ostream& out, const family_comparison& f, const std::string& before,
                           const std::string& after, const verdict_rule& rule, const comparison_notes& notes);
void write_comparison_markdown(std::ostream& out, const family_comparison& f, const std::string& before,
                               const std::string& after, const verdict_rule& rule, const comparison_notes& notes);

}  // namespace sweep

#endif
