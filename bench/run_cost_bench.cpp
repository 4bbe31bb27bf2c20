// What one timed run of internal mode costs in processor time, piece by
// piece, as the harness runs them: the generation of a fresh input, its
// digest, the cache flush, the sort, and the check of the result. Prints the
// median of each piece over many runs and the ratio of everything beyond
// the sort to the sort and the generation.
//
//   run_cost_bench [size [runs]]     (default 100000 uniform ints, 201 runs)

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "SeedLoom/seedloom.h"
#include "Sorters/bench.h"
#include "Sorters/ostrine/ostrine.h"

namespace {

using harness::prepare_cache_flush;

double cpu_now()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 201;
    std::vector<int> a(n);
    prepare_cache_flush();
    std::vector<double> generation, digest, flush, sort, check;
    for (int r = 0; r < runs; ++r) {
        double t0 = cpu_now();
        seedloom<int>(a.data(), a.data() + n, 'u');
        double t1 = cpu_now();
        const std::uint64_t d = harness::multiset_digest(a.data(), a.data() + n);
        double t2 = cpu_now();
        fill_cache();
        double t3 = cpu_now();
        ostrine_sorter::sort(a.data(), a.data() + n);
        double t4 = cpu_now();
        harness::verify_result("ostrine", a.data(), a.data() + n, d);
        double t5 = cpu_now();
        generation.push_back(t1 - t0);
        digest.push_back(t2 - t1);
        flush.push_back(t3 - t2);
        sort.push_back(t4 - t3);
        check.push_back(t5 - t4);
    }
    const double g = median(generation), dg = median(digest), f = median(flush), s = median(sort),
                 c = median(check);
    std::printf("ostrine, %zu uniform ints, medians of %d runs (thread CPU time)\n", n, runs);
    std::printf("generation %.3f ms, digest %.3f ms, flush %.3f ms, sort %.3f ms, check %.3f ms\n", g * 1e3,
                dg * 1e3, f * 1e3, s * 1e3, c * 1e3);
    std::printf("beyond the sort / (sort + generation) = %.2f\n", (g + dg + f + c) / (s + g));
    return 0;
}
