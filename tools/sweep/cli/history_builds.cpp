#include "tools/sweep/cli/history_builds.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

namespace sweep {

void add_commit_options(CLI::App& sub, commit_options& o)
{
    sub.add_option("--repo", o.repo, "the git repository of this suite (default: the one of the current directory)");
    sub.add_option("--build-command", o.build_command,
                   "a shell command that builds a commit in its exported tree, in place of the release preset: "
                   "it finds the commit in $SWEEP_COMMIT, the programs to build in $SWEEP_PROGRAMS, and leaves "
                   "them in $SWEEP_BIN_DIR (build/release/bin)");
    sub.add_option("--build-cache", o.build_cache, "where the builds are kept by commit hash (default: DB.builds)");
}

build_recipe recipe_of(const commit_options& o, const matrix& m, const std::string& db)
{
    build_recipe r;
    r.programs = m.programs;
    r.command = o.build_command;
    r.cache_dir = o.build_cache.empty() ? std::filesystem::absolute(db).string() + ".builds"
                                        : std::filesystem::absolute(o.build_cache).string();
    return r;
}

build_outcome build_and_store(store& db, const repository& repo, const commit_info& c, std::int64_t position,
                              const build_recipe& recipe)
{
    return build_and_store(db, repo, c, position, recipe,
                           [](const std::string& text) { std::cerr << "sweep: " << text << std::endl; });
}

}  // namespace sweep
