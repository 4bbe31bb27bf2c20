// The cost of one cache flush and how well it evicts, for the pattern the
// harness writes (independent stores) against the recurrence it wrote before
// (each word computed from the two before it): a flush of the one kept
// buffer, then a probe of 512 KiB read back right after the flush and right
// after a warm-up that leaves it in the caches, and a sort of 4 MB of ints
// after each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "Sorters/bench.h"

namespace {

using harness::prepare_cache_flush;

int recurrence_result = 0;

// The earlier pattern: two rand() draws seed a[i] = 2 a[i-2] - a[i-1], one
// serial chain through the whole buffer, and a third picks the word kept.
void recurrence_pattern(int* buffer, std::size_t words)
{
    unsigned* const a = reinterpret_cast<unsigned*>(buffer);
    a[0] = static_cast<unsigned>(std::rand());
    a[1] = static_cast<unsigned>(std::rand());
    for (std::size_t i = 2; i < words; ++i)
        a[i] = 2 * a[i - 2] - a[i - 1];
    recurrence_result = static_cast<int>(a[words - 1] - a[static_cast<std::size_t>(std::rand()) % words]);
}

enum class before { warm_up, recurrence, stores };

void flush(before b)
{
    if (b == before::recurrence)
        recurrence_pattern(harness::flush_buffer, harness::flush_words());
    else if (b == before::stores)
        fill_cache();
}

void BM_flush(benchmark::State& state, before b)
{
    prepare_cache_flush();
    for (auto _ : state)
        flush(b);
    state.counters["buffer_MiB"] = double(harness::flush_words() * sizeof(int)) / (1 << 20);
}

const std::vector<int>& input(std::size_t n)
{
    static std::vector<int> values;
    if (values.size() < n) {
        std::mt19937 gen(42);
        values.resize(n);
        for (int& v : values)
            v = static_cast<int>(gen());
    }
    return values;
}

// Copies the input into the array (which leaves what fits in the caches),
// then flushes or not, then times `work` alone.
template <class Work>
void timed_after(benchmark::State& state, before b, Work work)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<int>& in = input(n);
    std::vector<int> a(n);
    prepare_cache_flush();
    for (auto _ : state) {
        std::copy(in.begin(), in.begin() + n, a.begin());
        flush(b);
        const auto t0 = std::chrono::steady_clock::now();
        work(a);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["array_KiB"] = double(n * sizeof(int)) / 1024;
}

// One int of every cache line, so that the probe's time is that of reaching
// its lines, not of adding them.
void BM_probe(benchmark::State& state, before b)
{
    timed_after(state, b, [](std::vector<int>& a) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < a.size(); i += 64 / sizeof(int))
            sum += a[i];
        benchmark::DoNotOptimize(sum);
    });
}

void BM_sort(benchmark::State& state, before b)
{
    timed_after(state, b, [](std::vector<int>& a) {
        std::sort(a.begin(), a.end());
        benchmark::DoNotOptimize(a.data());
    });
}

BENCHMARK_CAPTURE(BM_flush, recurrence, before::recurrence)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_flush, stores, before::stores)->Unit(benchmark::kMillisecond);

// A probe of 512 KiB: 131,072 ints.
BENCHMARK_CAPTURE(BM_probe, after_warm_up, before::warm_up)->Arg(131072)->Iterations(200)->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_probe, after_recurrence, before::recurrence)->Arg(131072)->Iterations(200)->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_probe, after_stores, before::stores)->Arg(131072)->Iterations(200)->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// 1,000,000 ints: 4 MB.
BENCHMARK_CAPTURE(BM_sort, after_warm_up, before::warm_up)->Arg(1000000)->Iterations(10)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_sort, after_recurrence, before::recurrence)->Arg(1000000)->Iterations(10)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_sort, after_stores, before::stores)->Arg(1000000)->Iterations(10)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
