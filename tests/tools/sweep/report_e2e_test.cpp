// sweep report: the plots, their scripts and colours, the page and the
// markdown report, the defaults of the bar charts, and failures that leave
// the output directory as it was.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <tuple>

#include "support/run_program.h"
#include "report_fixture.h"
#include "tools/sweep/report/export.h"
#include "tools/sweep/report/gnuplot.h"
#include "tools/sweep/report/plots.h"
#include "tools/sweep/report/report.h"
#include "tools/sweep/report/report_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::scoped_temp_dir;

// Counts matches that do not overlap, since the search goes on after the end of the last match:
// "aa" is found once in "aaa". `part` must not be empty, because the position would then stay
// where it is and the loop would not end.
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Names beside `dir` that start with its name: what a report left behind.
std::vector<std::string> entries_beside(const fs::path& dir)
{
    // The test is for the name anywhere in the entry, so a leftover called ".report.tmp" would be
    // listed beside "report" too, and `dir` itself is listed when it exists. `dir` must come
    // without a trailing slash: its filename would then be empty, and an empty string is found in
    // any name. The order of the names is not defined, which does no harm to the callers here, as
    // they expect at most one.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.parent_path()))
        if (e.path().filename().string().find(dir.filename().string()) != std::string::npos)
            names.push_back(e.path().filename().string());
    return names;
}

// A new temporary directory and a new fixture database for each test, so a test may change the
// database or the report without touching the others. `out` is only a path at first: write_report
// has to create it, and a test that needs something there beforehand creates it itself.
class SweepReport : public testing::Test {
protected:
    void SetUp() override { report_fixture::write_database(db); }

    // Leaves baseline, size and the gnuplot command at their defaults; a test that wants others
    // sets them on the copy it gets back.
    sweep::report_options options(const std::string& format = "html") const
    {
        sweep::report_options o;
        o.db = db;
        o.out = out;
        o.format = format;
        return o;
    }

    // Has to stay the first member: members are initialised in the order of declaration, and the
    // paths below are built from it.
    scoped_temp_dir dir;
    std::string db = dir.file("results.db");
    std::string out = dir.file("report");
};

TEST_F(SweepReport, WritesEveryPlotAsScriptDataSvgAndPngWithOneColourPerProgram)
{
    sweep::write_report(options());
    // A set per program, so the same colour met in ten scripts still counts as one and a second
    // entry means that the program changed colour on the way.
    std::map<std::string, std::set<std::string>> colours;  // of each program over all scripts
    // Group 1 is the colour and group 2 the curve's title, which is taken as the program's name. A
    // clause with a colour but no title right after it does not match and is left out of the
    // comparison.
    const std::regex clause("lc rgb '(#[0-9a-f]{6})' title '([^']+)'");
    for (const std::string& stem : report_fixture::plot_stems()) {
        SCOPED_TRACE(stem);
        const std::string base = out + "/plots/" + stem;
        const std::string script = read_file(base + ".gp");
        EXPECT_NE(script.find("'" + stem + ".dat'"), std::string::npos) << "reads its data beside it";
        // There are three kinds of x axis: ratios for the bar chart, program names for the box
        // plots of samples, and sizes for the rest. The doubled quote in std-sort''s is how
        // gnuplot writes one quote inside a single-quoted string, so the script is searched for
        // the escaped form.
        EXPECT_NE(script.find(stem == "ratio-int"                 ? "set xlabel 'time ÷ std-sort''s (lower is faster)'"
                              : stem.rfind("samples", 0) == 0 ? "set xlabel 'program'"
                                                              : "set xlabel 'size (elements)'"),
                  std::string::npos);
        // The bar chart names its rows with tics on the y axis and so has no label there; the
        // other plots carry a label.
        EXPECT_NE(script.find(stem == "ratio-int" ? "set ytics" : "set ylabel"), std::string::npos);
        EXPECT_FALSE(read_file(base + ".dat").empty());
        // The eight bytes with which a PNG file begins. An empty file or an error text written
        // under the .png name would exist but fail here.
        EXPECT_EQ(read_file(base + ".png").substr(0, 8), "\x89PNG\r\n\x1a\n");
        EXPECT_NE(read_file(base + ".svg").find("<svg"), std::string::npos);
        for (std::sregex_iterator m(script.begin(), script.end(), clause), end; m != end; ++m)
            if ((*m)[1] != "#000000")  // the marks of unsettled and failed runs
                colours[(*m)[2]].insert((*m)[1]);
    }
    std::set<std::string> used;
    for (const auto& [program, set] : colours) {
        // One colour per program is checked first; only then does the first element of the set
        // stand for the program in `used`.
        EXPECT_EQ(set.size(), 1u) << program << " changes colour between plots";
        used.insert(*set.begin());
    }
    EXPECT_EQ(colours.size(), 3u);
    // If two programs had the same colour, `used` would hold fewer entries than there are
    // programs, for example 2 against 3.
    EXPECT_EQ(used.size(), colours.size()) << "two programs share a colour";

    // The restyling promise: the script alone draws the plot again.
    fs::remove(out + "/plots/ratio-int.png");
    // Runs from inside the plots directory because the script names its data file without a path.
    // The image is removed first, so finding it afterwards proves that this run drew it.
    const auto again = testing_support::run_program("/bin/sh", {"-c", "cd '" + out + "/plots' && gnuplot ratio-int.gp"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(fs::exists(out + "/plots/ratio-int.png"));
}

TEST_F(SweepReport, PageHoldsThePlotsTablesDetailsAndWarnings)
{
    sweep::write_report(options());
    const std::string page = read_file(out + "/index.html");
    for (const std::string& stem : report_fixture::plot_stems())
        EXPECT_NE(page.find("id=\"plot-" + stem + "\""), std::string::npos) << stem;
    // The plots are part of the page itself, one svg element for each stem, and not links to the
    // files.
    EXPECT_EQ(count_of(page, "<svg"), report_fixture::plot_stems().size());
    // An XML declaration is allowed only at the very start of a document, so the one that opens a
    // standalone SVG file has to go when the plot is put into the page.
    EXPECT_EQ(count_of(page, "<?xml"), 0u);
    // gnuplot uses the same ids, such as gpPt0, in its SVG output again and again. On one page
    // they would clash and a reference could pick the marks of another plot, so the page puts the
    // plot's stem in front of them.
    EXPECT_EQ(count_of(page, "id='gpPt0'"), 0u) << "plot ids are kept apart";
    EXPECT_EQ(count_of(page, "id='time-int-uniform-gpPt0'"), 1u);

    // The export's markdown tables, every one as an HTML table.
    sweep::store s(db, sweep::store::access::read_only);
    std::ostringstream md;
    sweep::write_markdown(md, s.runs({}), std::string("std-sort"));
    // Headings are counted by the line break before them. One at the very start of the text has
    // none, so the second term adds 1 for it.
    const std::size_t tables = count_of(md.str(), "\n### ") + (md.str().rfind("### ", 0) == 0);
    ASSERT_EQ(tables, 3u);
    // Cuts the page down to the tables section, since other sections hold tables as well. Were the
    // section missing, find would give npos and substr would throw, which also fails the test.
    const std::string section = page.substr(page.find("<section id=\"tables\">"));
    EXPECT_EQ(count_of(section.substr(0, section.find("</section>")), "<table>"), tables);
    // The answer comes first, after the title: per configuration the fastest and the runner-up.
    const std::string answer = page.substr(page.find("<section id=\"answer\">"));
    EXPECT_LT(page.find("<section id=\"answer\">"), page.find("<section id=\"trust\">"));
    // The first section of any kind on the page is the answer, which is stronger than coming
    // before the trust box alone.
    EXPECT_EQ(page.find("<section"), page.find("<section id=\"answer\">"));
    EXPECT_NE(answer.find("<h2>The answer: fastest and runner-up</h2>"), std::string::npos);
    EXPECT_NE(answer.find("<h3>Single-thread programs</h3>"), std::string::npos);
    EXPECT_NE(answer.find("<th>verdict</th>"), std::string::npos) << answer.substr(0, 3000);
    EXPECT_NE(page.find("<th align=\"right\">10000</th>"), std::string::npos);

    // Fragments that must each occur somewhere on the page; their place is not checked here. The
    // marked cell can be worked out: 50.0 µs at 1.25× means that the baseline took 40 µs for the
    // same configuration.
    for (const char* text : {
             "Test CPU 3000", "32 KiB", "1 MiB", "32 MiB", "16 GiB", "performance",
             "1.0.0 (commit 0123456789ab)", "sweep run --programs tamberel,ostrine,std-sort",
             // warnings
             "1 run failed", "1 run did not settle", "1 configuration has a 95 % interval of its median wider than 10 %",
             "tamberel int k 10000 (15 %)",
             // the trust box's first line
             "<p class=\"trust-line\">14 of 15 successful runs settled (1 run failed); 95 % intervals within 10 % of the median "
             "for ",
             "1 run was measured on a busy machine", "1 run was made by programs built without optimisation",
             "Hardware events were not counted on bench-host",
             // the list of problems
             "failed: the sorted output is not in order", "did not settle after 100 batches (2100 timed runs)",
             // the unsettled cell marked, with its legend
             "<td align=\"right\">50.0 µs (1.25×) †</td>", "† a run did not settle, so the time is rough.",
         })
        EXPECT_NE(page.find(text), std::string::npos) << text;
    EXPECT_EQ(page.find("governor of bench-host"), std::string::npos) << "performance is no warning";
}

// The trust list leads with what makes figures missing or meaningless and
// ends with what only qualifies them, on the page as in the model.
TEST_F(SweepReport, TrustListPutsTheWorstFirst)
{
    // Only a piece of each warning, enough to tell it from the others, so the rest of the wording
    // may change without touching the order that is tested.
    const std::vector<std::string> worst_first = {
        "1 run failed",
        "1 run was made by programs built without optimisation",
        "1 run did not settle",
        "1 configuration has a 95 % interval of its median wider than 10 %",
        "1 run was measured on a busy machine",
        "measured in one process only",
        "Hardware events were not counted on bench-host",
    };
    sweep::store s(db, sweep::store::access::read_only);
    const std::vector<std::string> warnings = sweep::read_model(s).warnings;
    // Stops the test when the lengths differ, because the loop below indexes both lists with the
    // same number.
    ASSERT_EQ(warnings.size(), worst_first.size());
    for (std::size_t i = 0; i < warnings.size(); ++i)
        EXPECT_NE(warnings[i].find(worst_first[i]), std::string::npos) << i << ": " << warnings[i];

    sweep::write_report(options());
    const std::string page = read_file(out + "/index.html");
    // Each text must first appear further down the page than the one before it. The search starts
    // at the top each time, so a warning whose words also stood earlier on the page would be
    // caught as out of order.
    std::size_t last = 0;
    for (const std::string& text : worst_first) {
        const std::size_t at = page.find(text);
        EXPECT_TRUE(at != std::string::npos && at > last) << text;
        // After a text that was not found, the last good position is kept, so the texts after it
        // are still compared with a real place and one missing warning gives one failure.
        last = at == std::string::npos ? last : at;
    }
}

TEST_F(SweepReport, MarkdownReportHasTheTablesAndLinksEveryPng)
{
    sweep::write_report(options("markdown"));
    EXPECT_FALSE(fs::exists(out + "/index.html"));
    const std::string md = read_file(out + "/report.md");
    // Group 1 is the path inside the parentheses, relative to the report directory. That is why
    // `out` is put in front of it below and why the report can be moved as a whole.
    const std::regex link(R"(!\[[^\]]+\]\((plots/[^)]+\.png)\))");
    std::size_t links = 0;
    for (std::sregex_iterator m(md.begin(), md.end(), link), end; m != end; ++m, ++links)
        EXPECT_TRUE(fs::exists(out + "/" + (*m)[1].str())) << (*m)[1];
    // Without this count the loop above would pass on a report that links no image at all.
    EXPECT_EQ(links, report_fixture::plot_stems().size());
    EXPECT_NE(md.find("| program | 1000 | 10000 |"), std::string::npos);
    EXPECT_NE(md.find("| tamberel | int | uniform (u) | 1000 | internal | 1 | bench-host | did not settle"),
              std::string::npos);
}

// The cells of a bar chart's data: (distribution label, program) to the ratio as written.
// The bar chart's data by (panel, program): each panel's rows under its
// heading, "RANK RATIO LOW HIGH "PROGRAM" COLOUR".
std::map<std::pair<std::string, std::string>, std::string> bar_cells(const std::string& data)
{
    std::istringstream in(data);
    std::string line, panel;
    // The first line is dropped before the loop because it describes the columns; read as a
    // heading it would be mistaken for the name of a panel.
    std::getline(in, line);  // what the columns are
    std::map<std::pair<std::string, std::string>, std::string> cells;
    while (std::getline(in, line)) {
        // A heading gives the panel for the rows that follow it, until the next heading: "#
        // uniform (u)" makes the panel "uniform (u)".
        if (line.rfind("# ", 0) == 0) {
            panel = line.substr(2);
            continue;
        }
        // The program is what stands between the first two double quotes, so a name with spaces
        // and parentheses such as "std-sort (a)" stays whole. Lines without a quote, such as blank
        // ones between panels, are skipped.
        const std::size_t open = line.find('"'), close = line.find('"', open + 1);
        if (open == std::string::npos)
            continue;
        // Only the part before the name is split at spaces. The ratio stays text, so the tests
        // compare it exactly as it was written: "1.25" and "1.250" would differ.
        std::istringstream values(line.substr(0, open));
        std::string rank, ratio;
        values >> rank >> ratio;
        cells[{panel, line.substr(open + 1, close - open - 1)}] = ratio;
    }
    return cells;
}

// The error bars run from the median less its minus error to the median
// plus its plus error; the fixture's errors differ (minus 2 %, plus 4 %),
// so a swap on the way into the plot data shows.
TEST_F(SweepReport, ErrorBarsRunFromTheMinusErrorToThePlusError)
{
    sweep::write_report(options());
    std::istringstream data(read_file(out + "/plots/time-int-uniform.dat"));
    int rows = 0;
    for (std::string line; std::getline(data, line);) {
        std::istringstream in(line);
        double size, ns, low, high;
        // Keeps the rows that begin with four numbers. Headings, blank lines and the shorter rows
        // that mark failed runs, such as "1000 0", carry no error bar and are passed over.
        if (line.empty() || line[0] == '#' || !(in >> size >> ns >> low >> high))
            continue;
        // Checked as a share of the time, since the fixture gives its errors in per cent: a time
        // of 50 must come with a low end of 49 and a high end of 52. With the two errors swapped
        // the ends would be 48 and 51.
        EXPECT_NEAR((ns - low) / ns, 0.02, 1e-4) << line;
        EXPECT_NEAR((high - ns) / ns, 0.04, 1e-4) << line;
        ++rows;
    }
    // Three programs at two sizes. The count also keeps the test from passing when no row could be
    // read.
    EXPECT_EQ(rows, 6);
}

// Where a run stored its samples, its error bar is the median's 95 % interval
// from them (the 6th to the 16th of 21), not the fastest and slowest run; the
// page says that one process does not show the variation between processes.
TEST_F(SweepReport, ErrorBarsAreTheMediansIntervalWhereSamplesAreStored)
{
    {
        sweep::store s(db);
        // The time per element has to agree with the samples below: the 11th of 21 is 11000 ns,
        // and divided by 10000 elements that is 1.1.
        sweep::run_row r = report_fixture::internal_run("pdqsort", "u", 10000, 1.1);
        sweep::run_samples samples;
        // Evenly spaced times from 1000 to 21000 ns, so the rank of a sample can be read from its
        // value. The 6th is 6000 ns or 0.6 per element, and the 16th is 16000 ns or 1.6, which are
        // the ends expected below.
        for (int i = 1; i <= 21; ++i) {
            sweep::sample_row row;
            row.run = i;
            row.batch = 1;
            row.in_median = true;
            row.time_ns = 1000 * i;
            samples.rows.push_back(row);
        }
        r.samples = samples;
        // Adds the run to the sweep that the fixture already stored; front() relies on that
        // database having runs. The braces close the store before the report opens the same file.
        s.insert_run(s.runs({}).front().sweep_id, r);
    }
    sweep::write_report(options());
    const std::string data = read_file(out + "/plots/time-int-uniform.dat");
    const std::size_t block = data.find("# pdqsort:");
    ASSERT_NE(block, std::string::npos) << data;
    // Starts reading on the line after the heading of the pdqsort block, so the first four numbers
    // are the only point that program has.
    std::istringstream in(data.substr(data.find('\n', block) + 1));
    double size = 0, ns = 0, low = 0, high = 0;
    ASSERT_TRUE(in >> size >> ns >> low >> high);
    EXPECT_EQ(size, 10000);
    EXPECT_NEAR(ns, 1.1, 1e-9);
    EXPECT_NEAR(low, 0.6, 1e-9);
    EXPECT_NEAR(high, 1.6, 1e-9);
    const std::string page = read_file(out + "/index.html");
    EXPECT_NE(page.find("measured in one process only"), std::string::npos);
    EXPECT_NE(page.find("<td>pdqsort ‡</td>"), std::string::npos) << "the fastest in the answer table, its "
                                                                     "interval (10 µs of 11) marked wide";
    EXPECT_NE(page.find("‡ the 95 % interval of the time is wider than 10 % of it."), std::string::npos);

    // The box plot of the samples at the bar chart's size: pdqsort alone
    // stored samples, so it is the one box, from its 21 samples; of the
    // killer distribution tamberel alone stored samples.
    EXPECT_NE(page.find("id=\"plot-samples-int-uniform\""), std::string::npos);
    EXPECT_NE(read_file(out + "/plots/samples-int-killer.gp").find("set xtics ('tamberel' 1)"), std::string::npos);
    const std::string script = read_file(out + "/plots/samples-int-uniform.gp");
    EXPECT_NE(script.find("set xtics ('pdqsort' 1)"), std::string::npos) << script;
    EXPECT_EQ(count_of(script, "with boxplot"), 1u) << script;
    std::istringstream boxes(read_file(out + "/plots/samples-int-uniform.dat"));
    std::vector<double> per_element;
    for (std::string line; std::getline(boxes, line);)
        if (!line.empty() && line[0] != '#')
            per_element.push_back(std::stod(line));
    // Guards the two lines below: the smallest and the largest element of an empty vector must not
    // be dereferenced. The expected ends are 1000 and 21000 ns over 10000 elements, so the plot
    // shows the raw samples and not their interval.
    ASSERT_EQ(per_element.size(), 21u);
    EXPECT_NEAR(*std::min_element(per_element.begin(), per_element.end()), 0.1, 1e-9);
    EXPECT_NEAR(*std::max_element(per_element.begin(), per_element.end()), 2.1, 1e-9);
    EXPECT_EQ(read_file(out + "/plots/samples-int-uniform.png").substr(0, 4), "\x89PNG");
}

TEST_F(SweepReport, BarChartsDefaultToTheLargestSizeOfEveryProgramAndToStdSort)
{
    sweep::store s(db, sweep::store::access::read_only);
    const sweep::report_model m = sweep::read_model(s);
    EXPECT_EQ(sweep::baseline_program(m, std::nullopt), "std-sort");
    EXPECT_EQ(sweep::baseline_program(m, std::string("ostrine")), "ostrine");
    sweep::write_report(options());
    // ostrine failed at 10000 with k only, so every program measured 10000.
    const std::string data = read_file(out + "/plots/ratio-int.dat");
    EXPECT_NE(data.find("at 10000 elements divided by that of std-sort"), std::string::npos) << data;
    auto cells = bar_cells(data);
    // Comes before the lookups on purpose: operator[] of a map adds an empty entry for a key that
    // is missing, so the size would no longer tell how many bars the file had. For the same reason
    // the missing bar below is tested with count.
    EXPECT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[std::make_pair(std::string("uniform (u)"), std::string("std-sort"))], "1");
    EXPECT_EQ(cells[std::make_pair(std::string("uniform (u)"), std::string("tamberel"))], "1.25");
    EXPECT_EQ(cells[std::make_pair(std::string("uniform (u)"), std::string("ostrine"))], "1.125");
    EXPECT_EQ(cells[std::make_pair(std::string("killer (k)"), std::string("tamberel"))], "10");
    EXPECT_EQ(cells.count(std::make_pair(std::string("killer (k)"), std::string("ostrine"))), 0u) << "failed: no bar";

    // Written over the first report in the same directory. With tamberel as the divisor the
    // earlier ratios turn into 1 / 1.25 = 0.8 for std-sort and 1.125 / 1.25 = 0.9 for ostrine, as
    // the uniform times stand in the same proportion at both sizes.
    sweep::report_options o = options();
    o.size = 1000;
    o.baseline = "tamberel";
    sweep::write_report(o);
    cells = bar_cells(read_file(out + "/plots/ratio-int.dat"));
    EXPECT_EQ(cells[std::make_pair(std::string("uniform (u)"), std::string("std-sort"))], "0.8");
    EXPECT_EQ(cells[std::make_pair(std::string("uniform (u)"), std::string("ostrine"))], "0.9");
}

// Each bar carries the ratio's 95 % bootstrap interval from the samples of
// both programs; the baseline's bar is 1 without one.
TEST(SweepReportBars, CarryTheRatiosIntervalAsErrorBars)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    {
        sweep::store s(db);
        const std::int64_t w = report_fixture::begin_sweep(s);
        // The stored time must be the median of the samples, taken as the base plus ten steps:
        // 1010 ns for std-sort and 2040 ns for pdqsort. Dividing by 1e4 turns it into the time per
        // element of a run over 10000.
        for (const auto& [program, base_ns, step_ns] : {std::tuple("std-sort", 1000, 1), std::tuple("pdqsort", 2000, 4)}) {
            sweep::run_row r = report_fixture::internal_run(program, "u", 10000, (base_ns + 10 * step_ns) / 1e4);
            r.samples = report_fixture::batch_of_samples(base_ns, step_ns);
            s.insert_run(w, r);
        }
    }
    sweep::report_options o;
    o.db = db;
    o.out = dir.file("report");
    sweep::write_report(o);
    const std::string script = read_file(o.out + "/plots/ratio-int.gp");
    // gnuplot's xerrorbars takes x, y, low x and high x, so column 2 (the ratio) is the x value,
    // column 1 (the rank) the row, and columns 3 and 4 the ends of the interval.
    EXPECT_NE(script.find("using 2:1:3:4 with xerrorbars"), std::string::npos) << script;

    // Sorted fastest first: std-sort, then pdqsort.
    const std::string data = read_file(o.out + "/plots/ratio-int.dat");
    // 14 is the length of the heading with its line break, so reading starts at the first row of
    // the panel. The two have to be changed together.
    std::istringstream rows(data.substr(data.find("# uniform (u)\n") + 14));
    double rank = 0, pdq = 0, base = 0, pdq_low = 0, pdq_high = 0, base_low = 0, base_high = 0;
    std::string name;
    ASSERT_TRUE(rows >> rank >> base >> base_low >> base_high >> name) << data;
    EXPECT_EQ(name, "\"std-sort\"");
    // Skips the rest of the row, the colour after the name, so that the next number read is the
    // rank of the second row.
    rows.ignore(100, '\n');
    ASSERT_TRUE(rows >> rank >> pdq >> pdq_low >> pdq_high >> name) << data;
    EXPECT_EQ(name, "\"pdqsort\"");
    // 2040 / 1010 is about 2.02. The resampled interval is not compared with exact ends: it must
    // enclose the ratio and stay between 1.95 and 2.1, which is within about 4 % of it, so an
    // interval that is far too wide fails as well.
    EXPECT_NEAR(pdq, 2040.0 / 1010, 1e-4);
    EXPECT_EQ(base, 1);
    EXPECT_LT(pdq_low, pdq);
    EXPECT_GT(pdq_high, pdq);
    EXPECT_GT(pdq_low, 1.95);
    EXPECT_LT(pdq_high, 2.1);
    // The baseline divided by itself is exactly 1, so both ends fall on the bar and nothing is
    // drawn around it.
    EXPECT_EQ(base_low, 1);
    EXPECT_EQ(base_high, 1);
}

// Returns void because the ASSERT macros need it. A failed assertion leaves only this helper and
// not the calling test, which goes on with the database as it is.
void set_schema_version(const std::string& path, int v)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, ("UPDATE schema_version SET version = " + std::to_string(v)).c_str(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

TEST(SweepReportErrors, ClearMessageAndTheOutputDirectoryAsItWas)
{
    scoped_temp_dir dir;
    const std::string empty_path = dir.path() + "/empty-bin";
    fs::create_directory(empty_path);
    const std::string failing_gnuplot = dir.file("failing-gnuplot");
    testing_support::write_file(failing_gnuplot, "#!/bin/sh\necho 'line 3: unknown command' >&2\nexit 1\n");
    fs::permissions(failing_gnuplot, fs::perms::owner_all);
    // One way for a report to fail. `prepare` is a plain function pointer, so its lambdas cannot
    // capture anything and get the paths of their case as arguments. `path_env` points into
    // `empty_path`, which therefore has to outlive the table. The last two fields have defaults,
    // so only the cases that need them name them.
    struct Case {
        const char* name;
        void (*prepare)(const std::string& db, const std::string& out);
        std::string gnuplot;
        const char* path_env;  // PATH while the report runs, when set
        const char* message;
        const char* baseline = nullptr;
        std::int64_t size = 0;  // --size, when not 0
    } cases[] = {
        {"empty database", [](const std::string& db, const std::string&) { sweep::store create(db); }, "gnuplot",
         nullptr, "holds no runs"},
        {"unknown schema version",
         [](const std::string& db, const std::string&) {
             report_fixture::write_database(db);
             set_schema_version(db, 99);
         },
         "gnuplot", nullptr, "schema version 99"},
        {"no gnuplot on PATH", [](const std::string& db, const std::string&) { report_fixture::write_database(db); },
         "gnuplot", empty_path.c_str(), "cannot find gnuplot"},
        {"gnuplot fails",
         [](const std::string& db, const std::string&) { report_fixture::write_database(db); }, failing_gnuplot,
         nullptr, "line 3: unknown command"},
        {"output directory of something else",
         [](const std::string& db, const std::string& out) {
             report_fixture::write_database(db);
             fs::create_directory(out);
             testing_support::write_file(out + "/thesis.tex", "precious");
         },
         "gnuplot", nullptr, "is not a report of sweep"},
        {"baseline never measured",
         [](const std::string& db, const std::string&) { report_fixture::write_database(db); }, "gnuplot", nullptr,
         "no runs of the baseline program \"pdqsort\"", "pdqsort"},
        {"bar chart size never measured",
         [](const std::string& db, const std::string&) { report_fixture::write_database(db); }, "gnuplot", nullptr,
         "no internal-mode runs of 12345 elements", nullptr, 12345},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory for each case, so that what entries_beside finds next to the report can only
        // come from this case.
        const fs::path base = dir.file("case" + std::to_string(n++));
        fs::create_directory(base);
        const std::string db = (base / "results.db").string(), out = (base / "report").string();
        c.prepare(db, out);
        // Noted before the report runs, since the state to be kept differs: one case starts with a
        // directory of the user's, the others with none.
        const bool had_out = fs::exists(out);
        sweep::report_options o;
        o.db = db;
        o.out = out;
        o.gnuplot = c.gnuplot;
        if (c.baseline)
            o.baseline = c.baseline;
        if (c.size)
            o.size = c.size;
        // Copied into a string because setenv may change or free what getenv returned. PATH must
        // be set when the test starts, as a string cannot be made from a null pointer.
        const std::string saved_path = std::getenv("PATH");
        if (c.path_env)
            setenv("PATH", c.path_env, 1);
        // The exception is caught here and not left to end the test, so PATH is put back below
        // before the next case looks for gnuplot.
        try {
            sweep::write_report(o);
            ADD_FAILURE() << "wrote a report";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        setenv("PATH", saved_path.c_str(), 1);
        // Nothing may lie beside the output path afterwards, not even a half-built directory under
        // a similar name; "report" itself is there only if it was there before.
        EXPECT_EQ(entries_beside(out), had_out ? std::vector<std::string>{"report"} : std::vector<std::string>{});
        if (had_out) {
            EXPECT_EQ(read_file(out + "/thesis.tex"), "precious");
        }
    }
}

TEST(SweepReportProgram, ReportsAFailureWithStatusOneAndAnEarlierReportIsReplaced)
{
    scoped_temp_dir dir;
    const std::string sweep = testing_support::program_path("sweep"), db = dir.file("r.db"),
                      out = dir.file("report");
    { sweep::store create(db); }
    auto r = testing_support::run_program(sweep, {"report", db, "--out", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("holds no runs"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));

    // Starts again from no file, so the fixture does not write into the empty database made above.
    fs::remove(db);
    report_fixture::write_database(db);
    r = testing_support::run_program(sweep, {"report", db, "--out", out, "--format", "markdown"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A different format over the first report, with a trailing slash on the path and the size in
    // exponent form. The slash must not make the program look beside or inside the directory for
    // its earlier report.
    r = testing_support::run_program(sweep, {"report", db, "--out", out + "/", "--size", "1e3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(out + "/index.html"));
    EXPECT_FALSE(fs::exists(out + "/report.md")) << "the earlier report is replaced as a whole";
    EXPECT_EQ(entries_beside(out), std::vector<std::string>{"report"});
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    // With a mask of 022 this expects 0755. A report built in a private temporary directory of
    // mode 0700 and then renamed would show here, as other users could not read it.
    EXPECT_EQ(fs::status(out).permissions(), static_cast<fs::perms>(0777 & ~mask)) << "as any new directory";
}

// A report lists its files; a later one replaces those alone, and a user's
// files in the directory, or a directory that is no report at all, stay.
TEST_F(SweepReport, ReplacesOnlyTheFilesItsManifestListsAndNeverAUsersFile)
{
    // Names that a report would also use, but no manifest. The report must refuse, because without
    // the list it cannot tell its own files from the user's.
    fs::create_directories(out + "/plots/thesis");
    testing_support::write_file(out + "/index.html", "mine");
    testing_support::write_file(out + "/report.md", "mine");
    testing_support::write_file(out + "/plots/thesis/fig3.tex", "mine");
    EXPECT_THROW(sweep::write_report(options()), sweep::report_error) << "top-level names alone prove nothing";
    EXPECT_EQ(read_file(out + "/index.html"), "mine");
    fs::remove_all(out);

    sweep::write_report(options("markdown"));
    const std::string manifest = read_file(out + "/" + sweep::report_manifest_name);
    // The header has to be the very first line: rfind with position 0 finds it only there. The
    // entries below are searched with a line break on both sides, so that a longer path ending in
    // the same name does not count.
    EXPECT_EQ(manifest.rfind(std::string(sweep::report_manifest_header) + "\n", 0), 0u) << manifest;
    EXPECT_NE(manifest.find("\nreport.md\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\nplots/ratio-int.svg\n"), std::string::npos) << manifest;
    // Three kinds of file before the second report: the user's own in a subdirectory of plots, the
    // user's own at the top, and a listed file with other contents. The first two must stay and
    // the third must be written anew.
    fs::create_directories(out + "/plots/thesis");
    testing_support::write_file(out + "/plots/thesis/fig3.tex", "mine");
    testing_support::write_file(out + "/notes.txt", "mine");
    testing_support::write_file(out + "/plots/ratio-int.svg", "stale");

    sweep::write_report(options("html"));
    EXPECT_EQ(read_file(out + "/plots/thesis/fig3.tex"), "mine");
    EXPECT_EQ(read_file(out + "/notes.txt"), "mine");
    EXPECT_NE(read_file(out + "/plots/ratio-int.svg"), "stale") << "a listed file is replaced";
    EXPECT_FALSE(fs::exists(out + "/report.md")) << "a listed file the new report lacks goes";
    EXPECT_TRUE(fs::exists(out + "/index.html"));
    const std::string listed = read_file(out + "/" + sweep::report_manifest_name);
    // The new manifest lists what this report wrote and nothing else. Were notes.txt taken into
    // it, the next report would treat that file as its own and remove it.
    EXPECT_EQ(listed.find("notes.txt"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("report.md"), std::string::npos) << listed;
    EXPECT_NE(listed.find("\nindex.html\n"), std::string::npos) << listed;
    EXPECT_EQ(entries_beside(out), std::vector<std::string>{"report"});

    // A file of the user's where the new report would put one of its own.
    sweep::write_report(options("html"));
    // The HTML report before this does not list report.md, so the file counts as the user's
    // although its name is one that a markdown report writes.
    testing_support::write_file(out + "/report.md", "mine");
    EXPECT_THROW(sweep::write_report(options("markdown")), sweep::report_error);
    EXPECT_EQ(read_file(out + "/report.md"), "mine");
    EXPECT_TRUE(fs::exists(out + "/index.html")) << "a refusal changes nothing";

    // A manifest that names a file outside the directory is no report's.
    fs::remove(out + "/report.md");
    testing_support::write_file(dir.file("outside"), "mine");
    // Replaces the list with one entry that leads out of the directory. Following it would delete
    // or replace a file beside the report, so the whole manifest is rejected and the file outside
    // keeps its contents.
    testing_support::write_file(out + "/" + sweep::report_manifest_name,
                                std::string(sweep::report_manifest_header) + "\n../outside\n");
    EXPECT_THROW(sweep::write_report(options()), sweep::report_error);
    EXPECT_EQ(read_file(dir.file("outside")), "mine");
}

TEST(SweepReportProgram, HelpPointsToTheReadmeAndABadSizeNamesItsOption)
{
    const std::string sweep = testing_support::program_path("sweep");
    for (const char* help : {"--help", "-h"}) {
        const auto r = testing_support::run_program(sweep, {"report", help});
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_NE(r.out.find("sweep report results.db --out report"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("README.md"), std::string::npos) << r.out;
    }
    scoped_temp_dir dir;
    const std::string db = dir.file("r.db"), out = dir.file("report");
    report_fixture::write_database(db);
    // A negative number, a range and a word. `--sizes` of a sweep may take several sizes, but the
    // bar charts are drawn at one, so a range is refused too.
    for (const char* size : {"-5", "1e3..1e4", "many"}) {
        const auto r = testing_support::run_program(sweep, {"report", db, "--out", out, "--size", size});
        EXPECT_EQ(r.status, 1) << size;
        EXPECT_NE(r.err.find("--size: \"" + std::string(size) + "\" is not one size"), std::string::npos) << r.err;
        // The option is checked before anything is created, so a typing error leaves no directory
        // behind.
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(SweepReportFailedRuns, EveryPlotIsDrawnWhenNoRunSucceeded)
{
    scoped_temp_dir dir;
    {
        sweep::store db(dir.file("r.db"));
        const std::int64_t w = report_fixture::begin_sweep(db);
        // Taken by value because the runs are changed below, and the elements of a braced list are
        // const.
        for (sweep::run_row r : {report_fixture::internal_run("tamberel", "u", 1000, 5),
                                 report_fixture::external_run("tamberel", 1000, 0.1, 3)}) {
            // A failed run has no measurements, only its error text, so the record is emptied. No
            // plot of this database has a time to draw.
            r.ok = false;
            r.record = {};
            r.error_text = "killed by signal 9";
            db.insert_run(w, r);
        }
    }
    sweep::report_options o;
    o.db = dir.file("r.db");
    o.out = dir.file("report");
    sweep::write_report(o);
    for (const char* stem : {"time-int-uniform", "ratio-int", "external-pair-uniform"})
        EXPECT_TRUE(fs::exists(o.out + "/plots/" + stem + ".png")) << stem;
    EXPECT_NE(read_file(o.out + "/plots/time-int-uniform.dat").find("# failed: size_elements\n1000 0\n"),
              std::string::npos);
    // gnuplot stops with an error when a plot has no valid point. A chart without data therefore
    // gets a sentence in place of its curves, and the report as a whole still succeeds.
    EXPECT_NE(read_file(o.out + "/plots/external-pair-uniform.svg").find("no successful run"), std::string::npos);
    EXPECT_NE(read_file(o.out + "/plots/ratio-int.svg").find("no program measured at this size"), std::string::npos);
    EXPECT_NE(read_file(o.out + "/index.html").find("failed: killed by signal 9"), std::string::npos);
}

// One small real sweep (external mode: one sort per run, so it is quick),
// from the programs' records to the page.
TEST(SweepReportProgram, ReportsARealSweep)
{
    scoped_temp_dir dir;
    const std::string sweep = testing_support::program_path("sweep"), db = dir.file("r.db"),
                      out = dir.file("report");
    auto r = testing_support::run_program(sweep, {"run", "--programs", "tamberel,corvane", "--types", "p", "--dists",
                                                  "u", "--sizes", "1e4,1e5", "--mode", "external", db});
    ASSERT_EQ(r.status, 0) << r.err;
    r = testing_support::run_program(sweep, {"report", db, "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = read_file(out + "/index.html");
    EXPECT_NE(page.find("id=\"plot-external-pair-uniform\""), std::string::npos);
    EXPECT_NE(page.find("<h3>pair, uniform (external)</h3>"), std::string::npos);
    EXPECT_NE(page.find("<td>tamberel</td>"), std::string::npos);
    const std::string data = read_file(out + "/plots/external-pair-uniform.dat");
    // The first row after each heading must be the smaller size, 1e4 written out as 10000. The
    // times after it are left unchecked, since they depend on the machine that runs the test.
    EXPECT_NE(data.find("# tamberel: size_elements time_s page_faults\n10000 "), std::string::npos) << data;
    EXPECT_NE(data.find("# corvane: size_elements time_s page_faults\n10000 "), std::string::npos) << data;
}

// Two nodes of a cluster: int u 1000 had its programs measured on both, int u
// 2000 on one.
TEST(SweepReportMachines, ShowsTheSlurmNodesAndWarnsOfAConfigurationSplitAcrossMachines)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("r.db");
    {
        sweep::store s(db);
        std::int64_t task = 0;
        // Stores a machine and a sweep for one node and returns the sweep's id. The counter is
        // captured by reference, so the two calls below become array tasks 1 and 2 of job 77,
        // which the host table at the end of the test shows as "77 (1)" and "77 (2)".
        const auto sweep_on = [&](const std::string& node) {
            sweep::machine_info m;
            m.host_name = node + ".cluster";
            m.kernel = "Linux";
            m.cpu_model = "Test CPU";
            m.cores = 8;
            // 2 to the power of 34 bytes is 16 GiB; the LL suffix is needed because the shift
            // would not fit a 32-bit int.
            m.memory_bytes = 1LL << 34;
            sweep::sweep_info w;
            w.uid = node;
            w.started_at_utc = "2026-12-22T07:00:00Z";
            w.command_line = "sweep run";
            w.suite_version = "1.0.0";
            w.bin_dir = "/opt/bin";
            w.slurm = {77, ++task, node};
            return s.begin_sweep(s.machine_id(m), w);
        };
        const std::int64_t a = sweep_on("node-a"), b = sweep_on("node-b");
        // At size 1000 each program ran on another node, so their ratio compares machines as well.
        // At 2000 both ran on the first node, which must not be warned about: the warning
        // therefore counts 1 configuration.
        s.insert_run(a, report_fixture::internal_run("tamberel", "u", 1000, 50));
        s.insert_run(b, report_fixture::internal_run("std-sort", "u", 1000, 40));
        s.insert_run(a, report_fixture::internal_run("tamberel", "u", 2000, 50));
        s.insert_run(a, report_fixture::internal_run("std-sort", "u", 2000, 40));
    }
    sweep::store s(db, sweep::store::access::read_only);
    const sweep::report_model m = sweep::read_model(s);
    std::string all;
    for (const std::string& w : m.warnings)
        all += w + "\n";
    EXPECT_EQ(count_of(all, "measured on different machines"), 1u) << all;
    EXPECT_NE(all.find("1 configuration had its programs measured on different machines (for example int u 1000 "
                       "internal #1 on node-a.cluster (node node-a), node-b.cluster (node node-b))"),
              std::string::npos)
        << all;

    sweep::report_options o;
    o.db = db;
    o.out = dir.file("report");
    o.format = "markdown";
    sweep::write_report(o);
    const std::string md = read_file(o.out + "/report.md");
    EXPECT_NE(md.find("| host | Slurm node | Slurm jobs (array tasks) |"), std::string::npos) << md;
    EXPECT_NE(md.find("| node-a.cluster | node-a | 77 (1) |"), std::string::npos) << md;
    EXPECT_NE(md.find("| node-b.cluster | node-b | 77 (2) |"), std::string::npos) << md;
}

}  // namespace

namespace {

// Changes the database with plain SQL, past the store, to make states that the fixture does not
// offer. The text is run as it stands, so a caller has to quote its values itself.
void exec_sql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

}  // namespace

// Runs in another cache mode measure something else: each mode has its own
// points, answers, tables and plots; the default mode keeps its names.
TEST(SweepReportCacheModes, EachModeIsAConfigurationOfItsOwn)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    {
        sweep::store s(db);
        const std::int64_t w = report_fixture::begin_sweep(s);
        // pdqsort is faster when flushed, std-sort on warm caches.
        for (const auto& [program, cache, ns] :
             {std::tuple("std-sort", "flushed", 50.0), std::tuple("pdqsort", "flushed", 40.0),
              std::tuple("std-sort", "warm", 10.0), std::tuple("pdqsort", "warm", 30.0)}) {
            sweep::run_row r = report_fixture::internal_run(program, "u", 10000, ns);
            r.cache_mode = cache;
            s.insert_run(w, r);
        }
    }
    sweep::store s(db, sweep::store::access::read_only);
    const sweep::report_model m = sweep::read_model(s);
    // Two programs in two modes make four points, and one answer per mode. If the mode were left
    // out of the key, two points and one answer would be left.
    ASSERT_EQ(m.points.size(), 4u);
    ASSERT_EQ(m.answers.size(), 2u);
    const std::string tables = sweep::answer_markdown(m) + sweep::tables_markdown(m, std::string("std-sort"));
    // One run each: a ratio, but no interval and no verdict.
    EXPECT_NE(tables.find("| int | u | 10000 | internal | pdqsort | std-sort | 1.25 | cannot tell |"), std::string::npos)
        << tables;
    EXPECT_NE(tables.find("| int | u | 10000 | internal, cache mode warm | std-sort | pdqsort | 3.00 | cannot tell |"),
              std::string::npos)
        << tables;
    EXPECT_NE(tables.find("### int, uniform (internal)\n"), std::string::npos) << tables;
    EXPECT_NE(tables.find("### int, uniform (internal, cache mode warm)\n"), std::string::npos) << tables;

    const std::vector<sweep::plot> plots = sweep::make_plots(m, std::nullopt, std::nullopt);
    std::vector<std::string> stems;
    for (const sweep::plot& p : plots)
        stems.push_back(p.stem);
    // The flushed plots keep the plain stems and the warm ones get a suffix. The order matters to
    // the checks below, which pick the plots by index: 1 and 3 are the warm ones.
    EXPECT_EQ(stems, (std::vector<std::string>{"time-int-uniform", "time-int-uniform-warm", "ratio-int",
                                               "ratio-int-warm"}));
    EXPECT_EQ(plots[1].title, "int, uniform (u), cache mode warm: time per element");
    EXPECT_EQ(plots[3].title, "int, cache mode warm, single-thread programs at 10k elements: time relative to std-sort");
    const auto bars = [&](std::size_t i) { return bar_cells(plots[i].data); };
    // The same figures seen as bars, pdqsort divided by std-sort within one mode: 40 / 50 = 0.8
    // flushed and 30 / 10 = 3 warm.
    EXPECT_EQ(bars(2)[std::make_pair(std::string("uniform (u)"), std::string("pdqsort"))], "0.8");
    EXPECT_EQ(bars(3)[std::make_pair(std::string("uniform (u)"), std::string("pdqsort"))], "3");
}

// A cache mode names plot files, so one outside the safe set is refused.
TEST(SweepReportCacheModes, AStoredModeOutsideTheSafeSetIsRefused)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db"), out = dir.file("report");
    report_fixture::write_database(db);
    exec_sql(db, "UPDATE run SET cache_mode = '../../escape' WHERE program = 'tamberel' AND mode = 'internal'");
    sweep::report_options o;
    o.db = db;
    o.out = out;
    // Catches only report_error, so any other exception fails the test. EXPECT_THROW would check
    // the type but not let the message be read.
    try {
        sweep::write_report(o);
        ADD_FAILURE() << "wrote a report";
    } catch (const sweep::report_error& e) {
        EXPECT_NE(std::string(e.what()).find("cache mode \"../../escape\" is not"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(out));
}

// Stored machine texts are text in report.md too, which a markdown viewer
// would otherwise pass through as HTML.
TEST_F(SweepReport, TheMarkdownReportShowsStoredHtmlAsText)
{
    exec_sql(db, "UPDATE machine SET host_name = '<img src=x onerror=alert(1)>', governor = '<script>x</script>'");
    sweep::write_report(options("markdown"));
    const std::string md = read_file(out + "/report.md");
    EXPECT_EQ(md.find("<img"), std::string::npos) << md;
    EXPECT_EQ(md.find("<script"), std::string::npos) << md;
    // Only the characters that HTML would act on are changed: the angle brackets become entities
    // and the rest of the text stays readable in its table cell.
    EXPECT_NE(md.find("| &lt;img src=x onerror=alert(1)&gt; |"), std::string::npos) << md;
    EXPECT_NE(md.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos) << md;
}

// A type that the baseline never measured has no ratios: its bar chart says
// so instead of failing the whole report in gnuplot.
TEST_F(SweepReport, ATypeWithoutBaselineRunsGetsABarChartSayingSo)
{
    // Turns the internal runs of tamberel into runs of another type. std-sort then has none of
    // that type, while the chart for int still has its baseline.
    exec_sql(db, "UPDATE run SET element_type = 'pair' WHERE program = 'tamberel' AND mode = 'internal'");
    sweep::write_report(options());
    const std::string script = read_file(out + "/plots/ratio-pair.gp");
    EXPECT_NE(script.find("std-sort has no successful run of pair at this size to divide by"), std::string::npos)
        << script;
    EXPECT_EQ(read_file(out + "/plots/ratio-pair.png").substr(0, 4), "\x89PNG");
    EXPECT_NE(read_file(out + "/plots/ratio-int.dat").find("\"std-sort\""), std::string::npos);
}

// Two builds of a program are two programs: a baseline is named by its
// shown name, or by the program's name where it has one build; a name with
// several builds is refused with the names to choose from, and the default
// takes std-sort's first build and says so.
TEST(SweepReportBuilds, TheBaselineIsABuild)
{
    scoped_temp_dir dir;
    const std::string sweep = testing_support::program_path("sweep"), db = dir.file("builds.db");
    report_fixture::write_builds_database(db);
    // Compared with the whole error output and not searched for in it, so both commands must print
    // this one line and nothing more.
    const std::string several = "sweep: --baseline: " + db +
                                " holds 2 builds of \"std-sort\": std-sort (a), std-sort (b); name one, as in "
                                "--baseline 'std-sort (a)'\n";
    // A build's shown name, a program with a single build under its plain name, and a plain name
    // that fits two builds. The baseline is recognised by its 1.00× in the table.
    const struct {
        const char* baseline;
        const char* unit;  // the baseline's row in the export's table, "" when refused
    } cases[] = {
        {"std-sort (b)", "| std-sort (b) | 550 µs (1.00×) |"},
        {"pdqsort", "| pdqsort (a) | 400 µs (1.00×) |"},
        {"std-sort", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baseline);
        // The export and the report are run with the same option, so that the rule for choosing a
        // baseline cannot come to differ between them.
        const auto md = testing_support::run_program(sweep, {"export", db, "--format", "markdown", "--baseline", c.baseline});
        const auto report = testing_support::run_program(
            sweep, {"report", db, "--out", dir.file("report"), "--format", "markdown", "--baseline", c.baseline});
        if (!*c.unit) {
            EXPECT_EQ(md.status, 1);
            EXPECT_EQ(md.err, several);
            EXPECT_EQ(report.status, 1);
            EXPECT_EQ(report.err, several);
            continue;
        }
        EXPECT_EQ(md.status, 0) << md.err;
        EXPECT_NE(md.out.find(c.unit), std::string::npos) << md.out;
        EXPECT_EQ(report.status, 0) << report.err;
        EXPECT_NE(read_file(dir.file("report/report.md")).find(c.unit), std::string::npos);
    }
    const auto unknown = testing_support::run_program(sweep, {"export", db, "--format", "markdown", "--baseline", "x"});
    EXPECT_EQ(unknown.err, "sweep: --baseline: " + db +
                               " holds no runs of \"x\"; its programs are pdqsort (a), std-sort (a), std-sort (b)\n");

    // Without the option the same ambiguous name is no error: the report takes build a and has to
    // say so, because the reader did not choose it.
    const auto report = testing_support::run_program(sweep, {"report", db, "--out", dir.file("report"), "--format", "markdown"});
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string page = read_file(dir.file("report/report.md"));
    EXPECT_NE(page.find("Ratios are to std-sort (a) (std-sort has 2 builds: std-sort (a), std-sort (b); --baseline "
                        "chooses another)."),
              std::string::npos)
        << page.substr(0, 400);
    EXPECT_NE(page.find("| std-sort (a) | 500 µs (1.00×) |"), std::string::npos);

    // The samples of the two builds stay apart in a default export too.
    const auto samples = testing_support::run_program(sweep, {"export", db, "--samples"});
    ASSERT_EQ(samples.status, 0) << samples.err;
    std::istringstream lines(samples.out);
    std::map<std::string, int> rows;  // of each program and build (the second and the last column)
    for (std::string line; std::getline(lines, line, '\n');) {
        // Starts with one empty field so that back() is valid from the first character on. Each
        // comma opens the next field, and the carriage return is dropped, as it would otherwise
        // stick to the last column, the build. Quoted commas are not handled, so the names in this
        // database must not contain one.
        std::vector<std::string> fields(1);
        for (const char ch : line)
            if (ch == ',')
                fields.emplace_back();
            else if (ch != '\r')
                fields.back() += ch;
        ++rows[fields.at(1) + " " + fields.back()];
    }
    // The header line is counted like any other and gives "program build" once. If the two builds
    // were merged under std-sort, there would be one entry of 42 in place of two of 21.
    EXPECT_EQ(rows, (std::map<std::string, int>{
                        {"program build", 1}, {"std-sort a", 21}, {"std-sort b", 21}, {"pdqsort a", 21}}));
}

// A name that someone else's database carries into this one would run a
// command through gnuplot if it reached a script raw.
TEST(SweepReportNames, StoredNamesOutsideTheSafeSetsAreRefusedAtMergeAndReport)
{
    scoped_temp_dir dir;
    const std::string sweep = testing_support::program_path("sweep");
    // A file that appears only if one of the stored names is run as a command, so its absence
    // shows that the text stayed text.
    const std::string canary = dir.file("CANARY");
    const std::string command = "print system(\"touch " + canary + "\")";
    // The values try a line break, a closing quote, HTML and a path. The expected messages show
    // the line break as the four characters \x0a, so the error itself stays on one line. They name
    // the kind of value as well, which tells the user what to look for in the database.
    const struct Case {
        const char* column;
        std::string value;
        const char* message;
    } cases[] = {
        {"program", "p\n" + command + "\n", "program name \"p\\x0a"},
        {"program", "p' . system('touch " + canary + "') . '", "program name \"p'"},
        {"distribution", "u\n" + command, "distribution \"u\\x0a"},
        {"label", "l\n" + command, "label \"l\\x0a"},
        {"build", "<img src=x onerror=alert(1)>", "build name \"<img"},
        {"cache_mode", "../../evil", "cache mode \"../../evil\""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string db = dir.file("sent" + std::to_string(n) + ".db"), mine = dir.file("mine" + std::to_string(n) + ".db");
        const std::string out = dir.file("report" + std::to_string(n++));
        report_fixture::write_database(db);
        // Doubles the quotes as SQL asks, so that the value arrives in the column exactly as it is
        // in the table.
        const std::string value = "'" + std::regex_replace(c.value, std::regex("'"), "''") + "'";
        // The label belongs to the sweep and the other columns to its runs, of which only those of
        // tamberel are changed: one bad program among good ones is enough for a refusal.
        exec_sql(db, std::string(c.column) == "label"
                         ? "UPDATE sweep SET label = " + value
                         : "UPDATE run SET " + std::string(c.column) + " = " + value + " WHERE program = 'tamberel'");
        auto r = testing_support::run_program(sweep, {"report", db, "--out", out});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("no report written"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
        r = testing_support::run_program(sweep, {"merge", mine, db});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The merge is refused as a whole: the good runs of the other programs are not taken over
        // either.
        EXPECT_TRUE(sweep::store(mine, sweep::store::access::read_only).runs({}).empty()) << "nothing merged";
        EXPECT_FALSE(fs::exists(canary));
    }
}

// Every text in a script is a single-quoted literal that gnuplot runs as
// nothing: no line break survives, no quote ends it early, no backquote runs.
TEST(SweepReportNames, GnuplotStringsRunNothing)
{
    scoped_temp_dir dir;
    const std::string canary = dir.file("CANARY");
    const std::string texts[] = {
        "p\nprint system(\"touch " + canary + "\")\n",
        "p\rprint system(\"touch " + canary + "\")",
        "p' . system('touch " + canary + "') . '",
        "p`touch " + canary + "`",
    };
    // Puts each text both into a print command and into a comment. In the comment a surviving line
    // break would end it and leave the rest of the text to be run as a command.
    std::string script;
    for (const std::string& t : texts)
        script += "print " + sweep::gnuplot_string(t) + "\n# " + sweep::script_text(t) + "\n";
    testing_support::write_file(dir.file("s.gp"), script);
    const auto r = testing_support::run_program(sweep::find_gnuplot("gnuplot"), {dir.file("s.gp")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(canary)) << script;
    // Both streams are counted, because gnuplot prints to its error output by default. Four texts
    // must give four lines: a line break that got through would add one, and a text that broke its
    // command would lose one.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n') + std::count(r.out.begin(), r.out.end(), '\n'), 4)
        << "one printed line per text:\n" << r.out << r.err;
}

namespace {

// The page of the report `o` asks for, made of the fixture's plain database
// (one thread, no event counts) in `dir` instead.
std::string plain_page(const scoped_temp_dir& dir, sweep::report_options o)
{
    report_fixture::write_database(dir.file("plain.db"));
    o.db = dir.file("plain.db");
    o.out = dir.file("plain");
    sweep::write_report(o);
    return read_file(o.out + "/index.html");
}

// A before/after sweep: the first build given is the before, whatever the
// order of the runs or of the names; the page opens with what sweep compare
// says of the two.
TEST(SweepReportBuilds, TheFirstBuildGivenIsTheBaselineAndTheBeforeAfterSummaryLeads)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    {
        sweep::store s(db);
        const std::int64_t w = report_fixture::begin_sweep(s);
        // The after build's runs stored first, and "new" before "old" by name.
        for (const auto& [build, ns] : {std::pair("new", 40.0), std::pair("old", 50.0)})
            for (int repetition = 1; repetition <= 3; ++repetition) {
                // The repetitions differ by 1 ns per element: 41, 42 and 43 for the new build
                // against 51, 52 and 53 for the old. The two ranges do not overlap, so the verdict
                // below can be a clear one.
                sweep::run_row r = report_fixture::internal_run("std-sort", "u", 10000, ns + repetition);
                r.key.build = build;
                r.key.repetition = repetition;
                r.program_digest = std::string("digest-") + build;
                // Chosen so that the base plus ten steps is the run's time for 10000 elements: for
                // 41 ns that is 405900 + 10 × 410 = 410000 ns.
                r.samples = report_fixture::batch_of_samples(static_cast<std::int64_t>((ns + repetition) * 9900),
                                                             static_cast<std::int64_t>((ns + repetition) * 10));
                s.insert_run(w, r);
            }
    }
    // The order of the builds is read from the command line of the sweep. It names old first,
    // against both the order in which the runs were stored and the order of the names, so neither
    // of those can produce the expected result by chance.
    exec_sql(db, "UPDATE sweep SET command_line = 'sweep run --build old=/opt/old --build new=/opt/new "
                 "--programs std-sort'");
    sweep::report_options o;
    o.db = db;
    o.out = dir.file("report");
    sweep::write_report(o);
    const std::string page = read_file(o.out + "/index.html");
    EXPECT_NE(page.find("Ratios are to std-sort (old)"), std::string::npos) << page.substr(0, 2000);
    EXPECT_EQ(page.find("<section"), page.find("<section id=\"before-after\">"));
    const std::string section = page.substr(page.find("<section id=\"before-after\">"));
    EXPECT_NE(section.find("<h2>Before and after: new against old</h2>"), std::string::npos);
    EXPECT_NE(section.find("<td>faster</td>"), std::string::npos) << section.substr(0, 3000);
    EXPECT_NE(section.find("1 faster, 0 slower"), std::string::npos) << section.substr(0, 3000);
}

// A sweep over threads: the page's section on scaling holds the speedup and
// the efficiency plots, named for their reference, and the answer the
// fastest parallel program at each thread count; a database without a
// thread axis has no such section.
TEST(SweepReportThreads, AThreadAxisGetsTheScalingPlotsAndAnAnswerAtEachCount)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    {
        sweep::store s(db);
        sweep::machine_info m;
        m.host_name = "bench-host";
        m.cores = 8;
        m.copy_bytes_per_s = 10e9;
        m.copy_bytes_per_s_all = 40e9;
        sweep::sweep_info info = testing_support::a_sweep("sweep-threads");
        const std::int64_t w = s.begin_sweep(s.machine_id(m), info);
        // A thread count of 0 stands for a single-thread program, which is stored with one thread
        // but not as parallel. This keeps it apart from a parallel program that was run on one
        // thread.
        const auto insert = [&](const char* program, std::int64_t threads, double ns) {
            sweep::run_row r = report_fixture::internal_run(program, "u", 1000000, ns);
            r.parallel = threads > 0;
            r.threads = threads > 0 ? threads : 1;
            // For a run over 1000000 elements the base plus ten steps is ns × 1000000: at 40 ns
            // that is 39.6 ms + 0.4 ms = 40.0 ms, the reference time that the page has to show.
            r.samples = report_fixture::batch_of_samples(static_cast<std::int64_t>(ns * 990000),
                                                         static_cast<std::int64_t>(ns * 1000));
            s.insert_run(w, r);
        };
        insert("std-sort", 0, 80);
        insert("pdqsort", 0, 40);
        // The first program scales perfectly, from 50 ns to 50 / 8 = 6.25. The second is faster
        // alone, at 45, but reaches only 45 / (8 / 1.5), about 8.44, on eight threads. So the
        // winner changes between 1 and 8 threads, as the two answer rows below expect.
        for (const std::int64_t t : {1, 2, 4, 8}) {
            insert("ips4o-par", t, 50.0 / static_cast<double>(t));
            insert("tbb-parallel-sort", t, 45.0 / (t == 1 ? 1.0 : static_cast<double>(t) / 1.5));
        }
    }
    sweep::report_options o;
    o.db = db;
    o.out = dir.file("report");
    o.format = "html";
    sweep::write_report(o);
    const std::string page = read_file(o.out + "/index.html");
    EXPECT_NE(page.find("<a href=\"#scaling\">Scaling</a>"), std::string::npos);
    for (const char* stem : {"speedup-int-uniform-1000000", "efficiency-int-uniform-1000000"}) {
        SCOPED_TRACE(stem);
        // The position of the figure is the start of the search for its svg, so a drawing that
        // stands earlier on the page does not count.
        const std::size_t figure = page.find("<figure class=\"plot\" id=\"plot-" + std::string(stem) + "\"");
        ASSERT_NE(figure, std::string::npos);
        EXPECT_LT(page.find("<section id=\"scaling\">"), figure);
        EXPECT_NE(page.find("<svg", figure), std::string::npos);
        EXPECT_EQ(read_file(o.out + "/plots/" + stem + ".png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
    // The reference is the faster of the two single-thread programs, 40 ns against 80, and not
    // std-sort, which is the divisor elsewhere by default.
    EXPECT_NE(page.find("1M elements: speedup over pdqsort. Speedup: the time of pdqsort, the fastest single-thread "
                        "program at this size (40.0 ms)"),
              std::string::npos);
    // The parallel answer at 1 thread and at 8, each its own row.
    const std::string row = "<td>int</td>\n<td>u</td>\n<td align=\"right\">1000000</td>\n";
    EXPECT_NE(page.find(row + "<td align=\"right\">1</td>\n<td>internal</td>\n<td>tbb-parallel-sort</td>\n"
                              "<td>ips4o-par</td>\n"),
              std::string::npos);
    EXPECT_NE(page.find(row + "<td align=\"right\">8</td>\n<td>internal</td>\n<td>ips4o-par</td>\n"
                              "<td>tbb-parallel-sort</td>\n"),
              std::string::npos);

    EXPECT_EQ(plain_page(dir, o).find("id=\"scaling\""), std::string::npos);
}

}  // namespace

namespace {

// A database of runs with simulated counts gets the why section: for each
// type and distribution the time plot again beside the counts per element
// of every program in their colours, of the one source named in the
// titles; the answer names the count that separates the two most. A
// database without counts has no such section.
TEST(SweepReportWhy, CountsPerElementStandBesideTheTimePlotAndTheAnswerSaysWhy)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    {
        sweep::store s(db);
        sweep::machine_info uncounting = testing_support::a_machine();
        uncounting.hardware_events_counted = false;
        const std::int64_t w = s.begin_sweep(s.machine_id(uncounting), testing_support::a_sweep("why"));
        // The counts grow with the size, so divided by the elements they are the same at both
        // sizes: 7 × 10000 mispredicts over 10000 elements are 7. Only the time and the
        // mispredicts differ between the programs, which leaves one count to explain the gap.
        const auto insert = [&](const char* program, std::int64_t n, double ns, std::int64_t branches) {
            sweep::run_row r = report_fixture::internal_run(program, "u", n, ns);
            r.events_source = r.record.events_source = "simulated";
            r.record.instructions = {150 * n, 0, 0};
            r.record.branch_mispredicts = {branches * n, 0, 0};
            r.record.l1_misses = {n / 2, 0, 0};
            r.record.l3_misses = {n / 16, 0, 0};
            s.insert_run(w, r);
        };
        for (const std::int64_t n : {10000, 100000}) {
            insert("std-sort", n, 45, 7);
            insert("pdqsort", n, 20, 2);
        }
    }
    sweep::report_options o;
    o.db = db;
    o.out = dir.file("report");
    o.format = "html";
    sweep::write_report(o);
    const std::string page = read_file(o.out + "/index.html");
    const std::size_t section = page.find("<section id=\"why\">");
    ASSERT_NE(section, std::string::npos);
    EXPECT_LT(page.find("<section id=\"plots\">"), section);
    EXPECT_NE(page.find("<h3 data-type=\"int\">int, uniform (u): why</h3>", section), std::string::npos);
    // The time plot again, its ids apart from the plot section's copy.
    EXPECT_NE(page.find("id='why-time-int-uniform-", section), std::string::npos);
    for (const char* kind : {"instructions", "branches", "cache"}) {
        const std::string stem = std::string("why-") + kind + "-int-uniform";
        SCOPED_TRACE(stem);
        EXPECT_NE(page.find("<figure class=\"plot\" id=\"plot-" + stem + "\">", section), std::string::npos);
        const std::string script = read_file(o.out + "/plots/" + stem + ".gp");
        EXPECT_NE(script.find("(simulation)"), std::string::npos) << script;
        // The cache plot has two curves per program, for the L1 and the L3 misses, and the others
        // have one. The search leaves the quote open, so a title that goes on after the program's
        // name is counted too.
        EXPECT_EQ(count_of(script, "title 'std-sort"), std::string(kind) == "cache" ? 2u : 1u) << script;
        EXPECT_EQ(read_file(o.out + "/plots/" + stem + ".png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
    // Both sizes give 7 per element, on two rows in a row: the total was divided by the size of
    // its own run.
    EXPECT_NE(read_file(o.out + "/plots/why-branches-int-uniform.dat").find("10000 7\n100000 7\n"), std::string::npos);
    // Mispredicts are 7 against 2, while instructions and cache misses are equal, so this is the
    // count that must be named.
    EXPECT_NE(page.find("<td>std-sort: 7 branch misses per element, pdqsort: 2 (simulation)</td>"), std::string::npos);
    // The trust box says where the counts come from, though the processor counted nothing.
    EXPECT_NE(page.find("; hardware events not counted; the event counts of 4 runs simulated."), std::string::npos);
    // The machine counted no events, yet the runs have counts: two programs at two sizes make the
    // 4 simulated runs. The apostrophe is searched for as the entity that the page writes.
    EXPECT_NE(page.find("Hardware events were not counted on alpha: the event counts of its 4 simulated runs come "
                        "from valgrind&#39;s simulation"),
              std::string::npos);

    EXPECT_EQ(plain_page(dir, o).find("id=\"why\""), std::string::npos);
}

}  // namespace
