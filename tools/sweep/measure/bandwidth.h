#ifndef TOOLS_SWEEP_MEASURE_BANDWIDTH_H
#define TOOLS_SWEEP_MEASURE_BANDWIDTH_H

// How fast this machine copies memory: the floor under every sort that reads
// and writes each element once.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sweep {

// Bytes copied per second (each byte read once and written once), one thread
// and all the processors the process may run on.
struct copy_bandwidth {
    double one_thread = 0;
    double all_threads = 0;
};

// The copy buffers' bytes for a largest cache of `largest_cache` bytes:
// four times that, at least 64 MiB.
std::size_t copy_buffer_bytes(std::optional<std::int64_t> largest_cache);

// The best of `passes` copies of `bytes` bytes from one buffer into another
// by `threads` threads, each its own slice; the threads and the buffers' pages
// exist before the first timed copy.
double measure_copy(std::size_t bytes, unsigned threads, int passes);

// Both figures for this machine.
copy_bandwidth measure_copy_bandwidth(std::optional<std::int64_t> largest_cache);

// The time one read and one write of each of `elements` elements of
// `element_bytes` bytes take at `bytes_per_second`.
inline double floor_seconds(double elements, double element_bytes, double bytes_per_second)
{
    return elements * element_bytes / bytes_per_second;
}

}  // namespace sweep

#endif
