// The cost of one cache flush with the buffer kept for the process against a
// fresh buffer per flush, and whether the flush still evicts: a sort and a
// single read pass over 4 MB and 64 MB of ints, timed right after the flush
// and after a warm-up that leaves the array in the caches.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "Sorters/bench.h"

namespace {

// A flush as it was before the buffer was kept: a new buffer, faulted in and
// zeroed by the kernel page by page, written once and given back.
void fresh_buffer_flush()
{
    const std::size_t words = bench_detail::flush_words();
    int* buffer = new int[words];
    bench_detail::write_flush_pattern(buffer, words);
    delete[] buffer;
}

void BM_flush_fresh_buffer(benchmark::State& state)
{
    for (auto _ : state)
        fresh_buffer_flush();
    state.counters["buffer_MiB"] = double(bench_detail::flush_words() * sizeof(int)) / (1 << 20);
}

void BM_flush_kept_buffer(benchmark::State& state)
{
    fill_cache();  // the first flush allocates and faults the buffer
    for (auto _ : state)
        fill_cache();
    state.counters["buffer_MiB"] = double(bench_detail::flush_words() * sizeof(int)) / (1 << 20);
}

enum class before { warm_up, kept_flush, fresh_flush };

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
    fill_cache();
    for (auto _ : state) {
        std::copy(in.begin(), in.begin() + n, a.begin());
        if (b == before::kept_flush)
            fill_cache();
        else if (b == before::fresh_flush)
            fresh_buffer_flush();
        const auto t0 = std::chrono::steady_clock::now();
        work(a);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["array_MB"] = double(n * sizeof(int)) / 1e6;
}

void BM_sort(benchmark::State& state, before b)
{
    timed_after(state, b, [](std::vector<int>& a) {
        std::sort(a.begin(), a.end());
        benchmark::DoNotOptimize(a.data());
    });
}

void BM_read_pass(benchmark::State& state, before b)
{
    timed_after(state, b, [](std::vector<int>& a) {
        benchmark::DoNotOptimize(std::accumulate(a.begin(), a.end(), std::int64_t(0)));
    });
}

BENCHMARK(BM_flush_fresh_buffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_flush_kept_buffer)->Unit(benchmark::kMillisecond);

// 1,000,000 and 16,000,000 ints: 4 MB and 64 MB.
BENCHMARK_CAPTURE(BM_sort, after_warm_up, before::warm_up)->Args({1000000})->Args({16000000})
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_sort, after_kept_flush, before::kept_flush)->Args({1000000})->Args({16000000})
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_sort, after_fresh_flush, before::fresh_flush)->Args({1000000})->Args({16000000})
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_read_pass, after_warm_up, before::warm_up)->Args({1000000})->Args({16000000})
    ->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_read_pass, after_kept_flush, before::kept_flush)->Args({1000000})->Args({16000000})
    ->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_read_pass, after_fresh_flush, before::fresh_flush)->Args({1000000})->Args({16000000})
    ->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
