// Times each sorter against std::sort on the same inputs, corvane's set-aside
// pass on its own, and tamberel against a plain recursive copy of itself.
// Every timed sort starts from a fresh copy of the input; the copy is not timed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Sorters/corvane/corvane.h"
#include "Sorters/ostrine/ostrine.h"
#include "Sorters/pellatra/pellatra.h"
#include "Sorters/tamberel/tamberel.h"
#include "elements.h"

namespace {

struct std_sorter {
    static constexpr const char* name = "std::sort";
    using inplace = velmo::true_type;
    template <class It> static void sort(It b, It e) { std::sort(b, e); }
};

// tamberel with the left part in a plain recursive call, its depth bounded by
// the call stack only.
template <class It> void recursive_quicksort(It a, int l, int r)
{
    // Stops at 11 elements or fewer, empty ranges included, and leaves them unsorted for the
    // insertion pass that follows the recursion.
    if (r - l <= 10)
        return;
    // Median of three: the middle element moves to r - 1, and the three exchanges then order a[l],
    // a[r - 1] and a[r], which leaves the median at r - 1 as the pivot. With l = 0 and r = 20,
    // a[10] goes to a[19].
    std::swap(a[l + (r - l) / 2], a[r - 1]);
    textbook::compexch(a[l], a[r - 1]);
    textbook::compexch(a[l], a[r]);
    textbook::compexch(a[r - 1], a[r]);
    // The ends are already on their proper sides, so only l + 1 to r - 1 is partitioned. Both
    // calls below leave out i, which must therefore be the pivot's final place.
    const int i = textbook::partition(a, l + 1, r - 1);
    recursive_quicksort(a, l, i - 1);
    recursive_quicksort(a, i + 1, r);
}

struct tamberel_recursive_sorter {
    static constexpr const char* name = "tamberel-recursive";
    using inplace = velmo::true_type;
    template <class It> static void sort(It b, It e)
    {
        const int n = static_cast<int>(e - b);
        recursive_quicksort(b, 0, n - 1);
        // Needed for a sorted result, since the recursion leaves short ranges untouched; for n = 0
        // the right bound is -1.
        textbook::insertion(b, 0, n - 1);
    }
};

// Only corvane's pass over the input that sets aside the largest values.
struct corvane_set_aside {
    static constexpr const char* name = "corvane-set-aside";
    using inplace = velmo::true_type;
    template <class It> static void sort(It b, It e)
    {
        // Uses the result, so that the compiler can't drop the call as dead code.
        benchmark::DoNotOptimize(sevenway::set_aside_top(b, static_cast<int>(e - b)));
    }
};

enum class kind { uniform, sorted };

// Inputs are drawn once and shared by all sorters.
template <class T> const std::vector<T>& input(int n, kind k)
{
    // One cache for each T. Map nodes don't move, so references returned earlier stay valid when
    // other inputs are added.
    static std::map<std::pair<int, kind>, std::vector<T>> cache;
    std::vector<T>& v = cache[{n, k}];
    if (v.empty()) {
        // Seeding with the size repeats the same draws in every run, and gives the sorted kind the
        // same scalars as the uniform one.
        std::mt19937_64 rng(n);
        std::uniform_real_distribution<double> scalar(0, 1);
        v.reserve(n);
        for (int i = 0; i < n; ++i)
            v.push_back(factory<T>::from_scalar(scalar(rng)));
        if (k == kind::sorted)
            std::sort(v.begin(), v.end());
    }
    return v;
}

// The sorter's inplace type picks the overload; this one ignores the output buffer.
template <class S, class T> void run(std::vector<T>& work, std::vector<T>&, velmo::true_type)
{
    S::sort(work.data(), work.data() + work.size());
}

template <class S, class T> void run(std::vector<T>& work, std::vector<T>& out, velmo::false_type)
{
    S::sort(work.data(), work.data() + work.size(), out.data());
}

template <class S, class T> void time_sort(benchmark::State& state, int n, kind k)
{
    const std::vector<T>& in = input<T>(n, k);
    std::vector<T> work(n);
    // Allocated for in-place sorters too, so that both overloads of run take the same arguments.
    std::vector<T> out(n);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(in.begin(), in.end(), work.begin());
        state.ResumeTiming();
        run<S>(work, out, typename S::inplace());
        benchmark::ClobberMemory();
    }
    // The set-aside pass alone doesn't sort, so it is exempt. For the others the check sees only
    // the last iteration's result.
    if constexpr (!std::is_same<S, corvane_set_aside>::value) {
        const std::vector<T>& result = std::is_same<typename S::inplace, velmo::true_type>::value ? work : out;
        if (!std::is_sorted(result.begin(), result.end()))
            state.SkipWithError("result out of order");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <class T> void register_type(const char* type, std::initializer_list<int> sizes)
{
    for (int n : sizes)
        for (kind k : {kind::uniform, kind::sorted}) {
            const std::string prefix = std::string(type) + "/" + (k == kind::uniform ? "uniform" : "sorted") + "/" +
                                       std::to_string(n) + "/";
            // The argument serves only for its type. The inner lambda copies n and k because it
            // runs after this function has returned.
            const auto add = [&](auto sorter) {
                using S = decltype(sorter);
                benchmark::RegisterBenchmark((prefix + S::name).c_str(),
                                             [n, k](benchmark::State& st) { time_sort<S, T>(st, n, k); })
                    ->Unit(benchmark::kMillisecond);
            };
            add(std_sorter());
            add(corvane_sorter());
            add(corvane_set_aside());
            add(ostrine_sorter());
            add(pellatra_sorter());
            add(tamberel_sorter());
            add(tamberel_recursive_sorter());
        }
}

}  // namespace

int main(int argc, char** argv)
{
    register_type<int>("int", {1000000, 20000000});
    register_type<element>("element", {1000000, 20000000});
    // At 100 bytes a record, 200,000 of them already take 20 MB in each buffer.
    register_type<record>("record", {200000});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
