/*
 * Raises real signals under held_signals and provokes real bus errors under bus_error_guard, then
 * checks how each one ends. A held signal is taken, dropped when an exception leaves the scope, or
 * acts once the scope ends normally. Cases that must end the process run in EXPECT_EXIT, which
 * executes them in a child process, so the test program itself goes on.
 */
#include "velmo/signals.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "velmo/array.h"

namespace {

TEST(HeldSignals, ArrivalsWaitForTake)
{
    velmo::held_signals held;
    EXPECT_EQ(held.take(), 0);
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    const int first = held.take(), second = held.take();
    EXPECT_TRUE((first == SIGTERM && second == SIGHUP) || (first == SIGHUP && second == SIGTERM));
    EXPECT_EQ(held.take(), 0);
    EXPECT_EQ(velmo::signal_name(SIGQUIT), "SIGQUIT");
}

// A failing program reports its failure; the signal adds nothing to it.
TEST(HeldSignals, LeavingByAnExceptionDropsThem)
{
    try {
        velmo::held_signals held;
        ::raise(SIGINT);
        ::raise(SIGQUIT);
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    // Reached only if neither signal acted: the default action of SIGINT or SIGQUIT would have
    // ended the test program.
    SUCCEED() << "still running";
}

TEST(HeldSignalsDeathTest, LeavingNormallyLetsALateOneAct)
{
    EXPECT_EXIT(
        {
            velmo::held_signals held;
            ::raise(SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

// A file that another process shortens under a mapping.
class BusErrorGuardDeathTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::write_file(file, std::string(3 * 4096, 'x')); }

    // Must stay before `file`: members are initialized in declaration order, and the initializer
    // of `file` calls dir.file().
    testing_support::scoped_temp_dir dir;
    const std::string file = dir.file("shrinks");
};

// After the cut to 10 bytes, offset 8192 lies in a page wholly past the end of the file, so
// touching it raises SIGBUS. The right side is read before the store, so the fault falls in `a`
// and must give "first", although `b` was registered earlier.
TEST_F(BusErrorGuardDeathTest, FaultInAWatchedRangeWritesItsMessageAndExits)
{
    EXPECT_EXIT(
        {
            velmo::map_array<char> a(file.c_str(), 0, 13u);
            velmo::map_array<char> b(file.c_str(), 0, 5u);  // read-only: not locked
            velmo::bus_error_guard bus;
            bus.watch(b.begin(), 3 * 4096, "second\n", "");
            bus.watch(a.begin(), 3 * 4096, "first\n", "");
            ASSERT_EQ(::truncate(file.c_str(), 10), 0);
            b[2 * 4096] = a[2 * 4096];
        },
        ::testing::ExitedWithCode(1), "^first\n$");
}

// The watch covers offsets 0 to 4095 and the store goes to 8192, so the guard must leave this
// fault to its default action.
TEST_F(BusErrorGuardDeathTest, FaultElsewhereEndsTheProcessAsBefore)
{
    EXPECT_EXIT(
        {
            velmo::map_array<char> a(file.c_str(), 0, 13u);
            velmo::bus_error_guard bus;
            bus.watch(a.begin(), 4096, "not this\n", "");
            ASSERT_EQ(::truncate(file.c_str(), 10), 0);
            a[2 * 4096] = 'y';
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
