// The plots of a report drawn from a model made by hand: when the time axes
// are logarithmic, that every program has a look of its own, that size
// labels keep apart, which size each distribution's bars show, and the word
// on page faults that the page cache took.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "support/run_program.h"
#include "tools/sweep/report/gnuplot.h"
#include "tools/sweep/model/program_types.h"
#include "tools/sweep/report/plots.h"
#include "benchmark_programs.h"

namespace {

sweep::report_point point(const std::string& program, const std::string& dist, std::int64_t size, double seconds,
                          const std::string& mode = "internal", const std::string& type = "int")
{
    sweep::report_point p;
    p.program = program;
    p.element_type = type;
    p.distribution = dist;
    p.mode = mode;
    p.size_elements = size;
    p.runs = 1;
    p.time_s = seconds;
    p.low_s = seconds * 0.98;
    p.high_s = seconds * 1.04;
    p.page_faults = 0;
    p.parallel = sweep::parallel_program(program);
    return p;
}

sweep::plot find_plot(const std::vector<sweep::plot>& plots, const std::string& stem)
{
    for (const sweep::plot& p : plots)
        if (p.stem == stem)
            return p;
    throw std::runtime_error("no plot " + stem);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The memory floor: at 8 GB/s a copy moves an int (4 bytes) in 0.5 ns, a
// pair in 1 ns; at 32 GB/s in a quarter of that. The lines are drawn on the
// time-per-element plots, and the answer counts the fastest's time in such
// passes.
TEST(SweepPlots, TheMemoryFloorIsALabelledLineOnEveryTimePerElementPlot)
{
    sweep::report_model m;
    m.programs = {"fast", "slow"};
    for (const char* type : {"int", "pair"})
        for (std::int64_t n : {100000, 1000000}) {
            m.points.push_back(point("fast", "u", n, 4e-9 * double(n), "internal", type));
            m.points.push_back(point("slow", "u", n, 8e-9 * double(n), "internal", type));
        }
    const auto without = sweep::make_plots(m, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(has(find_plot(without, "time-int-uniform").script, "memory floor"));
    EXPECT_EQ(sweep::memory_passes(m, "int", 1000000, 4e-3), "");

    sweep::stored_run r;
    r.machine.copy_bytes_per_s = 8e9;
    r.machine.copy_bytes_per_s_all = 32e9;
    m.runs.push_back(r);
    const auto plots = sweep::make_plots(m, std::nullopt, std::nullopt, std::nullopt);
    const std::string ints = find_plot(plots, "time-int-uniform").script;
    EXPECT_TRUE(has(ints, "0.5 with lines dt 2")) << ints;
    EXPECT_TRUE(has(ints, "'memory floor, one thread (8.0 GB/s copy)'")) << ints;
    EXPECT_TRUE(has(ints, "0.125 with lines dt 3")) << ints;
    EXPECT_TRUE(has(ints, "'memory floor, all processors (32.0 GB/s copy)'")) << ints;
    EXPECT_TRUE(has(find_plot(plots, "time-pair-uniform").script, "1 with lines dt 2"));
    // 4 ns per int against 0.5 and 0.125.
    EXPECT_EQ(sweep::memory_passes(m, "int", 1000000, 4e-3), "8.0 / 32.0");
}

// Two groups whose names make one stem (a data file "x" in cache mode warm
// and one called "x-warm"; "a.b" and "ab") get files of their own.
TEST(SweepPlots, NoTwoPlotsShareTheirFiles)
{
    sweep::report_model m;
    m.programs = {"fast"};
    for (const char* file : {"file:x", "file:x-warm", "file:a.b", "file:ab"})
        m.points.push_back(point("fast", file, 1000, 1e-5));
    m.points.front().cache_mode = "warm";
    std::set<std::string> stems;
    for (const sweep::plot& p : sweep::make_plots(m, std::nullopt, std::nullopt, std::nullopt))
        EXPECT_TRUE(stems.insert(p.stem).second) << p.stem;
    EXPECT_TRUE(stems.count("time-int-x-warm") && stems.count("time-int-x-warm-2")) << stems.size();
}

TEST(SweepPlots, TimeAxesAreLogarithmicWhereTheTimesSpanMoreThanADecade)
{
    struct {
        double slow_ns;  // of the slower program; the faster takes 3 ns per element
        std::optional<bool> asked;
        bool logarithmic;
    } cases[] = {
        {90, std::nullopt, true}, {25, std::nullopt, false}, {90, false, false}, {25, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.slow_ns) + " ns");
        sweep::report_model m;
        m.programs = {"fast", "slow"};
        for (std::int64_t n : {100000, 1000000}) {
            m.points.push_back(point("fast", "u", n, 3e-9 * double(n)));
            m.points.push_back(point("slow", "u", n, c.slow_ns * 1e-9 * double(n)));
            m.points.push_back(point("fast", "u", n, 3e-3, "external"));
            m.points.push_back(point("slow", "u", n, c.slow_ns * 1e-3, "external"));
        }
        std::sort(m.points.begin(), m.points.end(), [](const auto& a, const auto& b) { return a.mode > b.mode; });
        const auto plots = sweep::make_plots(m, std::nullopt, std::nullopt, c.asked);
        for (const char* stem : {"time-int-uniform", "external-int-uniform"}) {
            const std::string script = find_plot(plots, stem).script;
            EXPECT_EQ(has(script, "\n    set logscale y\n"), c.logarithmic) << stem;
            EXPECT_EQ(has(script, "set yrange [0:*]"), !c.logarithmic || std::string(stem) != "time-int-uniform")
                << stem;  // the page-fault panel stays linear
        }
    }
}

TEST(SweepPlots, EveryProgramOfTheBuildHasAColourAndAMarkerOfItsOwn)
{
    sweep::report_model m;
    for (const auto& p : benchmark_programs)
        m.programs.push_back(p.name);
    std::set<std::string> colours;
    std::set<std::string> markers;
    std::set<std::pair<std::string, std::string>> looks;
    for (std::size_t i = 0; i < m.programs.size(); ++i) {
        const std::string colour = sweep::program_colour(m, m.programs[i]);
        const std::string marker = sweep::program_marker(m, m.programs[i]);
        if (i < 8) {
            EXPECT_TRUE(colours.insert(colour).second) << m.programs[i] << " shares colour " << colour;
        }
        EXPECT_TRUE(markers.insert(marker).second) << m.programs[i] << " shares marker " << marker;
        looks.insert({colour, marker});
        EXPECT_NE(colour, "#000000") << "black is the marks' colour";
    }
    EXPECT_EQ(looks.size(), m.programs.size());
}

// With every program of the build, the floors and the marks, each title
// reaches the drawn key: gnuplot drops the titles that do not fit beside the
// plot.
TEST(SweepPlots, TheKeyOfATimePlotHoldsEveryProgramOfTheBuild)
{
    sweep::report_model m;
    sweep::stored_run r;
    r.machine.copy_bytes_per_s = 8e9;
    r.machine.copy_bytes_per_s_all = 32e9;
    m.runs.push_back(r);
    double seconds = 1e-3;
    for (const auto& p : benchmark_programs) {
        m.programs.push_back(p.name);
        for (std::int64_t n : {300000, 1000000})
            m.points.push_back(point(p.name, "u", n, seconds * double(n) / 1e5));
        seconds *= 1.2;
    }
    m.points.front().unsettled = 1;
    const sweep::plot p = find_plot(sweep::make_plots(m, std::nullopt, std::nullopt, std::nullopt),
                                    "time-int-uniform");
    testing_support::scoped_temp_dir dir;
    testing_support::write_file(dir.file(p.stem + ".gp"), p.script);
    testing_support::write_file(dir.file(p.stem + ".dat"), p.data);
    sweep::run_gnuplot(sweep::find_gnuplot("gnuplot"), dir.path(), {p.stem + ".gp"});
    const std::string svg = testing_support::read_file(dir.file(p.stem + ".svg"));
    for (const std::string& program : m.programs)
        EXPECT_TRUE(has(svg, "<text>" + program + "</text>")) << program << " is not in the key";
    EXPECT_TRUE(has(svg, "<text>did not settle</text>"));
    // The axis follows the programs: a floor far below them is named under
    // the plot, one among them drawn and named on its line.
    EXPECT_TRUE(has(p.note, "memory floor, one thread (8.0 GB/s copy) at 0.5 ns per element")) << p.note;
    EXPECT_FALSE(has(svg, "memory floor")) << svg.substr(0, 2000);
    m.runs.front().machine.copy_bytes_per_s = 5e8;
    const sweep::plot inside = find_plot(sweep::make_plots(m, std::nullopt, std::nullopt, std::nullopt),
                                         "time-int-uniform");
    testing_support::write_file(dir.file(p.stem + ".gp"), inside.script);
    sweep::run_gnuplot(sweep::find_gnuplot("gnuplot"), dir.path(), {p.stem + ".gp"});
    EXPECT_TRUE(has(testing_support::read_file(dir.file(p.stem + ".svg")),
                    "<text>memory floor, one thread (0.5 GB/s copy)</text>"))
        << "named on its line";
    EXPECT_TRUE(has(inside.note, "memory floor, all processors (32.0 GB/s copy)")) << inside.note;
    EXPECT_FALSE(has(inside.note, "one thread")) << inside.note;

    // Every program of the build has a colour and a marker of its own, the
    // same in every plot that draws it.
    std::map<std::string, std::set<std::pair<std::string, std::string>>> styles;  // of each program
    const std::regex clause("pt ('?[0-9A-Z]+'?) ps 1 lc rgb '(#[0-9a-f]{6})' title '([^']+)'");
    for (const sweep::plot& q : sweep::make_plots(m, std::nullopt, std::nullopt, std::nullopt))
        for (std::sregex_iterator c(q.script.begin(), q.script.end(), clause), end; c != end; ++c)
            styles[(*c)[3]].insert({(*c)[1], (*c)[2]});
    std::set<std::string> colours, markers;
    for (const auto& [program, pairs] : styles) {
        ASSERT_EQ(pairs.size(), 1u) << program << " changes its look between plots";
        markers.insert(pairs.begin()->first);
        colours.insert(pairs.begin()->second);
    }
    EXPECT_EQ(styles.size(), m.programs.size());
    EXPECT_EQ(colours.size(), m.programs.size()) << "two programs share a colour";
    EXPECT_EQ(markers.size(), m.programs.size()) << "two programs share a marker";
}

// The single-thread and the parallel programs have bar charts of their own,
// the baseline among the single-thread ones.
TEST(SweepPlots, ParallelProgramsHaveBarChartsOfTheirOwn)
{
    sweep::report_model m;
    for (const auto& p : benchmark_programs) {
        m.programs.push_back(p.name);
        m.points.push_back(point(p.name, "u", 1000000, 0.01));
    }
    const std::vector<sweep::plot> plots = sweep::make_plots(m, std::nullopt, std::nullopt);
    const sweep::plot single = find_plot(plots, "ratio-int");
    EXPECT_EQ(single.program_class, "single-thread");
    const bool any_parallel = std::any_of(std::begin(benchmark_programs), std::end(benchmark_programs),
                                          [](const auto& p) { return *p.threads != '\0'; });
    if (!any_parallel)
        GTEST_SKIP() << "this build has no parallel program";
    const sweep::plot parallel = find_plot(plots, "ratio-int-parallel");
    EXPECT_EQ(parallel.program_class, "parallel");
    for (const auto& p : benchmark_programs) {
        const std::string name = std::string("\"") + p.name + "\"";
        EXPECT_EQ(has(single.data, name), !sweep::parallel_program(p.name)) << p.name;
        EXPECT_EQ(has(parallel.data, name), sweep::parallel_program(p.name)) << p.name;
    }
}

// Labelled size ticks keep a tenth of the axis apart; every size keeps its tick.
TEST(SweepPlots, SizeLabelsDoNotCrowdEachOther)
{
    sweep::report_model m;
    m.programs = {"a"};
    const std::vector<std::int64_t> sizes = {10000, 20000, 30000, 50000, 70000, 90000, 100000, 1000000};
    for (std::int64_t n : sizes)
        m.points.push_back(point("a", "u", n, 1e-9 * double(n)));
    const std::string script = find_plot(sweep::make_plots(m, std::nullopt, std::nullopt), "time-int-uniform").script;
    const std::regex tick("'([^']*)' ([0-9]+)");
    const std::size_t from = script.find("set xtics (");
    const std::string tics = script.substr(from, script.find('\n', from) - from);
    std::vector<std::int64_t> labelled, ticked;
    for (std::sregex_iterator t(tics.begin(), tics.end(), tick), end; t != end; ++t) {
        ticked.push_back(std::stoll((*t)[2]));
        if (!(*t)[1].str().empty())
            labelled.push_back(ticked.back());
    }
    EXPECT_EQ(ticked, sizes);
    ASSERT_GE(labelled.size(), 3u);
    const double span = std::log(1e6 * 1.15) - std::log(1e4 / 1.15);
    for (std::size_t i = 1; i < labelled.size(); ++i)
        EXPECT_GE((std::log(double(labelled[i])) - std::log(double(labelled[i - 1]))) / span, 0.09)
            << labelled[i - 1] << " and " << labelled[i];
    EXPECT_EQ(labelled.front(), 10000);
}

TEST(SweepPlots, BarsShowEachDistributionAtItsLargestCommonSizeOrNameWhatIsMissing)
{
    sweep::report_model m;
    m.programs = {"a", "std-sort"};
    for (const char* p : {"a", "std-sort"}) {
        m.points.push_back(point(p, "u", 1000000, p[0] == 'a' ? 2.0 : 1.0));
        m.points.push_back(point(p, "r", 100000, p[0] == 'a' ? 0.1 : 0.3));
    }
    m.points.push_back(point("a", "r", 1000000, 3.0));  // std-sort lacks r at 1M
    const sweep::plot bars = find_plot(sweep::make_plots(m, std::nullopt, std::nullopt), "ratio-int");
    // A panel a distribution, the fastest first: rank, ratio and the ends of
    // its interval (without samples, the ratio), the program.
    EXPECT_TRUE(has(bars.data, "# uniform (u) at 1M\n1 1 1 1 \"std-sort\" 5682409\n2 2 2 2 \"a\" ")) << bars.data;
    EXPECT_TRUE(has(bars.data, "# few-swaps(log) (r) at 100k\n1 0.333333 0.333333 0.333333 \"a\" ")) << bars.data;
    EXPECT_TRUE(has(bars.title, "at the largest size every program measured")) << bars.title;
    EXPECT_TRUE(has(bars.script, "using ($2/2):1:($2/2):(0.34):6:ytic(5) with boxxyerror")) << "names on the axis";

    const sweep::plot at_size = find_plot(sweep::make_plots(m, std::int64_t(100000), std::nullopt), "ratio-int");
    EXPECT_TRUE(has(at_size.script, "not measured at 100k: uniform (u)")) << at_size.script;
    EXPECT_TRUE(has(at_size.data, "# few-swaps(log) (r)\n1 0.333333 0.333333 0.333333 \"a\" ")) << at_size.data;
    EXPECT_FALSE(has(at_size.data, "# uniform (u)")) << at_size.data;
}

TEST(SweepPlots, ExternalPageFaultsOfZeroSayThePageCacheHeldTheFile)
{
    for (const double faults : {0.0, 12.0}) {
        sweep::report_model m;
        m.programs = {"a"};
        for (std::int64_t n : {1000, 10000}) {
            m.points.push_back(point("a", "u", n, 1e-3, "external", "pair"));
            m.points.back().page_faults = faults;
        }
        const std::string script =
            find_plot(sweep::make_plots(m, std::nullopt, std::nullopt), "external-pair-uniform").script;
        EXPECT_EQ(has(script, "the page cache held the file"), faults == 0) << faults;
        EXPECT_EQ(has(script, "--flood MB"), faults == 0);
    }
}

}  // namespace
