#ifndef TOOLS_SWEEP_CLI_HISTORY_BUILDS_H
#define TOOLS_SWEEP_CLI_HISTORY_BUILDS_H

// The options that `sweep history` and `sweep bisect` share: which
// repository, how its commits are built, and where the builds are kept.

#include <string>
#include <utility>
#include <vector>

#include "tools/sweep/cli/options.h"
#include "tools/sweep/measure/commit_builds.h"

namespace sweep {

struct commit_options {
    std::string repo;           // empty: the repository of the current directory
    std::string build_command;  // empty: the release preset
    std::string build_cache;    // empty: DB.builds beside the database
};

void add_commit_options(CLI::App& sub, commit_options& o);

// The recipe of the options for the programs of `m`, measured into `db`.
build_recipe recipe_of(const commit_options& o, const matrix& m, const std::string& db);

// Builds and stores one commit of a history, telling the user on standard error.
build_outcome build_and_store(store& db, const repository& repo, const commit_info& c, std::int64_t position,
                              const build_recipe& recipe);

// The commits of a history, oldest first: `commits` (revisions) when given,
// else those of the range; then every `every`-th, counted back from the
// newest, which is always kept. Throws std::invalid_argument for an empty
// range and a commit named twice.
std::vector<commit_info> history_commits(const repository& repo, const std::string& range,
                                         const std::vector<std::string>& commits, int every);

// Builds every commit and stores each in `db` at its place; the built ones
// as (build name, directory of programs). Throws when none built.
std::vector<std::pair<std::string, std::string>> build_history(store& db, const repository& repo,
                                                               const std::vector<commit_info>& commits,
                                                               const build_recipe& recipe);

// Measures the builds (name and directory of programs) in o.repeat rounds
// (only round o.repetition when it is not 0), each a `sweep run` of one
// repetition that visits every build in the round's order, with the seed
// base of histories. Returns the worst round's
// status; stops with 1 when the sweep is asked to stop.
int measure_in_rounds(const run_options& o, const std::vector<std::pair<std::string, std::string>>& builds,
                      const std::vector<std::string>& argv);

}  // namespace sweep

#endif
