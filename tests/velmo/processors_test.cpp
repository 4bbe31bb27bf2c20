// The processors a process may run on, their list form, and pinning.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "velmo/exception.h"
#include "velmo/processors.h"
#include "velmo/setup_warnings.h"

namespace {

using velmo::parse_processor_list;
using velmo::processor_list_text;

TEST(ProcessorList, ReadsAndWritesTheKernelsListForm)
{
    struct {
        const char* text;
        std::vector<int> cpus;
        const char* written;
    } cases[] = {
        {"0", {0}, "0"},
        {"9-11", {9, 10, 11}, "9-11"},
        {"0,2,4-5", {0, 2, 4, 5}, "0,2,4-5"},
        {"5,1-3,2", {1, 2, 3, 5}, "1-3,5"},  // sorted, repeats once
        {"3-3,4", {3, 4}, "3-4"},
        {"1048575", {1048575}, "1048575"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The result converts to bool: empty for text that is no list, otherwise the processors in
        // rising order.
        const auto cpus = parse_processor_list(c.text);
        ASSERT_TRUE(cpus);
        EXPECT_EQ(*cpus, c.cpus);
        EXPECT_EQ(processor_list_text(*cpus), c.written);
    }
    // Writing accepts an empty list, but reading refuses the empty text, so this one value does
    // not survive a round trip.
    EXPECT_EQ(processor_list_text({}), "");
}

TEST(ProcessorList, RefusesWhatIsNoList)
{
    // 1048575 is the highest number accepted, so 1048576 is the first one refused. The last text
    // has a bound above 2^64, which must be refused and not wrap to a small number. Spaces are not
    // skipped.
    for (const char* text : {"", ",", "1,", ",1", "1,,2", "3-1", "1-", "-1", "a", "1x", "1 ,2", "1048576",
                             "0-99999999999999999999"}) {
        EXPECT_FALSE(parse_processor_list(text)) << '"' << text << '"';
    }
}

// Pinning is tried in a child process, which the test process outlives
// unpinned.
class Pinning : public ::testing::Test {
protected:
    // In this style the child starts the test program again and runs the test up to the
    // EXPECT_EXIT, so `allowed` is computed anew there and no threads are carried over from a
    // fork.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Pinning, NarrowsWhatTheProcessAndItsWarningsCount)
{
    const std::vector<int> allowed = velmo::allowed_processors();
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(velmo::allowed_processor_count(), static_cast<int>(allowed.size()));
    // The child reports through its exit code: 0 only if the list, the count and the core number
    // in the setup facts all show the one processor.
    EXPECT_EXIT(
        {
            velmo::run_only_on({allowed.back()});
            const bool ok = velmo::allowed_processors() == std::vector<int>{allowed.back()} &&
                            velmo::allowed_processor_count() == 1 && velmo::system_setup(true).cores == 1;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Pinning, RefusesAProcessorOutsideTheMachine)
{
    EXPECT_EXIT(
        {
            try {
                // The number is valid in the list form, so the refusal has to come from the
                // pinning itself. Exit code 3 stands for the expected exception, and 0 means that
                // none was thrown.
                velmo::run_only_on({1048575});
            } catch (const velmo::system_exception&) {
                std::exit(3);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
