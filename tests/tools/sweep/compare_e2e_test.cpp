// sweep compare end to end: on databases written through the store, its
// formats, its exit status as a regression gate and its refusals; on real
// sweeps, an A/A comparison (one build under two names) and known differences.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "velmo/processors.h"
#include "tools/sweep/store/store.h"

namespace {

using testing_support::program_path;
using testing_support::program_result;
using testing_support::scoped_temp_dir;

program_result sweep(const std::vector<std::string>& args) { return testing_support::run_program(program_path("sweep"), args); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The runs of one program, build and cache mode at one size: `processes`
// processes of 21 samples each, around `scale` ms.
struct runs_of {
    std::string program, build;
    std::int64_t size;
    int processes;
    double scale;
    std::string cache_mode = "flushed";
    int preempted = 0;  // the slowest samples of each process marked preempted
};

// The runs, all of one sweep: the runs of one repetition are pairs.
void write_runs(const std::string& path, const std::vector<runs_of>& all, const std::string& sweep_uid = "s",
                const std::string& host = "alpha")
{
    sweep::store db(path);
    sweep::machine_info m;
    m.host_name = host;
    m.kernel = "k";
    m.cpu_model = "c";
    m.cores = 1;
    m.memory_bytes = 1;
    sweep::sweep_info s;
    s.uid = sweep_uid;
    s.started_at_utc = "t";
    s.command_line = "sweep run";
    s.suite_version = "v";
    s.bin_dir = "b";
    const std::int64_t w = db.begin_sweep(db.machine_id(m), s);
    int uid = 0;
    for (const runs_of& g : all)
        for (int rep = 1; rep <= g.processes; ++rep) {
            sweep::run_row r;
            r.uid = std::to_string(++uid);
            r.key = {g.program, "int", "u", g.size, "internal", rep, g.build};
            r.program_digest = g.program + g.build;
            r.cache_mode = g.cache_mode;
            r.started_at_utc = "t";
            r.ok = true;
            sweep::run_samples samples;
            std::vector<double> times;
            for (int i = 1; i <= 21; ++i) {
                sweep::sample_row row;
                row.run = i;
                row.batch = 1;
                row.in_median = true;
                // Each process a little off the others, and differently for
                // each program and build, so that neither medians nor ratios tie.
                const int off = 37 * rep + 300 * static_cast<int>((rep + g.build.size() + g.program.size()) % 3);
                const int rank = (i * 8) % 21;  // each rank 0 .. 20 once
                row.time_ns = static_cast<std::int64_t>((1000000 + 1000 * rank + off) * g.scale);
                row.preempted = rank >= 21 - g.preempted;
                times.push_back(static_cast<double>(row.time_ns) / 1e9);
                samples.rows.push_back(row);
            }
            std::sort(times.begin(), times.end());
            r.record.median_time_s = times[times.size() / 2];
            r.samples = samples;
            db.insert_run(w, r);
        }
}

// A database with builds `before` and `after` of tamberel, five processes
// each, at two sizes: the same times at 1000, `after` 1.5 times slower at 2000.
void write_builds(const std::string& path)
{
    write_runs(path, {{"tamberel", "before", 1000, 5, 1.0}, {"tamberel", "before", 2000, 5, 1.0},
                      {"tamberel", "after", 1000, 5, 1.0}, {"tamberel", "after", 2000, 5, 1.5}});
}

TEST(SweepCompare, FormatsVerdictsAndTheRegressionGate)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("r.db");
    write_builds(db);

    const program_result text = sweep({"compare", db, "--builds", "before,after"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "tamberel int u 1000")) << text.out;
    EXPECT_TRUE(contains(text.out, "2 configurations, one family: 0 faster, 1 slower, 1 no difference, 0 cannot tell"))
        << text.out;
    EXPECT_TRUE(contains(text.out, "paired t, 5 pairs")) << text.out;

    const program_result gate = sweep({"compare", db, "--builds", "before,after", "--fail-on-slower"});
    EXPECT_EQ(gate.status, 1);
    EXPECT_EQ(sweep({"compare", db, "--builds", "after,before", "--fail-on-slower"}).status, 0);

    const program_result json = sweep({"compare", db, "--builds", "before,after", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    ASSERT_EQ(doc["configurations"].size(), 2u);
    const auto& slow = doc["configurations"][1];
    EXPECT_EQ(slow["size_elements"], 2000);
    EXPECT_EQ(slow["verdict"], "slower");
    EXPECT_NEAR(slow["ratio"].get<double>(), 1.5, 0.01);
    EXPECT_LE(slow["ratio_low"].get<double>(), 1.5);
    EXPECT_GE(slow["ratio_high"].get<double>(), 1.5);
    EXPECT_LT(slow["p_value"].get<double>(), 0.05);
    EXPECT_GE(slow["adjusted_p_value"].get<double>(), slow["p_value"].get<double>());
    EXPECT_EQ(slow["before_processes"], 5);
    EXPECT_EQ(slow["route"], "paired");
    EXPECT_EQ(slow["method"], "paired t");
    EXPECT_EQ(slow["pairs"], 5);
    EXPECT_GT(slow["detectable_change"].get<double>(), 0);
    EXPECT_TRUE(slow["repetitions_needed"].is_number());
    EXPECT_LT(slow["before_low_s"].get<double>(), slow["before_median_time_s"].get<double>());
    EXPECT_EQ(doc["family_size"], 2);
    EXPECT_NEAR(doc["geometric_mean_ratio"]["value"].get<double>(), std::sqrt(1.5), 0.01);

    const program_result md = sweep({"compare", db, "--builds", "before,after", "--format", "markdown"});
    EXPECT_TRUE(contains(md.out, "| configuration | before | after | runs |")) << md.out;
    EXPECT_TRUE(contains(md.out, "| slower |")) << md.out;
}

TEST(SweepCompare, RefusesSidesItCannotCompare)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("r.db");
    write_builds(db);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"compare", db, "--builds", "before,nightly"}, "no build \"nightly\" here; it holds \"after\", \"before\""},
        {{"compare", db, "--builds", "before,aftr"}, "no build \"aftr\" here (did you mean after?); it holds"},
        {{"compare", db, "--labels", "x,y"}, "no label \"x\" here; the database names none"},
        {{"compare", db, "--programs", "tamberel (before),ostrine"}, "share no configuration"},
        {{"compare", db, "--builds", "before,after", "--noise", "0"}, "above 0 and below 0.5"},
        {{"compare", db, "--builds", "before,after", "--noise", "0.5"}, "above 0 and below 0.5"},
        {{"compare", db, "--builds", "before,after", "--noise", "-0.1"}, "above 0 and below 0.5"},
        {{"compare", db}, "give two databases"},
        {{"compare", db, "--builds", "before"}, "two names"},
        {{"compare", db, "--builds", "a,b", "--labels", "a,b"}, "one of"},
        {{"compare", db, dir.file("missing.db")}, "missing.db"},
    };
    for (const auto& c : cases) {
        const program_result r = sweep(c.args);
        EXPECT_EQ(r.status, 1) << c.args.back();
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
}

// A side is one build of one program, and one cache mode is compared with
// the same cache mode only.
TEST(SweepCompare, NeverMergesTwoBuildsOrTwoCacheModes)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("r.db");
    write_runs(db, {{"tamberel", "before", 1000, 5, 1.0}, {"tamberel", "after", 1000, 5, 2.0},
                    {"ostrine", "", 1000, 5, 1.0}, {"ostrine", "", 1000, 5, 0.5, "warm"}});

    program_result r = sweep({"compare", db, "--programs", "tamberel,ostrine"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "\"tamberel\" has runs of 2 builds here, which are never one side: name one of "
                                "\"tamberel (after)\", \"tamberel (before)\""))
        << r.err;

    r = sweep({"compare", db, "--programs", "tamberel (before),ostrine", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["configurations"].size(), 1u) << r.out;  // the warm runs have no flushed partner
    EXPECT_EQ(doc["configurations"][0]["cache_mode"], "flushed");
    EXPECT_EQ(doc["configurations"][0]["before_processes"], 5);
    EXPECT_EQ(doc["configurations"][0]["verdict"], "no difference");

    r = sweep({"compare", db, "--programs", "tamberel (before),tamberel (after)"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "1 configuration, one family: 0 faster, 1 slower, 0 no difference, 0 cannot tell"))
        << r.out;
}

// The gate passes only what it could judge: one process a side, or three
// unpaired processes (the U test cannot reach 5 %), say `cannot tell` and
// exit with 2, unless inconclusive verdicts are allowed; three pairs decide.
TEST(SweepCompare, TheGateNeverPassesWhatItCouldNotJudge)
{
    scoped_temp_dir dir;
    const std::string one = dir.file("one.db"), three = dir.file("three.db");
    write_runs(one, {{"tamberel", "before", 1000, 1, 1.0}, {"tamberel", "after", 1000, 1, 2.0}});
    write_runs(three, {{"tamberel", "before", 1000, 3, 1.0}, {"tamberel", "after", 1000, 3, 2.0}});
    program_result r = sweep({"compare", one, "--builds", "before,after", "--fail-on-slower"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(contains(r.out, "cannot tell (one pair)")) << r.out;
    EXPECT_TRUE(contains(r.out, "1/1")) << r.out;
    EXPECT_EQ(sweep({"compare", one, "--builds", "before,after", "--fail-on-slower", "--allow-inconclusive"}).status, 0);
    EXPECT_EQ(sweep({"compare", three, "--builds", "before,after", "--fail-on-slower"}).status, 1);

    const std::string before = dir.file("before.db"), after = dir.file("after.db");
    write_runs(before, {{"tamberel", "old", 1000, 3, 1.0}}, "s1");
    write_runs(after, {{"tamberel", "new", 1000, 3, 2.0}}, "s2");
    r = sweep({"compare", before, after, "--fail-on-slower"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(contains(r.out, "cannot tell (too few processes for the U test; about 4 repetitions)")) << r.out;
    EXPECT_TRUE(contains(r.out, "1 configuration compared unpaired, the sides measured in different sweeps: drift "
                                "between sweeps is not in the intervals; no executable is on both sides to estimate it"))
        << r.out;
}

// Two databases that hold one executable: its ratio is the drift between them.
TEST(SweepCompare, DriftBetweenDatabasesIsEstimatedFromASharedExecutable)
{
    scoped_temp_dir dir;
    const std::string before = dir.file("before.db"), after = dir.file("after.db");
    write_runs(before, {{"std-sort", "", 1000, 5, 1.0}, {"tamberel", "old", 1000, 5, 1.0}}, "s1");
    write_runs(after, {{"std-sort", "", 1000, 5, 1.1}, {"tamberel", "new", 1000, 5, 1.5}}, "s2");
    const program_result r = sweep({"compare", before, after, "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["unpaired_configurations"], 2);
    ASSERT_TRUE(doc["drift"].is_object()) << r.out;
    EXPECT_EQ(doc["drift"]["configurations"], 1);  // std-sort: the fixture's digests are program and build
    EXPECT_NEAR(doc["drift"]["ratio"]["value"].get<double>(), 1.1, 0.01);
    EXPECT_EQ(doc["configurations"][0]["route"], "unpaired");
    EXPECT_EQ(doc["configurations"][0]["method"], "U");
}

// What the table cannot show is said beside it: sides of different machines,
// and the configurations that only one side measured.
TEST(SweepCompare, NamesOtherMachinesAndWhatOneSideAloneMeasured)
{
    scoped_temp_dir dir;
    const std::string before = dir.file("before.db"), after = dir.file("after.db");
    write_runs(before, {{"std-sort", "", 1000, 5, 1.0}, {"std-sort", "", 2000, 5, 2.0}}, "s1");
    write_runs(after, {{"std-sort", "", 1000, 5, 1.0}, {"tamberel", "", 1000, 5, 1.0}}, "s2", "beta");
    const program_result r = sweep({"compare", before, after});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "sweep: warning: the two sides were measured on different machines (" + before +
                                    ": \"alpha\"; " + after + ": \"beta\")"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "sweep: 1 configuration measured by " + before + " only, not compared: std-sort int u 2000\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "sweep: 1 configuration measured by " + after + " only, not compared: tamberel int u 1000\n"))
        << r.err;

    write_runs(dir.file("same.db"), {{"std-sort", "", 1000, 5, 1.0}}, "s3");
    const program_result same = sweep({"compare", before, dir.file("same.db")});
    EXPECT_FALSE(contains(same.err, "different machines")) << same.err;
}

// Preempted samples are counted, and left out on request: the median of each
// process is then taken over the rest.
TEST(SweepCompare, DropsPreemptedSamplesOnRequest)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("r.db");
    runs_of after{"tamberel", "after", 1000, 5, 1.0};
    after.preempted = 4;
    write_runs(db, {{"tamberel", "before", 1000, 5, 1.0}, after});
    program_result r = sweep({"compare", db, "--builds", "before,after", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["preempted_samples"], 20);
    const double kept = doc["configurations"][0]["after_median_time_s"].get<double>();
    r = sweep({"compare", db, "--builds", "before,after", "--format", "json", "--drop-preempted"});
    ASSERT_EQ(r.status, 0) << r.err;
    doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["preempted_dropped"], true);
    // Of 21 samples 1 ms + 0 .. 20 µs, the slowest four gone: the middle of 17 is 8 µs up, not 10.
    EXPECT_NEAR(kept - doc["configurations"][0]["after_median_time_s"].get<double>(), 2e-6, 2e-7) << r.out;
    r = sweep({"compare", db, "--builds", "before,after"});
    EXPECT_TRUE(contains(r.out, "20 samples of the median sets were preempted; --drop-preempted leaves them out")) << r.out;
}

std::string bin_dir() { return std::filesystem::path(program_path("sweep")).parent_path().string(); }

// One build registered twice: the comparison must not find differences that
// are not there, and tells that there are none. Pinned to one processor,
// four pairs mostly tell; where load leaves some configurations undecided,
// --until-decided adds repetitions to them for at most half a minute.
// (Unpinned on a busy machine, processes that move between processors
// differ by 2 to 4 %, and four pairs cannot tell.) What holds under any
// load: no configuration is called faster or slower, and each one not found
// the same is one the budget ran out on before its interval came within the
// noise, which the comparison says. How many the budget decides depends on
// the load (10 on a quiet machine, 3 with 36 processes wanting 15
// processors), so the test asks for one.
TEST(SweepCompareMeasured, OneBuildUnderTwoNamesShowsNoDifference)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("aa.db");
    const std::vector<int> allowed = velmo::allowed_processors();
    ASSERT_FALSE(allowed.empty());
    const program_result run =
        sweep({"run", "--build", "a=" + bin_dir(), "--build", "b=" + bin_dir(), "--programs", "std-sort,pdqsort",
               "--types", "p", "--dists", "u", "--sizes", "2e4,3e4,4e4,5e4,6e4", "--repeat", "4", "--cpus",
               std::to_string(allowed.back()), "--until-decided", "a,b", "--total-budget", "30", db});
    ASSERT_EQ(run.status, 0) << run.err;
    const program_result r = sweep({"compare", db, "--builds", "a,b", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["configurations"].size(), 10u);
    int same = 0;
    for (const auto& c : doc["configurations"]) {
        if (c["verdict"] == "no difference") {
            ++same;
            continue;
        }
        EXPECT_EQ(c["verdict"], "cannot tell") << c.dump();
        EXPECT_EQ(c["left_undecided_by_budget"], true) << c.dump();
        EXPECT_TRUE(contains(c["reason"].get<std::string>(), "interval reaches past")) << c.dump();
    }
    EXPECT_GE(same, 1) << r.out;
}

// --until-decided measures more repetitions of what cannot be told yet,
// then says how many configurations are decided; it refuses sides that are
// not of the sweep, a missing budget and a noise out of range, storing nothing.
TEST(SweepCompareMeasured, UntilDecidedAddsRepetitionsToWhatCannotBeTold)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("ud.db");
    const std::vector<std::string> base = {"run", "--build", "a=" + bin_dir(), "--build", "b=" + bin_dir(),
                                           "--programs", "std-sort", "--types", "i", "--dists", "u",
                                           // Runs without flushes take a fraction of a second even in a
                                           // sanitizer build, so the budget always leaves rounds to add.
                                           "--cache", "warm", "--sizes", "2e4,3e4", "--repeat", "2", db};
    const struct {
        std::vector<std::string> extra;
        const char* message;
    } refused[] = {
        {{"--until-decided", "a,c", "--total-budget", "30"}, "--until-decided: \"c\" is no build of this sweep"},
        {{"--until-decided", "a,b"}, "--until-decided needs --total-budget"},
        {{"--until-decided", "a,b", "--total-budget", "30", "--noise", "0.7"}, "above 0 and below 0.5"},
        {{"--noise", "0.1"}, "--until-decided"},
        {{"--until-decided", "a,b", "--total-budget", "30", "--repetition", "2"}, "not with --shard or --repetition"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const program_result r = sweep(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(db));

    std::vector<std::string> args = base;
    // One pair a configuration, which never decides; two pairs of identical
    // builds may already lie within a noise of 0.1 %.
    args[args.size() - 2] = "1";  // --repeat 1
    args.insert(args.end(), {"--until-decided", "a,b", "--total-budget", "20", "--noise", "0.001"});
    const program_result r = sweep(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "sweep: --until-decided a,b: 0 of 2 configurations decided after")) << r.err;
    // Every configuration got more than its one pair.
    EXPECT_GT(sweep::store(db, sweep::store::access::read_only).runs({}).size(), 4u);
    EXPECT_TRUE(contains(r.err, "2 of 2 configurations decided after") || contains(r.err, "left undecided:")) << r.err;

    // A budget spent before the first round: one pair each, and compare
    // says that the budget left them undecided.
    const std::string spent = dir.file("spent.db");
    args = base;
    args.back() = spent;
    args[args.size() - 2] = "1";  // --repeat 1
    args.insert(args.end(), {"--until-decided", "a,b", "--total-budget", "0.001"});
    const program_result none = sweep(args);
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_TRUE(contains(none.err, "left undecided:\n  std-sort int u 20000 warm (one pair)")) << none.err;
    const program_result c = sweep({"compare", spent, "--builds", "a,b", "--format", "json"});
    ASSERT_EQ(c.status, 0) << c.err;
    const auto spent_doc = nlohmann::json::parse(c.out);
    for (const auto& row : spent_doc["configurations"])
        EXPECT_EQ(row["left_undecided_by_budget"], true) << row.dump();
}

// Differences known to be large: qsort's comparison function against
// std::sort's inlined one (about 1.9 times slower here on ints and pairs),
// and pdqsort against std::sort on uniform ints (about 0.45 times; on pairs
// the two are alike, so pairs are not asked about). External mode: every
// repetition is one sort in a process of its own, so the four repetitions
// take seconds where internal runs that do not settle on a busy machine
// take minutes. Eight repetitions a side: with four, a single overlap of the
// two sides on a busy machine already leaves the rank test short of 5 %.
// An instrumented build has ratios of its own, not the product's.
TEST(SweepCompareMeasured, KnownDifferencesPointTheRightWay)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers change how fast each sort is against the others";
#endif
    scoped_temp_dir dir;
    const std::string db = dir.file("ab.db");
    const program_result run = sweep({"run", "--programs", "qsort,std-sort,pdqsort", "--types", "i,p", "--dists",
                                      "u", "--sizes", "1e6", "--repeat", "8", "--mode", "external", db});
    ASSERT_EQ(run.status, 0) << run.err;
    const struct {
        const char* sides;
        const char* type;
        const char* verdict;
    } expected[] = {
        {"std-sort,qsort", "int", "slower"},
        {"std-sort,qsort", "pair", "slower"},
        {"std-sort,pdqsort", "int", "faster"},
    };
    for (const auto& e : expected) {
        const program_result r = sweep({"compare", db, "--programs", e.sides, "--format", "json"});
        ASSERT_EQ(r.status, 0) << r.err;
        int seen = 0;
        const auto doc = nlohmann::json::parse(r.out);
        for (const auto& c : doc["configurations"]) {
            if (c["element_type"] != e.type)
                continue;
            ++seen;
            EXPECT_EQ(c["verdict"], e.verdict) << e.sides << " " << c.dump();
            EXPECT_EQ(c["ratio"].get<double>() > 1, std::string(e.verdict) == "slower") << e.sides << " " << c.dump();
        }
        EXPECT_EQ(seen, 1) << e.sides << " " << e.type;
    }
}

}  // namespace
