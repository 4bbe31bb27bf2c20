/*
 * Turns a list of commits into measured builds: the commits are resolved and thinned out, each is
 * built and stored in turn, and those that built are measured round by round. A build travels
 * between these steps as a pair of the commit's short hash and the directory of its programs, and
 * the short hash is the build's name in each round. A commit that fails to build costs only its
 * own place; the work ends there only when none is left. A round is an ordinary sweep over a
 * changed copy of the options, so the caller's options stay as they were.
 */
#include "tools/sweep/cli/history_builds.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>

#include "tools/sweep/cli/commands.h"
#include "tools/sweep/measure/runner.h"
#include "tools/sweep/plan/rounds.h"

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
    // Made absolute here, so a later change of directory cannot move the cache: with `runs/h.db`
    // given in /work, the default is /work/runs/h.db.builds.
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

std::vector<commit_info> history_commits(const repository& repo, const std::string& range,
                                         const std::vector<std::string>& commits, int every)
{
    std::vector<commit_info> all;
    if (!commits.empty()) {
        for (const std::string& c : commits)
            all.push_back(repo.commit(c));
    } else {
        all = repo.range(range);
        if (all.empty())
            throw std::invalid_argument(range + " holds no commits of " + repo.top() +
                                        " (as in git, A..B leaves A out: A^..B takes it in)");
    }
    // Full hashes are compared, so a tag and a branch at the same commit count as a duplicate.
    // Duplicates must go because the short hash later keys the map of directories in
    // measure_in_rounds.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (all[i].hash == all[j].hash)
                throw std::invalid_argument("--commits: " + all[i].short_hash + " is named twice");
    std::vector<commit_info> kept;
    // Of six commits with every = 2, indices 1, 3 and 5 stay, at distances 4, 2 and 0 from the
    // end. `every` must be at least 1, as it is the divisor.
    for (std::size_t i = 0; i < all.size(); ++i)
        if ((all.size() - 1 - i) % static_cast<std::size_t>(every) == 0)
            kept.push_back(all[i]);
    return kept;
}

std::vector<std::pair<std::string, std::string>> build_history(store& db, const repository& repo,
                                                               const std::vector<commit_info>& commits,
                                                               const build_recipe& recipe)
{
    std::vector<std::pair<std::string, std::string>> built;
    for (std::size_t i = 0; i < commits.size(); ++i) {
        // Positions start at 1 and count failed commits too: if the second of three does not
        // build, the others are stored at 1 and 3.
        const build_outcome b = build_and_store(db, repo, commits[i], static_cast<std::int64_t>(i + 1), recipe);
        if (b.built)
            built.emplace_back(commits[i].short_hash, b.bin_dir);
    }
    if (built.empty())
        throw std::runtime_error("none of the " + std::to_string(commits.size()) + " commits built; " + db.path() +
                                 " holds their failures");
    return built;
}

int measure_in_rounds(const run_options& o, const std::vector<std::pair<std::string, std::string>>& builds,
                      const std::vector<std::string>& argv)
{
    std::vector<std::string> names;
    std::map<std::string, std::string> dirs;
    for (const auto& [name, dir] : builds) {
        names.push_back(name);
        dirs[name] = dir;
    }
    std::cerr << "sweep: measuring " << builds.size() << (builds.size() == 1 ? " build" : " builds") << " in "
              << (o.repetition ? "round " + std::to_string(o.repetition) + " of " : "") << o.repeat
              << " rounds, each visiting every build in an order of its own\n";
    int status = 0;
    for (int rep = 1; rep <= o.repeat; ++rep) {
        if (o.repetition && rep != o.repetition)
            continue;
        // The copy keeps `repeat`, which to_matrix needs as the upper bound of `repetition`, and
        // swaps the builds for those of this round's order.
        run_options round = o;
        round.repetition = rep;
        round.seed_base = history_seed_base;
        round.builds.clear();
        for (const std::string& b : round_order(names, rep))
            round.builds.push_back(b + "=" + dirs[b]);
        std::cerr << "sweep: round " << rep << " of " << o.repeat << "\n";
        // The maximum keeps a bad status from being hidden by a later good round.
        status = std::max(status, run_sweep(round, argv));
        if (stop_signal())
            return 1;
    }
    return status;
}

}  // namespace sweep
