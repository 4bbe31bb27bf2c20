// sweep submit: the scripts it writes, checked without a scheduler, and whole
// sweeps on a real one-node Slurm cluster (the SweepOnCluster cases, which run
// only under tests/support/slurm-cluster).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "support/run_program.h"
#include "tools/sweep/store/store.h"

namespace {

namespace fs = std::filesystem;
using testing_support::program_path;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::scoped_temp_dir;

program_result run(const std::string& path, const std::vector<std::string>& args)
{
    return testing_support::run_program(path, args);
}
program_result sweep(const std::vector<std::string>& args) { return run(program_path("sweep"), args); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Two programs, three sizes, external mode: a few milliseconds per run, and
// one configuration per shard of three.
const std::vector<std::string> small_matrix = {"--programs", "tamberel,ostrine", "--types", "i",
                                               "--dists",    "u",                "--sizes", "1000,2000,3000",
                                               "--mode",     "external"};

std::vector<std::string> submit_args(const std::string& dir, const std::string& db,
                                     const std::vector<std::string>& more = {}, const std::string& tasks = "3")
{
    std::vector<std::string> args = {"submit"};
    args.insert(args.end(), small_matrix.begin(), small_matrix.end());
    args.insert(args.end(), {"--tasks", tasks, "--dir", dir});
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(db);
    return args;
}

TEST(SweepSubmit, ScriptsQuoteEveryPathAndTheMergeJobNamesTasksWithoutStatus)
{
    scoped_temp_dir tmp;
    // A directory name that a shell would otherwise split and run.
    const std::string dir = tmp.file("jobs 'x' $(touch injected)");
    const program_result r = sweep(submit_args(dir, tmp.file("out.db"), {"--script-only", "--partition", "short"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "--array=1-3")) << r.out;
    EXPECT_TRUE(contains(r.out, "--exclusive")) << r.out;
    EXPECT_TRUE(contains(r.out, "--partition=short")) << r.out;
    EXPECT_TRUE(contains(r.out, "--dependency=afterany:\"$job\"")) << r.out;
    ASSERT_TRUE(fs::exists(dir + "/tasks.sh") && fs::exists(dir + "/merge.sh"));

    // Task 2 of array 41 succeeded, task 3 failed, task 1 left nothing: nothing is merged.
    testing_support::write_file(dir + "/task-2.status", "41 0\n");
    testing_support::write_file(dir + "/task-3.status", "41 1\n");
    const program_result m = run("/bin/sh", {dir + "/merge.sh", "41"});
    EXPECT_EQ(m.status, 1);
    EXPECT_TRUE(contains(m.err, "task 1 (no exit status")) << m.err;
    EXPECT_TRUE(contains(m.err, "task 3 (exit status 1)")) << m.err;
    EXPECT_FALSE(contains(m.err, "task 2")) << m.err;
    EXPECT_TRUE(contains(m.err, "slurm-41_TASK.out")) << m.err;
    EXPECT_FALSE(fs::exists(tmp.file("out.db")));

    // The task script, outside a job array, refuses and stores nothing.
    const program_result t = run("/bin/sh", {dir + "/tasks.sh"});
    EXPECT_NE(t.status, 0);
    EXPECT_FALSE(fs::exists(dir + "/shard-.db"));
    EXPECT_FALSE(fs::exists("injected") || fs::exists(tmp.file("injected")) || fs::exists(dir + "/injected"));
}

// The tasks, run by hand as Slurm runs them, measure the matrix as given:
// data files in place of distributions, under the sweep's label. The merge
// job trusts only the statuses of the array it merges: a task of a new
// submission that never started has left the status of the earlier one.
TEST(SweepSubmit, TheTasksMeasureTheMatrixAsGivenAndTheMergeTrustsOnlyItsArraysStatus)
{
    scoped_temp_dir tmp;
    const std::string bin = tmp.file("bin"), dir = tmp.file("jobs"), db = tmp.file("out.db"), log = tmp.file("log");
    fs::create_directories(bin);
    for (const char* name : {"alpha", "beta"}) {
        testing_support::write_file(bin + "/" + name, "#!/bin/sh\necho \"$*\" >>" + log +
                                                          "\nprintf '\\t<run>\\n\\t\\t<time unit=\"s\">0.5</time>"
                                                          "\\n\\t</run>\\n'\n");
        fs::permissions(bin + "/" + name, fs::perms::owner_all);
    }
    const std::string keys = tmp.file("keys.dat");
    testing_support::write_file(keys, std::string(64, 'k'));  // 16 ints
    const std::vector<std::string> args = {"submit",  "--programs", "alpha,beta", "--types", "i",      "--data",
                                           keys,      "--sizes",    "10",         "--label", "before", "--bin",
                                           bin,       "--tasks",    "2",          "--dir",   dir,      "--script-only",
                                           db};
    ASSERT_EQ(sweep(args).status, 0);
    const auto task = [&dir](const std::string& job, const std::string& index) {
        return run("/usr/bin/env", {"SLURM_ARRAY_JOB_ID=" + job, "SLURM_ARRAY_TASK_ID=" + index, "/bin/sh",
                                    dir + "/tasks.sh"});
    };
    for (const char* i : {"1", "2"}) {
        const program_result t = task("40", i);
        ASSERT_EQ(t.status, 0) << t.err;
    }
    const program_result merged = run("/bin/sh", {dir + "/merge.sh", "40"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    std::multiset<std::int64_t> sizes;
    for (const sweep::stored_run& s : sweep::store(db, sweep::store::access::read_only).runs({})) {
        EXPECT_EQ(s.run.key.distribution, "file:keys.dat");
        EXPECT_EQ(s.sweep.label, "before");
        sizes.insert(s.run.key.size_elements);
    }
    EXPECT_EQ(sizes, (std::multiset<std::int64_t>{10, 10, 16, 16}));
    EXPECT_TRUE(contains(read_file(log), "-ei -f " + keys + " 10")) << read_file(log);

    // Submitted again, the tasks keep their seed base, and task 1 never starts.
    const std::string script = read_file(dir + "/tasks.sh"), base = read_file(dir + "/seed-base");
    EXPECT_TRUE(contains(script, " --seed-base " + base.substr(0, base.size() - 1) + " ")) << script;
    ASSERT_EQ(sweep(args).status, 0);
    EXPECT_EQ(read_file(dir + "/tasks.sh"), script);
    ASSERT_EQ(task("41", "2").status, 0);
    const program_result stale = run("/bin/sh", {dir + "/merge.sh", "41"});
    EXPECT_EQ(stale.status, 1);
    EXPECT_TRUE(contains(stale.err, "task 1 (no exit status")) << stale.err;
    EXPECT_FALSE(contains(stale.err, "task 2")) << stale.err;
}

TEST(SweepSubmit, RefusesWhatCannotMakeAGoodArray)
{
    scoped_temp_dir tmp;
    const struct {
        const char* name;
        std::vector<std::string> more;
        std::string tasks, dir, message;
    } cases[] = {
        {"a shard given: the tasks are the shards", {"--shard", "1/2"}, "3", tmp.file("d"), "--shard"},
        {"more tasks than configurations", {}, "5", tmp.file("d"), "2 of the shards would hold no run"},
        {"white space in a partition", {"--partition", "a b"}, "3", tmp.file("d"), "--partition"},
        {"a pattern in the directory", {}, "3", tmp.file("d%j"), "'%'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> more = c.more;
        more.push_back("--script-only");
        const program_result r = sweep(submit_args(c.dir, tmp.file("out.db"), more, c.tasks));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(fs::exists(c.dir + "/tasks.sh"));
    }
}

// A data file named relative to a directory with a comma in its path: the
// tasks' --data list would split its absolute path.
TEST(SweepSubmit, RefusesADataFileWhosePathHoldsAComma)
{
    scoped_temp_dir tmp;
    const std::string here = tmp.file("a,b");
    fs::create_directory(here);
    testing_support::write_file(here + "/keys.dat", std::string(64, '\1'));
    const program_result r =
        run("/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" submit --programs tamberel --types i --data keys.dat --tasks 1 "
                              "--dir \"$3\" --script-only \"$4\"",
                        "sh", here, testing_support::program_path("sweep"), tmp.file("d"), tmp.file("out.db")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "holds a comma, at which the tasks' --data list would split it")) << r.err;
    EXPECT_FALSE(fs::exists(tmp.file("d")));
}

// --- On the cluster ----------------------------------------------------------

// Runs a client command of the cluster, found on PATH.
program_result slurm(const std::string& command, const std::vector<std::string>& args)
{
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/sbin"})
        if (fs::exists(std::string(dir) + "/" + command))
            return run(std::string(dir) + "/" + command, args);
    return {"", command + " not found", 127};
}

// The state of a job, as the controller reports it.
std::string job_state(const std::string& job)
{
    const program_result r = slurm("scontrol", {"show", "job", "-o", job});
    const std::size_t at = r.out.find("JobState=");
    if (at == std::string::npos)
        return "UNKNOWN";
    return r.out.substr(at + 9, r.out.find(' ', at) - at - 9);
}

// Waits until the job has ended, by watching its state, and returns the
// state it ended in. Gives up after five minutes, far beyond the seconds
// that a small sweep takes on an idle node.
std::string wait_for_end(const std::string& job)
{
    const std::set<std::string> running = {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED",
                                           "REQUEUED", "RESIZING"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    std::string state;
    while (running.count(state = job_state(job)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return state;
}

// The two job ids that `sweep submit` prints: the array's, then the merge job's.
std::pair<std::string, std::string> job_ids(const std::string& out)
{
    const std::string tasks = "tasks as job ", merge = " as job ";
    const std::size_t a = out.find(tasks);
    if (a == std::string::npos)
        return {};
    const std::size_t a_end = out.find(' ', a + tasks.size());
    const std::size_t b = out.find(merge, a_end);
    if (b == std::string::npos)
        return {};
    const std::size_t b_end = out.find_first_of(" \n", b + merge.size());
    return {out.substr(a + tasks.size(), a_end - a - tasks.size()), out.substr(b + merge.size(), b_end - b - merge.size())};
}

// What the small matrix plans: every configuration once.
std::multiset<sweep::run_key> planned()
{
    std::multiset<sweep::run_key> keys;
    for (const char* program : {"tamberel", "ostrine"})
        for (std::int64_t size : {1000, 2000, 3000})
            keys.insert({program, "int", "u", size, "external", 1, "", 1});
    return keys;
}

class SweepOnCluster : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("SLURM_CONF"))
            GTEST_SKIP() << "needs a cluster: run under tests/support/slurm-cluster";
    }

    // Submits the small sweep and waits for its merge job; returns the
    // array's job id and the merge job's final state.
    std::pair<std::string, std::string> submit_and_wait()
    {
        const program_result r = sweep(submit_args(dir, db));
        EXPECT_EQ(r.status, 0) << r.err;
        const auto [tasks, merge] = job_ids(r.out);
        EXPECT_FALSE(merge.empty()) << r.out;
        if (merge.empty())
            return {};
        merge_job = merge;
        return {tasks, wait_for_end(merge)};
    }

    void expect_plan_stored_once_by(const std::string& array_job)
    {
        const std::vector<sweep::stored_run> runs = sweep::store(db, sweep::store::access::read_only).runs({});
        std::multiset<sweep::run_key> keys;
        std::set<std::int64_t> tasks;
        for (const sweep::stored_run& s : runs) {
            EXPECT_TRUE(s.run.ok) << s.run.error_text.value_or("");
            keys.insert(s.run.key);
            EXPECT_EQ(s.sweep.slurm.job_id, std::stoll(array_job));
            EXPECT_EQ(s.sweep.slurm.node, "node1");
            EXPECT_TRUE(s.sweep.slurm.array_task_id) << "a run stored without its task id";
            if (s.sweep.slurm.array_task_id)
                tasks.insert(*s.sweep.slurm.array_task_id);
        }
        EXPECT_EQ(keys, planned());
        EXPECT_EQ(tasks, (std::set<std::int64_t>{1, 2, 3}));
    }

    scoped_temp_dir tmp;
    std::string dir = tmp.file("jobs"), db = tmp.file("results.db"), merge_job;
};

TEST_F(SweepOnCluster, ThreeTasksMergeIntoThePlanWithTheirJobAndTaskIds)
{
    const auto [tasks, state] = submit_and_wait();
    ASSERT_EQ(state, "COMPLETED") << read_file(dir + "/merge-" + merge_job + ".out");
    expect_plan_stored_once_by(tasks);

    const program_result report = sweep({"report", db, "--out", tmp.file("report")});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_TRUE(contains(read_file(tmp.file("report/index.html")), "node1"));
}

TEST_F(SweepOnCluster, AFailedTaskIsNamedAndSubmittingAgainCompletesThePlan)
{
    // Task 2 cannot open its database: a directory stands where it goes.
    fs::create_directories(dir + "/shard-2.db");
    const auto [first, failed] = submit_and_wait();
    ASSERT_EQ(failed, "FAILED");
    const std::string message = read_file(dir + "/merge-" + merge_job + ".out");
    EXPECT_TRUE(contains(message, "task 2 (exit status 1)")) << message;
    EXPECT_FALSE(contains(message, "task 1") || contains(message, "task 3")) << message;
    EXPECT_FALSE(fs::exists(db));
    EXPECT_TRUE(fs::exists(dir + "/shard-1.db") && fs::exists(dir + "/shard-3.db"));

    fs::remove(dir + "/shard-2.db");
    const auto [second, state] = submit_and_wait();
    ASSERT_EQ(state, "COMPLETED") << read_file(dir + "/merge-" + merge_job + ".out");
    // Tasks 1 and 3 found their shards stored and measured nothing again.
    const std::vector<sweep::stored_run> runs = sweep::store(db, sweep::store::access::read_only).runs({});
    std::map<std::int64_t, std::set<std::int64_t>> jobs_of_task;
    for (const sweep::stored_run& s : runs) {
        ASSERT_TRUE(s.sweep.slurm.array_task_id && s.sweep.slurm.job_id) << "a run stored without its job or task id";
        jobs_of_task[*s.sweep.slurm.array_task_id].insert(*s.sweep.slurm.job_id);
    }
    EXPECT_EQ(jobs_of_task[1], (std::set<std::int64_t>{std::stoll(first)}));
    EXPECT_EQ(jobs_of_task[2], (std::set<std::int64_t>{std::stoll(second)}));
    EXPECT_EQ(jobs_of_task[3], (std::set<std::int64_t>{std::stoll(first)}));
    std::multiset<sweep::run_key> keys;
    for (const sweep::stored_run& s : runs)
        keys.insert(s.run.key);
    EXPECT_EQ(keys, planned());
}

}  // namespace
