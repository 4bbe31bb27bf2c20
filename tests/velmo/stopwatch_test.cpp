#include "velmo/stopwatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <iomanip>
#include <sstream>

namespace {

// A clock that hands out the readings a test queued; an empty queue fails.
struct fake_clock {
    static std::deque<timespec> readings;
    static int read(timespec* ts)
    {
        if (readings.empty()) {
            errno = EFAULT;
            return -1;
        }
        *ts = readings.front();
        readings.pop_front();
        return 0;
    }
    // 40 calibration pairs whose smallest gap is `gap` nanoseconds.
    static void calibrate_with(long gap)
    {
        for (int i = 0; i < 40; ++i) {
            readings.push_back({100, 0});
            readings.push_back({100, i == 17 ? gap : gap + 3});
        }
    }
    static void at(long sec, long nsec) { readings.push_back({sec, nsec}); }
};
std::deque<timespec> fake_clock::readings;

// Resource usage readings as {major faults, involuntary switches}.
struct fake_faults {
    static std::deque<velmo::usage_counts> readings;
    static int read(velmo::usage_counts* counts)
    {
        if (readings.empty()) {
            errno = EINVAL;
            return -1;
        }
        *counts = readings.front();
        readings.pop_front();
        return 0;
    }
};
std::deque<velmo::usage_counts> fake_faults::readings;

using test_watch = velmo::basic_stopwatch<fake_clock>;
using test_counter = velmo::basic_pf_counter<fake_faults>;

// Every test starts with empty queues of readings, also after a test whose
// failed assertion left some behind.
class FakeReadings : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_clock::readings.clear();
        fake_faults::readings.clear();
    }
};
using Stopwatch = FakeReadings;
using PfCounter = FakeReadings;
using Instruments = FakeReadings;

TEST_F(Stopwatch, CalibratesToTheSmallestGapAndStartsStopped)
{
    fake_clock::calibrate_with(70);
    const test_watch w;
    EXPECT_EQ(w.overhead(), 70);
    EXPECT_FALSE(w.is_running());
    EXPECT_EQ(w.time(), 0);

    fake_clock::readings.clear();
    for (int i = 0; i < 40; ++i) {  // every gap above the ceiling of 200 microseconds
        fake_clock::at(5, 0);
        fake_clock::at(5, 200001);
    }
    EXPECT_EQ(test_watch().overhead(), 200000);
}

TEST_F(Stopwatch, EveryIntervalHasTheOverheadTakenOff)
{
    fake_clock::calibrate_with(10);
    test_watch w;
    fake_clock::at(1000, 0);
    fake_clock::at(1001, 0);  // 1 s
    fake_clock::at(2000, 500000000);
    fake_clock::at(2002, 500000000);  // 2 s
    w.start();
    w.stop();
    w.start();
    w.stop();
    EXPECT_DOUBLE_EQ(w.time(), 3.0 - 2 * 10e-9);
    EXPECT_FALSE(w.is_running());
}

TEST_F(Stopwatch, ResolvesNanosecondsAndClampsIntervalsBelowTheOverheadToZero)
{
    fake_clock::calibrate_with(10);
    test_watch w;
    fake_clock::at(1000, 999999998);
    fake_clock::at(1001, 2);  // 4 nanoseconds, across a second boundary
    w.start();
    w.stop();
    EXPECT_EQ(w.time(), 0);
    fake_clock::at(1001, 999999990);
    fake_clock::at(1002, 1007);  // 1017 nanoseconds
    w.start();
    w.stop();
    EXPECT_DOUBLE_EQ(w.time(), 1007e-9);
}

TEST_F(Stopwatch, StopWhenStoppedAndResetWhenRunning)
{
    fake_clock::calibrate_with(0);
    test_watch w;
    fake_clock::at(10, 0);
    fake_clock::at(10, 250000000);
    w.start();
    w.stop();
    fake_clock::at(11, 0);  // read by a stop that finds the watch stopped
    w.stop();
    EXPECT_DOUBLE_EQ(w.time(), 0.25);

    fake_clock::at(20, 0);
    fake_clock::at(30, 0);  // the fresh begin of reset()
    fake_clock::at(30, 500000000);
    w.start();
    w.reset();
    EXPECT_TRUE(w.is_running());
    EXPECT_EQ(w.time(), 0);
    w.stop();
    EXPECT_DOUBLE_EQ(w.time(), 0.5);
}

TEST_F(Stopwatch, AFailedClockReadThrowsAndLeavesTheWatchStopped)
{
    EXPECT_THROW(test_watch(), velmo::watch_exception);

    fake_clock::calibrate_with(0);
    test_watch w;
    EXPECT_THROW(w.start(), velmo::watch_exception);
    fake_clock::at(10, 0);
    w.start();
    try {
        w.stop();
        FAIL() << "stop() did not throw";
    } catch (const velmo::watch_exception& e) {
        std::ostringstream os;
        os << e;
        EXPECT_EQ(os.str(), "watch_exception");
    }
    EXPECT_FALSE(w.is_running());
    EXPECT_EQ(w.time(), 0);
}

// The system's clocks with a time of day that is stepped back an hour and then
// forward a day while the monotonic clock moves on by 3 ms per reading.
struct stepped_clocks {
    static int reads;
    static int read(clockid_t id, timespec* ts)
    {
        ++reads;
        if (id == CLOCK_MONOTONIC) {
            *ts = {5000, 3000000L * reads};
            return 0;
        }
        *ts = {1700000000L + (reads % 2 ? -3600 : 86400), 0};
        return 0;
    }
};
int stepped_clocks::reads = 0;

TEST(SystemClock, AStepOfTheTimeOfDayDoesNotMoveAnInterval)
{
    using watch = velmo::basic_stopwatch<velmo::basic_monotonic_clock<stepped_clocks>>;
    stepped_clocks::reads = 0;
    watch w;
    EXPECT_EQ(w.overhead(), 200000);  // every calibration gap is 3 ms
    w.start();
    w.stop();
    EXPECT_DOUBLE_EQ(w.time(), 3e-3 - 200e-6);
}

TEST_F(PfCounter, CountsMajorFaultsAndSwitchesOverIntervalsFromZeroOn)
{
    fake_faults::readings = {{0, 0}, {4, 1}, {12, 9}, {15, 9}, {20, 10}, {22, 13}};
    test_counter c;
    EXPECT_FALSE(c.is_running());
    c.start();
    EXPECT_TRUE(c.is_running());
    c.stop();
    EXPECT_EQ(c.count(), 4u);  // began while the process had no major fault
    EXPECT_EQ(c.switches(), 1u);
    c.reset();
    c.start();
    c.stop();
    EXPECT_EQ(c.count(), 3u);
    EXPECT_EQ(c.switches(), 0u);
    c.start();
    c.stop();
    EXPECT_EQ(c.count(), 5u);
    EXPECT_EQ(c.switches(), 3u);
    c.stop();  // stopped: no reading, no change
    EXPECT_EQ(c.count(), 5u);
    EXPECT_EQ(c.switches(), 3u);
}

TEST_F(PfCounter, AFailedReadThrowsAndStops)
{
    fake_faults::readings = {{3, 0}};
    test_counter c;
    c.start();
    EXPECT_THROW(c.stop(), velmo::pf_counter_exception);
    EXPECT_FALSE(c.is_running());
    EXPECT_EQ(c.count(), 0u);
    EXPECT_THROW(c.start(), velmo::pf_counter_exception);
}

TEST_F(Instruments, RunRecordElements)
{
    fake_clock::calibrate_with(0);
    test_watch w;
    fake_clock::at(1, 0);
    fake_clock::at(1, 500000000);
    w.start();
    w.stop();
    fake_faults::readings = {{0, 0}, {17, 2}};
    test_counter c;
    c.start();
    c.stop();
    std::ostringstream os;
    os << w.xmltag(2, '\t') << '|' << c.xmltag(1, ' ') << '|' << velmo::miss_counter().xmltag(2, '\t')
       << '|';
    EXPECT_EQ(os.str(), "\t\t<time unit=\"s\">0.5</time>| <pagefaults>17</pagefaults>||");
}

TEST(SystemInstruments, ReadTheRealClockAndUsage)
{
    velmo::stopwatch w;
    EXPECT_GE(w.overhead(), 0);
    EXPECT_LE(w.overhead(), 200000);
    // A sleep of 2 ms lasts at least that long; the reading loses at most the
    // overhead. The upper bound leaves room for a busy machine.
    w.start();
    usleep(2000);
    w.stop();
    EXPECT_GE(w.time(), 2e-3 - w.overhead() * 1e-9);
    EXPECT_LT(w.time(), 1.0);
    velmo::pf_counter c;
    c.start();
    c.stop();
    EXPECT_FALSE(c.is_running());
    const velmo::miss_counter mc;
    EXPECT_EQ(mc.l1() + mc.l2() + mc.l3() + mc.tlb() + mc.bmsp() + mc.ins(), 0u);
}

TEST(SysNames, CompilerTextAndHostName)
{
    const char* first = velmo::sys_names::compiler();
    EXPECT_EQ(first, velmo::sys_names::compiler());
    EXPECT_EQ(std::string(first), "GNU C++ " + std::to_string(__GNUC__) + "." +
                                      std::to_string(__GNUC_MINOR__) + "." +
                                      std::to_string(__GNUC_PATCHLEVEL__));
    utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_STREQ(velmo::sys_names::host(), u.nodename);
    EXPECT_STREQ(velmo::sys_names::os(), u.sysname);
    EXPECT_STREQ(velmo::sys_names::release(), u.release);
    EXPECT_EQ(std::strlen(velmo::sys_names::buildtime()), 20u);
}

TEST(LocalTime, PrintsInTheFormOfTheBuildTimeAndLeavesZeroFill)
{
    std::tm t{};
    t.tm_year = 1999 - 1900;
    t.tm_mon = 8;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 4;
    t.tm_sec = 9;
    std::ostringstream os;
    os << velmo::local_time(t) << '|' << std::setw(3) << 7;
    EXPECT_EQ(os.str(), "Sep  5 1999 07:04:09|007");
}

}  // namespace
