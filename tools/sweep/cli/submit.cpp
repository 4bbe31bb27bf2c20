// `sweep submit`: a sweep as a Slurm job array. Each task measures one shard
// of the plan into a database of its own, with a node to itself; a second
// job, started when every task has ended, merges the shards' databases into
// the target once all of them succeeded, or names the tasks that failed.

#include <CLI/CLI.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "tools/sweep/cli/commands.h"
#include "tools/sweep/cli/history_builds.h"
#include "tools/sweep/model/names.h"
#include "tools/sweep/measure/runner.h"
#include "tools/sweep/measure/slurm_scripts.h"
#include "tools/sweep/model/shell_words.h"
#include "tools/sweep/model/uids.h"
#include "velmo/spawn.h"

namespace sweep {

namespace {

namespace fs = std::filesystem;

struct submit_options {
    run_options run;  // the matrix, and the target database
    int tasks = 1;
    bool tasks_given = false;
    std::string history;  // a range of commits: one task per round of its history
    int every = 1;
    commit_options commits;
    std::string dir;
    std::string partition, account, time_limit;
    std::vector<std::string> sbatch;  // passed through to both jobs
    bool script_only = false;
};

std::string joined(const std::vector<std::string>& values)
{
    std::string s;
    for (std::size_t i = 0; i < values.size(); ++i)
        s += (i ? "," : "") + values[i];
    return s;
}

// The options that go to both jobs: partition, account, the user's own.
std::vector<std::string> common_sbatch_words(const submit_options& o)
{
    std::vector<std::string> words;
    if (!o.partition.empty())
        words.push_back("--partition=" + o.partition);
    if (!o.account.empty())
        words.push_back("--account=" + o.account);
    words.insert(words.end(), o.sbatch.begin(), o.sbatch.end());
    return words;
}

// The `sweep run` of every task, but its shard and database. `data` holds
// the absolute paths of --data, which take the place of the distributions;
// without --sizes a data file is measured whole only.
std::vector<std::string> task_run_words(const submit_options& o, const std::vector<std::string>& data,
                                        const std::string& self)
{
    const run_options& r = o.run;
    std::vector<std::string> words = {self, "run", "--programs", joined(r.programs), "--types", joined(r.types)};
    if (data.empty())
        words.insert(words.end(), {"--dists", joined(r.dists)});
    else
        words.insert(words.end(), {"--data", joined(data)});
    if (!r.sizes.empty())
        words.insert(words.end(), {"--sizes", joined(r.sizes)});
    words.insert(words.end(), {"--mode", r.mode, "--repeat", std::to_string(r.repeat)});
    if (r.repetition)
        words.insert(words.end(), {"--repetition", std::to_string(r.repetition)});
    const std::vector<std::string> shared = shared_run_words(r);
    words.insert(words.end(), shared.begin(), shared.end());
    return words;
}

// The first word of sbatch --parsable's answer ("12" or "12;cluster").
std::string job_id_of(const std::string& out)
{
    const std::string id = out.substr(0, out.find_first_of(";\n"));
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("sbatch answered \"" + out + "\", not a job id");
    return id;
}

std::string find_on_path_or_refuse(const std::string& name)
{
    if (const std::optional<std::string> path = velmo::find_on_path(name))
        return *path;
    throw std::runtime_error(name + " is not on PATH: is this a Slurm cluster? --script-only writes the scripts "
                                    "and prints the commands that submit them");
}

std::string sbatch(const std::vector<std::string>& words)
{
    std::vector<std::string> argv = {find_on_path_or_refuse("sbatch"), "--parsable"};
    argv.insert(argv.end(), words.begin(), words.end());
    const process_result p = run_process(argv, std::nullopt);
    if (p.start_error)
        throw std::runtime_error(*p.start_error);
    if (p.exit_status != 0) {
        std::string why = p.err.substr(0, p.err.find('\n'));
        throw std::runtime_error("sbatch failed" + (why.empty() ? std::string() : ": " + why));
    }
    return job_id_of(p.out);
}

// Writes the file whole or not at all, with these permissions.
void write_file(const std::string& path, const std::string& text, mode_t mode)
{
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + temporary);
    }
    if (chmod(temporary.c_str(), mode) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write " + path + ": " + why);
    }
}

// The seed base of every task: --seed-base, else the one that an earlier
// submission into DIR left in DIR/seed-base, else a fresh one; kept there,
// so that submitting again to measure what is missing gives each
// configuration the seed it had, and its programs sort the same inputs.
std::string seed_base_of(const submit_options& o)
{
    const std::string path = o.dir + "/seed-base";
    std::string base = o.run.seed_base;
    if (base.empty()) {
        std::ifstream in(path);
        if (in && !(std::getline(in, base) && valid_seed_base(base)))
            throw std::runtime_error(path + ": not a seed base of 1 to 64 letters, digits, '.', '_' and '-'; "
                                            "remove it, or give --seed-base");
    }
    if (base.empty())
        base = new_uid();
    write_file(path, base + "\n", 0644);
    return base;
}

// The `sweep history` of every task of a history, but its round and
// database: the commits of the range built here, once, into the target and
// the cache, and handed to the tasks by hash.
std::vector<std::string> history_task_words(const submit_options& o, const matrix& m, const std::string& self)
{
    const run_options& r = o.run;
    // A stop asked for while a commit builds stops the build and removes its scratch tree.
    catch_stop_signals();
    const repository repo(o.commits.repo.empty() ? fs::current_path().string() : o.commits.repo);
    const std::vector<commit_info> commits = history_commits(repo, o.history, {}, o.every);
    refuse_foreign_or_dirty(repo, commits);
    const build_recipe recipe = recipe_of(o.commits, m, r.db);
    std::vector<std::pair<std::string, std::string>> built;
    {
        store db(r.db);
        built = build_history(db, repo, commits, recipe);
    }
    std::vector<std::string> hashes;
    for (const commit_info& c : commits)
        for (const auto& b : built)
            if (b.first == c.short_hash)
                hashes.push_back(c.hash);
    std::vector<std::string> words = {self, "history", "--repo", repo.top(), "--commits", joined(hashes),
                                      "--build-cache", recipe.cache_dir};
    if (!recipe.command.empty())
        words.insert(words.end(), {"--build-command", recipe.command});
    words.insert(words.end(), {"--programs", joined(r.programs), "--types", joined(r.types), "--dists",
                               joined(r.dists), "--sizes", joined(r.sizes), "--mode", r.mode, "--repeat",
                               std::to_string(r.repeat)});
    // A history's programs are its builds': no --bin.
    const std::vector<std::string> shared = shared_run_words(r);
    words.insert(words.end(), shared.begin() + 2, shared.end());
    return words;
}

int submit(submit_options o)
{
    if (!o.history.empty()) {
        if (o.tasks_given && o.tasks != o.run.repeat)
            throw std::invalid_argument("--history: each task measures one round of the history, so --tasks is "
                                        "--repeat (" + std::to_string(o.run.repeat) + ")");
        for (const auto& [given, name] : {std::pair<bool, const char*>{!o.run.seed_base.empty(), "--seed-base"},
                                          {o.run.again, "--again"},
                                          {o.run.repetition != 0, "--repetition"},
                                          {!o.run.data.empty(), "--data"}})
            if (given)
                throw std::invalid_argument(std::string("--history measures every round of its commits: give no ") +
                                            name + " beside it");
        o.tasks = o.run.repeat;
    } else if (!o.tasks_given) {
        throw std::invalid_argument("--tasks is required: the number of tasks of the job array");
    } else if (o.every != 1 || !o.commits.repo.empty() || !o.commits.build_command.empty() ||
               !o.commits.build_cache.empty()) {
        throw std::invalid_argument("--every, --repo, --build-command and --build-cache go with --history");
    }
    for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"--partition", o.partition},
                                      {"--account", o.account},
                                      {"--time", o.time_limit}})
        if (value.find_first_of(" \t\n\r") != std::string::npos)
            throw std::invalid_argument(std::string(name) + ": " + quoted_for_message(value) + " holds white space");
    const matrix m = to_matrix(o.run);
    for (const std::string& line : left_out_runs(m))
        std::cerr << "sweep: " << line << "\n";
    if (make_plan(m).empty())
        throw std::invalid_argument("the plan holds no run");
    // A task whose shard is empty would hold a node for nothing.
    std::vector<int> empty;
    for (int i = 1; o.history.empty() && i <= o.tasks; ++i) {
        matrix part = m;
        part.shard = shard_spec{i, o.tasks};
        if (make_plan(part).empty())
            empty.push_back(i);
    }
    if (!empty.empty())
        throw std::invalid_argument("--tasks " + std::to_string(o.tasks) + ": " + std::to_string(empty.size()) +
                                    " of the shards would hold no run (a shard keeps the programs of a "
                                    "configuration together); use fewer tasks");

    o.dir = fs::absolute(o.dir).lexically_normal().string();
    o.run.db = fs::absolute(o.run.db).lexically_normal().string();
    // sbatch reads % in an output file name as a pattern.
    if (o.dir.find('%') != std::string::npos)
        throw std::invalid_argument("--dir: a '%' in the path would be read by sbatch as a file-name pattern");
    // The tasks get the files by absolute path, in a list split at commas.
    for (const data_source& f : m.data)
        if (f.path.find(',') != std::string::npos)
            throw std::invalid_argument("--data: the path " + quoted_for_message(f.path) +
                                        " holds a comma, at which the tasks' --data list would split it");
    std::error_code ec;
    fs::create_directories(o.dir, ec);
    if (ec)
        throw std::runtime_error("--dir: cannot make " + o.dir + ": " + ec.message());
    const std::string self = self_path();
    std::vector<std::string> words;
    if (o.history.empty()) {
        o.run.seed_base = seed_base_of(o);
        std::vector<std::string> data;
        for (const data_source& f : m.data)
            data.push_back(f.path);
        words = task_run_words(o, data, self);
    } else {
        words = history_task_words(o, m, self);
    }
    const std::string tasks_path = o.dir + "/tasks.sh", merge_path = o.dir + "/merge.sh";
    write_file(tasks_path,
               tasks_script(words, o.dir, o.tasks, o.history.empty() ? task_share::shard : task_share::round), 0755);
    write_file(merge_path, merge_script(self, o.run.db, o.dir, o.tasks), 0755);

    std::vector<std::string> tasks_words = {"--job-name=sweep", "--array=1-" + std::to_string(o.tasks),
                                            "--exclusive", "--output=" + o.dir + "/slurm-%A_%a.out"};
    if (!o.time_limit.empty())
        tasks_words.push_back("--time=" + o.time_limit);
    const std::vector<std::string> common = common_sbatch_words(o);
    tasks_words.insert(tasks_words.end(), common.begin(), common.end());
    tasks_words.push_back(tasks_path);
    std::vector<std::string> merge_words = {"--job-name=sweep-merge", "--output=" + o.dir + "/merge-%j.out"};
    merge_words.insert(merge_words.end(), common.begin(), common.end());

    if (o.script_only) {
        std::vector<std::string> first = {"sbatch", "--parsable"};
        first.insert(first.end(), tasks_words.begin(), tasks_words.end());
        // $job stays for the shell to fill in.
        std::cout << "# wrote " << tasks_path << " and " << merge_path << "; submit them with:\n"
                  << "job=$(" << shell_join(first) << ")\n"
                  << "sbatch --dependency=afterany:\"$job\" " << shell_join(merge_words) << " "
                  << shell_quote(merge_path) << " \"$job\"\n"
                  << std::flush;
        return std::cout ? 0 : 1;
    }

    const std::string tasks_job = sbatch(tasks_words);
    merge_words.insert(merge_words.begin(), "--dependency=afterany:" + tasks_job);
    merge_words.insert(merge_words.end(), {merge_path, tasks_job});
    std::string merge_job;
    try {
        merge_job = sbatch(merge_words);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(e.what()) + "; the tasks were submitted as job " + tasks_job +
                                 " but their merge job was not (scancel " + tasks_job + ", or merge by hand: " +
                                 shell_join({self, "merge", o.run.db}) + " " + shell_quote(o.dir) + "/shard-*.db)");
    }
    std::cout << "sweep: submitted " << o.tasks << " tasks as job " << tasks_job << " and their merge into "
              << o.run.db << " as job " << merge_job << "\n"
              << "sweep: watch them with: squeue -j " << tasks_job << "," << merge_job << "\n"
              << "sweep: the tasks write " << o.dir << "/slurm-" << tasks_job << "_TASK.out, the merge job "
              << o.dir << "/merge-" << merge_job << ".out\n"
              << std::flush;
    return std::cout ? 0 : 1;
}

}  // namespace

void add_submit_command(CLI::App& app, action& chosen)
{
    auto o = std::make_shared<submit_options>();
    CLI::App* sub = app.add_subcommand(
        "submit", "run a sweep as a Slurm job array, one shard per task, and merge the shards into DB");
    add_run_options(*sub, o->run, sweep_command::submit);
    CLI::Option* tasks = sub->add_option("--tasks", o->tasks, "tasks of the job array: the plan is cut into this many shards (with --history: one task per round, --repeat)")
        ->check(CLI::Range(1, 100000));
    sub->add_option("--history", o->history,
                    "A..B: build each commit of the range here, once, and measure the rounds of its history "
                    "(sweep history) as the array's tasks, merged into DB");
    sub->add_option("--every", o->every, "with --history: only every K-th commit, counted back from the newest")
        ->check(CLI::Range(1, 1000000));
    add_commit_options(*sub, o->commits);
    sub->add_option("--dir", o->dir, "directory for the scripts, the shards' databases and the jobs' output")
        ->required();
    sub->add_option("--partition", o->partition, "Slurm partition of both jobs");
    sub->add_option("--account", o->account, "Slurm account of both jobs");
    sub->add_option("--time", o->time_limit, "time limit of each task, as sbatch reads it (e.g. 2:00:00)");
    sub->add_option("--sbatch", o->sbatch, "one more sbatch option for both jobs, e.g. --sbatch=--qos=long")
        ->allow_extra_args(false);
    sub->add_flag("--script-only", o->script_only, "write the scripts and print the commands that submit them");
    sub->footer(
        "Each task has its node to itself (--exclusive) and runs `sweep run ... --shard I/N` into\n"
        "DIR/shard-I.db; the merge job starts when every task has ended and merges the shards into DB\n"
        "if all succeeded, else names the tasks that failed. Submitting the same command again\n"
        "measures only what is missing.\n\n"
        "With --history A..B it builds each commit of the range first, as sweep history does, and each\n"
        "task measures one round of them all into DIR/shard-R.db.\n\n"
        "Examples:\n"
        "  sweep submit --programs all --sizes 1e4..1e7 --tasks 8 --dir sweep-jobs --time 4:00:00 results.db\n"
        "  sweep submit --history v1.0..main --programs std-sort --sizes 1e6 --repeat 5 --dir history-jobs history.db");
    sub->callback([&chosen, o, tasks] {
        o->tasks_given = tasks->count() > 0;
        chosen = [o] { return submit(*o); };
    });
}

}  // namespace sweep
