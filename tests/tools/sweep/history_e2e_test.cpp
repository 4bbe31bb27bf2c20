// sweep history, sweep changes, sweep bisect and sweep submit --history end to end, on scratch git repositories
// made here of this suite's top-level CMakeLists.txt and std-sort's header:
// eight commits, the fifth making std-sort sort twice. Building the suite
// eight times would take minutes, so each commit is "built" by a command
// that writes a stand-in std-sort: a script that writes the run record of a
// time that follows from its input (the seed), the commit (a little noise)
// and whether the commit's header sorts twice (30 % slower). That measures
// everything of the history but the sort itself: the exported trees, the
// build command and its cache, failed builds, rounds, pairing, storage and
// the change points. The README's measured example uses real builds.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/run_program.h"
#include "tools/sweep/measure/runner.h"
#include "tools/sweep/store/store.h"
#include "velmo/spawn.h"

namespace {

namespace fs = std::filesystem;
using testing_support::program_path;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::scoped_temp_dir;
using testing_support::write_file;

program_result sweep(const std::vector<std::string>& args) { return testing_support::run_program(program_path("sweep"), args); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const header = "References/std-sort/std_sort.h";

// The stand-in's script; the build command fills in the factor and the commit.
const char* const stand_in = R"(#!/bin/sh
factor=@FACTOR@
commit=@COMMIT@
seed=0 size=0 dist=uniform
for a in "$@"; do
  case $a in
    --seed=*) seed=${a#--seed=} ;;
    -dr) dist='few-swaps(log)' ;;
    -*) ;;
    *) size=$a ;;
  esac
done
noise=$(printf '%s/%s' "$seed" "$commit" | cksum | cut -d' ' -f1)
input=$(printf '%s' "$seed" | cksum | cut -d' ' -f1)
t=$(awk -v n="$size" -v f="$factor" -v z="$noise" -v i="$input" 'BEGIN { printf "%.9f", n * 5e-8 * f * (1 + 0.1 * (i % 1000) / 1000) * (1 + 0.02 * ((z % 1000) / 1000 - 0.5)) }')
printf '\t<run buildtime="x" compiler="x" execstatus="0">\n\t\t<algorithm>std-sort</algorithm>\n\t\t<distribution>%s</distribution>\n\t\t<type>int</type>\n\t\t<size>%s</size>\n' "$dist" "$size"
printf '\t\t<time unit="s">%s</time><time-err unit="s" dir="plus">0</time-err><time-err unit="s" dir="minus">0</time-err>\n' "$t"
printf '\t\t<batches settled="yes" runs="21" preempted="0">1</batches>\n\t</run>\n'
)";

// A repository of eight commits in a scratch directory, and the build
// command of its stand-ins.
struct scratch_history {
    scoped_temp_dir dir;
    std::string repo = dir.file("repo");
    std::string db = dir.file("history.db");
    std::string build_command;

    std::string git(const std::vector<std::string>& args) const
    {
        std::vector<std::string> all = {"-C", repo, "-c", "user.name=t", "-c", "user.email=t@example.org"};
        all.insert(all.end(), args.begin(), args.end());
        const program_result r = testing_support::run_program(*velmo::find_on_path("git"), all);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    void commit(const std::string& subject)
    {
        git({"add", "-A"});
        git({"commit", "-q", "-m", subject});
    }

    // `twice`: the commit from which std-sort sorts twice (1-based), 0 for
    // none; `broken`: a commit that does not build.
    explicit scratch_history(int twice, int broken = 0)
    {
        fs::create_directories(repo + "/References/std-sort");
        fs::copy_file(std::string(VELMO_SOURCE_DIR) + "/CMakeLists.txt", repo + "/CMakeLists.txt");
        fs::copy_file(std::string(VELMO_SOURCE_DIR) + "/" + header, repo + "/" + header);
        write_file(dir.file("stand-in"), stand_in);
        build_command = "test ! -e BROKEN || { echo 'error: the build is broken' >&2; exit 2; }\n"
                        "factor=1.0; grep -q 'sorts twice' " + std::string(header) + " && factor=1.3\n"
                        "mkdir -p \"$SWEEP_BIN_DIR\"\n"
                        "sed \"s/@FACTOR@/$factor/; s/@COMMIT@/$SWEEP_COMMIT/\" " + dir.file("stand-in") +
                        " > \"$SWEEP_BIN_DIR/std-sort\"\n"
                        "chmod +x \"$SWEEP_BIN_DIR/std-sort\"\n"
                        "echo \"$SWEEP_PROGRAMS\" >> " + dir.file("built") + "\n";
        git({"init", "-q"});
        for (int i = 1; i <= 8; ++i) {
            write_file(repo + "/NOTES", "change " + std::to_string(i) + "\n");
            if (i == twice) {
                std::string h = read_file(repo + "/" + header);
                const std::string once = "{ std::sort(b, e); }";
                EXPECT_NE(h.find(once), std::string::npos) << "std-sort's header changed: mend this test";
                h.replace(h.find(once), once.size(), "{ std::sort(b, e); std::sort(b, e); }  // sorts twice");
                write_file(repo + "/" + header, h);
            }
            if (i == broken)
                write_file(repo + "/BROKEN", "");
            if (i == broken + 1 && broken)
                fs::remove(repo + "/BROKEN");
            commit("commit " + std::to_string(i) + (i == twice ? ": std-sort sorts twice" : "") +
                   (i == broken ? " <b>breaks</b> the build" : ""));
        }
    }

    std::vector<std::string> bisect_args(const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> a = {"bisect", "--repo", repo, "--programs", "std-sort", "--types", "i", "--dists",
                                      "u,r", "--sizes", "1e5", "--build-command", build_command};
        a.insert(a.end(), more.begin(), more.end());
        a.push_back(dir.file("bisect.db"));
        return a;
    }
    // How many builds the command has made so far.
    std::size_t builds_made() const
    {
        const std::string built = fs::exists(dir.file("built")) ? read_file(dir.file("built")) : "";
        return static_cast<std::size_t>(std::count(built.begin(), built.end(), '\n'));
    }

    std::vector<std::string> history_args(const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> a = {"history", "--repo", repo, "HEAD", "--programs", "std-sort", "--types", "i",
                                      "--dists", "u,r", "--sizes", "1e5", "--build-command", build_command};
        a.insert(a.end(), more.begin(), more.end());
        a.push_back(db);
        return a;
    }
    // The short hash of the n-th commit (1-based).
    std::string build_of(int n) const
    {
        std::istringstream all(git({"rev-list", "--reverse", "HEAD"}));
        std::string h;
        for (int i = 0; i < n; ++i)
            std::getline(all, h);
        return h.substr(0, 10);
    }
    // Everything of the checkout that the history must leave as it was.
    std::string state() const
    {
        return git({"status", "--porcelain", "--ignored"}) + git({"show-ref"}) + git({"worktree", "list"}) +
               git({"rev-parse", "HEAD"});
    }
};

nlohmann::json changes_json(const std::string& db)
{
    const program_result r = sweep({"changes", db, "--format", "json"});
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out);
}

TEST(SweepHistory, NamesTheCommitThatSortsTwiceForEachConfigurationAndLeavesTheCheckoutAlone)
{
    const scratch_history h(5);
    const std::string before = h.state();
    const program_result r = sweep(h.history_args());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(h.state(), before);

    sweep::store db(h.db, sweep::store::access::read_only);
    const std::vector<sweep::commit_build> builds = db.commit_builds();
    ASSERT_EQ(builds.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(builds[i].build, h.build_of(i + 1));
        EXPECT_EQ(builds[i].commit_hash.substr(0, 10), builds[i].build);
        EXPECT_EQ(builds[i].subject.rfind("commit " + std::to_string(i + 1), 0), 0u);
        EXPECT_TRUE(builds[i].built);
        EXPECT_EQ(builds[i].commit_time_utc.size(), 20u);
    }
    // Every build in every round, each round's runs of one configuration on
    // one input; only std-sort was asked of the build.
    const std::vector<sweep::stored_run> runs = db.runs({});
    EXPECT_EQ(runs.size(), 8u * 2 * 5);
    std::map<std::pair<std::string, std::int64_t>, std::set<std::int64_t>> seeds;
    for (const sweep::stored_run& s : runs) {
        EXPECT_TRUE(s.run.ok) << s.run.error_text.value_or("");
        seeds[{s.run.key.distribution, s.run.key.repetition}].insert(s.run.seed.value_or(-1));
    }
    for (const auto& [rep, s] : seeds)
        EXPECT_EQ(s.size(), 1u);
    std::string eight;
    for (int i = 0; i < 8; ++i)
        eight += "std-sort\n";
    EXPECT_EQ(read_file(h.dir.file("built")), eight);

    const nlohmann::json c = changes_json(h.db);
    ASSERT_EQ(c["configurations"].size(), 2u);
    for (const auto& config : c["configurations"]) {
        SCOPED_TRACE(config.dump());
        ASSERT_EQ(config["change_points"].size(), 1u);
        const auto& p = config["change_points"][0];
        EXPECT_EQ(p["build"], h.build_of(5));
        EXPECT_EQ(p["direction"], "slower");
        EXPECT_EQ(p["subject"], "commit 5: std-sort sorts twice");
        EXPECT_NEAR(p["ratio"].get<double>(), 1.3, 0.02);
        // The commits' own noise moves the ratio a little off 1.3, not its interval's ends far.
        EXPECT_GT(p["ratio_low"].get<double>(), 1.25);
        EXPECT_LT(p["ratio_high"].get<double>(), 1.35);
    }
    const program_result text = sweep({"changes", h.db});
    EXPECT_TRUE(contains(text.out, h.build_of(5) + "  1.")) << text.out;
    EXPECT_TRUE(contains(text.out, "2 change points, 2 slower, 0 faster")) << text.out;
    EXPECT_EQ(sweep({"changes", h.db, "--fail-on-slower"}).status, 1);

    // The page: the change points on top, each linked to its configuration's
    // plot, where a dashed line marks it.
    ASSERT_EQ(sweep({"report", h.db, "--out", h.dir.file("report")}).status, 0);
    const std::string page = read_file(h.dir.file("report/index.html"));
    EXPECT_LT(page.find("id=\"history\""), page.find("id=\"trust\""));
    for (const char* dist : {"uniform", "few-swaps-log"}) {
        const std::string stem = std::string("history-std-sort-int-") + dist + "-100000";
        EXPECT_TRUE(contains(page, "<a href=\"#plot-" + stem + "\">")) << stem;
        EXPECT_TRUE(contains(page, "id=\"plot-" + stem + "\"")) << stem;
        const std::string script = read_file(h.dir.file("report/plots/" + stem + ".gp"));
        EXPECT_TRUE(contains(script, "'slower 1.")) << script;
        EXPECT_TRUE(contains(script, "'" + h.build_of(5) + "' 5")) << script;
    }
    EXPECT_TRUE(contains(page, "<code>" + h.build_of(5) + "</code>"));
    // The other tables compare with the oldest commit.
    EXPECT_TRUE(contains(page, "Ratios are to std-sort (" + h.build_of(1) + ")")) << page.substr(0, 2000);
    EXPECT_TRUE(contains(page, "commit 5: std-sort sorts twice"));

    // Again: nothing built, nothing measured.
    const program_result again = sweep(h.history_args());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(contains(again.err, "all 16 runs are stored already")) << again.err;
    EXPECT_EQ(sweep::store(h.db, sweep::store::access::read_only).runs({}).size(), runs.size());
    EXPECT_EQ(read_file(h.dir.file("built")), eight);
}

TEST(SweepHistory, AnUnchangedHistoryHasNoChangePointAndAFailedBuildIsStoredAndSkipped)
{
    const scratch_history h(0, 3);
    const program_result r = sweep(h.history_args({"--repeat", "4"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, h.build_of(3) + " did not build")) << r.err;
    EXPECT_TRUE(contains(r.err, "error: the build is broken")) << r.err;

    sweep::store db(h.db, sweep::store::access::read_only);
    const std::vector<sweep::commit_build> builds = db.commit_builds();
    ASSERT_EQ(builds.size(), 8u);
    EXPECT_FALSE(builds[2].built);
    EXPECT_TRUE(contains(builds[2].build_error.value_or(""), "error: the build is broken"));
    EXPECT_EQ(db.runs({}).size(), 7u * 2 * 4);

    const nlohmann::json c = changes_json(h.db);
    for (const auto& config : c["configurations"]) {
        EXPECT_EQ(config["change_points"].size(), 0u) << config.dump();
        EXPECT_EQ(config["commits_measured"], 7);
    }
    EXPECT_EQ(c["commits"][2]["built"], false);
    EXPECT_EQ(sweep({"changes", h.db, "--fail-on-slower"}).status, 0);
    // The page names the commit that did not build, its subject as text.
    ASSERT_EQ(sweep({"report", h.db, "--out", h.dir.file("report")}).status, 0);
    const std::string page = read_file(h.dir.file("report/index.html"));
    EXPECT_TRUE(contains(page, "Commits that did not build"));
    EXPECT_TRUE(contains(page, "commit 3 &lt;b&gt;breaks&lt;/b&gt; the build"));
    EXPECT_FALSE(contains(page, "<b>breaks"));
    EXPECT_TRUE(contains(page, "0 change points"));
    // A failed build is not tried again with the same command.
    EXPECT_TRUE(contains(sweep(h.history_args({"--repeat", "4"})).err, "did not build (as before)"));
}

TEST(SweepHistory, RefusesWhatItCannotMeasureAndChangesNothing)
{
    scratch_history h(0);
    const std::string before = h.state();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"a range with no commits", {"history", "--repo", h.repo, "HEAD..HEAD", "--programs", "std-sort", "--dists", "u", "--sizes", "1e3", h.db},
         "holds no commits"},
        {"an unknown commit", {"history", "--repo", h.repo, "HEAD..nowhere", "--programs", "std-sort", "--sizes", "1e3", h.db},
         "has no commit \"nowhere\""},
        {"an option for a range", {"history", "--repo", h.repo, "--commits=-x", "--programs", "std-sort", "--sizes", "1e3", h.db},
         "is not a revision"},
        {"no repository", {"history", "--repo", h.dir.path(), "HEAD", "--programs", "std-sort", "--sizes", "1e3", h.db},
         "is not in a git repository"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const program_result r = sweep(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
    EXPECT_FALSE(fs::exists(h.db));

    // Uncommitted changes: HEAD is asked for, and would be built without them.
    write_file(h.repo + "/NOTES", "not committed\n");
    const std::string dirty = h.state();
    const program_result d = sweep(h.history_args());
    EXPECT_EQ(d.status, 1);
    EXPECT_TRUE(contains(d.err, "uncommitted changes")) << d.err;
    EXPECT_EQ(h.state(), dirty);
    // HEAD~1 and before are what they were; --commits takes the one word as the database.
    const program_result chosen = sweep({"history", "--repo", h.repo, "--commits", "HEAD~3,HEAD~1", "--programs",
                                         "std-sort", "--dists", "u", "--sizes", "1e3", "--repeat", "2", "--build-command",
                                         h.build_command, h.db});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    const std::vector<sweep::commit_build> builds = sweep::store(h.db, sweep::store::access::read_only).commit_builds();
    ASSERT_EQ(builds.size(), 2u);
    EXPECT_EQ(builds[0].build, h.build_of(5));
    EXPECT_EQ(builds[1].build, h.build_of(7));
    EXPECT_EQ(h.state(), dirty);
    fs::remove(h.repo + "/NOTES");
    h.git({"checkout", "-q", "--", "NOTES"});
    EXPECT_EQ(h.state(), before);

    // A repository of something else.
    write_file(h.repo + "/CMakeLists.txt", "project(other)\n");
    h.commit("another project");
    const program_result other = sweep(h.history_args());
    EXPECT_EQ(other.status, 1);
    EXPECT_TRUE(contains(other.err, "is not a repository of this suite")) << other.err;
}

// Between the first and the last commit, bisect names the fifth in five
// builds; a midpoint that does not build is stepped around; --from-changes
// bisects what a history found, reusing its builds.
TEST(SweepBisect, NamesTheCommitThatSortsTwiceInFiveBuilds)
{
    {
        const scratch_history h(5);
        const std::string before = h.state();
        const program_result r = sweep(h.bisect_args({"--good", h.build_of(1), "--bad", "HEAD", "--repeat", "3"}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "first bad commit: " + h.build_of(5) + " (commit 5: std-sort sorts twice)")) << r.out;
        EXPECT_TRUE(contains(r.out, "at most 5 builds")) << r.out;
        EXPECT_TRUE(contains(r.out, "\n5 builds\n")) << r.out;
        EXPECT_EQ(h.builds_made(), 5u);
        EXPECT_TRUE(contains(r.out, "step 1: " + h.build_of(4) + " (commit 4) is good")) << r.out;
        EXPECT_TRUE(contains(r.out, "std-sort int u 100000: against good 1.")) << r.out;
        EXPECT_EQ(h.state(), before);

        // The history's change point, bisected from its database: nothing between to build.
        ASSERT_EQ(sweep(h.history_args({"--every", "2", "--repeat", "3"})).status, 0);
        const program_result from = sweep({"bisect", "--repo", h.repo, "--from-changes", h.db, "--build-command",
                                           h.build_command, "--repeat", "3", h.dir.file("from.db")});
        ASSERT_EQ(from.status, 0) << from.err;
        EXPECT_TRUE(contains(from.out, "bisect from " + h.build_of(4) + " (commit 4) to " + h.build_of(6))) << from.out;
        EXPECT_TRUE(contains(from.out, "first bad commit: " + h.build_of(5))) << from.out;
    }
    {
        // The sixth does not build: its neighbour, the seventh, is measured instead.
        const scratch_history h(5, 6);
        const program_result r = sweep(h.bisect_args({"--good", h.build_of(1), "--bad", "HEAD", "--repeat", "3"}));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "step 2: " + h.build_of(6) + " (commit 6 <b>breaks</b> the build) does not build; skipped"))
            << r.out;
        EXPECT_TRUE(contains(r.out, "step 3: " + h.build_of(7) + " (commit 7) is bad")) << r.out;
        EXPECT_TRUE(contains(r.out, "first bad commit: " + h.build_of(5))) << r.out;
    }
    {
        // The fourth does not build, and only it could tell whether the change is in it or the fifth.
        const scratch_history h(5, 4);
        const program_result r = sweep(h.bisect_args({"--good", h.build_of(1), "--bad", "HEAD", "--repeat", "3"}));
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "the change lies in " + h.build_of(4) + ".." + h.build_of(5))) << r.out;
    }
    {
        const scratch_history h(0);
        const program_result r = sweep(h.bisect_args({"--good", h.build_of(1), "--bad", "HEAD", "--repeat", "3"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "do not differ")) << r.err;
        const program_result backwards = sweep(h.bisect_args({"--good", "HEAD", "--bad", h.build_of(1)}));
        EXPECT_EQ(backwards.status, 1);
        EXPECT_TRUE(contains(backwards.err, "is not before the bad commit")) << backwards.err;
    }
}

// On a cluster: the commits built once when submitted, each task one round
// of them all, merged into one history database. The scripts run here as
// Slurm would run them.
TEST(SweepSubmitHistory, BuildsOnceAndEachTaskMeasuresARound)
{
    const scratch_history h(5);
    const std::string jobs = h.dir.file("jobs");
    std::vector<std::string> args = {"submit", "--history", "HEAD", "--repo", h.repo, "--build-command", h.build_command,
                                     "--programs", "std-sort", "--types", "i", "--dists", "u,r", "--sizes", "1e5",
                                     "--repeat", "3", "--every", "1", "--build-cache", h.dir.file("cache"), "--dir",
                                     jobs, "--script-only", h.db};
    const program_result r = sweep(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(h.builds_made(), 8u);
    EXPECT_TRUE(fs::is_directory(h.dir.file("cache/" + h.git({"rev-parse", "HEAD"}).substr(0, 40) + "/bin")));
    EXPECT_EQ(sweep::store(h.db, sweep::store::access::read_only).commit_builds().size(), 8u);
    EXPECT_TRUE(contains(r.out, "--array=1-3")) << r.out;
    EXPECT_TRUE(contains(read_file(jobs + "/tasks.sh"), " --round \"$task\" ")) << read_file(jobs + "/tasks.sh");
    for (int task = 1; task <= 3; ++task) {
        const program_result t = testing_support::run_program(
            "/usr/bin/env", {"SLURM_ARRAY_JOB_ID=40", "SLURM_ARRAY_TASK_ID=" + std::to_string(task), "/bin/sh",
                             jobs + "/tasks.sh"});
        ASSERT_EQ(t.status, 0) << t.err;
        EXPECT_TRUE(contains(t.err, "round " + std::to_string(task) + " of 3 rounds")) << t.err;
    }
    EXPECT_EQ(h.builds_made(), 8u);  // the tasks build nothing
    const program_result merged = testing_support::run_program("/bin/sh", {jobs + "/merge.sh", "40"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(sweep::store(h.db, sweep::store::access::read_only).runs({}).size(), 8u * 2 * 3);
    const nlohmann::json c = changes_json(h.db);
    for (const auto& config : c["configurations"]) {
        ASSERT_EQ(config["change_points"].size(), 1u) << config.dump();
        EXPECT_EQ(config["change_points"][0]["build"], h.build_of(5));
        EXPECT_EQ(config["change_points"][0]["direction"], "slower");
    }

    args.insert(args.end() - 1, {"--tasks", "2"});
    const program_result wrong = sweep(args);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(contains(wrong.err, "--tasks is --repeat (3)")) << wrong.err;
}

}  // namespace
