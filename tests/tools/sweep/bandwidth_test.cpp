// The copy bandwidth: the workers' timing with a fake copy and clock, the
// figure from the passes, the refusal of figures that cannot be true, and
// one real measurement against a plain memcpy.

#include "tools/sweep/measure/bandwidth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "velmo/processors.h"

namespace {

// A copy that takes no real time, on a clock that all workers share: in
// pass p, worker w starts at 10 p + start_seconds[w] and copies for
// pass_seconds[p] + worker_seconds[w], the workers numbered in the order of
// their first reading.
struct scripted_copy {
    static std::vector<double> pass_seconds, worker_seconds, start_seconds;
    static std::mutex m;
    static std::map<std::thread::id, std::size_t> workers;
    static thread_local double clock;
    static thread_local std::size_t readings;

    static std::size_t worker()
    {
        const std::lock_guard<std::mutex> lock(m);
        return workers.emplace(std::this_thread::get_id(), workers.size()).first->second;
    }
    static sweep::copy_method method()
    {
        workers.clear();
        return {[](char*, const char*, std::size_t) {
                    clock += pass_seconds[readings / 2] + worker_seconds[worker()];
                },
                [] {
                    if (readings % 2 == 0)
                        clock = 10.0 * static_cast<double>(readings / 2) + start_seconds[worker()];
                    ++readings;
                    return clock;
                }};
    }
};
std::vector<double> scripted_copy::pass_seconds, scripted_copy::worker_seconds, scripted_copy::start_seconds;
std::mutex scripted_copy::m;
std::map<std::thread::id, std::size_t> scripted_copy::workers;
thread_local double scripted_copy::clock = 0;
thread_local std::size_t scripted_copy::readings = 0;

// Each worker's interval holds its own copy and nothing else; a pass lasts
// as long as its slowest worker where they all start together, and the
// figure is the median pass, neither the best (2 + 0.3) nor the mean.
TEST(CopyBandwidth, TheMedianPassOfTheSlowestWorkers)
{
    scripted_copy::pass_seconds = {0.5, 0.1, 0.3, 0.2, 0.9};
    scripted_copy::worker_seconds = {0.0, 0.3, 0.1};
    scripted_copy::start_seconds = {0, 0, 0};
    const auto times = sweep::time_copies(3 << 20, 3, 5, scripted_copy::method());
    ASSERT_EQ(times.size(), 5u);
    for (std::size_t p = 0; p < times.size(); ++p) {
        ASSERT_EQ(times[p].size(), 3u);
        std::vector<double> sorted;
        for (const sweep::copy_interval& c : times[p])
            sorted.push_back(c.end - c.start);
        std::sort(sorted.begin(), sorted.end());
        const double base = scripted_copy::pass_seconds[p];
        EXPECT_NEAR(sorted[0], base, 1e-9);
        EXPECT_NEAR(sorted[1], base + 0.1, 1e-9);
        EXPECT_NEAR(sorted[2], base + 0.3, 1e-9);
    }
    EXPECT_NEAR(sweep::copy_rate(3 << 20, times) * 0.6 / (3 << 20), 1, 1e-9);
    // An even count of passes: the mean of the two middle ones.
    EXPECT_DOUBLE_EQ(sweep::copy_rate(100, {{{0, 1}}, {{0, 4}, {0, 2}}, {{0, 3}}, {{0, 9}}}), 100 / 3.5);
    EXPECT_EQ(sweep::copy_rate(100, {}), 0);
    EXPECT_EQ(sweep::copy_rate(100, {{{5, 5}}}), 0);
}

// Workers that leave the start line 0.4 s apart and copy for 1 s each take
// 1.8 s for the pass's bytes, not the 1 s of the slowest worker's own copy,
// which would make three staggered copies look as fast as three side by side.
TEST(CopyBandwidth, APassRunsFromTheFirstStartToTheLastEnd)
{
    scripted_copy::pass_seconds = {1, 1, 1};
    scripted_copy::worker_seconds = {0, 0, 0};
    scripted_copy::start_seconds = {0, 0.4, 0.8};
    const auto times = sweep::time_copies(3 << 20, 3, 3, scripted_copy::method());
    EXPECT_NEAR(sweep::copy_rate(3 << 20, times) * 1.8 / (3 << 20), 1, 1e-9);
}

// The workers' slices of a pass copy each of the bytes once, source and
// destination alike: counts that are no multiple of the threads or of a
// cache line included.
TEST(CopyBandwidth, EveryPassCopiesEachByteOnce)
{
    struct call {
        const char* from;
        const char* to;
        std::size_t bytes;
    };
    static std::mutex m;
    static std::vector<call> calls;
    const sweep::copy_method recording{[](char* to, const char* from, std::size_t bytes) {
                                           const std::lock_guard<std::mutex> lock(m);
                                           calls.push_back({from, to, bytes});
                                       },
                                       [] { return 0.0; }};
    const struct {
        std::size_t bytes;
        unsigned threads;
    } cases[] = {{1000003, 3}, {320, 4}, {100, 1}, {130, 2}};
    for (const auto& c : cases) {
        calls.clear();
        sweep::time_copies(c.bytes, c.threads, 1, recording);
        std::sort(calls.begin(), calls.end(), [](const call& a, const call& b) { return a.from < b.from; });
        ASSERT_FALSE(calls.empty());
        std::size_t total = 0;
        for (const call& k : calls) {
            EXPECT_EQ(k.from, calls[0].from + total) << c.bytes << " by " << c.threads;
            EXPECT_EQ(k.to - k.from, calls[0].to - calls[0].from) << c.bytes << " by " << c.threads;
            total += k.bytes;
        }
        EXPECT_EQ(total, c.bytes) << c.threads;
    }
}

// Allowed processors side by side copy at most that many times one thread's
// rate, and no figure lies above the bound.
TEST(CopyBandwidth, FiguresThatCannotBeTrueAreRefused)
{
    struct Case {
        double one, all;
        unsigned allowed;
        bool one_kept, all_kept;
    } cases[] = {
        {10e9, 25e9, 3, true, true},
        {10e9, 30e9, 3, true, true},
        {10e9, 31e9, 3, true, false},   // more than three threads' worth
        {10e9, 12e9, 1, true, false},
        {10e9, 12e9, 0, true, false},   // no count of processors: taken as one
        {2e12, 3e12, 8, false, false},  // one thread above the bound, and nothing to check against
        {5e11, 1.5e12, 8, true, false},
        {0, 1e9, 4, false, false},
    };
    for (const Case& c : cases) {
        const sweep::measured_bandwidth b = sweep::plausible_bandwidth(c.one, c.all, c.allowed);
        EXPECT_EQ(b.one_thread.has_value(), c.one_kept) << c.one << " " << c.all << " " << c.allowed;
        EXPECT_EQ(b.all_threads.has_value(), c.all_kept) << c.one << " " << c.all << " " << c.allowed;
        if (b.all_threads) {
            EXPECT_EQ(*b.all_threads, c.all);
        }
    }
}

// The median of `passes` plain memcpy calls of `bytes` bytes, timed around the call.
double plain_memcpy_rate(std::size_t bytes, int passes)
{
    const std::unique_ptr<char[]> from(new char[bytes]), to(new char[bytes]);
    std::memset(from.get(), 1, bytes);
    std::memset(to.get(), 0, bytes);
    std::vector<double> seconds;
    for (int p = 0; p < passes; ++p) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(to.get(), from.get(), bytes);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return static_cast<double>(bytes) / seconds[seconds.size() / 2];
}

// Each worker copies pinned to a processor of its own while there are
// enough: one that the scheduler moved, or that shared a processor, would
// wait for other work.
TEST(CopyBandwidth, EachWorkerCopiesPinnedToAProcessorOfItsOwn)
{
    const unsigned threads = static_cast<unsigned>(std::min(4, velmo::allowed_processor_count()));
    std::mutex m;
    std::set<std::vector<int>> affinities;
    const sweep::copy_method method{[&](char*, const char*, std::size_t) {
                                        const std::lock_guard<std::mutex> lock(m);
                                        affinities.insert(velmo::allowed_processors());
                                    },
                                    [] { return 0.0; }};
    sweep::time_copies(4096, threads, 3, method);
    std::set<int> processors;
    for (const std::vector<int>& a : affinities) {
        ASSERT_EQ(a.size(), 1u);
        processors.insert(a[0]);
    }
    EXPECT_EQ(processors.size(), threads);
    EXPECT_EQ(affinities.size(), threads);
}

// The one-thread figure agrees with a plain memcpy within a factor of 1.5
// either way: close enough to catch a figure inflated by copies outside the
// clock or bytes counted twice, loose enough for two real measurements on a
// machine that others share, which differed by up to 26 % in all nine tries
// of one run beside other tests. How close the two come on a quiet machine
// is a figure for the benchmarks, not a test. One of nine tries must agree.
TEST(CopyBandwidth, RealCopyAgreesWithAPlainMemcpy)
{
    const std::size_t bytes = std::size_t(64) << 20;
    double ratio = 0;
    for (int attempt = 0; attempt < 9; ++attempt) {
        const double plain = plain_memcpy_rate(bytes, 7);
        const double measured = sweep::measure_copy(bytes, 1, 7);
        ratio = measured / plain;
        if (ratio > 1 / 1.5 && ratio < 1.5)
            break;
    }
    EXPECT_GT(ratio, 1 / 1.5);
    EXPECT_LT(ratio, 1.5);
}

}  // namespace
