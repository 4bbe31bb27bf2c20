// `sweep history`: builds each commit of a range of this suite's history
// outside the user's checkout and measures them all, in rounds, into one
// database.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>

#include "tools/sweep/cli/commands.h"
#include "tools/sweep/cli/history_builds.h"
#include "tools/sweep/measure/runner.h"
#include "tools/sweep/model/shell_words.h"
#include "tools/sweep/plan/rounds.h"
#include "tools/sweep/store/store.h"

namespace sweep {

namespace {

namespace fs = std::filesystem;

struct history_options {
    std::string range;
    bool db_given = false;
    std::vector<std::string> commits;
    int every = 1;
    commit_options build;
};

// The commits to measure, oldest first, as the options name them.
std::vector<commit_info> chosen_commits(const repository& repo, const std::string& range, const history_options& h)
{
    std::vector<commit_info> all;
    if (!h.commits.empty()) {
        for (const std::string& c : h.commits)
            all.push_back(repo.commit(c));
    } else {
        all = repo.range(range);
        if (all.empty())
            throw std::invalid_argument(range + " holds no commits of " + repo.top() +
                                        " (as in git, A..B leaves A out: A^..B takes it in)");
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (all[i].hash == all[j].hash)
                throw std::invalid_argument("--commits: " + all[i].short_hash + " is named twice");
    // Every K-th, counted back from the newest, which is always measured.
    std::vector<commit_info> kept;
    for (std::size_t i = 0; i < all.size(); ++i)
        if ((all.size() - 1 - i) % static_cast<std::size_t>(h.every) == 0)
            kept.push_back(all[i]);
    return kept;
}

int measure_history(const history_options& h, run_options o, const std::vector<std::string>& argv)
{
    std::string range = h.range;
    if (!h.commits.empty() && !range.empty()) {
        // With --commits the one word is the database.
        if (h.db_given)
            throw std::invalid_argument("--commits names the commits: give no range beside it");
        o.db = range;
        range.clear();
    }
    if (h.commits.empty() && range.empty())
        throw std::invalid_argument("give a range of commits, A..B, or --commits LIST");
    const repository repo(h.build.repo.empty() ? fs::current_path().string() : h.build.repo);
    const std::vector<commit_info> commits = chosen_commits(repo, range, h);
    refuse_foreign_or_dirty(repo, commits);
    // The matrix is checked before anything is built.
    const matrix m = to_matrix(o);
    const build_recipe recipe = recipe_of(h.build, m, o.db);

    std::vector<std::string> built;  // the builds' names
    std::map<std::string, std::string> dirs;
    {
        store db(o.db);
        for (std::size_t i = 0; i < commits.size(); ++i) {
            const commit_info& c = commits[i];
            const build_outcome b = build_and_store(db, repo, c, static_cast<std::int64_t>(i + 1), recipe);
            if (b.built) {
                built.push_back(c.short_hash);
                dirs[c.short_hash] = b.bin_dir;
            }
        }
    }
    if (built.empty())
        throw std::runtime_error("none of the " + std::to_string(commits.size()) + " commits built; " + o.db +
                                 " holds their failures");
    std::cerr << "sweep: measuring " << built.size() << " builds in " << o.repeat
              << " rounds, each visiting every build in an order of its own\n";

    int status = 0;
    for (int rep = 1; rep <= o.repeat; ++rep) {
        run_options round = o;
        round.repetition = rep;
        round.seed_base = history_seed_base;
        round.builds.clear();
        for (const std::string& b : round_order(built, rep))
            round.builds.push_back(b + "=" + dirs[b]);
        std::cerr << "sweep: round " << rep << " of " << o.repeat << "\n";
        status = std::max(status, run_sweep(round, argv));
        if (stop_signal())
            return 1;
    }
    return status;
}

}  // namespace

void add_history_command(CLI::App& app, action& chosen, const std::vector<std::string>& argv)
{
    auto h = std::make_shared<history_options>();
    auto o = std::make_shared<run_options>();
    o->repeat = 5;
    CLI::App* sub = app.add_subcommand(
        "history", "build every commit of a range of this suite's history and measure them all into DB");
    add_run_options(*sub, *o, sweep_command::history);
    // A history chooses its builds, its repetitions and their seeds itself.
    for (const char* name : {"--repetition", "--shard", "--bin", "--build", "--seed-base", "--again"})
        sub->remove_option(sub->get_option(name));
    CLI::Option* db = sub->get_option("DB");
    sub->remove_option(db);
    sub->add_option("RANGE", h->range,
                    "the commits: A..B as git takes it (those after A up to B, along first parents), or B (B and "
                    "all before it)");
    db = sub->add_option("DB", o->db, "the results database")->capture_default_str();
    sub->add_option("--commits", h->commits, "these commits, oldest first, in place of a range")
        ->delimiter(',')
        ->allow_extra_args(false);
    sub->add_option("--every", h->every, "only every K-th commit of the range, counted back from its newest")
        ->check(CLI::Range(1, 1000000));
    add_commit_options(*sub, h->build);
    sub->footer(
        "Each commit's tree is exported (git archive) into a scratch directory outside your checkout and built\n"
        "there: the release preset without the tests, only the programs measured, or --build-command. A build\n"
        "is stored under its commit's short hash, with the commit's hash, time and subject; a commit that does\n"
        "not build is stored as a failed build and left out. Builds are kept by commit hash in DB.builds/\n"
        "(--build-cache). Every repetition is a round that visits every build in an order of its own, and\n"
        "the runs of one repetition sort the same inputs: running the same command again measures only what\n"
        "is missing.\n\n"
        "Examples:\n"
        "  sweep history v1.0..main --programs std-sort --types i --dists u,r --sizes 1e5 history.db\n"
        "  sweep history --commits v1.0,v1.1,main --programs std-sort --sizes 1e6 history.db\n\n"
        "The guide's page \"A sort's history\" (docs/guide/history.md, from the README) shows one measured.");
    sub->callback([&chosen, h, o, db, argv] {
        h->db_given = db->count() > 0;
        chosen = [h, o, argv] { return measure_history(*h, *o, argv); };
    });
}

}  // namespace sweep
