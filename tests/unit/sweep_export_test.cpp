// The export formats of sweep on runs made in the test.

#include <gtest/gtest.h>

#include <sstream>

#include "support/stored_runs.h"
#include "tools/sweep/export.h"

namespace {

TEST(SweepExport, TimesInAFittingUnitWithThreeDigits)
{
    // The unit follows the rounded figure: 0.99996 s is 999.96 ms, which three digits would turn
    // into 1000 ms, so 1.00 s is expected, while 0.0009994 s rounds to 999 µs and keeps its unit.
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
    // At size 100 the base times 2, 4 and 3 ms have the median 3.00 ms, and the one fast run of
    // 1.5 ms gives the ratio 1.5 / 3 = 0.50. The last run has distribution k and lands in a second
    // table, which has no base row and so shows no ratios.
    const std::vector<sweep::stored_run> runs = {
        a_stored_run("base", 100, 0.002), a_stored_run("base", 100, 0.004), a_stored_run("base", 100, 0.003),
        a_stored_run("fast", 100, 0.0015), a_stored_run("fast", 1000, std::nullopt),  // failed
        a_stored_run("base", 1000, std::nullopt), a_stored_run("fast", 100, 0.9, "k"),
    };
    std::ostringstream out;
    sweep::write_markdown(out, runs, std::string("base"));
    EXPECT_EQ(out.str(),
              "### int, uniform (internal)\n\n"
              "Median time and its ratio to base by size in elements.\n\n"
              "| program | 100 | 1000 |\n"
              "|---|---:|---:|\n"
              "| base | 3.00 ms (1.00×) | failed |\n"
              "| fast | 1.50 ms (0.50×) | failed |\n"
              "\n### int, killer (internal)\n\n"
              "Median time by size in elements.\n\n"
              "| program | 100 |\n"
              "|---|---:|\n"
              "| fast | 900 ms |\n");
}

TEST(SweepExport, CsvQuotesWhatNeedsIt)
{
    // The monostate cell becomes an empty field after its comma. Inside the quoted cell the quotes
    // are doubled and the line break stays a bare \n, although rows end in \r\n.
    sweep::table t;
    t.columns = {"program", "median_time_s", "error_text"};
    t.rows = {{std::string("a"), 0.000735, std::monostate()},
              {std::string("b"), std::int64_t(3), std::string("say \"no\", twice\nthen stop")}};
    std::ostringstream out;
    sweep::write_csv(out, t);
    EXPECT_EQ(out.str(),
              "program,median_time_s,error_text\r\n"
              "a,0.000735,\r\n"
              "b,3,\"say \"\"no\"\", twice\nthen stop\"\r\n");
}

}  // namespace
