#include "tools/sweep/measure/bandwidth.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

}  // namespace

std::size_t copy_buffer_bytes(std::optional<std::int64_t> largest_cache)
{
    const std::size_t floor = std::size_t(64) << 20;
    if (!largest_cache || *largest_cache <= 0)
        return floor;
    return std::max(floor, static_cast<std::size_t>(*largest_cache) * 4);
}

double measure_copy(std::size_t bytes, unsigned threads, int passes)
{
    threads = std::max(1u, threads);
    const std::unique_ptr<char[]> from(new char[bytes]), to(new char[bytes]);
    const std::size_t slice = (bytes / threads + 63) / 64 * 64;
    const auto part = [&](unsigned t, char* base) {
        const std::size_t b = std::min(bytes, t * slice);
        return std::make_pair(base + b, std::min(bytes, b + slice) - b);
    };

    // Each pass: every thread waits at the start line, copies its slice and
    // waits at the finish line; the main thread times from start to finish.
    start_line start(threads + 1), finish(threads + 1);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            const auto [src, n] = part(t, from.get());
            char* const dst = part(t, to.get()).first;
            // Faults the thread's pages in, on its own node.
            std::memset(src, static_cast<int>(t + 1), n);
            std::memset(dst, 0, n);
            start.arrive_and_wait();
            for (int p = 0; p < passes; ++p) {
                start.arrive_and_wait();
                std::memcpy(dst, src, n);
                finish.arrive_and_wait();
            }
        });
    start.arrive_and_wait();  // every page touched
    double best = 0;
    for (int p = 0; p < passes; ++p) {
        start.arrive_and_wait();
        const auto t0 = std::chrono::steady_clock::now();
        finish.arrive_and_wait();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s > 0)
            best = std::max(best, static_cast<double>(bytes) / s);
    }
    for (std::thread& w : workers)
        w.join();
    return best;
}

copy_bandwidth measure_copy_bandwidth(std::optional<std::int64_t> largest_cache)
{
    const std::size_t bytes = copy_buffer_bytes(largest_cache);
    constexpr int passes = 5;
    copy_bandwidth b;
    b.one_thread = measure_copy(bytes, 1, passes);
    b.all_threads = measure_copy(bytes, static_cast<unsigned>(velmo::allowed_processor_count()), passes);
    return b;
}

}  // namespace sweep
