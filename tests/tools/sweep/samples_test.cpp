// The samples file as the sweep reads it.

#include <gtest/gtest.h>

#include <string>

#include "tools/sweep/measure/samples.h"

namespace {

// Feeds small sample files, written as strings, to the parser and checks the rows and counted
// flags it returns, or the error it throws. The text here is everything before the rows: a version
// line, the events counted, the number of runs and the column names. It promises two runs, so a
// test that expects success must append exactly two rows of twelve fields, numbered 1 and 2.
const std::string header = "samples 1\ncounted l1misses instruction-count\nruns 2\n"
                           "run batch preempted median time_ns pagefaults l1misses l2misses l3misses tlbmisses "
                           "branch-misspredict instruction-count\n";

TEST(SweepSamples, ReadsEveryRunAndWhatWasCounted)
{
    const sweep::run_samples s =
        sweep::parse_samples(header + "1 1 0 0 7231466 2 11 0 0 0 0 900\n2 1 1 1 9000000000 0 12 0 0 0 0 901\n");
    // The flags follow the order of the seven count columns. The first, pagefaults, is true
    // although the counted line names only l1misses and instruction-count.
    EXPECT_EQ(s.counted, (std::array<bool, sweep::sample_counts>{true, true, false, false, false, false, true}));
    // Stops the test here on a wrong row count, since the lines below index both rows.
    ASSERT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(s.rows[0].time_ns, 7231466);
    EXPECT_EQ(s.rows[0].counts[0], 2);
    EXPECT_FALSE(s.rows[0].in_median);
    EXPECT_TRUE(s.rows[1].preempted);
    // Nine seconds in nanoseconds is more than 32 bits can hold, so a narrower time field would
    // fail here.
    EXPECT_EQ(s.rows[1].time_ns, 9000000000);
    EXPECT_EQ(s.rows[1].counts[6], 901);
}

// Every column of a row holds a value of its own, so that no two columns
// can be read in each other's place unnoticed.
TEST(SweepSamples, EachColumnLandsInItsOwnField)
{
    // Run 2 comes before run 1: rows may be in any order in the file and are returned in that
    // order, not sorted. The two flags are opposite within each row, so swapping them shows.
    const sweep::run_samples s =
        sweep::parse_samples(header + "2 3 1 0 5000 10 11 12 13 14 15 16\n1 4 0 1 6000 20 21 22 23 24 25 26\n");
    ASSERT_EQ(s.rows.size(), 2u);
    const struct {
        std::int64_t run, batch;
        bool preempted, in_median;
        std::int64_t time_ns;
        std::array<std::int64_t, sweep::sample_counts> counts;
    } expected[] = {{2, 3, true, false, 5000, {10, 11, 12, 13, 14, 15, 16}},
                    {1, 4, false, true, 6000, {20, 21, 22, 23, 24, 25, 26}}};
    for (std::size_t i = 0; i < 2; ++i) {
        const sweep::sample_row& r = s.rows[i];
        EXPECT_EQ(r.run, expected[i].run) << i;
        EXPECT_EQ(r.batch, expected[i].batch) << i;
        EXPECT_EQ(r.preempted, expected[i].preempted) << i;
        EXPECT_EQ(r.in_median, expected[i].in_median) << i;
        EXPECT_EQ(r.time_ns, expected[i].time_ns) << i;
        EXPECT_EQ(r.counts, expected[i].counts) << i;
    }
}

TEST(SweepSamples, RefusesFilesThatAreNotCompleteSamples)
{
    // A valid row by itself, so that a case built on it fails for what is added or left out.
    const std::string run = "1 1 0 1 5 0 0 0 0 0 0 0\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"another version", "samples 2\n"},
        {"cut before the runs line", "samples 1\ncounted\n"},
        {"an unknown event", "samples 1\ncounted cycles\nruns 0\n"},
        {"fewer runs than said", header + run},
        {"more runs than said", header + run + run + run},
        {"a field missing", header + run + "2 1 0 1 5 0 0 0 0 0 0\n"},
        {"a negative time", header + run + "2 1 0 1 -5 0 0 0 0 0 0 0\n"},
        {"a flag that is not 0 or 1", header + run + "2 1 2 1 5 0 0 0 0 0 0 0\n"},
        {"a column missing", "samples 1\ncounted\nruns 0\nrun batch preempted median pagefaults\n"},
        {"a run number twice", header + run + run},
        {"a run number beyond the count", header + run + "3 1 0 1 5 0 0 0 0 0 0 0\n"},
        {"a run number 0", header + "0 1 0 1 5 0 0 0 0 0 0 0\n" + run},
    };
    for (const auto& c : cases)
        EXPECT_THROW(sweep::parse_samples(c.text), sweep::samples_error) << c.what;
}

// The message shows what the file holds, a NUL and what follows it too.
TEST(SweepSamples, TheMessageShowsTheFilesBytesWhole)
{
    try {
        // The length is given because a string built from the bare literal would end at the NUL:
        // 10 bytes for the first line and 22 for the second, with the NUL and both newlines.
        sweep::parse_samples(std::string("samples 1\ncounted l1misses\0junk\n", 32));
        ADD_FAILURE() << "read a file with a NUL";
    } catch (const sweep::samples_error& e) {
        // The NUL appears as four printable characters, since a raw one would end the C string
        // from what() early.
        EXPECT_EQ(std::string(e.what()), "the samples file names an unknown event: \"l1misses\\x00junk\"");
    }
}

}  // namespace
