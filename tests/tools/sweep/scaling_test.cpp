// The parallel programs' scaling from a model of hand-made runs: which runs
// make a strong or a weak curve, what the speedups divide, the floor's
// bound, the answer at each thread count, and the plots and tables that
// show them.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/stored_runs.h"
#include "tools/sweep/analysis/scaling.h"
#include "tools/sweep/report/scaling_plots.h"
#include "tools/sweep/report/tables.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A run of `program` on `threads` threads (1 and single-thread where absent:
// a single-thread program), `seconds` long, of build `build`.
sweep::stored_run run(const std::string& program, std::int64_t size, double seconds, std::int64_t threads = 0,
                      const std::string& build = "")
{
    static std::int64_t id = 0;
    sweep::stored_run r = testing_support::a_stored_run(program, size, seconds);
    r.run_id = ++id;
    r.run.key.build = build;
    r.run.parallel = threads > 0;
    r.run.threads = threads > 0 ? threads : 1;
    r.machine.copy_bytes_per_s = 10e9;
    r.machine.copy_bytes_per_s_all = 40e9;
    return r;
}

sweep::report_model model(std::vector<sweep::stored_run> runs)
{
    return sweep::model_of("test.db", std::move(runs), {});
}

const sweep::report_point& at(const sweep::report_model& m, std::size_t i) { return m.points.at(i); }

// Strong scaling at one size: the speedups divide the fastest single-thread
// program's time, the efficiency is that over the threads, and the floor's
// bound is the reference's time over one read and one write of every
// element at the all-processor bandwidth. A parallel program at a single
// thread count has no curve.
TEST(SweepScaling, StrongScalingDividesTheFastestSingleThreadProgram)
{
    const std::int64_t n = 10000000;
    std::vector<sweep::stored_run> runs = {run("std-sort", n, 0.80), run("pdqsort", n, 0.40),
                                           run("tbb-parallel-sort", n, 0.30, 15)};
    for (const auto& [threads, seconds] : {std::pair(1, 0.50), std::pair(2, 0.25), std::pair(4, 0.125), std::pair(8, 0.08)})
        runs.push_back(run("ips4o-par", n, seconds, threads));
    const sweep::report_model m = model(runs);
    EXPECT_TRUE(sweep::has_thread_axis(m));
    const std::vector<sweep::scaling_group> groups = sweep::scaling_of(m);
    ASSERT_EQ(groups.size(), 1u);
    const sweep::scaling_group& g = groups.front();
    EXPECT_FALSE(g.weak);
    EXPECT_EQ(g.size_elements, n);
    ASSERT_EQ(g.curves.size(), 1u);  // tbb-parallel-sort ran on one thread count only
    const sweep::scaling_curve& c = g.curves.front();
    EXPECT_EQ(c.program, "ips4o-par");
    ASSERT_TRUE(c.reference);
    EXPECT_EQ(at(m, *c.reference).program, "pdqsort");
    EXPECT_FALSE(c.own_reference);
    ASSERT_EQ(c.steps.size(), 4u);
    const double speedups[] = {0.8, 1.6, 3.2, 5.0}, threads[] = {1, 2, 4, 8};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.steps[i].threads, threads[i]);
        EXPECT_NEAR(c.steps[i].speedup->value, speedups[i], 1e-9);
        EXPECT_NEAR(c.steps[i].efficiency->value, speedups[i] / threads[i], 1e-9);
    }
    // 10M ints are 40 MB: 1 ms at 40 GB/s, 400 times less than pdqsort's time.
    ASSERT_TRUE(g.floor_s_per_element);
    EXPECT_NEAR(*g.floor_s_per_element * double(n), 1e-3, 1e-12);
    EXPECT_NEAR(*c.floor_speedup, 400, 1e-6);

    // The plots over sizes show ips4o-par at its most threads only.
    for (const sweep::report_point& p : m.points)
        EXPECT_EQ(sweep::most_threads(m, p), p.program != "ips4o-par" || *p.threads == 8) << p.program;
}

// Each curve divides the fastest single-thread program of its own build;
// without one, its own time on one thread; without that, nothing.
TEST(SweepScaling, TheReferenceIsOfTheCurvesBuildElseItsOwnOneThreadTime)
{
    const std::int64_t n = 1000000;
    std::vector<sweep::stored_run> runs = {run("pdqsort", n, 0.040, 0, "a"), run("pdqsort", n, 0.020, 0, "b")};
    for (const std::string build : {"a", "b"})
        for (const int threads : {1, 4})
            runs.push_back(run("ips4o-par", n, 0.050 / threads, threads, build));
    // Of another size, where no single-thread program ran: one curve starts on
    // one thread, the other on two.
    for (const int threads : {1, 2})
        runs.push_back(run("ips4o-par", 2 * n, 0.100 / threads, threads, "a"));
    for (const int threads : {2, 4})
        runs.push_back(run("tbb-parallel-sort", 2 * n, 0.100 / threads, threads, "a"));
    const sweep::report_model m = model(runs);
    const std::vector<sweep::scaling_group> groups = sweep::scaling_of(m);
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[0].curves.size(), 2u);
    for (const sweep::scaling_curve& c : groups[0].curves) {
        SCOPED_TRACE(c.program);
        const std::string build = c.program == "ips4o-par (a)" ? "a" : "b";
        EXPECT_EQ(at(m, *c.reference).program, "pdqsort (" + build + ")");
        EXPECT_NEAR(c.steps.back().speedup->value, build == "a" ? 3.2 : 1.6, 1e-9);
    }
    const sweep::scaling_group& other = groups[1];
    EXPECT_EQ(other.size_elements, 2 * n);
    ASSERT_EQ(other.curves.size(), 2u);
    EXPECT_TRUE(other.curves[0].own_reference);
    EXPECT_NEAR(other.curves[0].steps.back().speedup->value, 2, 1e-9);
    EXPECT_FALSE(other.curves[1].reference);
    EXPECT_FALSE(other.curves[1].steps.front().speedup);

    // The captions say which reference each curve divides.
    const std::vector<sweep::plot> plots = sweep::make_scaling_plots(m, groups);
    ASSERT_EQ(plots.size(), 4u);
    EXPECT_EQ(plots[0].title, "int, uniform (u), 1M elements: speedup");
    EXPECT_TRUE(has(plots[0].note, "pdqsort (a), the fastest single-thread program of its build at this size (40.0 ms); "
                                   "pdqsort (b), the fastest"))
        << plots[0].note;
    EXPECT_TRUE(has(plots[2].note, "ips4o-par (a) on one thread, its own reference")) << plots[2].note;
    EXPECT_TRUE(has(plots[2].note, "tbb-parallel-sort (a) has no run on one thread, so it has no speedup"))
        << plots[2].note;
}

// Weak scaling: the size grows with the threads, each thread's share the
// same; the points make one curve of their own, and none at one size.
TEST(SweepScaling, SizesThatGrowWithTheThreadsAreWeakScaling)
{
    std::vector<sweep::stored_run> runs;
    for (const int threads : {1, 2, 4})
        runs.push_back(run("ips4o-par", 1000000 * threads, 0.010 * (1 + (threads - 1) / 6.0) * threads, threads));
    runs.push_back(run("pdqsort", 1000000, 0.012));
    const sweep::report_model m = model(runs);
    EXPECT_FALSE(sweep::has_thread_axis(m));  // no configuration has two thread counts
    const std::vector<sweep::scaling_group> groups = sweep::scaling_of(m);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups[0].weak);
    EXPECT_EQ(groups[0].size_elements, 1000000);
    ASSERT_EQ(groups[0].curves.size(), 1u);
    EXPECT_EQ(groups[0].curves[0].steps.size(), 3u);
    EXPECT_EQ(groups[0].curves[0].steps.back().threads, 4);

    const std::vector<sweep::plot> plots = sweep::make_scaling_plots(m, groups);
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0].stem, "weak-int-uniform-1000000");
    EXPECT_EQ(plots[0].title, "int, uniform (u), 1M elements a thread: time per element");
    // 10 ns per element on one thread, 15 on four; the floor 0.1 ns (4 bytes at 40 GB/s).
    EXPECT_TRUE(has(plots[0].data, "1 10 ")) << plots[0].data;
    EXPECT_TRUE(has(plots[0].data, "4 15 ")) << plots[0].data;
    EXPECT_TRUE(has(plots[0].script, "0.1 with lines lw 2 lc rgb '#000000'")) << plots[0].script;
    EXPECT_TRUE(has(plots[0].note, "(40.0 GB/s), 0.1 ns per element")) << plots[0].note;
}

// The speedup plot: each program in its own colour and marker, linear
// speedup, and the floor as a line on the logarithmic axis that reaches
// it; on a linear axis that would squash the speedups, named instead. The
// efficiency plot draws the floor's bound falling as 1 / threads where it
// comes into the axis.
TEST(SweepScaling, PlotsDrawTheFloorsBoundAndSayHowItIsDerived)
{
    const std::int64_t n = 10000000;
    std::vector<sweep::stored_run> runs = {run("pdqsort", n, 0.40)};
    for (const int threads : {1, 2, 4, 8}) {
        runs.push_back(run("ips4o-par", n, 0.5 / threads, threads));
        runs.push_back(run("tbb-parallel-sort", n, 0.6 / std::sqrt(threads), threads));
    }
    const sweep::report_model m = model(runs);
    const std::vector<sweep::scaling_group> groups = sweep::scaling_of(m);
    const std::vector<sweep::plot> plots = sweep::make_scaling_plots(m, groups);
    ASSERT_EQ(plots.size(), 2u);
    const sweep::plot& speedup = plots[0];
    EXPECT_EQ(speedup.stem, "speedup-int-uniform-10000000");
    EXPECT_EQ(speedup.title, "int, uniform (u), 10M elements: speedup over pdqsort");
    for (const char* program : {"ips4o-par", "tbb-parallel-sort"})
        EXPECT_TRUE(has(speedup.script, "pt " + sweep::program_marker(m, program) + " ps 1 lc rgb '" +
                                            sweep::program_colour(m, program) + "' title '" + program + "'"))
            << program;
    EXPECT_TRUE(has(speedup.script, "set logscale x 2")) << speedup.script;
    EXPECT_TRUE(has(speedup.script, "x with lines dt 3")) << speedup.script;
    EXPECT_TRUE(has(speedup.script, "set logscale y")) << speedup.script;
    EXPECT_TRUE(has(speedup.script, "400 with lines lw 2 lc rgb '#000000'")) << speedup.script;
    EXPECT_TRUE(has(speedup.note, "Solid black: the all-processor memory floor, one read and one write of every "
                                  "element at the all-processor copy bandwidth (40.0 GB/s), 1.00 ms at this size; "
                                  "no sort is faster, so no speedup passes the reference's time over it, 400."))
        << speedup.note;
    EXPECT_TRUE(has(speedup.note, "pdqsort, the fastest single-thread program at this size (400 ms)")) << speedup.note;
    const sweep::plot& efficiency = plots[1];
    EXPECT_TRUE(has(efficiency.data, "8 0.8 ")) << efficiency.data;  // ips4o-par: 0.4 / 0.0625 / 8
    EXPECT_TRUE(has(efficiency.note, "lies above the plot (50 at 8 threads)")) << efficiency.note;

    const std::vector<sweep::plot> linear = sweep::make_scaling_plots(m, groups, false);
    EXPECT_FALSE(has(linear[0].script, "set logscale y"));
    EXPECT_FALSE(has(linear[0].script, "400 with lines"));
    EXPECT_TRUE(has(linear[0].note, "Above the plot: the all-processor memory floor")) << linear[0].note;
}

// The answer gives the fastest parallel program at each thread count, with a
// column of threads; the time tables a row for each thread count.
TEST(SweepScaling, TheAnswerAndTheTablesNameTheThreads)
{
    const std::int64_t n = 1000000;
    std::vector<sweep::stored_run> runs = {run("std-sort", n, 0.08), run("pdqsort", n, 0.04)};
    for (const int threads : {1, 4}) {
        runs.push_back(run("ips4o-par", n, 0.05 / threads, threads));
        runs.push_back(run("tbb-parallel-sort", n, 0.045 / (threads == 4 ? 3.0 : 1.0), threads));
    }
    const sweep::report_model m = model(runs);
    std::vector<std::pair<std::int64_t, std::string>> fastest;
    for (const sweep::answer_row& a : m.answers)
        if (a.parallel)
            fastest.emplace_back(*at(m, a.fastest).threads, at(m, a.fastest).program + "/" + at(m, a.runner_up).program);
    EXPECT_EQ(fastest, (std::vector<std::pair<std::int64_t, std::string>>{
                           {1, "tbb-parallel-sort/ips4o-par"}, {4, "ips4o-par/tbb-parallel-sort"}}));
    const std::string md = sweep::answer_markdown(m);
    EXPECT_TRUE(has(md, "| type | distribution | size | threads | mode | fastest |")) << md;
    EXPECT_TRUE(has(md, "| int | u | 1000000 | 4 | internal | ips4o-par |")) << md;

    // A wide interval is named with its threads: the points differ by them.
    std::vector<sweep::stored_run> wide = runs;
    std::map<std::int64_t, std::vector<double>> samples;
    for (const sweep::stored_run& r : wide)
        if (r.run.key.program == "ips4o-par" && r.run.threads == 4)
            samples[r.run_id] = {0.010, 0.011, 0.012, 0.0125, 0.013, 0.014, 0.015, 0.016};
    const sweep::report_model w = sweep::model_of("test.db", wide, samples);
    std::string warnings;
    for (const std::string& text : w.warnings)
        warnings += text + "\n";
    EXPECT_TRUE(has(warnings, ": ips4o-par int u 1000000 on 4 threads (")) << warnings;

    const std::string tables = sweep::tables_markdown(m, std::string("std-sort"));
    EXPECT_TRUE(has(tables, "| ips4o-par, 1 thread | 50.0 ms (0.62×) |")) << tables;
    EXPECT_TRUE(has(tables, "| ips4o-par, 4 threads | 12.5 ms (0.16×) |")) << tables;
    EXPECT_TRUE(has(tables, "| pdqsort | 40.0 ms (0.50×) |")) << tables;
}

}  // namespace
