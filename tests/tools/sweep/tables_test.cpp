// The report's tables as HTML and markdown from one model: stored texts
// escaped for the page, numbers aligned right, and the tables of two data
// files kept apart.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/stored_runs.h"
#include "tools/sweep/model/program_types.h"
#include "tools/sweep/report/tables.h"

namespace {

using testing_support::a_stored_run;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The answer's ratio shows its interval low end first.
TEST(SweepTables, TheAnswersIntervalRunsFromLowToHigh)
{
    sweep::report_model m;
    sweep::report_point p;
    p.element_type = "int";
    p.distribution = "u";
    p.size_elements = 100;
    p.mode = "internal";
    p.time_s = 0.002;
    p.program = "fast";
    m.points.push_back(p);
    p.program = "slow";
    p.time_s = 0.003;
    m.points.push_back(p);
    sweep::answer_row a;
    a.fastest = 0;
    a.runner_up = 1;
    a.versus.ratio = {1.5, 1.25, 1.75};
    m.answers.push_back(a);
    const std::string md = sweep::answer_markdown(m);
    EXPECT_TRUE(has(md, "1.50 [1.25, 1.75]")) << md;
}

// A point of `program` on 1024 elements whose counts per element of one
// source are `figures` (instructions, branch, L1, L2 and last-level misses).
sweep::report_point counted_point(const std::string& program, const std::string& source,
                                  const sweep::event_figures& figures)
{
    sweep::report_point p;
    p.program = program;
    p.element_type = "int";
    p.distribution = "u";
    p.size_elements = 1024;
    p.mode = "internal";
    p.time_s = 0.001;
    p.events_per_element[source] = figures;
    return p;
}

// The count that separates two programs most is the one of the largest
// factor between them, of one source; a count too rare to explain a time
// does not count, and two programs without a shared source have none.
TEST(SweepTables, TheWhyLineNamesTheCountOfTheLargestFactor)
{
    const sweep::report_point slow = counted_point("std-sort", "simulated", {117, 7.36, 0.354, 0.0635, 0.001});
    const sweep::report_point fast = counted_point("pdqsort", "simulated", {207, 2.27, 0.268, 0.0627, 0.09});
    const auto why = sweep::separating_count_of(slow, fast);
    ASSERT_TRUE(why);
    EXPECT_STREQ(sweep::why_events()[why->event].label, "branch misses")
        << "the last-level misses differ 90 times, but below a tenth per element";
    EXPECT_EQ(why->source, "simulated");
    EXPECT_EQ(why->runner_up, 7.36);
    EXPECT_FALSE(sweep::separating_count_of(slow, counted_point("pdqsort", "hardware", {207, 2.27, 0.3, 0.06, 0.09})));

    sweep::report_model m;
    m.points = {fast, slow};
    sweep::answer_row a;
    a.fastest = 0;
    a.runner_up = 1;
    a.why = why;
    m.answers.push_back(a);
    const std::string md = sweep::answer_markdown(m);
    EXPECT_TRUE(has(md, "| std-sort: 7.36 branch misses per element, pdqsort: 2.27 (simulation) |")) << md;
    // Against n log2 n for a comparison sort alone.
    EXPECT_EQ(sweep::per_log2_n(slow, 117), 11.7);
    if (sweep::comparison_sort("spreadsort")) {
        EXPECT_FALSE(sweep::per_log2_n(counted_point("spreadsort", "simulated", {}), 117));
    }
    EXPECT_FALSE(sweep::per_log2_n(counted_point("not-listed", "simulated", {}), 117));
}

// A host's name comes from whichever machine measured, and a merged database
// from anyone: on the page it is text, never markup.
TEST(SweepTables, StoredTextsAreTextOnThePage)
{
    sweep::report_model m;
    for (const auto& [machine, host] : {std::pair(1, "<img src=x onerror=alert(1)>"), std::pair(2, "a&amp;*b*`c`")}) {
        sweep::stored_run r = a_stored_run("fast", 100, 0.002);
        r.run_id = machine;
        r.machine_id = machine;
        r.machine.host_name = host;
        m.runs.push_back(r);
        r = a_stored_run("slow", 100, std::nullopt);
        r.machine_id = machine;
        r.machine.host_name = host;
        m.runs.push_back(r);
    }
    m.tables = sweep::summarise_tables(m.runs, {});
    const std::string html = sweep::tables_html(m, std::string("fast"));
    EXPECT_FALSE(has(html, "<img")) << html;
    EXPECT_TRUE(has(html, "<h3>int, uniform (internal) on &lt;img src=x onerror=alert(1)&gt;</h3>")) << html;
    EXPECT_TRUE(has(html, "<h3>int, uniform (internal) on a&amp;amp;*b*`c`</h3>")) << html;
    const std::string answer = sweep::answer_html(m);
    EXPECT_TRUE(has(answer, "<p>The fastest program of each configuration and the runner-up. Ratio: ")) << answer;
    EXPECT_TRUE(has(answer, "<code>sweep compare</code>'s on the runner-up (slower, no difference within 3 %, ")) << answer;
    // Each row says its class of program for the page's filter, each table its type.
    EXPECT_TRUE(has(html, "<div class=\"group\" data-type=\"int\">\n<h3>int, uniform")) << html;
    EXPECT_TRUE(has(html, "<th align=\"right\">100</th>\n</tr>\n</thead>\n<tbody>\n<tr data-class=\"single-thread\">\n"
                          "<td>fast</td>\n<td align=\"right\">2.00 ms (1.00×)</td>\n</tr>\n"
                          "<tr data-class=\"single-thread\">\n<td>slow</td>\n"
                          "<td align=\"right\">failed</td>\n</tr>\n</tbody>\n</table>\n"))
        << html;

    // The markdown of the same model: the same tables, the texts as text
    // wherever markdown is shown, which passes HTML through.
    const std::string md = sweep::tables_markdown(m, std::string("fast"));
    EXPECT_FALSE(has(md, "<img")) << md;
    EXPECT_TRUE(has(md, "### int, uniform (internal) on &lt;img src=x onerror=alert(1)&gt;\n")) << md;
    EXPECT_TRUE(has(md, "### int, uniform (internal) on a&amp;amp;*b*`c`\n\nMedian time and its ratio to fast by size in "
                        "elements.\n\n| program | 100 |\n|---|---:|\n| fast | 2.00 ms (1.00×) |\n| slow | failed |\n"))
        << md;
}

// Every data file is a distribution of its own, though all of them share one
// place in the order of distributions.
TEST(SweepTables, EachDataFileHasATableOfItsOwn)
{
    std::vector<sweep::stored_run> runs = {a_stored_run("fast", 100, 0.001, "file:alpha.dat"),
                                           a_stored_run("fast", 100, 0.003, "file:beta.dat")};
    std::ostringstream out;
    sweep::write_markdown(out, runs, std::nullopt);
    EXPECT_EQ(out.str(),
              "### int, alpha.dat (internal)\n\nMedian time by size in elements.\n\n"
              "| program | 100 |\n|---|---:|\n| fast | 1.00 ms |\n"
              "\n### int, beta.dat (internal)\n\nMedian time by size in elements.\n\n"
              "| program | 100 |\n|---|---:|\n| fast | 3.00 ms |\n");
}

// Runs in another cache mode are another measurement: a table of their own,
// named in its heading, and never part of the default mode's median. A run
// stored before modes were recorded was flushed.
TEST(SweepTables, RunsOfAnotherCacheModeAreATableOfTheirOwn)
{
    std::vector<sweep::stored_run> runs;
    for (const auto& [seconds, cache] : {std::pair(500e-6, std::optional<std::string>("flushed")),
                                         std::pair(507e-6, std::optional<std::string>()),
                                         std::pair(100e-6, std::optional<std::string>("warm")),
                                         std::pair(510e-6, std::optional<std::string>("flushed"))}) {
        sweep::stored_run r = a_stored_run("std-sort", 10000, seconds);
        r.run_id = static_cast<std::int64_t>(runs.size()) + 1;
        r.run.cache_mode = cache;
        runs.push_back(r);
    }
    std::ostringstream out;
    sweep::write_markdown(out, runs, std::string("std-sort"));
    EXPECT_EQ(out.str(),
              "### int, uniform (internal)\n\nMedian time and its ratio to std-sort by size in elements.\n\n"
              "| program | 10000 |\n|---|---:|\n| std-sort | 507 µs (1.00×) |\n"
              "\n### int, uniform (internal, cache mode warm)\n\nMedian time and its ratio to std-sort by size in "
              "elements.\n\n| program | 10000 |\n|---|---:|\n| std-sort | 100 µs (1.00×) |\n");

    sweep::report_model m;
    m.runs = runs;
    m.runs[2].run.ok = false;
    EXPECT_EQ(sweep::problem_table(m).rows.at(0).at(4), "internal, cache mode warm");
}

// The list of problems says why a run did not settle: its batches ran out,
// the interval rule's time budget did, or other processes took its
// processor; the trust summary counts contended runs apart.
TEST(SweepTables, AnUnsettledRunSaysWhatEndedIt)
{
    sweep::report_model m;
    for (const char* stopped_by : {"", "budget", "contended"}) {
        sweep::stored_run r = a_stored_run(stopped_by[0] ? stopped_by : "spread", 100, 0.002);
        r.run.record.settled = false;
        r.run.record.batches = 12;
        r.run.record.batch_runs = 252;
        if (stopped_by[0])
            r.run.record.stopped_by = stopped_by;
        m.runs.push_back(r);
    }
    const sweep::text_table t = sweep::problem_table(m);
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[0].back(), "did not settle after 12 batches (252 timed runs)");
    EXPECT_EQ(t.rows[1].back(), "did not settle within its time budget after 12 batches (252 timed runs)");
    EXPECT_EQ(t.rows[2].back(), "contended: other processes took its processor after 12 batches (252 timed runs)");

    const sweep::report_model model = sweep::model_of("results.db", m.runs, {});
    const auto said = [&model](const std::string& text) {
        return std::count_if(model.warnings.begin(), model.warnings.end(),
                             [&text](const std::string& w) { return w.rfind(text, 0) == 0; });
    };
    EXPECT_EQ(said("1 run was contended: other processes took the processor"), 1);
    EXPECT_EQ(said("2 runs did not settle"), 1);
    EXPECT_EQ(model.trust_summary.rfind("0 of 3 successful runs settled (1 contended)", 0), 0u) << model.trust_summary;
}

}  // namespace
