// The progress report of sweep: its estimate of the time left, driven
// through a scripted clock, and its lines when standard error is not a
// terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "tools/sweep/measure/progress.h"

namespace {

using std::chrono::steady_clock;

// A clock that moves only when told.
struct scripted_clock {
    steady_clock::time_point t{};
    void advance(double s) { t += std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(s)); }
    sweep::progress::clock fn()
    {
        return [this] { return t; };
    }
};

// The runs of a sweep in the order sweep interleaves them: for each
// distribution and size, the programs one after another.
std::vector<sweep::planned_run> interleaved(const std::vector<std::string>& programs, const std::vector<char>& dists,
                                            const std::vector<std::int64_t>& sizes)
{
    std::vector<sweep::planned_run> runs;
    for (char d : dists)
        for (std::int64_t n : sizes)
            for (const std::string& p : programs)
                runs.push_back({p, 'i', d, n, sweep::run_mode::internal, 1, {}, {}});
    return runs;
}

// Run times like those of internal mode: the smallest size never settles
// and takes longer than the next; each program a fixed factor of the others.
double scripted_time(const sweep::planned_run& r)
{
    const std::map<std::int64_t, double> base = {{10000, 8.0}, {100000, 1.0}, {1000000, 12.0}};
    const std::map<std::string, double> speed = {{"fast", 0.5}, {"middle", 2.0}, {"slow", 7.0}};
    return base.at(r.size) * speed.at(r.program);
}

TEST(SweepProgress, EstimateIsExactOnceEveryProgramAndSizeHasFinishedARun)
{
    const auto runs = interleaved({"fast", "middle", "slow"}, {'u', 'r'}, {10000, 100000, 1000000});
    scripted_clock c;
    std::ostringstream err;
    sweep::progress p(err, runs, false, c.fn());
    EXPECT_LT(p.seconds_left(), 0);  // nothing to go by yet
    std::set<std::string> programs_seen;
    std::set<std::int64_t> sizes_seen;
    int exact_checks = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const double took = scripted_time(runs[i]);
        p.start(i);
        c.advance(took / 2);
        double truth = took / 2;
        for (std::size_t j = i + 1; j < runs.size(); ++j)
            truth += scripted_time(runs[j]);
        if (programs_seen.size() == 3 && sizes_seen.size() == 3) {
            EXPECT_NEAR(p.seconds_left(), truth, 1e-6 * truth) << "half-way through run " << i + 1;
            ++exact_checks;
        }
        // A run that overruns its estimate leaves the others' time standing.
        c.advance(took * 10);
        double others = 0;
        for (std::size_t j = i + 1; j < runs.size(); ++j)
            others += scripted_time(runs[j]);
        if (programs_seen.size() == 3 && sizes_seen.size() == 3) {
            EXPECT_NEAR(p.seconds_left(), others, 1e-6 * others + 1e-9) << "overrun of run " << i + 1;
        }
        p.finish(i, took, "ok");
        programs_seen.insert(runs[i].program);
        sizes_seen.insert(runs[i].size);
    }
    EXPECT_EQ(exact_checks, 11);
    EXPECT_EQ(p.seconds_left(), 0);
}

// Before a size has finished anywhere its runs are scaled from the nearest
// size by the cost; a new program is judged by the others at its size.
TEST(SweepProgress, UnseenSizesAndProgramsAreJudgedByTheirNearestKin)
{
    const auto runs = interleaved({"fast", "slow"}, {'u'}, {10000, 100000});
    scripted_clock c;
    std::ostringstream err;
    sweep::progress p(err, runs, false, c.fn());
    p.start(0);
    p.finish(0, 4.0, "ok");
    // slow at 10000 is judged by fast there; both at 100000 by fast's
    // time at 10000 times the cost ratio.
    const double ratio = sweep::run_cost(runs[2]) / sweep::run_cost(runs[0]);
    EXPECT_DOUBLE_EQ(p.seconds_left(), 4.0 + 2 * 4.0 * ratio);
    p.start(1);
    p.finish(1, 28.0, "ok");
    p.start(2);
    p.finish(2, 0.6, "ok");
    // slow was 7 times fast where both ran: 7 x 0.6 s.
    EXPECT_NEAR(p.seconds_left(), 4.2, 1e-9);
    EXPECT_EQ(err.str(), "[1/4] fast -ei -du 10000 #1: ok; about " + sweep::clock_text(4.0 + 8.0 * ratio) +
                             " left\n[2/4] slow -ei -du 10000 #1: ok; about " +
                             sweep::clock_text((4.0 + 28.0) * ratio) +
                             " left\n[3/4] fast -ei -du 100000 #1: ok; about 4 s left\n");
}

TEST(SweepProgress, ClockText)
{
    EXPECT_EQ(sweep::clock_text(59.4), "59 s");
    EXPECT_EQ(sweep::clock_text(247), "4:07");
    EXPECT_EQ(sweep::clock_text(3903), "1:05:03");
}

}  // namespace
