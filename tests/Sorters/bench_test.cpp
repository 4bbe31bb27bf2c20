#include "Sorters/bench.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Sorters/corvane/corvane.h"
#include "Sorters/ostrine/ostrine.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/terminal.h"
#include "support/usage_texts.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// A failing driver leaves its arrays to the process, as every failure does:
// what the statement allocates is not reported as a leak.
#define LEAVES_ITS_ARRAYS __lsan::ScopedDisabler arrays_left_to_the_process
#else
#define LEAVES_ITS_ARRAYS
#endif

namespace {

using harness::sample_set;
using harness::write_median_lines;
using harness::write_samples;
using harness::write_batches_line;
using harness::status_text;
using harness::status_line;
using harness::terminal_columns;
using harness::cache_flush_bytes;
using harness::prepare_cache_flush;

// Sets only the time and the page faults. The other counters keep the defaults of measure, which
// the tests below expect to be 0.
measure timed(double t, unsigned long pf = 0)
{
    measure m;
    m.time = t;
    m.pf = pf;
    return m;
}

// Adds one batch of 21 runs; returns whether it settled.
bool batch(sample_set& s, const std::vector<double>& times)
{
    // A list shorter than a batch repeats from its start: {1.0, 1.1} gives eleven runs of 1.0 and
    // ten of 1.1, so the median is 1.0. A list of 21 times is used once, in order.
    for (int i = 0; i < sample_set::batch_runs; ++i)
        s.add(timed(times[i % times.size()]));
    // settle has to follow exactly one full batch, because it both judges the samples and, when
    // they are too far apart, drops two of them.
    return s.settle();
}

TEST(SampleSet, EqualTimesSettleAfterOneBatchWithZeroErrors)
{
    sample_set s;
    EXPECT_TRUE(batch(s, {0.5}));
    EXPECT_EQ(s.size(), 21u);
    std::ostringstream os;
    write_median_lines(os, s);
    // Only the first line, the one for the time, is compared here; WriteMedianLines pins all
    // eight.
    EXPECT_EQ(os.str().substr(0, os.str().find('\n')),
              "\t\t<time unit=\"s\">0.5</time><time-err unit=\"s\" dir=\"plus\">0</time-err>"
              "<time-err unit=\"s\" dir=\"minus\">0</time-err>");
}

// The fastest sample must lie above 0.8 times the median and the slowest below 1.2 times it. With
// a median of 1, the extremes 0.81 and 1.19 settle while 0.8 and 1.2 do not, and one side on its
// limit is enough to refuse. Strictness also covers the zero case: 0 is not below 1.2 times 0.
TEST(SampleSet, TheStoppingTestIsStrictOnBothSides)
{
    struct Case {
        std::vector<double> times;
        bool settles;
    } cases[] = {
        {{0.8, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.2}, false},
        {{0.81, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.19}, true},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.2}, false},
        {{0.8, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, false},
        {{0}, false},  // a median of 0 can never settle
    };
    for (const Case& c : cases) {
        sample_set s;
        EXPECT_EQ(batch(s, c.times), c.settles) << c.times.front() << " " << c.times.back();
        // A settled batch keeps its 21 samples; an unsettled one loses its fastest and its
        // slowest, which leaves 19.
        EXPECT_EQ(s.size(), c.settles ? 21u : 19u);
    }
}

// The interval rule settles when both ends of its median's interval lie
// within the precision, an end exactly on it included: of 21 samples the
// interval runs from the 7th to the 15th, here 7 of each time in turn.
TEST(SampleSet, TheIntervalRuleSettlesWithinThePrecisionOnBothSides)
{
    struct Case {
        double low, high;
        bool settles;
    } cases[] = {
        {0.75, 1.25, true},  // both ends exactly a quarter off the median
        {0.9, 1.1, true},
        {0.7, 1.25, false},
        {0.75, 1.3, false},
    };
    for (const Case& c : cases) {
        sample_set s;
        for (int i = 0; i < sample_set::batch_runs; ++i)
            s.add(timed(std::vector<double>{c.low, 1.0, c.high}[static_cast<std::size_t>(i) % 3]));
        EXPECT_EQ(s.settle_interval(0.25), c.settles) << c.low << " " << c.high;
    }
}

TEST(SampleSet, UnsettledBatchesDropTheExtremesButTheErrorsKeepThem)
{
    sample_set s;
    std::vector<double> wild(21, 1.0);
    wild[3] = 9.0;   // slowest of all runs, dropped after the first batch
    wild[5] = 0.25;  // fastest
    EXPECT_FALSE(batch(s, wild));
    EXPECT_TRUE(batch(s, {1.0}));
    // The first batch leaves 21 - 2 = 19 samples and the second, which settles, adds all of its
    // 21.
    EXPECT_EQ(s.size(), 40u);
    EXPECT_EQ(s.median().time, 1.0);
    // The overall extremes are kept apart from the samples of the median, so the reported errors
    // still show 9.0 and 0.25 although neither run can influence the median or the stopping test
    // any more.
    EXPECT_EQ(s.slowest().time, 9.0);
    EXPECT_EQ(s.fastest().time, 0.25);
}

// After an unsettled batch the count is even, and the median is the upper
// of the two middle samples, in the stopping test too: times that all differ
// tell it apart.
TEST(SampleSet, TheMedianOfAnEvenCountIsTheUpperMiddleSample)
{
    // The first batch loses 1.00 and 9.0 and leaves 19 samples; the second adds 21. The 40 samples
    // are then 1.01 to 1.39 in steps of 0.01 plus 1.45, with 1.20 at index 19 and 1.21 at index
    // 20. The slowest, 1.45, is below 1.2 * 1.21 = 1.452 but above 1.2 * 1.20 = 1.44, so the
    // second batch settles only if the stopping test uses the upper middle sample as well.
    sample_set s;
    std::vector<double> first, second;
    for (int i = 0; i < 20; ++i) {
        first.push_back(1.0 + 0.02 * i);    // 1.00, 1.02, ..., 1.38
        second.push_back(1.01 + 0.02 * i);  // 1.01, 1.03, ..., 1.39
    }
    first.push_back(9.0);    // too slow: the batch does not settle
    second.push_back(1.45);  // within 1.2 times 1.21, not 1.2 times 1.20
    EXPECT_FALSE(batch(s, first));
    EXPECT_TRUE(batch(s, second));
    ASSERT_EQ(s.size(), 40u);
    EXPECT_DOUBLE_EQ(s.median().time, 1.21);  // of 1.01 to 1.39 in steps of 0.01, and 1.45
}

TEST(SampleSet, AHundredUnsettledBatchesLeaveNineteenHundredSamples)
{
    sample_set s;
    // Each batch holds 14 zeros and 7 ones. The median stays 0, which cannot settle, so each of
    // the 100 batches loses two samples and 100 * 19 = 1900 remain.
    for (int j = 0; j < sample_set::max_batches; ++j)
        EXPECT_FALSE(batch(s, {0.0, 0.0, 1.0}));
    EXPECT_EQ(s.size(), 1900u);

    // With distinct times: the 1900 stand in order but for the first, which
    // holds the former second-slowest, so the median (index 950 of that
    // order) is one rank below the middle of the samples the file marks.
    sample_set d;
    // The factor j * 21 + i makes the times rise within a batch and from one batch to the next, so
    // no two are equal and the rank of the median can be told exactly. The largest of them is
    // about 1.21, far below the 100 and more of the slow run that ends each batch.
    for (int j = 0; j < sample_set::max_batches; ++j) {
        std::vector<double> times;
        for (int i = 0; i < 20; ++i)
            times.push_back(1.0 + 1e-4 * (j * 21 + i));
        times.push_back(100.0 + j);  // too slow: no batch settles
        EXPECT_FALSE(batch(d, times));
    }
    std::vector<double> marked;
    // The flags run parallel to log(), one for each run ever added, so the kept times can be
    // collected by index and sorted independently of the order inside the sample set.
    const std::vector<bool> kept = d.in_median_set();
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (kept[i])
            marked.push_back(d.log()[i].m.time);
    std::sort(marked.begin(), marked.end());
    ASSERT_EQ(marked.size(), 1900u);
    // With the largest kept value standing first, slots 1 to 1899 hold the ranks 0 to 1898, and
    // slot 950 therefore holds rank 949. A full sort before the median is read would give
    // marked[950] instead and change the reported value.
    EXPECT_EQ(d.median().time, marked[949]);
}

// One batch of 21 runs of `times` in turn, each run preempted where
// `preempted` (taken in turn too) says so.
void batch_of(sample_set& s, const std::vector<double>& times, const std::vector<bool>& preempted = {false})
{
    for (std::size_t i = 0; i < std::size_t(sample_set::batch_runs); ++i)
        s.add(timed(times[i % times.size()]), preempted[i % preempted.size()]);
}

// The batches of a measurement: (times, preemption flags) per batch, ended
// under the spread rule or the interval rule (precision 2 %), until one
// settles or the measurement is over.
struct scripted_batch {
    std::vector<double> times;
    std::vector<bool> preempted = {false};
};
sample_set measured(const std::vector<scripted_batch>& batches, bool interval)
{
    sample_set s;
    for (const scripted_batch& b : batches) {
        batch_of(s, b.times, b.preempted);
        if (interval)
            s.settle_interval(0.02);
        else
            s.settle();
        if (s.finished())
            break;
    }
    return s;
}

std::string batches_line(const sample_set& s)
{
    std::ostringstream os;
    write_batches_line(os, s);
    return os.str();
}

const std::vector<double> noisy = {1.0, 1.3};  // never within 20 % of its median
const std::vector<bool> every_run = {true};
const std::vector<bool> half_and_one = {true, false};  // 11 of 21 preempted: contended

// A preempted run is no sample: the clean runs settle on their own time, and
// the slow preempted runs only widen the errors.
TEST(Contention, PreemptedRunsAreNoSamples)
{
    for (const bool interval : {false, true}) {
        sample_set s = measured({{{2.0, 1.0, 1.0}, {true, false, false}}}, interval);
        EXPECT_TRUE(s.settled()) << interval;
        EXPECT_EQ(s.median().time, 1.0);
        EXPECT_EQ(s.slowest().time, 2.0);
        EXPECT_EQ(s.size(), 14u);
        EXPECT_EQ(s.preempted(), 7u);
    }
    // Fewer clean runs than a majority of a batch are not tested, however
    // alike: the next batch settles.
    sample_set few = measured({{{1.0}, {true, true, false}}, {{1.0}}}, false);
    EXPECT_TRUE(few.settled());
    EXPECT_EQ(few.batches(), 2);
}

// Three contended batches in a row end the measurement as contended under
// either rule, with the median of every run when none was clean; the line
// says so in a stopped-by of its own.
TEST(Contention, MostlyPreemptedBatchesEndContended)
{
    const scripted_batch taken{{2.0}, every_run}, mostly{{2.0, 1.0}, half_and_one};
    struct Case {
        std::vector<scripted_batch> batches;
        bool interval;
        int batches_made;
        double median;
        std::string line;
    } cases[] = {
        {{taken, taken, taken, taken}, false, 3, 2.0,
         "\t\t<batches settled=\"no\" runs=\"63\" preempted=\"63\" stopped-by=\"contended\">3</batches>\n"},
        {{taken, taken, taken, taken}, true, 3, 2.0,
         "\t\t<batches settled=\"no\" runs=\"63\" preempted=\"63\" stopped-by=\"contended\">3</batches>\n"},
        // The clean runs of contended batches are samples, and too few of them
        // to settle: the median is theirs.
        {{{noisy}, mostly, mostly, mostly}, false, 4, 1.0,
         "\t\t<batches settled=\"no\" runs=\"84\" preempted=\"33\" stopped-by=\"contended\">4</batches>\n"},
        // A clean batch between contended ones starts the count again.
        {{taken, taken, {noisy}, taken, taken, taken}, false, 6, 1.0,
         "\t\t<batches settled=\"no\" runs=\"126\" preempted=\"105\" stopped-by=\"contended\">6</batches>\n"},
    };
    for (const Case& c : cases) {
        const sample_set s = measured(c.batches, c.interval);
        EXPECT_TRUE(s.contended());
        EXPECT_FALSE(s.settled());
        EXPECT_EQ(s.batches(), c.batches_made);
        EXPECT_EQ(s.median().time, c.median);
        EXPECT_EQ(batches_line(s), c.line);
    }
}

// When the batches or the time budget run out with most batches contended,
// the measurement is contended, not merely unsettled.
TEST(Contention, RunningOutWithMostBatchesContendedIsContended)
{
    sample_set budget;
    for (const bool taken : {true, false, true}) {
        batch_of(budget, noisy, taken ? every_run : std::vector<bool>{false});
        budget.settle_interval(0.02);
    }
    budget.stop_for_budget();
    EXPECT_EQ(budget.stopped_by(), "contended");
    sample_set clean_budget;
    batch_of(clean_budget, noisy);
    clean_budget.settle_interval(0.02);
    clean_budget.stop_for_budget();
    EXPECT_EQ(clean_budget.stopped_by(), "budget");

    // Two contended batches of every three, never three in a row.
    sample_set hundred;
    for (int j = 0; j < sample_set::max_batches; ++j) {
        batch_of(hundred, noisy, j % 3 == 2 ? std::vector<bool>{false} : every_run);
        hundred.settle();
        ASSERT_EQ(hundred.finished(), j + 1 == sample_set::max_batches) << j;
    }
    EXPECT_TRUE(hundred.contended());
}

// A load that comes or goes moves the batches' medians: two batches in a row
// beyond 20 % of the medians before them restart the samples with those
// two batches, so the run settles at once, and the line counts the samples
// that left. One odd batch is no shift.
TEST(LoadShift, TwoBatchesBeyondTheToleranceRestartTheSamples)
{
    const std::vector<double> slow = {2.0}, fast = {0.5};
    struct Case {
        std::vector<scripted_batch> batches;
        bool interval;
        bool settled;
        int batches_made;
        double median;
        std::size_t dropped;
    } cases[] = {
        // Spread rule: the first batch's 18 samples left after two batches
        // dropped their extremes.
        {{{noisy}, {slow}, {slow}}, false, true, 3, 2.0, 18},
        // A load that goes away.
        {{{noisy}, {noisy}, {fast}, {fast}}, false, true, 4, 0.5, 37},
        // Interval rule: the window's 21 runs of the first batch leave.
        {{{noisy}, {slow}, {slow}}, true, true, 3, 2.0, 21},
        // One odd batch: no shift, and the noisy runs never settle.
        {{{noisy}, {slow}, {noisy}, {noisy}}, false, false, 4, 0, 0},
        // Two odd batches on opposite sides: no shift either.
        {{{noisy}, {slow}, {fast}, {noisy}}, false, false, 4, 0, 0},
    };
    for (const Case& c : cases) {
        const sample_set s = measured(c.batches, c.interval);
        EXPECT_EQ(s.settled(), c.settled) << c.batches.size() << " " << c.interval;
        EXPECT_EQ(s.batches(), c.batches_made);
        if (c.settled) {
            EXPECT_EQ(s.median().time, c.median);
        }
        EXPECT_EQ(s.dropped(), c.dropped);
    }
    const sample_set shifted = measured({{noisy}, {slow}, {slow}}, false);
    EXPECT_EQ(batches_line(shifted), "\t\t<batches settled=\"yes\" runs=\"63\" preempted=\"0\" dropped=\"18\">3</batches>\n");
    const std::vector<bool> kept = shifted.in_median_set();
    EXPECT_EQ(std::count(kept.begin(), kept.begin() + 21, true), 0);
    EXPECT_EQ(std::count(kept.begin() + 21, kept.end(), true), 42);
}

// The samples file holds every run in order, with its batch, and marks the
// runs that the median was taken from: an unsettled batch's fastest and
// slowest are dropped from that set but stay in the file.
TEST(SampleSet, TheSamplesFileListsEveryRunAndMarksTheMedianSet)
{
    sample_set s;
    std::vector<double> wild(21, 0.001);
    wild[3] = 0.009;      // run 4: dropped after the first batch
    wild[5] = 0.0002;     // run 6: dropped too
    wild[7] = 0.0011234567;  // run 8: kept; a time in whole nanoseconds
    for (int i = 0; i < sample_set::batch_runs; ++i)
        s.add(timed(wild[static_cast<std::size_t>(i)], i == 1 ? 3 : 0), i == 2);
    ASSERT_FALSE(s.settle());
    ASSERT_TRUE(batch(s, {0.001}));
    std::array<bool, velmo::event_slots> counted{};
    counted[velmo::l1_event] = counted[velmo::ins_event] = true;
    std::ostringstream os;
    write_samples(os, s, counted);
    std::istringstream in(os.str());
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u + 42u);
    EXPECT_EQ(lines[0], "samples 1");
    EXPECT_EQ(lines[1], "counted l1misses instruction-count");
    EXPECT_EQ(lines[2], "runs 42");
    EXPECT_EQ(lines[3], "run batch preempted median time_ns pagefaults l1misses l2misses l3misses tlbmisses "
                        "branch-misspredict instruction-count");
    EXPECT_EQ(lines[4 + 0], "1 1 0 1 1000000 0 0 0 0 0 0 0");
    EXPECT_EQ(lines[4 + 1], "2 1 0 1 1000000 3 0 0 0 0 0 0");
    EXPECT_EQ(lines[4 + 2], "3 1 1 0 1000000 0 0 0 0 0 0 0");  // preempted: never a sample
    EXPECT_EQ(lines[4 + 3], "4 1 0 0 9000000 0 0 0 0 0 0 0");
    EXPECT_EQ(lines[4 + 5], "6 1 0 0 200000 0 0 0 0 0 0 0");
    EXPECT_EQ(lines[4 + 7], "8 1 0 1 1123457 0 0 0 0 0 0 0");
    EXPECT_EQ(lines[4 + 41], "42 2 0 1 1000000 0 0 0 0 0 0 0");
    const std::vector<bool> kept = s.in_median_set();
    EXPECT_EQ(std::count(kept.begin(), kept.end(), true), 39);
}

// The extremes are taken for each counter on its own, so the result may match no single run: the
// minimum of (time 5, faults 7) and (time 1, faults 9) is (1, 7), and the maximum is (5, 9). The
// l2 count of 3 against the default 0 shows that the fields not passed to timed take part too.
TEST(Measure, ExtremesAreFieldByField)
{
    measure lo = timed(5, 7), hi = timed(5, 7);
    lo.l2 = hi.l2 = 3;
    lo.min(timed(1, 9));
    hi.max(timed(1, 9));
    EXPECT_EQ(lo.time, 1);
    EXPECT_EQ(lo.pf, 7u);
    EXPECT_EQ(lo.l2, 0u);
    EXPECT_EQ(hi.time, 5);
    EXPECT_EQ(hi.pf, 9u);
    EXPECT_EQ(hi.l2, 3u);
    EXPECT_TRUE(timed(1) < timed(2));
}

// The errors are distances from the median to the extremes: 0.0124 - 0.0123 gives plus 0.0001, and
// 0.0123 - 0.01225 gives minus 5e-05. One run has 3 page faults and the others 1, so that line
// reads 1, plus 2, minus 0. The whole text is compared, so a change of number format, indentation
// or line order fails here.
TEST(WriteMedianLines, EightLinesInOrder)
{
    sample_set s;
    std::vector<double> times(21, 0.0123);
    times[0] = 0.0124;
    times[1] = 0.01225;
    for (int i = 0; i < 21; ++i)
        s.add(timed(times[i], i == 0 ? 3 : 1));
    ASSERT_TRUE(s.settle());
    std::ostringstream os;
    write_median_lines(os, s);
    EXPECT_EQ(os.str(),
              "\t\t<time unit=\"s\">0.0123</time><time-err unit=\"s\" dir=\"plus\">0.0001</time-err>"
              "<time-err unit=\"s\" dir=\"minus\">5e-05</time-err>\n"
              "\t\t<l1misses>0</l1misses><l1misses-err dir=\"plus\">0</l1misses-err>"
              "<l1misses-err dir=\"minus\">0</l1misses-err>\n"
              "\t\t<l2misses>0</l2misses><l2misses-err dir=\"plus\">0</l2misses-err>"
              "<l2misses-err dir=\"minus\">0</l2misses-err>\n"
              "\t\t<l3misses>0</l3misses><l3misses-err dir=\"plus\">0</l3misses-err>"
              "<l3misses-err dir=\"minus\">0</l3misses-err>\n"
              "\t\t<tlbmisses>0</tlbmisses><tlbmisses-err dir=\"plus\">0</tlbmisses-err>"
              "<tlbmisses-err dir=\"minus\">0</tlbmisses-err>\n"
              "\t\t<branch-misspredict>0</branch-misspredict><branch-misspredict-err dir=\"plus\">0"
              "</branch-misspredict-err><branch-misspredict-err dir=\"minus\">0</branch-misspredict-err>\n"
              "\t\t<instruction-count>0</instruction-count><instruction-count-err dir=\"plus\">0"
              "</instruction-count-err><instruction-count-err dir=\"minus\">0</instruction-count-err>\n"
              "\t\t<pagefaults>1</pagefaults><pagefaults-err dir=\"plus\">2</pagefaults-err>"
              "<pagefaults-err dir=\"minus\">0</pagefaults-err>\n");
}

TEST(WriteBatchesLine, SaysHowTheMeasurementWent)
{
    sample_set s;
    std::vector<double> wild(21, 1.0);
    wild[1] = 2.0;
    for (int i = 0; i < 21; ++i)
        s.add(timed(wild[i]), i % 4 == 0);
    ASSERT_FALSE(s.settle());
    std::ostringstream os;
    write_batches_line(os, s);
    EXPECT_EQ(os.str(), "\t\t<batches settled=\"no\" runs=\"21\" preempted=\"6\">1</batches>\n");
    ASSERT_TRUE(batch(s, {1.0}));
    os.str("");
    write_batches_line(os, s);
    EXPECT_EQ(os.str(), "\t\t<batches settled=\"yes\" runs=\"42\" preempted=\"6\">2</batches>\n");
}

TEST(StatusLine, TextNamesTheBatchTheSpreadAndTheTime)
{
    sample_set s;
    // The batch number is that of the batch now being run, one more than the number finished, so
    // an empty sample set already shows 1 of 100.
    EXPECT_EQ(status_text("tamberel", s, 0.31), "tamberel: 0.3 s, batch 1/100, first batch running");
    std::vector<double> times(21, 0.02);
    times[0] = 0.019;
    times[1] = 0.025;
    batch(s, times);
    // Against the median 0.02 the fastest run, 0.019, lies 5 % below and the slowest, 0.025, lies
    // 25 % above. The batch did not settle and dropped both, so the spread has to come from the
    // extremes over all runs. From a minute on, the time is shown in minutes and whole seconds
    // with the fraction cut off: 75.5 s is 1 min 15 s.
    EXPECT_EQ(status_text("tamberel", s, 75.5),
              "tamberel: 1 min 15 s, batch 2/100, median 0.02 s, spread -5.0/+25.0 % (limit 20 %)");
    sample_set zero;
    batch(zero, {0.0});
    // With a median of 0 there is nothing to divide by, so the text says that the run cannot
    // settle instead of giving a spread in percent.
    EXPECT_EQ(status_text("x", zero, 3), "x: 3.0 s, batch 2/100, median 0 s (cannot settle)");
}

TEST(StatusLine, DrawsInPlaceOnATerminalOnlyAndErasesItself)
{
    sample_set s;
    std::ostringstream terminal, other;
    {
        // The last argument is the width in columns, and a width of 0, which terminal_columns
        // gives for anything but a terminal, turns the line off entirely: the quiet one writes not
        // even an erase sequence.
        status_line live("p", terminal, 80);
        status_line quiet("p", other, 0);
        live.update(s, false);
        quiet.update(s, false);
        batch(s, {1.0, 1.1});
        live.update(s, true);
        quiet.update(s, true);
    }
    EXPECT_EQ(other.str(), "");
    // Each drawing starts with a carriage return and ends with the sequence that erases to the end
    // of the line, so a shorter text leaves nothing of a longer one behind. The last return and
    // erase come from the destructors, which is why the objects live in an inner block. The
    // elapsed seconds are matched by a pattern because they depend on the clock.
    const std::regex drawn("\rp: [0-9.]+ s, batch 1/100, first batch running\x1b\\[K"
                           "\rp: [0-9.]+ s, batch 2/100, median 1 s, [^\r]*\x1b\\[K"
                           "\r\x1b\\[K");  // erased at the end
    EXPECT_TRUE(std::regex_match(terminal.str(), drawn)) << terminal.str();

    std::ostringstream narrow;
    {
        status_line live("program", narrow, 12);
        live.update(s, true);
    }
    const std::string n = narrow.str();  // kept within the width
    // The erase sequence stands at index 12, after the carriage return and 11 visible characters.
    // A width of 12 thus leaves the last column free.
    EXPECT_EQ(n.find("\x1b[K"), 12u) << n;
    EXPECT_EQ(n.rfind("\rprogram: ", 0), 0u) << n;
}

TEST(StatusLine, OnlyATerminalHasColumns)
{
    int pipe_ends[2];
    // A pipe is a valid descriptor without a window size, as when the output of a benchmark is
    // piped into another program.
    ASSERT_EQ(pipe(pipe_ends), 0);
    EXPECT_EQ(terminal_columns(pipe_ends[1]), 0);
    close(pipe_ends[0]);
    close(pipe_ends[1]);

    // Where the system offers no pseudo-terminal the second half is skipped, but the check with
    // the pipe has already run.
    testing_support::pseudo_terminal terminal;
    if (!terminal.opened())
        GTEST_SKIP() << "no pseudo-terminal on this machine";
    winsize size{};
    size.ws_col = 57;
    ASSERT_EQ(ioctl(terminal.slave, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(terminal_columns(terminal.slave), 57);
}

TEST(CacheFlush, TwiceTheLargestCacheButAtLeastFourMiB)
{
    testing_support::scoped_temp_dir dir;
    // With no cache sizes to read, the result is the lower limit of 4 MiB and not an error.
    EXPECT_EQ(cache_flush_bytes(dir.path()), 4u << 20);  // nothing reported
    const char* sizes[] = {"32K", "512K", "32768K"};
    for (int i = 0; i < 3; ++i) {
        const std::string index = dir.file("index" + std::to_string(i));
        ASSERT_EQ(mkdir(index.c_str(), 0700), 0);
        testing_support::write_file(index + "/size", std::string(sizes[i]) + "\n");
    }
    // The largest of the three sizes counts, not their sum: 32768K is 32 MiB, and twice that is 64
    // MiB.
    EXPECT_EQ(cache_flush_bytes(dir.path()), 64u << 20);
    testing_support::write_file(dir.file("index2/size"), "1M\n");
    // The largest size is now 1 MiB. Twice that is 2 MiB, below the limit, so 4 MiB is used.
    EXPECT_EQ(cache_flush_bytes(dir.path()), 4u << 20);
}

// Every flush writes every word of the one buffer, from three new rand() draws.
TEST(CacheFlush, EveryFlushRewritesTheOneBufferOfTheProcess)
{
    prepare_cache_flush();
    const int* const buffer = harness::flush_buffer;
    ASSERT_NE(buffer, nullptr);
    prepare_cache_flush();
    EXPECT_EQ(harness::flush_buffer, buffer);
    std::srand(5);
    const unsigned draws[] = {unsigned(std::rand()), unsigned(std::rand()), unsigned(std::rand()),
                              unsigned(std::rand())};
    std::srand(5);
    fill_cache();
    EXPECT_EQ(harness::flush_buffer, buffer);
    EXPECT_EQ(unsigned(std::rand()), draws[3]);  // three draws taken, no more
    const unsigned* const a = reinterpret_cast<const unsigned*>(buffer);
    const std::size_t words = harness::flush_words();
    EXPECT_GE(words * sizeof(int), 4u << 20);
    EXPECT_EQ(a[0], draws[0]);
    EXPECT_EQ(a[1], draws[1]);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < words; ++i)
        wrong += a[i] != draws[0] + (draws[1] - draws[0]) * static_cast<unsigned>(i);
    EXPECT_EQ(wrong, 0u);
}

// What each cache mode leaves in the caches, seen through two probes: the
// flush buffer, which only a flush rewrites, and the time of a chase through
// the input's cache lines in shuffled order right after the mode's flush.
// After `flushed` and `input-cold` every step of the chase misses; after
// `warm` the lines stay cached from the chase before. A warm chase is the
// fastest of several tries; an evicting one the median of nine, since on
// this virtual machine a flush now and then left most lines cached (a try
// in ten or fewer, at times in a row), and the fastest of five once read
// only 2.4 times the warm chase on a loaded CI machine.
TEST(CacheFlush, EachModeLeavesTheCachesAsItSays)
{
    using harness::cache_mode;
    prepare_cache_flush();
    int* const buffer = harness::flush_buffer;
    ASSERT_NE(buffer, nullptr);
    constexpr std::size_t lines = 4096, ints_per_line = 64 / sizeof(int);
    std::vector<int> input(lines * ints_per_line);
    std::vector<std::size_t> order(lines);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
    for (std::size_t i = 0; i < lines; ++i)
        input[order[i] * ints_per_line] = static_cast<int>(order[(i + 1) % lines]);
    volatile std::size_t sink = 0;
    const auto chase = [&] {
        const auto start = std::chrono::steady_clock::now();
        std::size_t at = 0;
        for (std::size_t k = 0; k < lines; ++k)
            at = static_cast<std::size_t>(input[at * ints_per_line]);
        sink = sink + at;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const int sentinel = 12345;
    // The chases' times after `tries` tries of mode m, in increasing order.
    const auto chases_after = [&](cache_mode m, int tries) {
        std::vector<double> times;
        for (int i = 0; i < tries; ++i) {
            chase();
            buffer[0] = sentinel;
            harness::system_cache_flush::flush(m, input.data(), input.size() * sizeof(int));
            times.push_back(chase());
            EXPECT_EQ(buffer[0] == sentinel, m != cache_mode::flushed) << harness::cache_mode_name(m);
        }
        std::sort(times.begin(), times.end());
        return times;
    };
    const double flushed = chases_after(cache_mode::flushed, 9)[4];
    const double warm = chases_after(cache_mode::warm, 15)[0], cold = chases_after(cache_mode::input_cold, 9)[4];
    EXPECT_GT(cold, 3 * warm) << "warm " << warm << " s, input-cold " << cold << " s";
    EXPECT_GT(flushed, 3 * warm) << "warm " << warm << " s, flushed " << flushed << " s";
}

TEST(RunSize, SizesBeyondTheIndexOrTheMemoryAreRefusedUpFront)
{
    try {
        harness::check_run_size(2147483648u, 4, 1);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "size exceeds the limit of 2147483647 elements");
    }
    // Two arrays of records exactly as large as this machine's memory, and one record more.
    const std::size_t fitting = testing_support::physical_memory() / 200;
    if (fitting >= testing_support::max_elements)
        GTEST_SKIP() << "records up to the index limit fit into this machine's memory";
    EXPECT_NO_THROW(harness::check_run_size(fitting, 100, 2));
    EXPECT_THROW(harness::check_run_size(fitting + 1, 100, 2), std::bad_alloc);
}

TEST(VerifyResult, CatchesDisorderAndLostOrChangedElements)
{
    const std::vector<element> input = {element(3, nullptr), element(1, reinterpret_cast<void*>(8)),
                                        element(1, nullptr)};
    const std::uint64_t digest = harness::multiset_digest(input.data(), input.data() + 3);
    const std::vector<element> good = {input[2], input[1], input[0]};
    EXPECT_NO_THROW(harness::verify_result("s", good.data(), good.data() + 3, digest));

    const std::vector<element> unordered = {input[1], input[0], input[2]};
    const std::vector<element> payload_lost = {input[2], input[2], input[0]};
    struct Case {
        const std::vector<element>* result;
        const char* message;
    } cases[] = {{&unordered, "s left its result out of order"},
                 {&payload_lost, "s result is not a permutation of its input"}};
    for (const Case& c : cases) {
        try {
            harness::verify_result("s", c.result->data(), c.result->data() + 3, digest);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Sorters that get it wrong, to see the driver refuse their measurement.
struct lazy_sorter {
    // Leaves the input as it is, so the result fails the order check.
    static constexpr const char* name = "lazy";
    using inplace = velmo::true_type;
    template <class It> static void sort(It, It) {}
};

struct lossy_sorter {
    // Sorts properly and then overwrites the second element with the first. The output stays in
    // order, so only the comparison with the input's digest can refuse it. The size test keeps
    // out[1] within the array for inputs of zero or one element.
    static constexpr const char* name = "lossy";
    using inplace = velmo::false_type;
    template <class It> static void sort(It b, It e, It out)
    {
        std::sort(b, e);
        std::copy(b, e, out);
        if (e - b > 1)
            out[1] = out[0];
    }
};

TEST(DoIntSort, CorvaneConvertsItsCountsInDoublePrecision)
{
    EXPECT_TRUE((std::is_same<harness::count_precision<corvane_sorter>, double>::value));
    EXPECT_TRUE((std::is_same<harness::count_precision<ostrine_sorter>, float>::value));
}

TEST(DoIntSort, AWrongSortEndsTheRunInsteadOfBeingMeasured)
{
    // Has to come before the calls that throw, since under the address sanitizer it suspends leak
    // tracking only from here to the end of the test.
    LEAVES_ITS_ARRAYS;
    std::ostringstream out;
    EXPECT_THROW((do_int_sort<lazy_sorter, int>)(1000, 'u', out, velmo::true_type()), std::runtime_error);
    // The size line is written before the sort runs, so it is the one thing left in the output. No
    // median line follows, because the wrong result ended the run first.
    EXPECT_EQ(out.str(), "\t\t<size>1000</size>\n");
    std::ostringstream out2;
    try {
        do_int_sort<lossy_sorter, element>(1000, 'u', out2, velmo::false_type());
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "lossy result is not a permutation of its input");
    }
}

TEST(DoIntSort, AHugeSizeIsRefusedBeforeTheSizeLine)
{
    std::ostringstream out;
    // The largest std::size_t is far above the index limit. Multiplied by the record size it would
    // wrap around, so it must be refused as a count before any byte total can be trusted.
    EXPECT_THROW((do_int_sort<lossy_sorter, record>)(std::size_t(-1), 'u', out, velmo::false_type()),
                 std::invalid_argument);
    EXPECT_EQ(out.str(), "");
    const auto too_many = testing_support::count_beyond_memory(sizeof(record), 2);
    if (!too_many)
        GTEST_SKIP() << "records up to the index limit fit into this machine's memory";
    // This count passes the index limit but needs more memory than the machine has for the two
    // arrays that a sorter with a separate output needs. The output stays empty here too, so a
    // refused size leaves no size line in the record.
    EXPECT_THROW((do_int_sort<lossy_sorter, record>)(*too_many, 'u', out, velmo::false_type()), std::bad_alloc);
    EXPECT_EQ(out.str(), "");
}

// Drivers that record what bench_this asked of them, or fail as told.
std::string last_call;
// The settings the last internal or file run was given.
harness::measurement_settings last_settings;
enum class failure { none, velmo_error, std_error } fail_with = failure::none;

struct recording_drivers {
    template <class T> static const char* type_name()
    {
        return catalogue::info_of<T>().name;
    }
    static void maybe_fail()
    {
        if (fail_with == failure::velmo_error)
            throw velmo::no_file_exception();
        if (fail_with == failure::std_error)
            throw std::bad_alloc();
    }
    template <class S, class T>
    static void internal(std::size_t size, char dist, std::ostream& out, const harness::measurement_settings& settings)
    {
        last_settings = settings;
        last_call = std::string("internal ") + type_name<T>() + " " + std::to_string(size) + " " + dist;
        out << "\t\t<size>" << size << "</size>" << std::endl;
        maybe_fail();
    }
    template <class S, class T> static void external(const char* in, const char* out_name, std::ostream& out)
    {
        last_call = std::string("external ") + type_name<T>() + " " + in + " " + out_name;
        out << "\t\t<size>1</size>" << std::endl;
        maybe_fail();
    }
    template <class S, class T>
    static void file(const char* in, std::optional<std::size_t> prefix, std::ostream& out,
                     const harness::measurement_settings& settings)
    {
        last_settings = settings;
        last_call = std::string("file ") + type_name<T>() + " " + in + (prefix ? " " + std::to_string(*prefix) : "");
        out << "\t\t<size>2</size>" << std::endl;
        maybe_fail();
    }
};

struct named_sorter {
    static constexpr const char* name = "tester";
    using inplace = velmo::true_type;
    template <class It> static void sort(It, It) {}
};

// One command line and what it must lead to. The texts are plain pointers, so whatever they point
// to has to live until the last case has run: string literals, or the constant strings at
// namespace level below.
struct EntryCase {
    const char* name;  // of the test case
    std::vector<std::string> args;
    const char* out;  // what follows the header and algorithm lines, or the whole output ("" = nothing)
    bool head;        // the header and algorithm lines come first
    int status;
    const char* call;          // what the driver was asked, or ""
    const char* err = nullptr;  // standard error; null: the usage text after a failure, else nothing
};

// Found by googletest through its name when a case fails. It prints the quoted arguments, where
// the default would be a dump of the object's bytes.
void PrintTo(const EntryCase& c, std::ostream* os)
{
    for (const std::string& a : c.args)
        *os << " '" << a << "'";
}

const std::string usage_text = testing_support::benchmark_usage("tester");

// Every test starts with the recording drivers cleared and told not to fail,
// also after a test whose failed assertion left them set.
class EntryPoint : public ::testing::Test {
protected:
    void SetUp() override
    {
        last_call.clear();
        fail_with = failure::none;
    }
};

// Adds the parameter to the fixture, so the cases of the table also start with cleared drivers.
class Entry : public EntryPoint, public ::testing::WithParamInterface<EntryCase> {};
using EntryPointDeathTest = EntryPoint;

TEST_P(Entry, ChecksTheCommandLineAndWritesTheFrame)
{
    const EntryCase& c = GetParam();
    // The program path differs from the sorter's name on purpose: the messages and the algorithm
    // line must say "tester", which comes from the sorter type and not from the command line.
    std::vector<std::string> args = {"./whatever"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // bench_this takes char pointers as main does. They point into the strings of args, which must
    // not be changed or resized from here on.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    std::ostringstream out, err;
    const int status =
        bench_this<named_sorter, recording_drivers>(argv.data(), argv.data() + argv.size(), out, err);

    const std::string head = std::string("\t<run buildtime=\"") + velmo::sys_names::buildtime() +
                             "\" compiler=\"" + velmo::sys_names::compiler() +
                             "\" execstatus=\"0\">\n\t\t<algorithm>tester</algorithm>\n";
    EXPECT_EQ(out.str(), (c.head ? head : std::string()) + c.out);
    EXPECT_EQ(status, c.status);
    // An err of "" is not the same as null. It demands silence even when the status is 1, as for a
    // negative size, where the reason stands in the record instead of on standard error.
    EXPECT_EQ(err.str(), c.err ? c.err : c.status == 0 ? "" : usage_text);
    EXPECT_EQ(last_call, c.call);
}

// Standard error after a refused option: the reason, then the usage text.
const std::string bad_seed = "tester: --seed needs a number from 0 to 4294967295, not '4294967296'\n" + usage_text;
const std::string unknown_option = "tester: unknown option --flush\n" + usage_text;
const std::string bad_cache = "tester: --cache needs flushed, input-cold or warm, not 'cold'\n" + usage_text;
const std::string external_cache = "tester: --cache, --stop, --precision, --budget and --events apply to internal mode only\n" + usage_text;
const std::string seed_without_value = "tester: --seed needs a value\n" + usage_text;
const std::string help_not_alone = "tester: unknown option --help\n" + usage_text;
const std::string version_not_alone = "tester: unknown option --version\n" + usage_text;
const std::string external_seed = "tester: --seed applies to internal mode only\n" + usage_text;

const std::string threads_not_one = "tester: tester sorts on one thread: --threads takes 1 only, not 2\n" + usage_text;
const std::string threads_zero = "tester: --threads needs a number of threads from 1 up, not '0'\n" + usage_text;
const std::string threads_signed = "tester: --threads needs a number of threads from 1 up, not '+1'\n" + usage_text;

const char* const ok_internal = "\t\t<distribution>uniform</distribution>\n\t\t<type>int</type>\n"
                                "\t\t<size>1000</size>\n\t</run>\n";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Entry,
    ::testing::Values(
        EntryCase{"internal_int", {"-ei", "-du", "1000"}, ok_internal, true, 0, "internal int 1000 u"},
        EntryCase{"option_words", {"-epair", "-duniform", "10"},
                  "\t\t<distribution>uniform</distribution>\n\t\t<type>pair</type>\n\t\t<size>10</size>\n\t</run>\n",
                  true, 0, "internal pair 10 u"},
        EntryCase{"size_with_letters", {"-er", "-dE", "12abc"},
                  "\t\t<distribution>few-disitinct(sqrt)</distribution>\n\t\t<type>record</type>\n"
                  "\t\t<size>12</size>\n\t</run>\n",
                  true, 0, "internal record 12 E",
                  "tester: size '12abc' read as 12; characters after the number are ignored\n"},
        EntryCase{"size_in_exponent_notation", {"-ei", "-du", "1e6"},
                  "\t\t<distribution>uniform</distribution>\n\t\t<type>int</type>\n\t\t<size>1</size>\n\t</run>\n",
                  true, 0, "internal int 1 u",
                  "tester: size '1e6' read as 1; characters after the number are ignored\n"},
        EntryCase{"size_after_blank", {"-ei", "-dk", " 7"},
                  "\t\t<distribution>killer</distribution>\n\t\t<type>int</type>\n\t\t<size>7</size>\n\t</run>\n",
                  true, 0, "internal int 7 k"},
        EntryCase{"size_zero", {"-ei", "-dM", "0"},
                  "\t\t<distribution>Missing-Merge(sqrt)</distribution>\n\t\t<type>int</type>\n"
                  "\t\t<size>0</size>\n\t</run>\n",
                  true, 0, "internal int 0 M"},
        // The extraction wraps a minus sign to a huge count; it is refused
        // in the record's error line before the driver runs, without a
        // warning about the characters after the number.
        EntryCase{"size_minus_one", {"-ei", "-du", "-1"},
                  "\t\t<distribution>uniform</distribution>\n\t\t<type>int</type>\n"
                  "\t\t<error>Caught std::exception: size must not be negative</error>\n\t</run>\n",
                  true, 1, "", ""},
        EntryCase{"size_minus_zero_after_blank", {"-ep", "-dk", " -0abc"},
                  "\t\t<distribution>killer</distribution>\n\t\t<type>pair</type>\n"
                  "\t\t<error>Caught std::exception: size must not be negative</error>\n\t</run>\n",
                  true, 1, "", ""},
        EntryCase{"seed_option", {"--seed=4294967295", "-ei", "-du", "1000"}, ok_internal, true, 0,
                  "internal int 1000 u"},
        EntryCase{"seed_option_two_words", {"--seed", "0", "-ei", "-du", "1000"}, ok_internal, true, 0,
                  "internal int 1000 u"},
        EntryCase{"seed_too_large", {"--seed=4294967296", "-ei", "-du", "10"}, "", false, 1, "", bad_seed.c_str()},
        EntryCase{"seed_without_value", {"--seed"}, "", false, 1, "", seed_without_value.c_str()},
        EntryCase{"unknown_option", {"--flush=x", "-ei", "-du", "10"}, "", false, 1, "", unknown_option.c_str()},
        EntryCase{"cache_mode", {"--cache", "warm", "--seed=3", "-ei", "-du", "1000"}, ok_internal, true, 0,
                  "internal int 1000 u"},
        EntryCase{"cache_mode_unknown", {"--cache=cold", "-ei", "-du", "10"}, "", false, 1, "", bad_cache.c_str()},
        EntryCase{"cache_mode_in_external_mode", {"--cache=warm", "-ep", "in", "out"}, "", false, 1, "",
                  external_cache.c_str()},
        EntryCase{"seed_in_external_mode", {"--seed=1", "-ep", "in", "out"}, "", false, 1, "", external_seed.c_str()},
        // A single-thread program takes --threads=1 only, and records it
        // last, in either mode.
        EntryCase{"threads_one", {"--threads=1", "-ei", "-du", "1000"},
                  "\t\t<distribution>uniform</distribution>\n\t\t<type>int</type>\n"
                  "\t\t<size>1000</size>\n\t\t<threads>1</threads>\n\t</run>\n",
                  true, 0, "internal int 1000 u"},
        EntryCase{"threads_one_external", {"--threads", "1", "-ep", "in", "out"},
                  "\t\t<type>pair</type>\n\t\t<size>1</size>\n\t\t<threads>1</threads>\n\t</run>\n", true, 0,
                  "external pair in out"},
        EntryCase{"threads_two_single_thread", {"--threads=2", "-ei", "-du", "10"}, "", false, 1, "",
                  threads_not_one.c_str()},
        EntryCase{"threads_zero", {"--threads=0", "-ei", "-du", "10"}, "", false, 1, "", threads_zero.c_str()},
        EntryCase{"threads_signed", {"--threads=+1", "-ei", "-du", "10"}, "", false, 1, "", threads_signed.c_str()},
        // Options come first: after them "--seed" is a file name.
        EntryCase{"option_after_the_arguments", {"-ei", "-du", "10", "--seed=1"}, "", false, 1, ""},
        EntryCase{"external_pair", {"-ep", "in.dat", "out.dat"},
                  "\t\t<type>pair</type>\n\t\t<size>1</size>\n\t</run>\n", true, 0, "external pair in.dat out.dat"},
        // A data file's elements in internal mode: the file named as the distribution.
        EntryCase{"file_int", {"-ei", "-f", "keys.dat"},
                  "\t\t<distribution>file:keys.dat</distribution>\n\t\t<type>int</type>\n\t\t<size>2</size>\n"
                  "\t</run>\n",
                  true, 0, "file int keys.dat"},
        EntryCase{"file_prefix", {"-er", "-f", "a<b>.dat", "7x"},
                  "\t\t<distribution>file:a&lt;b&gt;.dat</distribution>\n\t\t<type>record</type>\n"
                  "\t\t<size>2</size>\n\t</run>\n",
                  true, 0, "file record a<b>.dat 7",
                  "tester: size '7x' read as 7; characters after the number are ignored\n"},
        EntryCase{"file_prefix_negative", {"-ei", "-f", "k", "-3"},
                  "\t\t<distribution>file:k</distribution>\n\t\t<type>int</type>\n"
                  "\t\t<error>Caught std::exception: size must not be negative</error>\n\t</run>\n",
                  true, 1, "", ""},
        EntryCase{"file_without_name", {"-ei", "-f"}, "", false, 1, ""},
        EntryCase{"file_prefix_in_letters", {"-ei", "-f", "k", "abc"}, "", false, 1, ""},
        EntryCase{"file_with_six_words", {"-ei", "-f", "k", "1", "2"}, "", false, 1, ""},
        EntryCase{"file_option_longer", {"-ei", "-fk", "k"}, "", false, 1, ""},
        // Usage errors before any output.
        EntryCase{"no_arguments", {}, "", false, 1, ""},
        EntryCase{"two_arguments", {"-ei", "-du"}, "", false, 1, ""},
        EntryCase{"four_arguments", {"-ei", "-du", "10", "x"}, "", false, 1, ""},
        EntryCase{"type_option_x", {"-xi", "-du", "10"}, "", false, 1, ""},
        EntryCase{"type_option_without_dash", {"e", "-du", "10"}, "", false, 1, ""},
        EntryCase{"type_option_empty", {"", "-du", "10"}, "", false, 1, ""},
        EntryCase{"second_option_x", {"-ei", "-x", "10"}, "", false, 1, ""},
        EntryCase{"second_option_dash_only", {"-ei", "-", "10"}, "", false, 1, ""},
        EntryCase{"size_in_letters", {"-ei", "-du", "abc"}, "", false, 1, ""},
        EntryCase{"size_empty", {"-ei", "-du", ""}, "", false, 1, ""},
        EntryCase{"size_overflow", {"-ei", "-du", "99999999999999999999999"}, "", false, 1, ""},
        // --help and --version answer only as the only argument.
        EntryCase{"help_with_more_arguments", {"--help", "-du", "10"}, "", false, 1, "", help_not_alone.c_str()},
        EntryCase{"version_with_another_argument", {"--version", "x"}, "", false, 1, "", version_not_alone.c_str()},
        EntryCase{"help_misspelt", {"-help"}, "", false, 1, ""},
        // Usage errors after the head.
        EntryCase{"distribution_x", {"-ei", "-dx", "10"}, "\t\t<distribution>", true, 1, ""},
        EntryCase{"distribution_upper_u", {"-ei", "-dU", "10"}, "\t\t<distribution>", true, 1, ""},
        EntryCase{"distribution_missing", {"-ei", "-d", "10"}, "\t\t<distribution>", true, 1, ""},
        EntryCase{"type_letter_missing", {"-e", "-du", "10"}, "\t\t<distribution>uniform</distribution>\n", true, 1,
                  ""},
        EntryCase{"type_letter_q", {"-eq", "-du", "10"}, "\t\t<distribution>uniform</distribution>\n", true, 1, ""},
        EntryCase{"type_letter_missing_external", {"-e", "in", "out"}, "", true, 1, ""}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// --seed seeds the generator before the driver draws its first input, and
// --cache sets the mode the driver measures in.
TEST_F(EntryPoint, TheOptionsSeedTheGeneratorAndSetTheCacheMode)
{
    const auto first_draw = [] {
        random_source rs;
        double x;
        rs >> x;
        return x;
    };
    seed_generator(99);
    const double seeded = first_draw();
    std::string args[] = {"./whatever", "--seed=99", "--cache=input-cold", "-ei", "-du", "10"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), args[5].data()};
    std::ostringstream out, err;
    ASSERT_EQ((bench_this<named_sorter, recording_drivers>(argv, argv + 6, out, err)), 0);
    EXPECT_EQ(first_draw(), seeded);
    EXPECT_EQ(last_settings.cache, harness::cache_mode::input_cold);
}

TEST_F(EntryPoint, EveryDistributionLetterHasItsRecordName)
{
    // Case matters: a lower-case m, d, e or r takes its parameter from the logarithm of the size,
    // and the upper-case letter takes it from the square root. The names go into the record, so
    // they are compared letter by letter.
    const std::pair<char, const char*> names[] = {
        {'u', "uniform"},
        {'i', "identical"},
        {'k', "killer"},
        {'m', "missing-merge(log)"},
        {'M', "Missing-Merge(sqrt)"},
        {'d', "missing-distribution(log)"},
        {'D', "Missing-Distribution(sqrt)"},
        {'e', "few-disitinct(log)"},
        {'E', "few-disitinct(sqrt)"},
        {'r', "few-swaps(log)"},
        {'R', "few-swaps(sqrt)"},
    };
    for (const auto& [letter, name] : names) {
        std::string args[] = {"p", "-er", std::string("-d") + letter, "3"};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
        std::ostringstream out, err;
        EXPECT_EQ((bench_this<named_sorter, recording_drivers>(argv, argv + 4, out, err)), 0);
        // The search text starts behind the algorithm line's newline and runs on into the type
        // line, so it also checks that the distribution comes directly before the type.
        EXPECT_NE(out.str().find(std::string("\n\t\t<distribution>") + name + "</distribution>\n\t\t<type>record"),
                  std::string::npos)
            << letter;
        EXPECT_EQ(last_call, std::string("internal record 3 ") + letter);
    }
    // A letter outside the table gives null and not an empty name, which lets a caller tell that
    // the letter is unknown.
    EXPECT_EQ(catalogue::distribution_name('x'), nullptr);
}

TEST_F(EntryPoint, DriverFailuresEndTheRecordWithTheErrorLine)
{
    struct Case {
        failure f;
        const char* error;
    } cases[] = {{failure::velmo_error, "\t\t<error>no_file_exception</error>\n\t</run>\n"},
                 {failure::std_error, "\t\t<error>Caught std::exception: std::bad_alloc</error>\n\t</run>\n"}};
    for (const Case& c : cases) {
        std::string args[] = {"p", "-ei", "-du", "5"};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
        fail_with = c.f;
        std::ostringstream out, err;
        EXPECT_EQ((bench_this<named_sorter, recording_drivers>(argv, argv + 4, out, err)), 1);
        // What the driver had written stays, and the error line and the closing tag follow it, so
        // a failed run still leaves a complete record. A no_file_exception without a message is
        // shown by its type name alone.
        const std::string tail = "\t\t<size>5</size>\n" + std::string(c.error);
        ASSERT_GE(out.str().size(), tail.size());
        EXPECT_EQ(out.str().substr(out.str().size() - tail.size()), tail);
        // The command line was fine, so neither the usage text nor a second copy of the error goes
        // to standard error.
        EXPECT_EQ(err.str(), "");
    }
}

// A driver whose work is done when a request to stop arrives, after its own
// hold has ended: the last moments of an external run.
struct late_signal_drivers {
    template <class S, class T>
    static void internal(std::size_t, char, std::ostream&, const harness::measurement_settings&) {}
    template <class S, class T>
    static void file(const char*, std::optional<std::size_t>, std::ostream&, const harness::measurement_settings&) {}
    template <class S, class T> static void external(const char*, const char*, std::ostream& out)
    {
        out << "\t\t<size>1</size>" << std::endl;
        ::raise(SIGTERM);
        out << "\t\t<pagefaults>0</pagefaults>" << std::endl;
    }
};

// The record is complete before the signal acts; the record goes to
// standard error here, where the death test reads it.
TEST_F(EntryPointDeathTest, AStopAtTheEndOfAnExternalRunWaitsForTheWholeRecord)
{
    std::string program = "p", type = "-ei", in = "in", out_name = "out";
    char* argv[] = {program.data(), type.data(), in.data(), out_name.data()};
    std::ostringstream err;
    // Runs in a child process, which must die of SIGTERM itself and not exit normally: the stop is
    // postponed, not swallowed. The pattern ends with the closing tag and the end of the text, so
    // the record is complete and nothing is written after it.
    EXPECT_EXIT((bench_this<named_sorter, late_signal_drivers>(argv, argv + 4, std::cerr, err)),
                ::testing::KilledBySignal(SIGTERM), "<pagefaults>0</pagefaults>\n\t</run>\n$");
}

// An error line's text is a file name, which may be any bytes; the record
// stays well-formed XML in UTF-8.
TEST(XmlText, MarkupIsEscapedAndWhatXmlCannotHoldIsAQuestionMark)
{
    // Tab, newline and carriage return are allowed in XML and pass, while other control characters
    // do not. Valid UTF-8 passes unchanged, and each byte that belongs to no permitted character
    // becomes one question mark: a character cut after two bytes gives two, a three-byte surrogate
    // or U+FFFE gives three, and a four-byte code above U+10FFFF gives four.
    const struct {
        std::string text, xml;
    } cases[] = {
        {"a<b>&\"c", "a&lt;b&gt;&amp;&quot;c"},
        {"tab\tnl\ncr\r bell\x07", "tab\tnl\ncr\r bell?"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"latin1 caf\xe9.dat", "latin1 caf?.dat"},
        {"cut \xe2\x82", "cut ??"},
        {"overlong \xc0\xaf surrogate \xed\xa0\x80", "overlong ?? surrogate ???"},
        {"beyond \xf4\x90\x80\x80 \xff", "beyond ???? ?"},
        {"not a character \xef\xbf\xbe", "not a character ???"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record_format::escaped(c.text), c.xml) << c.text;
}

// Drivers whose failures carry a file name with markup and control characters in it.
struct markup_drivers {
    template <class S, class T>
    static void internal(std::size_t, char, std::ostream&, const harness::measurement_settings&)
    {
        throw velmo::no_file_exception("cannot open 'a<b>&\"c\x01'");
    }
    template <class S, class T> static void external(const char*, const char*, std::ostream&)
    {
        throw std::runtime_error("cannot sort 'a<b>&\"c'");
    }
    template <class S, class T>
    static void file(const char*, std::optional<std::size_t>, std::ostream&, const harness::measurement_settings&) {}
};

TEST_F(EntryPoint, ErrorLinesEscapeTheTextSoThatTheRecordStaysXml)
{
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"-ei", "-du", "5"}, "\t\t<error>no_file_exception: cannot open 'a&lt;b&gt;&amp;&quot;c?'</error>\n\t</run>\n"},
        {{"-ei", "in", "out"},
         "\t\t<error>Caught std::exception: cannot sort 'a&lt;b&gt;&amp;&quot;c'</error>\n\t</run>\n"},
    };
    // The reference is not const because argv needs writable pointers into the argument strings.
    for (Case& c : cases) {
        std::string program = "p";
        std::vector<char*> argv = {program.data()};
        for (std::string& a : c.args)
            argv.push_back(a.data());
        std::ostringstream out, err;
        EXPECT_EQ((bench_this<named_sorter, markup_drivers>(argv.data(), argv.data() + argv.size(), out, err)), 1);
        // These drivers throw before they write anything, so the error line directly follows the
        // type line, with no size line in between.
        const std::string tail = std::string("\t\t<type>int</type>\n") + c.error;
        ASSERT_GE(out.str().size(), tail.size());
        EXPECT_EQ(out.str().substr(out.str().size() - tail.size()), tail);
    }
}

// A sorter of int and record only: the harness answers a pair run with the
// error line, in either mode, without calling a driver.
struct int_and_record_sorter {
    // sorts_type is optional: named_sorter has none and is accepted for int, pair and record
    // alike. Here sort has overloads for two pointer types only, so a call with pairs would not
    // even compile, and the choice must be made before the driver is instantiated for that type.
    static constexpr const char* name = "picky";
    using inplace = velmo::true_type;
    template <class T>
    static constexpr bool sorts_type = std::is_same<T, int>::value || std::is_same<T, record>::value;
    static void sort(int*, int*) {}
    static void sort(record*, record*) {}
};

TEST_F(EntryPoint, ATypeTheSorterDoesNotSortEndsTheRecordBeforeTheDriver)
{
    // The message names both the refused type and the types the sorter does take, in the words of
    // the record's type line.
    const char* const refused = "\t\t<type>pair</type>\n\t\t<error>picky does not sort pair, only int, record</error>\n"
                                "\t</run>\n";
    struct Case {
        std::vector<std::string> args;
        const char* tail;
        int status;
        const char* call;
    } cases[] = {
        {{"-ep", "-du", "5"}, refused, 1, ""},
        {{"-ep", "in", "out"}, refused, 1, ""},
        {{"-er", "-du", "5"}, "\t\t<type>record</type>\n\t\t<size>5</size>\n\t</run>\n", 0, "internal record 5 u"},
        {{"-ei", "in", "out"}, "\t\t<type>int</type>\n\t\t<size>1</size>\n\t</run>\n", 0, "external int in out"},
    };
    for (Case& c : cases) {
        std::string program = "p";
        std::vector<char*> argv = {program.data()};
        for (std::string& a : c.args)
            argv.push_back(a.data());
        // The fixture clears the last call once per test and not once per case, so without this a
        // refused case could show the call of the case before it.
        last_call.clear();
        std::ostringstream out, err;
        // Each case has three arguments, which makes four with the program name.
        EXPECT_EQ((bench_this<int_and_record_sorter, recording_drivers>(argv.data(), argv.data() + 4, out, err)),
                  c.status);
        const std::string tail = c.tail;
        ASSERT_GE(out.str().size(), tail.size());
        EXPECT_EQ(out.str().substr(out.str().size() - tail.size()), tail) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(err.str(), "");
        EXPECT_EQ(last_call, c.call);
    }
}

TEST_F(EntryPoint, AnUnwritableRecordIsAFailure)
{
    std::string args[] = {"p", "-ei", "-du", "5"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
    std::ostringstream out, err;
    // A stream in this state ignores what is written to it without any sign to the writer, as with
    // a full disk. The driver succeeds, so the status of 1 can only come from a check of the
    // stream.
    out.setstate(std::ios::badbit);
    EXPECT_EQ((bench_this<named_sorter, recording_drivers>(argv, argv + 4, out, err)), 1);
    EXPECT_EQ(err.str(), "tester: cannot write the run record to standard output\n");
}

TEST_F(EntryPoint, AnUnwritableAnswerIsAFailure)
{
    for (std::string option : {"--help", "--version"}) {
        // The first entry merely fills the place of the program name. The option is the only real
        // argument, which is the one form in which --help and --version are answered.
        char* argv[] = {option.data(), option.data()};
        std::ostringstream out, err;
        out.setstate(std::ios::badbit);
        EXPECT_EQ((bench_this<named_sorter, recording_drivers>(argv, argv + 2, out, err)), 1) << option;
        EXPECT_EQ(err.str(), "tester: cannot write to standard output\n") << option;
    }
}

// The help words the distributions by hand; every letter of the catalogue
// stands in it as a word of its own ("u uniform", "m/M sorted runs").
TEST(HelpText, NamesEveryDistributionOfTheCatalogue)
{
    const std::string help = harness::help_text("p", true);
    const std::size_t from = help.find("  -d      distribution:"), to = help.find("  size ");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string d = help.substr(from + 10, to - from - 10);
    for (const catalogue::distribution& dist : catalogue::distributions) {
        bool named = false;
        for (std::size_t at = d.find(dist.letter); at != std::string::npos && !named; at = d.find(dist.letter, at + 1))
            named = at > 0 && (d[at - 1] == ' ' || d[at - 1] == '/') && at + 1 < d.size() &&
                    (d[at + 1] == ' ' || d[at + 1] == '/');
        EXPECT_TRUE(named) << dist.letter << " (" << dist.name << ") is not in the help's -d text:\n" << d;
    }
}

}  // namespace
