// The progress report of sweep: its estimate of the time left and its
// lines when standard error is not a terminal.

#include <gtest/gtest.h>

#include <sstream>

#include "tools/sweep/progress.h"

namespace {

TEST(SweepProgress, EstimateUsesTheSameConfigurationElseTheTimePerCost)
{
    const std::vector<sweep::planned_run> runs = {
        {"a", 'i', 'u', 100, "internal", 1},
        {"b", 'i', 'u', 100, "internal", 1},
        {"a", 'i', 'u', 100000, "internal", 1},
        {"b", 'i', 'u', 100000, "internal", 1},
    };
    std::ostringstream err;
    sweep::progress p(err, runs, false);
    EXPECT_LT(p.seconds_left(), 0);  // nothing to go by yet
    p.start(0);
    p.finish(0, 2.0, "ok");
    const double per_cost = 2.0 / sweep::run_cost(runs[0]);
    EXPECT_DOUBLE_EQ(p.seconds_left(), 2.0 + 2 * per_cost * sweep::run_cost(runs[2]));
    p.start(2);
    p.finish(2, 30.0, "ok");
    EXPECT_DOUBLE_EQ(p.seconds_left(), 2.0 + 30.0);  // one of each configuration done
    EXPECT_EQ(err.str(), "[1/4] a -ei -du 100 #1: ok\n[2/4] a -ei -du 100000 #1: ok\n");
    EXPECT_EQ(sweep::clock_text(59.4), "59 s");
    EXPECT_EQ(sweep::clock_text(247), "4:07");
    EXPECT_EQ(sweep::clock_text(3903), "1:05:03");
}

}  // namespace
