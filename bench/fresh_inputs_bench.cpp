// pellatra's sort timed outside the harness on fresh inputs, for comparison
// with the median of the program's record: every sort gets an input of its
// own (uniform ints from the suite's generator, drawn beforehand), copied in,
// then the caches flushed as the harness does (or not), then the sort alone
// timed with the monotonic clock.
//
//   fresh_inputs_bench [size [sorts]]     (default 100 ints, 2100 sorts)

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "SeedLoom/seedloom.h"
#include "Sorters/bench.h"
#include "Sorters/pellatra/pellatra.h"

namespace {

using harness::prepare_cache_flush;

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

double median_sort_time(const std::vector<std::vector<int>>& inputs, bool flushed)
{
    std::vector<double> times;
    std::vector<int> a(inputs[0].size());
    for (const std::vector<int>& in : inputs) {
        std::copy(in.begin(), in.end(), a.begin());
        if (flushed)
            fill_cache();
        const double t0 = now();
        pellatra_sorter::sort(a.data(), a.data() + a.size());
        times.push_back(now() - t0);
        if (!std::is_sorted(a.begin(), a.end()))
            std::abort();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const std::size_t sorts = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2100;
    std::vector<std::vector<int>> inputs(sorts, std::vector<int>(n));
    for (std::vector<int>& in : inputs)
        seedloom<int>(in.data(), in.data() + n, 'u');
    prepare_cache_flush();
    std::printf("pellatra, %zu uniform ints, median of %zu sorts on fresh inputs: flushed %.4g s, warm %.4g s\n", n,
                sorts, median_sort_time(inputs, true), median_sort_time(inputs, false));
    return 0;
}
