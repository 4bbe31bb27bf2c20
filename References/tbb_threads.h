#ifndef REFERENCES_TBB_THREADS_H
#define REFERENCES_TBB_THREADS_H

// The task scheduler's threads for the sorters that run on it: as many as the
// process may run on (or as --threads asks), the calling thread included,
// started before the first timed sort. The scheduler keeps them for the life
// of the process and lets them sleep between sorts.

#include <atomic>
#include <chrono>
#include <thread>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "velmo/processors.h"

namespace tbb_threads {

inline unsigned count()
{
    static const unsigned n = static_cast<unsigned>(velmo::sort_thread_count());
    return n;
}

// Caps the scheduler's threads for the whole process; cheap after the first call.
inline void limit()
{
    static const tbb::global_control cap(tbb::global_control::max_allowed_parallelism, count());
}

// One task per thread, each holding its thread until all have arrived: the
// scheduler must start every worker to run them. A scheduler that grants
// fewer threads is waited for one second at most.
inline void start_all()
{
    limit();
    const unsigned n = count();
    std::atomic<unsigned> arrived{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    tbb::parallel_for(
        0u, n,
        [&](unsigned) {
            ++arrived;
            while (arrived.load() < n && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        },
        tbb::simple_partitioner());
}

}  // namespace tbb_threads

#endif
