// The export formats of sweep on runs made in the test.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "support/run_program.h"
#include "support/stored_runs.h"
#include "tools/sweep/model/program_types.h"
#include "tools/sweep/report/export.h"

namespace {

TEST(SweepExport, TimesInAFittingUnitWithThreeDigits)
{
    // The unit has to suit the rounded number: 0.99996 s is 999.96 ms, which three digits would
    // make 1000 ms, so it moves up to 1.00 s. 999.4 µs rounds down to 999 and keeps its unit. Zero
    // fits no unit and takes the smallest.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {1.53, "1.53 s"},     {120, "120 s"},         {0.005, "5.00 ms"},   {0.000563, "563 µs"},
        {0.99996, "1.00 s"},  {0.0009994, "999 µs"},  {4.2e-8, "42.0 ns"}, {0, "0.00 ns"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sweep::time_text(c.seconds), c.text) << c.seconds;
}

using testing_support::a_stored_run;

TEST(SweepExport, MarkdownTakesTheMedianOfRepetitionsAndMarksFailedCells)
{
    // The three base runs at size 100 share one key and so fall into one cell, with median 3 ms.
    // The last run has another distribution, which puts it in a table of its own.
    const std::vector<sweep::stored_run> runs = {
        a_stored_run("base", 100, 0.002), a_stored_run("base", 100, 0.004), a_stored_run("base", 100, 0.003),
        a_stored_run("fast", 100, 0.0015), a_stored_run("fast", 1000, std::nullopt),  // failed
        a_stored_run("base", 1000, std::nullopt), a_stored_run("fast", 100, 0.9, "k"),
    };
    std::ostringstream out;
    sweep::write_markdown(out, runs, std::string("base"));
    // The ratio is taken between medians: 1.5 ms / 3 ms = 0.50. The base cell gets ‡ because its
    // repetitions range from 2 to 4 ms, while the single fast run gives no interval to judge. The
    // killer table has no base run, so both the ratios and the words about them are left out, and
    // size 1000 gets no column there.
    EXPECT_EQ(out.str(),
              "### int, uniform (internal)\n\n"
              "Median time and its ratio to base by size in elements.\n\n"
              "| program | 100 | 1000 |\n"
              "|---|---:|---:|\n"
              "| base | 3.00 ms (1.00×) ‡ | failed |\n"
              "| fast | 1.50 ms (0.50×) | failed |\n"
              "\n‡ the 95 % interval of the time is wider than 10 % of it.\n"
              "\n### int, killer (internal)\n\n"
              "Median time by size in elements.\n\n"
              "| program | 100 |\n"
              "|---|---:|\n"
              "| fast | 900 ms |\n");
}

// A cell is marked † where a run did not settle and ‡ where the 95 % interval
// from its samples is wider than a tenth of the median; the legend names only
// the marks the table uses.
TEST(SweepExport, MarkdownMarksUnsettledAndWideCellsWithALegend)
{
    // The cases cover the four combinations of the two marks. A spread of 20 ns is about 2 % of
    // the 1.01 µs median, well under a tenth; one of 2000 ns is as large as the 2.00 µs median
    // itself.
    const struct {
        const char* program;
        bool settled;
        double spread_ns;  // between the 21 samples' fastest and slowest
        const char* cell;
    } cases[] = {
        {"tight", true, 20, "| tight | 1.01 µs |"},
        {"restless", false, 20, "| restless | 1.01 µs † |"},
        {"wide", true, 2000, "| wide | 2.00 µs ‡ |"},
        {"both", false, 2000, "| both | 2.00 µs †‡ |"},
    };
    std::vector<sweep::stored_run> runs;
    std::map<std::int64_t, std::vector<double>> samples;
    for (const auto& c : cases) {
        // The recorded time is set to the median of the samples made below, halfway up the spread:
        // 1.0 µs + 20 ns / 2 = 1.01 µs.
        sweep::stored_run r = a_stored_run(c.program, 100, 1.0e-6 + c.spread_ns / 2 * 1e-9);
        // Samples are matched to their run by this id, so it must be unique and set before the
        // loop below uses it as the map's key. The runs get 1 to 4.
        r.run_id = static_cast<std::int64_t>(runs.size()) + 1;
        r.run.record.settled = c.settled;
        for (int i = 0; i <= 20; ++i)
            samples[r.run_id].push_back(1.0e-6 + c.spread_ns * 1e-9 * i / 20);
        runs.push_back(r);
    }
    std::ostringstream out;
    // No base program is given, so the cells hold a time and its marks without a ratio.
    sweep::write_markdown(out, runs, std::nullopt, samples);
    for (const auto& c : cases)
        EXPECT_NE(out.str().find(c.cell), std::string::npos) << c.cell << "\n" << out.str();
    // The newlines at both ends pin the legend to one line of its own, with † explained before ‡.
    EXPECT_NE(out.str().find("\n† a run did not settle, so the time is rough. ‡ the 95 % interval of the time is "
                             "wider than 10 % of it.\n"),
              std::string::npos)
        << out.str();

    // Without samples, one process gives no interval, so nothing is wide.
    std::ostringstream alone;
    sweep::write_markdown(alone, runs, std::nullopt);
    EXPECT_EQ(alone.str().find("‡"), std::string::npos) << alone.str();
}

TEST(SweepExport, CsvQuotesWhatNeedsIt)
{
    sweep::table t;
    t.columns = {"program", "median_time_s", "error_text"};
    // One column may mix kinds of value: a double, then an integer that must come out as 3 without
    // decimals. An empty alternative becomes an empty field, not a word for null.
    t.rows = {{std::string("a"), 0.000735, std::monostate()},
              {std::string("b"), std::int64_t(3), std::string("say \"no\", twice\nthen stop")}};
    std::ostringstream out;
    sweep::write_csv(out, t);
    // Rows end in \r\n, but the line break inside the quoted field stays a bare \n, as it is data.
    // Quotes within the field are doubled.
    EXPECT_EQ(out.str(),
              "program,median_time_s,error_text\r\n"
              "a,0.000735,\r\n"
              "b,3,\"say \"\"no\"\", twice\nthen stop\"\r\n");
}

// A stored text never reaches a spreadsheet as a formula; numbers stay numbers.
TEST(SweepExport, CsvTextThatASpreadsheetWouldEvaluateStartsWithAnApostrophe)
{
    sweep::table t;
    t.columns = {"build", "median_time_s", "error_text"};
    t.rows = {{std::string("-1-1"), -0.5, std::string("=HYPERLINK(\"http://x\",\"y\")")},
              {std::string("+1"), std::int64_t(-3), std::string("@SUM(A1)")},
              {std::string("\tx"), 1.0, std::string("a=b-c")}};
    std::ostringstream out;
    sweep::write_csv(out, t);
    EXPECT_EQ(out.str(),
              "build,median_time_s,error_text\r\n"
              "'-1-1,-0.5,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\r\n"
              "'+1,-3,'@SUM(A1)\r\n"
              "'\tx,1,a=b-c\r\n");
}

// A successful run of `program` on 1024 uniform ints whose counts come from
// `source`: `instructions` and 10 branch misses per element.
sweep::stored_run counted_run(const std::string& program, const std::string& source, std::int64_t instructions)
{
    sweep::stored_run s = a_stored_run(program, 1024, 0.001);
    s.run.events_source = source;
    s.run.record.instructions.value = instructions * 1024;
    s.run.record.branch_mispredicts.value = 10 * 1024;
    return s;
}

// The markdown's counts per element are of the source most cells have, and
// say which; per n log2 n (log2 1024 = 10) for the comparison sorts alone.
TEST(SweepExport, MarkdownGivesCountsPerElementOfOneSourceAndPerNLog2NForComparisonSorts)
{
    const std::vector<sweep::stored_run> runs = {
        counted_run("std-sort", "simulated", 120), counted_run("std-sort", "simulated", 100),
        counted_run("std-sort", "simulated", 110),
        counted_run("not-listed", "simulated", 50), counted_run("pdqsort", "hardware", 200),
        a_stored_run("tamberel", 1024, 0.002),
    };
    std::ostringstream out;
    sweep::write_markdown(out, runs, std::nullopt);
    const std::string md = out.str();
    EXPECT_NE(md.find("Event counts per element, from simulation (one more sort"), std::string::npos) << md;
    EXPECT_NE(md.find("| program | size | instructions | branch misses | L1 misses | L2 misses | last-level misses | "
                      "instructions / n log2 n | branch misses / n log2 n |\n"
                      "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n"
                      "| std-sort | 1024 | 110 | 10 |  |  |  | 11 | 1 |\n"
                      "| not-listed | 1024 | 50 | 10 |  |  |  |  |  |\n"),
              std::string::npos)
        << "the median of three runs; pdqsort's counters are another source; tamberel has no counts\n"
        << md;
}

// The median's interval columns come from the samples of the median set
// alone, low end first: of the eleven kept here (101 to 111 ns) the 2nd and
// the 10th, the binomial ranks of a 95 % interval of eleven, while the ten
// dropped samples lie far below and above.
TEST(SweepExport, MedianIntervalColumnsComeFromTheMedianSet)
{
    testing_support::scoped_temp_dir dir;
    sweep::store s(dir.file("e.db"));
    sweep::run_row r = testing_support::a_run("r1", "tamberel", 1000);
    sweep::run_samples samples;
    samples.counted = {true, false, false, false, false, false, false};
    for (std::int64_t i = 0; i < 21; ++i) {
        const bool kept = i >= 5 && i < 16;
        const std::int64_t ns = kept ? 96 + i : i < 5 ? 1 + i : 1000 + i;
        samples.rows.push_back({i + 1, 1, false, kept, ns, {0, 0, 0, 0, 0, 0, 0}});
    }
    r.samples = samples;
    s.insert_run(s.begin_sweep(s.machine_id(testing_support::a_machine()), testing_support::a_sweep("w")), r);
    const sweep::table t = sweep::select_runs(s, {"median_high_s", "program", "median_low_s"}, {});
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_DOUBLE_EQ(std::get<double>(t.rows[0][2]), 102e-9);
    EXPECT_DOUBLE_EQ(std::get<double>(t.rows[0][0]), 110e-9);
}

// Per n log2 n is computed for the programs that sort by comparisons, beside
// the counts per element and their source that the store gives.
TEST(SweepExport, CountsPerNLog2NAreForComparisonSortsAlone)
{
    testing_support::scoped_temp_dir dir;
    sweep::store s(dir.file("e.db"));
    const std::int64_t w = s.begin_sweep(s.machine_id(testing_support::a_machine()), testing_support::a_sweep("w"));
    for (const char* program : {"tamberel", "spreadsort", "not-listed"}) {
        sweep::run_row r = testing_support::a_run(program, program, 1024);
        r.events_source = r.record.events_source = "simulated";
        r.record.instructions = {150 * 1024, 0, 0};
        s.insert_run(w, r);
    }
    const sweep::table t =
        sweep::select_runs(s, {"program", "events_source", "instructions_per_element", "instructions_per_n_log2_n"}, {});
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[0], (std::vector<sweep::cell>{std::string("tamberel"), std::string("simulated"), 150.0, 15.0}));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.rows[2][3])) << "a program the build does not list";
    if (sweep::comparison_sort("spreadsort")) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(t.rows[1][3])) << "a radix sort";
    }
}

}  // namespace
