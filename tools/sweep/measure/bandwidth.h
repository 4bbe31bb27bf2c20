#ifndef TOOLS_SWEEP_MEASURE_BANDWIDTH_H
#define TOOLS_SWEEP_MEASURE_BANDWIDTH_H

// How fast this machine copies memory: the floor under every sort that reads
// and writes each element once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tools/sweep/model/run.h"

namespace sweep {

// No memory system of one machine copies faster than this many bytes a
// second (a terabyte: several times the fastest of today's servers); a
// figure above it measured something other than memory.
inline constexpr double max_copy_bytes_per_s = 1e12;

// The copy buffers' bytes for a largest cache of `largest_cache` bytes:
// four times that, at least 256 MiB.
std::size_t copy_buffer_bytes(std::optional<std::int64_t> largest_cache);

// How the workers copy and read the time: the system's memcpy and steady
// clock, or a test's. Every worker calls both from its own thread.
struct copy_method {
    std::function<void(char* to, const char* from, std::size_t bytes)> copy;
    std::function<double()> seconds;
};
copy_method system_copy();

// When one worker's copy started and ended, on the clock of copy_method.
struct copy_interval {
    double start;
    double end;
};

// When each of `threads` workers copied its slice of `bytes` bytes, by pass:
// [pass][worker]. Every worker reads the clock itself just before and after
// its copy, between a barrier that all workers have passed and one they all
// wait at, so that no copy lies outside its worker's interval. The buffers'
// pages exist before the first pass. Each worker runs on a processor of its
// own where there are enough, the first on the caller's.
std::vector<std::vector<copy_interval>> time_copies(std::size_t bytes, unsigned threads, int passes,
                                                    const copy_method& method);

// `bytes` over the median pass, where a pass lasts from its first worker's
// start to its last worker's end: the workers leave the start line at
// different moments, and one that copies while others have not started or
// have finished copies faster than side by side, so that the slowest
// worker's own time would count fewer seconds than the pass's bytes took.
// 0 when no pass took any time.
double copy_rate(std::size_t bytes, const std::vector<std::vector<copy_interval>>& passes);

// The rate of `passes` copies of `bytes` bytes by `threads` threads.
double measure_copy(std::size_t bytes, unsigned threads, int passes, const copy_method& method = system_copy());

// The figures to keep: each one below max_copy_bytes_per_s, and the
// all-processor one no more than `allowed` times the one-thread one, which
// `allowed` processors copying side by side cannot exceed.
measured_bandwidth plausible_bandwidth(double one_thread, double all_threads, unsigned allowed);

// Both figures for this machine.
measured_bandwidth measure_copy_bandwidth(std::optional<std::int64_t> largest_cache);

}  // namespace sweep

#endif
