// `sweep bisect`: the commit between a good and a bad one where a
// configuration changed, found by building and measuring midpoints, each
// paired with the good and the bad build.

#include <CLI/CLI.hpp>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>

#include "catalogue.h"
#include "tools/sweep/analysis/bisection.h"
#include "tools/sweep/cli/commands.h"
#include "tools/sweep/cli/history_builds.h"
#include "tools/sweep/measure/runner.h"
#include "tools/sweep/report/changes.h"
#include "tools/sweep/store/store.h"

namespace sweep {

namespace {

namespace fs = std::filesystem;

// What the command line says beyond the measuring options. With `from_changes` set, take_change
// fills in whichever of `good` and `bad` is empty and leaves a given one alone.
struct bisect_options {
    std::string good, bad;
    std::string from_changes;  // a history database whose change point names the configurations
    int change = 1;
    commit_options build;
};

// The change point `n` (from 1, in the order of `sweep changes`) of a
// history database: its configurations become the matrix of `o`, the
// commits before and after it the good and the bad one where not given.
void take_change(bisect_options& b, run_options& o)
{
    store db(b.from_changes, store::access::read_only);
    const history h = read_history(db);
    const history_config* config = nullptr;
    const change_point* point = nullptr;
    int seen = 0;
    // The loops run on after the match, so that `seen` ends as the total number of change points,
    // which the error message below reports.
    for (const history_config& c : h.configs)
        for (const change_point& p : c.changes)
            if (++seen == b.change) {
                config = &c;
                point = &p;
            }
    if (!point)
        throw std::invalid_argument("--change " + std::to_string(b.change) + ": " + b.from_changes + " holds " +
                                    std::to_string(seen) + " change points (sweep changes lists them)");
    // Two levels of index: a change point refers to an entry of its configuration's commit list,
    // and that entry refers to the history's builds. Comparing build names lets configurations
    // with different commit lists agree on the commit.
    const std::string after = h.builds[config->commits[point->commit]].build;
    // The good commit is the entry just before the change in this configuration's own list.
    if (b.good.empty())
        b.good = h.builds[config->commits[point->commit - 1]].commit_hash;
    if (b.bad.empty())
        b.bad = h.builds[config->commits[point->commit]].commit_hash;
    // Every configuration that changed at the same commit.
    std::set<std::string> programs, types, dists, sizes;
    // Mode and cache mode must match those of the chosen change, because `o` has room for one of
    // each.
    for (const history_config& c : h.configs)
        for (const change_point& p : c.changes)
            if (h.builds[c.commits[p.commit]].build == after && c.key.mode == config->key.mode &&
                c.key.cache_mode == config->key.cache_mode) {
                const catalogue::element_type* t = catalogue::find_element_type(c.key.element_type);
                if (!t || c.key.distribution.size() != 1)
                    throw std::invalid_argument("--from-changes: bisect measures generated inputs; " +
                                                config_text(c.key) + " is not one");
                // The sets remove duplicates, but they also forget which values belonged together:
                // a change of one program at 1000 elements and of another at 2000 puts both
                // programs and both sizes into the options.
                programs.insert(c.key.program);
                types.insert(std::string(1, t->letter));
                dists.insert(c.key.distribution);
                sizes.insert(std::to_string(c.key.size_elements));
            }
    o.programs.assign(programs.begin(), programs.end());
    o.types.assign(types.begin(), types.end());
    o.dists.assign(dists.begin(), dists.end());
    o.sizes.assign(sizes.begin(), sizes.end());
    o.mode = config->key.mode;
    if (o.mode == "internal")
        o.cache = config->key.cache_mode;
}

// A build's times in one configuration of the history, by repetition.
std::map<std::int64_t, double> times_of(const history& h, const history_config& c, const std::string& build)
{
    // `commits` and `series.times` run in parallel, so the position of the build is also that of
    // its times. A build that was not measured in this configuration gives an empty map, and so no
    // pairs.
    for (std::size_t i = 0; i < c.commits.size(); ++i)
        if (h.builds[c.commits[i]].build == build)
            return c.series.times[i];
    return {};
}

// `after` against `before`, paired by their shared repetitions.
comparison paired(const std::map<std::int64_t, double>& before, const std::map<std::int64_t, double>& after)
{
    std::vector<double> b, a;
    for (const auto& [rep, t] : before)
        if (const auto it = after.find(rep); it != after.end()) {
            // Both lists grow together, so equal positions are the same repetition. With
            // repetitions 1 and 2 before and 2 and 3 after, repetition 2 alone is compared.
            b.push_back(t);
            a.push_back(it->second);
        }
    return paired_comparison(b, a, change_rule{}.noise);
}

std::string commit_text(const commit_info& c) { return c.short_hash + " (" + c.subject + ")"; }

// Checks the range, builds and compares both ends, then halves the range until no midpoint is
// left. Returns 0 when one commit is singled out and 1 when commits that do not build leave
// several candidates; the other failures are thrown. The options are taken by value because
// take_change and the defaults below alter them.
int bisect(bisect_options b, run_options o, const std::vector<std::string>& argv)
{
    if (!b.from_changes.empty()) {
        // The change supplies the whole matrix, and take_change would overwrite what the user had
        // chosen.
        if (!o.default_matrix)
            throw std::invalid_argument("--from-changes measures the configurations of the change: give no "
                                        "--programs, --types, --dists, --sizes or --mode beside it");
        take_change(b, o);
        // Must follow the check above and applies just where no cache was named; the absolute path
        // keeps the location independent of later changes of the working directory.
        if (b.build.build_cache.empty())
            b.build.build_cache = fs::absolute(b.from_changes).string() + ".builds";
    } else if (b.good.empty() || b.bad.empty()) {
        throw std::invalid_argument("give --good and --bad, or --from-changes with a history database");
    }
    // A stop asked for while a commit builds stops the build and removes its scratch tree.
    catch_stop_signals();
    const repository repo(b.build.repo.empty() ? fs::current_path().string() : b.build.repo);
    // From here on commits are handled by index: 0 is the good one and the last is the bad one,
    // with the range between them in order. The arithmetic on midpoints depends on this.
    std::vector<commit_info> commits = {repo.commit(b.good)};
    const commit_info bad = repo.commit(b.bad);
    // Ancestry alone does not settle the case of the same commit given twice, so equality is
    // tested as well.
    if (!repo.is_ancestor(commits[0].hash, bad.hash) || commits[0].hash == bad.hash)
        throw std::invalid_argument("the good commit " + commits[0].short_hash + " is not before the bad commit " +
                                    bad.short_hash);
    for (const commit_info& c : repo.range(commits[0].hash + ".." + bad.hash))
        commits.push_back(c);
    refuse_foreign_or_dirty(repo, commits);
    const matrix m = to_matrix(o);
    const build_recipe recipe = recipe_of(b.build, m, o.db);
    const std::size_t n = commits.size() - 1;  // the commits after the good one
    // The two ends plus one build for each halving: with 7 commits after the good one the list has
    // 8 entries, so the bound is 3 + 2 = 5.
    const int bound = static_cast<int>(std::ceil(std::log2(static_cast<double>(commits.size())))) + 2;
    std::cout << "bisect from " << commit_text(commits[0]) << " to " << commit_text(bad) << ": " << n
              << (n == 1 ? " commit" : " commits") << " after the good one, at most " << bound << " builds\n"
              << std::flush;

    store db(o.db);
    // Filled by `build` on success and read by `measure`, so a commit has to be built before it is
    // measured.
    std::map<std::size_t, std::string> dirs;  // of the built commits, by index
    int builds = 0;
    const auto build = [&](std::size_t i) {
        // Counts attempts, so a commit that does not build is part of the total printed at the
        // end.
        ++builds;
        const build_outcome r = build_and_store(db, repo, commits[i], static_cast<std::int64_t>(i + 1), recipe);
        if (r.built)
            dirs[i] = r.bin_dir;
        return r.built;
    };
    // The ends are the yardstick for every midpoint, so there is no going on without either of
    // them.
    for (const std::size_t end : {std::size_t{0}, n})
        if (!build(end))
            throw std::runtime_error("the " + std::string(end ? "bad" : "good") + " commit " + commits[end].short_hash +
                                     " does not build; bisect needs both ends built");
    // Each step measures its builds afresh, in rounds, as the sweeps of its
    // own label, and compares only them: a drift of the machine between
    // steps does not enter a comparison.
    const auto measure = [&](const std::vector<std::size_t>& which, int step) {
        std::vector<std::pair<std::string, std::string>> named;
        // The short hash serves as the build's name; times_of later finds the build's times by the
        // same text.
        for (const std::size_t i : which)
            named.emplace_back(commits[i].short_hash, dirs[i]);
        // A copy, so that the label and the flags of one step do not leak into the next.
        run_options round = o;
        round.label = "bisect-" + std::to_string(step);
        round.again = true;
        round.resumable = false;
        // A non-zero result ends the command only together with a stop signal; otherwise the step
        // goes on with the runs that succeeded.
        if (measure_in_rounds(round, named, argv) != 0 && stop_signal())
            throw std::runtime_error("interrupted; the command starts over when run again, with the builds it made");
        run_filter ok;
        ok.ok = true;
        std::vector<stored_run> runs;
        // The database also holds the runs of other steps, and the label is what separates them.
        for (stored_run& r : db.runs(ok))
            if (r.sweep.label == round.label)
                runs.push_back(std::move(r));
        return summarise_history(db.commit_builds(), runs, db.sample_times(ok, true));
    };

    {
        // Step 0 confirms that there is something to find. One configuration that got slower or
        // faster is enough, but the loop visits the others too, so that every ratio is printed.
        const history h = measure({0, n}, 0);
        bool differ = false;
        for (const history_config& c : h.configs) {
            const comparison r = paired(times_of(h, c, commits[0].short_hash), times_of(h, c, bad.short_hash));
            differ = differ || r.decision == verdict::slower || r.decision == verdict::faster;
            std::cout << "  bad against good, " << config_text(c.key) << ": " << ratio_text(r.ratio) << " "
                      << verdict_text(r.decision) << "\n";
        }
        if (!differ)
            throw std::runtime_error("the good and the bad commit do not differ in any configuration; nothing to "
                                     "bisect");
    }

    // Throughout the search `good` is the latest commit judged good and `worse` the earliest
    // judged bad, so the commit sought is after `good` and no later than `worse`.
    std::size_t good = 0, worse = n;
    std::set<std::size_t> failed;
    int step = 0;
    while (const std::optional<std::size_t> mid = next_midpoint(good, worse, failed)) {
        // A failed build says nothing about the change, so neither end moves; the index goes into
        // `failed`, which next_midpoint is given in the next round.
        if (!build(*mid)) {
            failed.insert(*mid);
            std::cout << "step " << ++step << ": " << commit_text(commits[*mid]) << " does not build; skipped\n";
            continue;
        }
        // `step` is raised only when the verdict is printed, so step + 1 makes the label agree
        // with the number shown: the runs of "step 3" carry the label bisect-3. Both ends are
        // measured again beside the midpoint.
        const history h = measure({0, n, *mid}, step + 1);
        std::vector<midpoint_evidence> evidence;
        std::string lines;
        for (const history_config& c : h.configs) {
            // The midpoint is the `after` side of both comparisons, so the two ratios can be read
            // against each other.
            const auto at = times_of(h, c, commits[*mid].short_hash);
            midpoint_evidence e{paired(times_of(h, c, commits[0].short_hash), at),
                                paired(times_of(h, c, bad.short_hash), at)};
            lines += "  " + config_text(c.key) + ": against good " + ratio_text(e.against_good.ratio) +
                     ", against bad " + ratio_text(e.against_bad.ratio) + "\n";
            evidence.push_back(e);
        }
        // One verdict is drawn from all configurations together, and the midpoint then replaces
        // exactly one end of the range.
        const bool is_bad = midpoint_is_bad(evidence);
        std::cout << "step " << ++step << ": " << commit_text(commits[*mid]) << " is " << (is_bad ? "bad" : "good")
                  << "\n" << lines << std::flush;
        (is_bad ? worse : good) = *mid;
    }
    // The search can stop early when the commits left between the ends do not build. With `good`
    // at 3, `worse` at 6 and failures at 4 and 5, the range printed runs from commit 4 to commit
    // 6.
    if (worse > good + 1) {
        std::cout << "the change lies in " << commits[good + 1].short_hash << ".." << commits[worse].short_hash
                  << ": the commits before " << commits[worse].short_hash << " do not build\n";
        return 1;
    }
    std::cout << "first bad commit: " << commits[worse].short_hash << " (" << commits[worse].subject << "), "
              << commits[worse].hash << "\n" << builds << (builds == 1 ? " build" : " builds") << "\n";
    // Flushing first brings a pending write error to light, so that a full disk does not end in a
    // successful exit.
    std::cout << std::flush;
    if (!std::cout)
        throw std::runtime_error("cannot write to standard output");
    return 0;
}

}  // namespace

void add_bisect_command(CLI::App& app, action& chosen, const std::vector<std::string>& argv)
{
    // CLI11 writes into these objects when it parses, after this function has returned; the shared
    // pointers held by the callback keep them alive until the action has run.
    auto b = std::make_shared<bisect_options>();
    auto o = std::make_shared<run_options>();
    // These defaults differ from those of a plain run and have to be in place before the command
    // line is parsed.
    o->repeat = 5;
    o->db = "bisect.db";
    CLI::App* sub = app.add_subcommand(
        "bisect", "find the commit between a good and a bad one where a configuration got slower or faster");
    add_run_options(*sub, *o, sweep_command::history);
    // Not the matrix's options: add_run_options reads them once the command line is parsed.
    for (const char* name : {"--repetition", "--shard", "--bin", "--build", "--seed-base", "--again"})
        sub->remove_option(sub->get_option(name));
    sub->add_option("--good", b->good, "the commit before the change");
    sub->add_option("--bad", b->bad, "a commit after the change");
    sub->add_option("--from-changes", b->from_changes,
                    "a database of sweep history: bisect its change point --change, with its configurations, "
                    "from the commit before it to the commit of it");
    // The lower limit of 1 matches the counting in take_change, where 0 could not match any change
    // point.
    sub->add_option("--change", b->change, "which change point of --from-changes, from 1 in the order sweep changes lists them")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    add_commit_options(*sub, b->build);
    sub->footer(
        "Builds the good and the bad commit and measures them in rounds, then builds the midpoint of the\n"
        "commits between, measures it in rounds with both again, paired by repetition, and keeps the half\n"
        "on the side its times are nearer, until one commit is left: at most ceil(log2(commits)) + 2\n"
        "builds. A midpoint that does not build is skipped to its neighbour. Prints each step's ratios\n"
        "with their 95 % intervals; builds are kept by commit hash beside DB (or beside --from-changes).\n\n"
        "Examples:\n"
        "  sweep bisect --good v1.0 --bad main --programs std-sort --types i --dists u --sizes 1e5\n"
        "  sweep bisect --from-changes history.db\n\n"
        "The guide's page \"A sort's history\" (docs/guide/history.md, from the README) shows one.");
    // Parsing just records the action; the caller decides when to run it. The options are copied
    // at that moment, so they hold the parsed values.
    sub->callback([&chosen, b, o, argv] { chosen = [b, o, argv] { return bisect(*b, *o, argv); }; });
}

}  // namespace sweep
