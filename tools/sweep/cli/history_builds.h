#ifndef TOOLS_SWEEP_CLI_HISTORY_BUILDS_H
#define TOOLS_SWEEP_CLI_HISTORY_BUILDS_H

// The options that `sweep history` and `sweep bisect` share: which
// repository, how its commits are built, and where the builds are kept.

#include <string>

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

}  // namespace sweep

#endif
