// An independent figure for the copy bandwidth that sweep stores: memcpy of
// two 256 MiB buffers, split into one slice a thread. The threads are
// started once and spin between passes; the main thread copies the first
// slice itself (so that no spinning thread takes a processor from a copy)
// and times each pass from just before it lets the others go to just after
// the last has finished, so that nothing of a copy lies outside the
// interval and no thread's start is inside it; the median of seven passes, in bytes copied per second
// (each byte read once and written once). Each thread runs on a processor of
// its own, the main thread on the one it runs on and thread t on the t-th
// allowed one after it, as sweep places its workers. Run it under the same
// taskset as the sweep it checks.
//
//   memcpy_bench [threads]     (default 1; 0 for one a processor allowed)

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    unsigned threads = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1;
    if (threads == 0) {
        cpu_set_t set;
        threads = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
    }
    const std::size_t bytes = std::size_t(256) << 20;
    const std::unique_ptr<char[]> from(new char[bytes]), to(new char[bytes]);
    std::memset(from.get(), 1, bytes);
    std::memset(to.get(), 0, bytes);
    const std::size_t slice = bytes / threads;
    std::vector<int> allowed;
    {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &set))
                    allowed.push_back(c);
    }
    const auto here = std::find(allowed.begin(), allowed.end(), sched_getcpu());
    const std::size_t first = here == allowed.end() ? 0 : static_cast<std::size_t>(here - allowed.begin());
    const auto pin = [&](unsigned t) {
        if (allowed.empty())
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(allowed[(first + t) % allowed.size()], &one);
        sched_setaffinity(0, sizeof one, &one);
    };
    constexpr int passes = 7;
    std::atomic<int> pass{-1};
    std::atomic<unsigned> done{0};
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t)
        workers.emplace_back([&, t] {
            pin(t);
            const std::size_t n = t + 1 == threads ? bytes - t * slice : slice;
            for (int p = 0; p < passes; ++p) {
                while (pass.load(std::memory_order_acquire) < p) {
                }
                std::memcpy(to.get() + t * slice, from.get() + t * slice, n);
                done.fetch_add(1, std::memory_order_acq_rel);
            }
        });
    pin(0);
    std::vector<double> seconds;
    for (int p = 0; p < passes; ++p) {
        const auto t0 = std::chrono::steady_clock::now();
        pass.store(p, std::memory_order_release);
        std::memcpy(to.get(), from.get(), threads == 1 ? bytes : slice);
        done.fetch_add(1, std::memory_order_acq_rel);
        while (done.load(std::memory_order_acquire) < (static_cast<unsigned>(p) + 1) * threads) {
        }
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    for (std::thread& w : workers)
        w.join();
    std::sort(seconds.begin(), seconds.end());
    std::printf("memcpy of %zu MiB on %u threads: %.4g bytes/s (median of %d passes)\n", bytes >> 20, threads,
                double(bytes) / seconds[passes / 2], passes);
    return 0;
}
