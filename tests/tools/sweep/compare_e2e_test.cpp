// sweep compare end to end: on databases written through the store, its
// formats, its exit status as a regression gate and its refusals; on real
// sweeps, an A/A comparison (one build under two names) and known differences.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_program.h"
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
};

void write_runs(const std::string& path, const std::vector<runs_of>& all)
{
    sweep::store db(path);
    sweep::machine_info m;
    m.host_name = "alpha";
    m.kernel = "k";
    m.cpu_model = "c";
    m.cores = 1;
    m.memory_bytes = 1;
    sweep::sweep_info s;
    s.uid = "s";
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
            r.record.median_time_s = 0.001 * g.scale;
            sweep::run_samples samples;
            for (int i = 1; i <= 21; ++i) {
                sweep::sample_row row;
                row.run = i;
                row.batch = 1;
                row.in_median = true;
                // Each process a little off the others, so that their medians never tie.
                row.time_ns = static_cast<std::int64_t>((1000000 + 1000 * ((i * 7 + rep) % 11) + 37 * rep) * g.scale);
                samples.rows.push_back(row);
            }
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
    EXPECT_TRUE(contains(text.out, "2 configurations: 0 faster, 1 slower, 1 no difference")) << text.out;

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
    EXPECT_LT(slow["ratio_low"].get<double>(), 1.5);
    EXPECT_GT(slow["ratio_high"].get<double>(), 1.5);
    EXPECT_LT(slow["p_value"].get<double>(), 0.05);
    EXPECT_EQ(slow["before_processes"], 5);

    const program_result md = sweep({"compare", db, "--builds", "before,after", "--format", "markdown"});
    EXPECT_TRUE(contains(md.out, "| configuration | before | after |")) << md.out;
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
        {{"compare", db, "--builds", "before,nightly"}, "share no configuration"},
        {{"compare", db, "--programs", "tamberel (before),ostrine"}, "share no configuration"},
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
    EXPECT_TRUE(contains(r.out, "1 configurations: 0 faster, 1 slower, 0 no difference")) << r.out;
}

// Too few processes a side for the U test to reach the significance: the
// output says so, as the gate cannot catch a slower side then.
TEST(SweepCompare, SaysWhenTooFewProcessesCannotShowADifference)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("r.db");
    write_runs(db, {{"tamberel", "before", 1000, 3, 1.0}, {"tamberel", "after", 1000, 3, 2.0}});
    const program_result r = sweep({"compare", db, "--builds", "before,after", "--fail-on-slower"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "1 configuration cannot show a difference: with 3 and 3 processes (tamberel int u "
                                "1000) the U test's p is never below 0.1, above the significance 0.05; measure at "
                                "least 4 processes a side"))
        << r.out;
}

std::string bin_dir() { return std::filesystem::path(program_path("sweep")).parent_path().string(); }

// One build registered twice: the comparison must not find differences that
// are not there.
TEST(SweepCompareMeasured, OneBuildUnderTwoNamesShowsNoDifference)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("aa.db");
    const program_result run =
        sweep({"run", "--build", "a=" + bin_dir(), "--build", "b=" + bin_dir(), "--programs", "std-sort,pdqsort",
               "--types", "p", "--dists", "u", "--sizes", "2e4,3e4,4e4,5e4,6e4", "--repeat", "4", db});
    ASSERT_EQ(run.status, 0) << run.err;
    const program_result r = sweep({"compare", db, "--builds", "a,b", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["configurations"].size(), 10u);
    int same = 0;
    for (const auto& c : doc["configurations"])
        same += c["verdict"] == "no difference";
    EXPECT_GE(same, 9) << r.out;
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
