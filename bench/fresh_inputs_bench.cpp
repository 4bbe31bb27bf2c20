// A sorter timed outside the harness on fresh inputs, for comparison with the
// median of the program's record: every sample draws `group` inputs of its
// own (uniform ints from the suite's generator) back to back, then flushes
// the caches as the harness does (or not), then times the group's sorts alone
// with the monotonic clock, one reading before and one after, and divides by
// the group. Nothing else runs between the readings: no system call, no
// counter. Every result is checked for order after the clock stops.
//
//   fresh_inputs_bench SORTER SIZE [warm|flushed [GROUP [SAMPLES]]]
//     SORTER  std-sort or pellatra
//     (defaults: flushed, a group of 1, 2001 samples; prints the median)

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "References/std-sort/std_sort.h"
#include "SeedLoom/seedloom.h"
#include "Sorters/bench.h"
#include "Sorters/pellatra/pellatra.h"

namespace {

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

template <class S>
double median_sort_time(std::size_t n, bool flushed, std::size_t group, std::size_t samples)
{
    std::vector<double> times;
    std::vector<int> a(n * group);
    for (std::size_t s = 0; s < samples; ++s) {
        seedloom<int>(a.data(), a.data() + a.size(), 'u');
        if (flushed)
            fill_cache();
        const double t0 = now();
        for (std::size_t g = 0; g < group; ++g)
            S::sort(a.data() + g * n, a.data() + (g + 1) * n);
        times.push_back((now() - t0) / double(group));
        for (std::size_t g = 0; g < group; ++g)
            if (!std::is_sorted(a.data() + g * n, a.data() + (g + 1) * n))
                std::abort();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: fresh_inputs_bench std-sort|pellatra size [warm|flushed [group [samples]]]\n");
        return 1;
    }
    const std::string sorter = argv[1];
    const std::size_t n = std::strtoul(argv[2], nullptr, 10);
    const bool flushed = argc <= 3 || std::strcmp(argv[3], "warm") != 0;
    const std::size_t group = std::max<std::size_t>(1, argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1);
    const std::size_t samples = std::max<std::size_t>(1, argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 2001);
    if (n == 0 || (sorter != "std-sort" && sorter != "pellatra")) {
        std::fprintf(stderr, "fresh_inputs_bench: a size above 0 and std-sort or pellatra, please\n");
        return 1;
    }
    if (flushed)
        harness::prepare_cache_flush();
    const double median = sorter == "std-sort" ? median_sort_time<std_sort_sorter>(n, flushed, group, samples)
                                               : median_sort_time<pellatra_sorter>(n, flushed, group, samples);
    std::printf("%s %zu %s group %zu: median %.5g s of %zu samples\n", sorter.c_str(), n, flushed ? "flushed" : "warm",
                group, median, samples);
    return 0;
}
