#include "tools/sweep/measure/bandwidth.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "velmo/processors.h"

namespace sweep {

namespace {

// Holds each of `count` threads until all have arrived; reusable.
class start_line {
public:
    explicit start_line(unsigned count) : count(count) {}

    void arrive_and_wait()
    {
        std::unique_lock<std::mutex> lock(m);
        const unsigned long my_round = round;
        if (++arrived == count) {
            arrived = 0;
            ++round;
            all_here.notify_all();
        } else {
            all_here.wait(lock, [&] { return round != my_round; });
        }
    }

private:
    std::mutex m;
    std::condition_variable all_here;
    const unsigned count;
    unsigned arrived = 0;
    unsigned long round = 0;
};

// The processor of each of `threads` workers: the allowed ones from the one
// the caller runs on, so that a lone worker copies where the scheduler has
// just put the sweep (on a shared machine, a processor free at the time,
// where a fixed one may be busy) and a worker a processor has one to
// itself. A thread that the scheduler moves between processors copied at
// 12.7 to 17.9 GB/s over eight processes here, and 15.2 to 17.5 over four
// pinned to one processor. Empty when the system does not say which
// processors are allowed.
std::vector<int> worker_processors(unsigned threads)
{
    const std::vector<int> allowed = velmo::allowed_processors();
    if (allowed.empty())
        return {};
    const auto here = std::find(allowed.begin(), allowed.end(), sched_getcpu());
    const std::size_t first = here == allowed.end() ? 0 : static_cast<std::size_t>(here - allowed.begin());
    std::vector<int> cpus;
    for (unsigned t = 0; t < threads; ++t)
        cpus.push_back(allowed[(first + t) % allowed.size()]);
    return cpus;
}

}  // namespace

std::size_t copy_buffer_bytes(std::optional<std::int64_t> largest_cache)
{
    // A virtual machine may report a fraction of its host's caches: this
    // one reports 32 MiB, and on its 15 processors copies of 128 MiB read
    // 1.03 to 1.36 times a 256 MiB memcpy's rate, part of them from a
    // cache, where copies of 256 MiB read 0.96 to 1.02.
    const std::size_t floor = std::size_t(256) << 20;
    if (!largest_cache || *largest_cache <= 0)
        return floor;
    return std::max(floor, static_cast<std::size_t>(*largest_cache) * 4);
}

copy_method system_copy()
{
    return {[](char* to, const char* from, std::size_t bytes) { std::memcpy(to, from, bytes); },
            [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }};
}

std::vector<std::vector<copy_interval>> time_copies(std::size_t bytes, unsigned threads, int passes,
                                                    const copy_method& method)
{
    threads = std::max(1u, threads);
    passes = std::max(0, passes);
    const std::unique_ptr<char[]> from(new char[bytes]), to(new char[bytes]);
    const std::size_t slice = (bytes / threads + 63) / 64 * 64;
    const auto part = [&](unsigned t, char* base) {
        const std::size_t b = std::min(bytes, t * slice);
        return std::make_pair(base + b, std::min(bytes, b + slice) - b);
    };

    // A pass: every worker waits at the start line, reads the clock, copies
    // its slice, reads the clock and waits at the finish line, so that the
    // next pass starts only when every copy of this one has ended.
    std::vector<std::vector<copy_interval>> intervals(static_cast<std::size_t>(passes),
                                                    std::vector<copy_interval>(threads, copy_interval{0, 0}));
    start_line start(threads), finish(threads);
    const std::vector<int> cpus = worker_processors(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Pinned where it can be; where the system refuses (its allowed
            // set changed meanwhile), the copy still measures, unpinned.
            if (!cpus.empty()) {
                try {
                    velmo::run_only_on({cpus[t]});
                } catch (const velmo::system_exception&) {
                }
            }
            const auto [src, n] = part(t, from.get());
            char* const dst = part(t, to.get()).first;
            // Faults the thread's pages in, on its own node.
            std::memset(src, static_cast<int>(t + 1), n);
            std::memset(dst, 0, n);
            for (int p = 0; p < passes; ++p) {
                start.arrive_and_wait();
                const double t0 = method.seconds();
                method.copy(dst, src, n);
                intervals[static_cast<std::size_t>(p)][t] = {t0, method.seconds()};
                finish.arrive_and_wait();
            }
        });
    for (std::thread& w : workers)
        w.join();
    return intervals;
}

double copy_rate(std::size_t bytes, const std::vector<std::vector<copy_interval>>& pass_times)
{
    std::vector<double> passes;
    for (const std::vector<copy_interval>& workers : pass_times) {
        if (workers.empty())
            continue;
        double first = workers[0].start, last = workers[0].end;
        for (const copy_interval& w : workers) {
            first = std::min(first, w.start);
            last = std::max(last, w.end);
        }
        passes.push_back(last - first);
    }
    if (passes.empty())
        return 0;
    // The median of an even count is the mean of the two middle passes.
    std::sort(passes.begin(), passes.end());
    const std::size_t n = passes.size();
    const double median = n % 2 ? passes[n / 2] : (passes[n / 2 - 1] + passes[n / 2]) / 2;
    return median > 0 ? static_cast<double>(bytes) / median : 0;
}

double measure_copy(std::size_t bytes, unsigned threads, int passes, const copy_method& method)
{
    return copy_rate(bytes, time_copies(bytes, threads, passes, method));
}

measured_bandwidth plausible_bandwidth(double one_thread, double all_threads, unsigned allowed)
{
    measured_bandwidth b;
    if (one_thread > 0 && one_thread <= max_copy_bytes_per_s)
        b.one_thread = one_thread;
    if (b.one_thread && all_threads > 0 && all_threads <= max_copy_bytes_per_s &&
        all_threads <= static_cast<double>(std::max(1u, allowed)) * one_thread)
        b.all_threads = all_threads;
    return b;
}

measured_bandwidth measure_copy_bandwidth(std::optional<std::int64_t> largest_cache)
{
    const std::size_t bytes = copy_buffer_bytes(largest_cache);
    constexpr int passes = 5;
    const unsigned allowed = static_cast<unsigned>(std::max(1, velmo::allowed_processor_count()));
    return plausible_bandwidth(measure_copy(bytes, 1, passes), measure_copy(bytes, allowed, passes), allowed);
}

}  // namespace sweep
