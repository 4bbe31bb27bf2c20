// The generators with draws this test chooses. The generators draw from the
// process-wide 48-bit generator of the C library; this test program defines
// those functions itself, so that every draw is the next value a test has
// queued, and counts the seedings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <limits>
#include <vector>

#include "SeedLoom/seedloom.h"

namespace {

std::deque<double> scalars;      // for drand48
std::deque<long> integer_draws;  // for mrand48 and lrand48
int seedings;                    // calls of srand48

template <class V> V next_draw(std::deque<V>& queue)
{
    if (queue.empty()) {
        ADD_FAILURE() << "the generator drew more values than the test queued";
        return V();
    }
    const V v = queue.front();
    queue.pop_front();
    return v;
}

class GeneratorDraws : public ::testing::Test {
protected:
    void SetUp() override
    {
        scalars.clear();
        integer_draws.clear();
    }
};

}  // namespace

extern "C" {
void srand48(long) noexcept { ++seedings; }
double drand48() noexcept { return next_draw(scalars); }
long mrand48() noexcept { return next_draw(integer_draws); }
long lrand48() noexcept { return next_draw(integer_draws); }
}

namespace {

// Draws that fall with every position make each run's extent visible: a
// sorted run ascends, the last run keeps the drawn descending order, and
// every run starts below where the one before it ended.
TEST_F(GeneratorDraws, RunsAreCutRunByRun)
{
    struct Case {
        int n, k;
        std::vector<int> runs;
    } cases[] = {
        {10, 3, {4, 3, 3}}, {9, 3, {3, 3, 3}}, {11, 4, {3, 3, 3, 2}}, {12, 5, {3, 3, 2, 2, 2}}, {7, 1, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n = " << c.n << ", k = " << c.k);
        for (int i = 0; i < c.n; ++i)
            integer_draws.push_back(1000 - i);
        std::vector<int> expected;
        int drawn = 0;
        for (std::size_t r = 0; r < c.runs.size(); ++r) {
            std::vector<int> run;
            for (int i = 0; i < c.runs[r]; ++i)
                run.push_back(1000 - drawn++);
            if (r + 1 < c.runs.size())
                std::sort(run.begin(), run.end());
            expected.insert(expected.end(), run.begin(), run.end());
        }
        std::vector<int> v(static_cast<std::size_t>(c.n));
        mmerge<int>(v.begin(), v.end(), static_cast<std::size_t>(c.k));
        EXPECT_EQ(v, expected);
        EXPECT_TRUE(integer_draws.empty());
    }
}

// The largest scalar the generator returns, in the last of many buckets:
// the bucket start, summed in k rounded steps, plus this draw's share passes 1
// for these k, and is held at the top of the range.
TEST_F(GeneratorDraws, TheLastBucketStopsAtTheTopOfTheRange)
{
    const double largest = 1.0 - 1.0 / (1LL << 48);
    for (std::size_t k : {49u, 100u, 1000u}) {
        SCOPED_TRACE(k);
        std::vector<int> v(2 * k);
        scalars.assign(v.size(), largest);
        ASSERT_NO_THROW(distr<int>(v.begin(), v.end(), k));
        EXPECT_EQ(v.back(), std::numeric_limits<int>::max());
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    }
}

// The generator is seeded once per process, by the first generation: no
// later one, nor a generator that another calls, starts the sequence again.
TEST_F(GeneratorDraws, OnlyTheFirstGenerationSeeds)
{
    for (char d : {'u', 'm', 'D', 'e', 'r'}) {
        std::vector<int> v(20);
        scalars.assign(100, 0.5);
        integer_draws.assign(100, 7);
        seedloom<int>(v.begin(), v.end(), d);
    }
    EXPECT_EQ(seedings, 1);
}

}  // namespace
