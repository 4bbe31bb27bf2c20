// `sweep history`: builds each commit of a range of this suite's history
// outside the user's checkout and measures them all, in rounds, into one
// database.

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <memory>

#include "tools/sweep/cli/commands.h"
#include "tools/sweep/cli/history_builds.h"
#include "tools/sweep/measure/runner.h"
#include "tools/sweep/store/store.h"

namespace sweep {

namespace {

namespace fs = std::filesystem;

struct history_options {
    std::string range;
    bool db_given = false;
    std::vector<std::string> commits;
    int every = 1;
    int round = 0;  // 0: every round
    commit_options build;
};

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
    // A stop asked for while a commit builds stops the build and removes its scratch tree.
    catch_stop_signals();
    const repository repo(h.build.repo.empty() ? fs::current_path().string() : h.build.repo);
    const std::vector<commit_info> commits = history_commits(repo, range, h.commits, h.every);
    // A task of sweep submit --history measures builds made when it was submitted.
    if (!h.round)
        refuse_foreign_or_dirty(repo, commits);
    if (h.round > o.repeat)
        throw std::invalid_argument("--round " + std::to_string(h.round) + " is more than --repeat " +
                                    std::to_string(o.repeat));
    o.repetition = h.round;
    // The matrix is checked before anything is built.
    const matrix m = to_matrix(o);
    std::vector<std::pair<std::string, std::string>> built;
    {
        store db(o.db);
        built = build_history(db, repo, commits, recipe_of(h.build, m, o.db));
    }
    return measure_in_rounds(o, built, argv);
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
    // (Not the matrix's options: add_run_options reads them once the command
    // line is parsed.)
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
    sub->add_option("--round", h->round, "measure only round R of the --repeat rounds (the tasks of sweep submit --history)")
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
