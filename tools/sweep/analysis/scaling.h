#ifndef TOOLS_SWEEP_ANALYSIS_SCALING_H
#define TOOLS_SWEEP_ANALYSIS_SCALING_H

// How the parallel programs scale with the threads they sort on, from the
// report's points: strong scaling (one size, several thread counts) as the
// speedup over the fastest single-thread program of the same build and the
// efficiency, and weak scaling (the size grows with the threads, the same
// number of elements a thread) as the time per element. The bound the
// memory floor puts on each is computed here too, so that the plots only
// draw.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/sweep/analysis/report_model.h"

namespace sweep {

// One thread count of a program's curve.
struct scaling_step {
    std::int64_t threads = 0;
    std::size_t point = 0;  // into report_model::points
    // Of strong scaling: the reference's time over this one, with the 95 %
    // bootstrap interval where both have samples; and that divided by the
    // threads. Absent without a reference.
    std::optional<estimate> speedup, efficiency;
};

// One parallel program over its thread counts, fewest first.
struct scaling_curve {
    std::string program;  // a shown name
    // What its speedups divide: the point (into report_model::points) of the
    // fastest single-thread program of its build at the same configuration,
    // else, where none was measured there, its own point on one thread
    // (`own_reference`); absent when there is neither.
    std::optional<std::size_t> reference;
    bool own_reference = false;
    // The highest speedup the all-processor memory floor allows: the
    // reference's time over the floor's; absent without a reference or a
    // stored bandwidth.
    std::optional<double> floor_speedup;
    std::vector<scaling_step> steps;
};

// The curves of one mode, type, distribution and cache mode: at one size
// (strong scaling) or at one number of elements a thread (weak scaling).
struct scaling_group {
    bool weak = false;
    std::string mode, element_type, distribution, cache_mode;
    // Strong: the size of every run; weak: the elements each thread sorts.
    std::int64_t size_elements = 0;
    std::vector<scaling_curve> curves;  // in colour order
    // The all-processor memory floor of one element, in seconds: one read
    // and one write of it at the all-processor copy bandwidth (the time no
    // sort's time per element can pass); absent without a stored bandwidth.
    std::optional<double> floor_s_per_element;
    double all_threads_bytes_per_s = 0;  // the bandwidth it comes from
};

// The groups of the model's internal-mode points where a parallel program
// ran at two or more thread counts, strong before weak within one type,
// distribution and cache mode, in the points' order. A program's points at
// one size and several thread counts are strong scaling; its points at one
// thread count a size whose size is the same multiple of their threads,
// for two or more thread counts, are weak scaling. Programs without a thread
// count stored take no part.
std::vector<scaling_group> scaling_of(const report_model& m);

// Whether some parallel program of the model ran one configuration at two or
// more thread counts: the tables and the answer then name the threads.
bool has_thread_axis(const report_model& m);

// Whether `p` is the point the plots over sizes show for its program and
// configuration: every single-thread point, and a parallel program's point at
// the most threads it ran the configuration with.
bool most_threads(const report_model& m, const report_point& p);

}  // namespace sweep

#endif
