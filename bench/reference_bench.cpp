// Every sorter of the build side by side on the same inputs, each reported as
// a ratio to std::sort on that input in the same run. Inputs come from the
// suite's own generators, drawn once per type, distribution and size and
// shared by all sorters; every timed sort starts from a fresh copy (not
// timed), and its result is checked for order once after the timing loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "SeedLoom/seedloom.h"
#include "Sorters/all_sorters.h"
#include "Sorters/bench.h"
#include "elements.h"

namespace {

struct distribution {
    char letter;
    const char* name;
};

const distribution distributions[] = {{'u', "uniform"}, {'e', "few-distinct"}, {'r', "few-swaps"}, {'k', "killer"}};

template <class T> const std::vector<T>& input(char dist, std::size_t n)
{
    static std::map<std::pair<char, std::size_t>, std::vector<T>> cache;
    std::vector<T>& v = cache[{dist, n}];
    if (v.size() != n) {
        v.resize(n);
        seedloom<T>(v.data(), v.data() + n, dist);
    }
    return v;
}

template <class S, class T> void run(std::vector<T>& work, std::vector<T>&, velmo::true_type)
{
    S::sort(work.data(), work.data() + work.size());
}

template <class S, class T> void run(std::vector<T>& work, std::vector<T>& out, velmo::false_type)
{
    S::sort(work.data(), work.data() + work.size(), out.data());
}

template <class S, class T> void time_sort(benchmark::State& state, char dist, std::size_t n)
{
    const std::vector<T>& in = input<T>(dist, n);
    std::vector<T> work(n), out(n);
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), work.begin());
        const auto start = std::chrono::steady_clock::now();
        run<S>(work, out, typename S::inplace());
        const auto stop = std::chrono::steady_clock::now();
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    const std::vector<T>& result = std::is_same<typename S::inplace, velmo::true_type>::value ? work : out;
    if (!std::is_sorted(result.begin(), result.end()))
        state.SkipWithError("result out of order");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// std-sort first on every input, so that the report finds its time before
// the others'.
template <class T, class... S> void register_sorters(sorter_list<S...>, const char* type, std::size_t n)
{
    bool leading = true;
    for (const distribution& d : distributions) {
        const std::string prefix = std::string(type) + "/" + d.name + "/" + std::to_string(n) + "/";
        const auto add = [&](auto sorter) {
            using Sorter = decltype(sorter);
            if constexpr (harness::sorts<Sorter, T>::value) {
                if (std::is_same<Sorter, std_sort_sorter>::value && !leading)
                    return;
                const char letter = d.letter;
                benchmark::RegisterBenchmark((prefix + Sorter::name).c_str(),
                                             [letter, n](benchmark::State& st) { time_sort<Sorter, T>(st, letter, n); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        };
        add(std_sort_sorter());
        leading = false;
        (add(S()), ...);
        leading = true;
    }
}

// The console report with one more column: the time as a ratio to std-sort's
// on the same input.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    ratio_reporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> with_ratio = runs;
        for (Run& r : with_ratio) {
            const std::string name = r.run_name.function_name;
            const std::string input = name.substr(0, name.rfind('/') + 1);
            const double t = r.GetAdjustedRealTime();
            if (name.substr(input.size()) == "std-sort")
                std_sort[input] = t;
            const auto base = std_sort.find(input);
            if (base != std_sort.end() && base->second > 0)
                r.counters["vs_std_sort"] = benchmark::Counter(t / base->second);
        }
        ConsoleReporter::ReportRuns(with_ratio);
    }

private:
    std::map<std::string, double> std_sort;
};

}  // namespace

int main(int argc, char** argv)
{
    for (std::size_t n : {10000, 1000000, 10000000})
        register_sorters<int>(all_sorters(), "int", n);
    for (std::size_t n : {10000, 100000})
        register_sorters<record>(all_sorters(), "record", n);
    register_sorters<std::uint64_t>(all_sorters(), "uint64", 1000000);
    register_sorters<double>(all_sorters(), "double", 1000000);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
