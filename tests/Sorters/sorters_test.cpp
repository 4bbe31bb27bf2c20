// Conformance of every sorter with std::sort, over every element type it
// sorts, and the pieces of the suite's algorithms whose faults a sorted
// result could hide.

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>

#include "Sorters/all_sorters.h"
#include "Sorters/bench.h"
#include "elements.h"
#include "support/reference_order.h"
#include "support/sorter_combinations.h"
#include "velmo/processors.h"

namespace {

// ---------------------------------------------------------------------------
// Values. make<T>(key, tag) is strictly increasing in key (key < 2^31 - 1) and
// below the largest value of T; tag takes no part in the order but makes
// equal elements distinguishable as whole values.

template <class T> T make(std::uint32_t key, std::uint32_t tag);

template <> int make<int>(std::uint32_t key, std::uint32_t) { return static_cast<int>(key); }

template <> element make<element>(std::uint32_t key, std::uint32_t tag)
{
    return element(key, reinterpret_cast<void*>(static_cast<std::uintptr_t>(tag)));
}

// The key in the high half, so that every 64-bit sorter must look there.
template <> std::uint64_t make<std::uint64_t>(std::uint32_t key, std::uint32_t)
{
    return std::uint64_t(key) << 32 | 0x9e3779b9u;
}

// Negative and positive halves, each an exact double.
template <> double make<double>(std::uint32_t key, std::uint32_t) { return (double(key) - 1073741823.0) / 8; }

// The key in four base-255 digits 1..255, then a zero byte that ends every
// comparison, then the tag.
template <> record make<record>(std::uint32_t key, std::uint32_t tag)
{
    record r{};
    for (int i = 3; i >= 0; --i, key /= 255)
        r[i] = static_cast<char>(1 + key % 255);
    for (int i = 5; i < 9; ++i, tag >>= 8)
        r[i] = static_cast<char>(tag);
    return r;
}

// The largest value of T, with the tag where T has room for one.
template <class T> T make_top(std::uint32_t tag);
template <> int make_top<int>(std::uint32_t) { return std::numeric_limits<int>::max(); }
template <> element make_top<element>(std::uint32_t tag)
{
    return element(4294967295UL, reinterpret_cast<void*>(static_cast<std::uintptr_t>(tag)));
}
template <> record make_top<record>(std::uint32_t) { return std::numeric_limits<record>::max(); }
template <> std::uint64_t make_top<std::uint64_t>(std::uint32_t) { return std::numeric_limits<std::uint64_t>::max(); }
// Infinity lies above the largest finite double: a sentinel of the largest
// finite value would be passed by it.
template <> double make_top<double>(std::uint32_t) { return std::numeric_limits<double>::infinity(); }

constexpr std::uint32_t key_limit = 2147483646;  // keys stay below int's largest value

enum class shape {
    all_equal,
    few_distinct,
    sorted,
    reversed,
    organ_pipe,
    random,
    top_first,
    top_last,
    all_top,
    top_sprinkled,
};

constexpr shape all_shapes[] = {shape::all_equal, shape::few_distinct, shape::sorted,    shape::reversed,
                                shape::organ_pipe, shape::random,      shape::top_first, shape::top_last,
                                shape::all_top,    shape::top_sprinkled};

const char* name_of(shape s)
{
    switch (s) {
    case shape::all_equal: return "all equal";
    case shape::few_distinct: return "few distinct";
    case shape::sorted: return "sorted";
    case shape::reversed: return "reversed";
    case shape::organ_pipe: return "organ pipe";
    case shape::random: return "random";
    case shape::top_first: return "largest value first";
    case shape::top_last: return "largest value last";
    case shape::all_top: return "all largest value";
    case shape::top_sprinkled: return "largest value sprinkled";
    }
    return "?";
}

// An input of n elements; element i carries the tag i.
template <class T> std::vector<T> input(shape s, int n, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::vector<T> v;
    v.reserve(n);
    for (int i = 0; i < n; ++i) {
        const auto tag = static_cast<std::uint32_t>(i);
        switch (s) {
        case shape::all_equal: v.push_back(make<T>(7, tag)); break;
        case shape::few_distinct: v.push_back(make<T>(rng() % 4, tag)); break;
        case shape::sorted: v.push_back(make<T>(tag, tag)); break;
        case shape::reversed: v.push_back(make<T>(static_cast<std::uint32_t>(n - i), tag)); break;
        case shape::organ_pipe: v.push_back(make<T>(static_cast<std::uint32_t>(std::min(i, n - 1 - i)), tag)); break;
        case shape::all_top: v.push_back(make_top<T>(tag)); break;
        case shape::top_sprinkled:
            v.push_back(rng() % 5 == 0 ? make_top<T>(tag) : make<T>(rng() % key_limit, tag));
            break;
        default: v.push_back(make<T>(rng() % key_limit, tag)); break;
        }
    }
    if (n > 0 && s == shape::top_first)
        v.front() = make_top<T>(0);
    if (n > 0 && s == shape::top_last)
        v.back() = make_top<T>(n - 1);
    return v;
}

// ---------------------------------------------------------------------------
// Running a sorter and judging its result.

template <class S, class T> std::vector<T> sorted_by(std::vector<T> v, velmo::true_type)
{
    S::sort(v.data(), v.data() + v.size());
    return v;
}

// The input array is working space: both arrays hold exactly the n elements.
template <class S, class T> std::vector<T> sorted_by(std::vector<T> v, velmo::false_type)
{
    std::vector<T> out(v.size());
    S::sort(v.data(), v.data() + v.size(), out.data());
    return out;
}

template <class S, class T> std::vector<T> sorted_by(const std::vector<T>& v)
{
    return sorted_by<S>(v, typename S::inplace());
}

template <class T> bool same_value(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
template <class T> bool value_less(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) < 0; }

// got must equal std::sort's result in order and, within every run of equal
// elements, hold the same whole values (key and payload, all 100 bytes).
// The order is the tests' own, so that a fault in T's operator< shows.
template <class T> ::testing::AssertionResult matches_std_sort(const std::vector<T>& in, std::vector<T> got)
{
    using testing_support::reference_less;
    std::vector<T> want = in;
    std::sort(want.begin(), want.end(), testing_support::reference_order());
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " elements instead of " << want.size();
    for (std::size_t i = 0; i < want.size();) {
        std::size_t j = i + 1;
        while (j < want.size() && !reference_less(want[i], want[j]))
            ++j;
        for (std::size_t k = i; k < j; ++k)
            if (reference_less(got[k], want[k]) || reference_less(want[k], got[k]))
                return ::testing::AssertionFailure() << "position " << k << " differs from std::sort";
        if (j - i > 1) {
            std::sort(want.begin() + i, want.begin() + j, value_less<T>);
            std::sort(got.begin() + i, got.begin() + j, value_less<T>);
        }
        if (!std::equal(want.begin() + i, want.begin() + j, got.begin() + i, same_value<T>))
            return ::testing::AssertionFailure()
                   << "positions " << i << " to " << j - 1 << " hold other equal elements than the input";
        i = j;
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// The conformance suite: every sorter with every element type.

template <class C> class SorterTest : public ::testing::Test {
protected:
    using S = typename C::sorter;
    using T = typename C::type;

    static ::testing::AssertionResult sorts(const std::vector<T>& in) { return matches_std_sort(in, sorted_by<S>(in)); }
};

template <class... S, class F> void for_each_sorter(sorter_list<S...>, F f) { (f(S()), ...); }

template <class T> const char* type_name()
{
    return catalogue::info_of<T>().name;
}

// Every sorter of the build with every element type it sorts.
using combos = testing_support::sorted_combinations<all_sorters>::type;

// Program names may hold a dash, which a test filter reads as a negation.
struct combo_names {
    template <class C> static std::string GetName(int)
    {
        std::string name = std::string(C::sorter::name) + "_" + type_name<typename C::type>();
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    }
};

TYPED_TEST_SUITE(SorterTest, combos, combo_names);

TYPED_TEST(SorterTest, EveryPermutationUpTo8)
{
    using T = typename TestFixture::T;
    for (int n = 0; n <= 8; ++n) {
        std::vector<std::uint32_t> keys(n);
        std::iota(keys.begin(), keys.end(), 0u);
        do {
            std::vector<T> in;
            for (std::uint32_t k : keys)
                in.push_back(make<T>(k, k));
            ASSERT_TRUE(this->sorts(in)) << "permutation of " << n;
        } while (std::next_permutation(keys.begin(), keys.end()));
    }
}

// The vectorised sorter of the packaged library writes the largest finite
// double over every +infinity and 0.0 over some -0.0 (pinned below), so the
// shapes that hold the largest value, and -0.0, are left out for it.
template <class S, class T>
constexpr bool alters_infinity = std::is_same<T, double>::value && std::string_view(S::name) == "vqsort";

bool holds_top(shape s)
{
    return s == shape::top_first || s == shape::top_last || s == shape::all_top || s == shape::top_sprinkled;
}

// Both sides of every cut-off: tamberel's 11, ostrine's 16, corvane's 25
// (one element of every input is set aside before its runs are sorted),
// pellatra's 32 and its median of nine from 42 elements.
TYPED_TEST(SorterTest, ShapesAcrossThresholds)
{
    using T = typename TestFixture::T;
    const int sizes[] = {0,  1,  2,  3,  4,  5,  7,  10, 11, 12,  13,  16,  17,   18,   24,  25,
                         26, 27, 28, 31, 32, 33, 34, 40, 41, 42,  43,  44,  64,   100,  127, 128,
                         129, 1000, 1023, 5000};
    for (shape s : all_shapes)
        for (int n : sizes)
            if (!(alters_infinity<typename TestFixture::S, T> && holds_top(s))) {
                ASSERT_TRUE(this->sorts(input<T>(s, n))) << name_of(s) << ", " << n << " elements";
            }
}

TYPED_TEST(SorterTest, EqualKeysKeepTheirPayloads)
{
    using T = typename TestFixture::T;
    std::mt19937 rng(7);
    for (int n : {12, 17, 33, 100, 4000}) {
        std::vector<T> in;
        for (int i = 0; i < n; ++i)
            in.push_back(make<T>(rng() % 3, rng()));
        ASSERT_TRUE(this->sorts(in)) << n << " elements";
    }
}

// Numbers from random bit patterns, spread over the whole range of their
// type, with its extremes: a radix sort that subtracts the smallest key from
// the largest must not overflow (the sanitizer build sees it) nor misplace
// negative values, zeros of both signs or subnormals.
TYPED_TEST(SorterTest, NumbersAcrossTheirWholeRange)
{
    using T = typename TestFixture::T;
    if constexpr (std::is_arithmetic<T>::value) {
        using limits = std::numeric_limits<T>;
        std::vector<T> extremes = {limits::lowest(), limits::max(), T(0), T(1)};
        if constexpr (std::is_floating_point<T>::value) {
            extremes.insert(extremes.end(), {limits::denorm_min(), -limits::denorm_min(), -limits::infinity()});
            if (!alters_infinity<typename TestFixture::S, T>)
                extremes.insert(extremes.end(), {limits::infinity(), T(-0.0)});
        }
        std::mt19937_64 rng(17);
        std::vector<T> in(20000);
        for (T& x : in) {
            do {
                const std::uint64_t bits = rng();
                std::memcpy(&x, &bits, sizeof x);
            } while (!orderable(x));
        }
        for (std::size_t i = 0; i < extremes.size(); ++i)
            in[i * 997] = extremes[i];
        ASSERT_TRUE(this->sorts(in));
    } else {
        GTEST_SKIP() << "not a number type";
    }
}

#ifdef VELMO_HAVE_VQSORT
// When a library version sorts infinity as it is, the exception above goes.
TEST(VqsortDouble, TurnsInfinityIntoTheLargestFiniteDouble)
{
    std::vector<double> v = {std::numeric_limits<double>::infinity(), 1, -2};
    vqsort_sorter::sort(v.data(), v.data() + v.size());
    EXPECT_EQ(v, (std::vector<double>{-2, 1, std::numeric_limits<double>::max()}));
}

// It also writes 0.0 over some -0.0 beside an equal 0.0, which the order
// holds equal but the byte image does not; the whole-range test leaves -0.0
// out for it.
TEST(VqsortDouble, WritesPositiveZeroOverANegativeOne)
{
    std::vector<double> v(40, 1.0);
    v[3] = -0.0;
    v[7] = 0.0;
    v[9] = -0.0;
    vqsort_sorter::sort(v.data(), v.data() + v.size());
    EXPECT_EQ(std::count_if(v.begin(), v.begin() + 3, [](double x) { return std::signbit(x); }), 1);
}
#endif

// Records that agree in their first 99 bytes: only the last byte orders them.
TEST(RecordOrder, EverySorterReadsTheLastByte)
{
    std::mt19937 rng(11);
    std::vector<record> in(300);
    for (record& r : in) {
        for (int i = 0; i < record::record_size - 1; ++i)
            r[i] = 'x';
        r[record::record_size - 1] = static_cast<char>(1 + rng() % 255);
    }
    for_each_sorter(all_sorters(), [&in](auto sorter) {
        using S = decltype(sorter);
        if constexpr (harness::sorts<S, record>::value) {
            EXPECT_TRUE(matches_std_sort(in, sorted_by<S>(in))) << S::name;
        }
    });
}

// Byte strings of every length up to the whole record, over bytes on both
// sides of the signed range, with long shared prefixes and bytes after the
// ending zero that must not count: enough of them for the radix passes of a
// string sort to decide the order, not only its comparison sort.
TEST(RecordOrder, EverySorterEndsAStringAtItsFirstZeroByte)
{
    std::mt19937 rng(13);
    const char alphabet[] = {'\x01', '\x02', '\x7f', '\x80', '\xfe', '\xff'};
    std::vector<record> in(20000);
    for (record& r : in) {
        const int length = rng() % 4 == 0 ? record::record_size : static_cast<int>(rng() % record::record_size);
        for (int i = 0; i < record::record_size; ++i)
            r[i] = i < length ? alphabet[i < length / 2 ? 0 : rng() % sizeof alphabet] : static_cast<char>(rng());
        if (length < record::record_size)
            r[length] = 0;
    }
    for_each_sorter(all_sorters(), [&in](auto sorter) {
        using S = decltype(sorter);
        if constexpr (harness::sorts<S, record>::value) {
            EXPECT_TRUE(matches_std_sort(in, sorted_by<S>(in))) << S::name;
        }
    });
}

// The sorter list and the program table come from the one program list: the
// same programs in the same order, the program table's types as the harness
// reads them.
TEST(ProgramList, SorterListAndProgramTableAgree)
{
    std::vector<std::string> sorters;
    for_each_sorter(all_sorters(), [&sorters](auto s) { sorters.push_back(decltype(s)::name); });
    std::vector<std::string> programs;
    for (const benchmark_program& p : benchmark_programs)
        programs.push_back(p.name);
    EXPECT_EQ(sorters, programs);
#ifdef VELMO_HAVE_VQSORT
    EXPECT_FALSE((harness::sorts<vqsort_sorter, element>::value));
    EXPECT_TRUE((harness::sorts<vqsort_sorter, int>::value));
#endif
    EXPECT_TRUE((harness::sorts<tamberel_sorter, record>::value));
}

// Large enough for the parallel sorters to use their threads and for the
// vectorised one to leave its small-input path.
TYPED_TEST(SorterTest, LargeInputs)
{
    using T = typename TestFixture::T;
    for (shape s : {shape::random, shape::few_distinct, shape::sorted, shape::reversed, shape::organ_pipe,
                    shape::all_equal, shape::top_sprinkled})
        ASSERT_TRUE(this->sorts(input<T>(s, 100000))) << name_of(s);
}

#if defined(VELMO_HAVE_IPS4O_PAR) || defined(VELMO_HAVE_TBB_PARALLEL_SORT) || defined(VELMO_HAVE_STD_SORT_PAR)
int threads_of_process()
{
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return -1;
    while (const dirent* e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}
#endif

#ifdef VELMO_HAVE_IPS4O_PAR
// Threads started for every sort would cost more than many small sorts; the
// pool's threads start with the first parallel sort and serve all others.
TEST(IpsParallel, OneThreadPoolServesEverySortOfTheProcess)
{
    std::vector<int> in = input<int>(shape::random, 1000000);
    std::vector<int> v = in;
    ips4o_par_sorter::sort(v.data(), v.data() + v.size());
    const int threads = threads_of_process();
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(threads, 1);
    }
    for (int i = 0; i < 5; ++i) {
        v = in;
        ips4o_par_sorter::sort(v.data(), v.data() + v.size());
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
        std::vector<record> r = input<record>(shape::random, 50000, i);
        ips4o_par_sorter::sort(r.data(), r.data() + r.size());
        EXPECT_EQ(threads_of_process(), threads) << "after sort " << i;
    }
}

// Under a narrowed affinity (taskset, a container's CPU set) the pool has
// one thread per processor the process may run on, the calling one
// included, not one per processor online. Tried in a child process whose
// pool does not exist yet.
TEST(IpsParallel, RunsAThreadPerProcessorItMayRunOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<int> allowed = velmo::allowed_processors();
    ASSERT_FALSE(allowed.empty());
    const std::vector<int> two(allowed.begin(), allowed.begin() + std::min<std::size_t>(2, allowed.size()));
    EXPECT_EXIT(
        {
            velmo::run_only_on(two);
            const int before = threads_of_process();
            std::vector<int> v = input<int>(shape::random, 1000000);
            ips4o_par_sorter::sort(v.data(), v.data() + v.size());
            std::exit(std::is_sorted(v.begin(), v.end()) && threads_of_process() - before == int(two.size()) - 1
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

#if defined(VELMO_HAVE_TBB_PARALLEL_SORT) || defined(VELMO_HAVE_STD_SORT_PAR)
// The sorters on the task scheduler: prepare() starts one thread per
// processor the process may run on, the calling one included, and the sorts
// then start none, so that no timed sort pays for one. Tried under a narrowed
// affinity in a child process, whose scheduler has no threads yet.
template <class S> void expect_threads_started_by_prepare()
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<int> allowed = velmo::allowed_processors();
    ASSERT_FALSE(allowed.empty());
    const std::vector<int> two(allowed.begin(), allowed.begin() + std::min<std::size_t>(2, allowed.size()));
    EXPECT_EXIT(
        {
            velmo::run_only_on(two);
            const int before = threads_of_process();
            S::prepare();
            const int started = threads_of_process();
            bool ok = started - before == int(two.size()) - 1;
            for (int i = 0; i < 3; ++i) {
                std::vector<int> v = input<int>(shape::random, 1000000, i);
                S::sort(v.data(), v.data() + v.size());
                ok = ok && std::is_sorted(v.begin(), v.end()) && threads_of_process() == started;
            }
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

#ifdef VELMO_HAVE_TBB_PARALLEL_SORT
TEST(TaskScheduler, TbbParallelSortStartsItsThreadsBeforeTheFirstSort)
{
    expect_threads_started_by_prepare<tbb_parallel_sort_sorter>();
}
#endif

#ifdef VELMO_HAVE_STD_SORT_PAR
TEST(TaskScheduler, StdSortParStartsItsThreadsBeforeTheFirstSort)
{
    expect_threads_started_by_prepare<std_sort_par_sorter>();
}
#endif

// A key whose comparison counts the threads that sort: each thread counts
// itself once per sort, at its thousandth comparison in it. A thread that
// compares only a few keys (a caller that checks whether the input is
// sorted, then waits for the workers) does not sort.
struct thread_counted_key {
    std::uint64_t key;
    static inline std::atomic<unsigned> sort_number{0};
    static inline std::atomic<int> threads{0};
    static constexpr int sorting_comparisons = 1000;

    static void start_sort()
    {
        threads = 0;
        ++sort_number;
    }
    friend bool operator<(const thread_counted_key& a, const thread_counted_key& b)
    {
        thread_local unsigned counting_in = 0;
        thread_local int comparisons = 0;
        const unsigned now = sort_number.load(std::memory_order_relaxed);
        if (counting_in != now) {
            counting_in = now;
            comparisons = 0;
        }
        if (++comparisons == sorting_comparisons)
            threads.fetch_add(1, std::memory_order_relaxed);
        return a.key < b.key;
    }
};

// Every parallel sorter sorts on no more threads than the processors the
// process may run on, or than the count --threads set: counted by the
// threads that compared keys, each configuration in a child process whose
// sorters have no threads yet.
template <class S> void expect_threads_at_most_asked()
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<int> allowed = velmo::allowed_processors();
    ASSERT_FALSE(allowed.empty());
    struct configuration {
        std::size_t processors;
        int threads;  // 0: not set
    };
    std::vector<configuration> configurations = {{1, 0}};
    if (allowed.size() >= 2)
        configurations.insert(configurations.end(), {{2, 0}, {allowed.size(), 2}, {2, 1}});
    for (const configuration& c : configurations) {
        const int most = c.threads > 0 ? c.threads : static_cast<int>(c.processors);
        SCOPED_TRACE(std::to_string(c.processors) + " processors, threads " + std::to_string(c.threads));
        EXPECT_EXIT(
            {
                velmo::run_only_on(std::vector<int>(allowed.begin(), allowed.begin() + c.processors));
                if (c.threads > 0)
                    velmo::set_sort_thread_count(c.threads);
                harness::prepare<S>();
                std::mt19937_64 draw(7);
                std::vector<thread_counted_key> v(1 << 20);
                for (thread_counted_key& k : v)
                    k.key = draw();
                thread_counted_key::start_sort();
                S::sort(v.data(), v.data() + v.size());
                const int used = thread_counted_key::threads;
                const bool sorted = std::is_sorted(v.begin(), v.end());
                std::fprintf(stderr, "sorted on %d threads, at most %d asked%s\n", used, most,
                             sorted ? "" : ", out of order");
                std::exit(sorted && used >= 1 && used <= most ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

#ifdef VELMO_HAVE_IPS4O_PAR
TEST(ParallelThreads, IpsParallelSortsOnTheThreadsAsked) { expect_threads_at_most_asked<ips4o_par_sorter>(); }
#endif
#ifdef VELMO_HAVE_BLOCK_INDIRECT_SORT
TEST(ParallelThreads, BlockIndirectSortSortsOnTheThreadsAsked)
{
    expect_threads_at_most_asked<block_indirect_sort_sorter>();
}
#endif
#ifdef VELMO_HAVE_TBB_PARALLEL_SORT
TEST(ParallelThreads, TbbParallelSortSortsOnTheThreadsAsked)
{
    expect_threads_at_most_asked<tbb_parallel_sort_sorter>();
}
#endif
#ifdef VELMO_HAVE_STD_SORT_PAR
TEST(ParallelThreads, StdSortParSortsOnTheThreadsAsked) { expect_threads_at_most_asked<std_sort_par_sorter>(); }
#endif

// ---------------------------------------------------------------------------
// corvane: run and group boundaries, and the largest value at run boundaries.

template <class T> class CorvaneTest : public ::testing::Test {
protected:
    static constexpr int R = sevenway::runsize<T>;

    static ::testing::AssertionResult sorts(const std::vector<T>& in)
    {
        return matches_std_sort(in, sorted_by<corvane_sorter>(in));
    }
};

struct element_type_names {
    template <class T> static std::string GetName(int) { return type_name<T>(); }
};

using element_types = ::testing::Types<int, element, record>;
TYPED_TEST_SUITE(CorvaneTest, element_types, element_type_names);

// One pass ends at R * 7 elements, two at R * 49. One element is set aside
// before the runs are formed, so the exact sizes are one above those.
TYPED_TEST(CorvaneTest, SizesAroundRunsAndGroups)
{
    using T = TypeParam;
    const int R = TestFixture::R;
    const int sizes[] = {R - 1,     R,         R + 1,     R + 2,          2 * R + 3,      7 * R - 1,
                         7 * R,     7 * R + 1, 7 * R + 2, 8 * R + 3,      14 * R + R / 2, 49 * R - 1,
                         49 * R,    49 * R + 1, 49 * R + 2};
    for (int n : sizes)
        ASSERT_TRUE(this->sorts(input<T>(shape::random, n, n))) << n << " elements";
}

TYPED_TEST(CorvaneTest, LargestValuesAtRunBoundaries)
{
    using T = TypeParam;
    const int R = TestFixture::R;
    const int n = 8 * R + 3;
    const std::vector<int> positions[] = {
        {0},
        {n - 1},
        {R - 1, R, R + 1},
        {R - 2, 2 * R - 2, 3 * R - 2, 7 * R - 2, 7 * R - 1, 7 * R, n - 2, n - 1},
        {0, 1, 2, 3, 4, 5, 6, 7 * R, 7 * R + 1},
    };
    for (const std::vector<int>& at : positions) {
        std::vector<T> in = input<T>(shape::random, n);
        for (int p : at)
            in[p] = make_top<T>(p);
        ASSERT_TRUE(this->sorts(in)) << "largest value at " << at.size() << " positions from " << at.front();
    }
    for (int every : {1, 2, 3, 1000}) {
        std::vector<T> in = input<T>(shape::random, n);
        for (int p = 0; p < n; p += every)
            in[p] = make_top<T>(p);
        ASSERT_TRUE(this->sorts(in)) << "largest value at every " << every << "th position";
    }
    std::vector<T> in(n, make_top<T>(1));
    in[R] = make<T>(5, 5);
    ASSERT_TRUE(this->sorts(in)) << "one value below the largest";
}

// ---------------------------------------------------------------------------
// corvane's pieces.

// Seven runs of one element each, all equal: the output order shows the ties.
TEST(Merge7, TiesFollowTheTreeAndTheSlotIsRestored)
{
    std::vector<element> a;
    for (int k = 0; k < 7; ++k)
        a.push_back(make<element>(5, k));
    a.push_back(make<element>(9, 99));  // the slot after the seventh run
    std::vector<element> out(7);
    sevenway::merge7(a.data(), 7, out.data(), 1);

    // The incoming element beats an equal tree value, place 2 (runs 2, 5, 6)
    // an equal place 1 (runs 1, 3, 4), and the second lower place the first.
    const std::uintptr_t expected[] = {0, 2, 6, 5, 1, 4, 3};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(out[i].payload()), expected[i]) << "output " << i;
    EXPECT_TRUE(same_value(a[7], make<element>(9, 99)));
    for (int k = 1; k < 7; ++k)
        EXPECT_TRUE(same_value(a[k], std::numeric_limits<element>::max())) << "head of run " << k;
}

// The last group of a pass may hold fewer or shorter runs; the array ends
// right after the slot, so a read or write past it is caught.
TEST(Merge7, ShortAndMissingRunsOfALastGroup)
{
    const int size = 4;
    std::mt19937 rng(3);
    for (int N : {1, 3, 4, 5, 9, 10, 27, 28}) {
        std::vector<int> a(N + 1);
        for (int& x : a)
            x = static_cast<int>(rng() % 50);
        for (int s = 0; s < N; s += size)
            std::sort(a.begin() + s, a.begin() + std::min(s + size, N));
        const int slot = a[N];
        std::vector<int> want(a.begin(), a.begin() + N);
        std::sort(want.begin(), want.end());

        std::vector<int> out(N);
        sevenway::merge7(a.data(), N, out.data(), size);
        EXPECT_EQ(out, want) << N << " elements";
        EXPECT_EQ(a[N], slot) << N << " elements";
    }
}

// Up to 25 elements the insertion sort alone runs, and it keeps equal
// elements in order; at 26 a partitioning step exchanges them first.
TEST(CompactQuicksort, InsertionSortAloneUpTo25Elements)
{
    for (int n : {25, 26}) {
        std::vector<element> equal = input<element>(shape::all_equal, n);
        sevenway::compactQuicksort(equal.data(), n);
        bool in_order = true;
        for (int i = 0; i < n; ++i)
            in_order = in_order && reinterpret_cast<std::uintptr_t>(equal[i].payload()) == std::uintptr_t(i);
        EXPECT_EQ(in_order, n <= 25) << n << " elements";

        for (shape s : {shape::random, shape::reversed, shape::few_distinct}) {
            const std::vector<element> in = input<element>(s, n);
            std::vector<element> got = in;
            sevenway::compactQuicksort(got.data(), n);
            EXPECT_TRUE(matches_std_sort(in, got)) << name_of(s) << ", " << n << " elements";
        }
    }
}

// ---------------------------------------------------------------------------
// pellatra's pieces.

TEST(Tripart, PartitionSplitsIntoLessEquivalentGreater)
{
    for (shape s : {shape::random, shape::few_distinct, shape::all_equal, shape::sorted, shape::reversed,
                    shape::organ_pipe})
        for (int n : {33, 41, 42, 43, 100, 1000}) {
            const std::vector<element> in = input<element>(s, n, n);
            std::vector<element> a = in;
            const auto eq = tripart::_Unguarded_partition(a.data(), a.data() + n);
            ASSERT_TRUE(a.data() <= eq.first && eq.first < eq.second && eq.second <= a.data() + n);
            const element pivot = *eq.first;
            for (const element* p = a.data(); p != eq.first; ++p)
                ASSERT_TRUE(*p < pivot) << name_of(s) << ", " << n << ": position " << p - a.data();
            for (const element* p = eq.first; p != eq.second; ++p)
                ASSERT_TRUE(!(*p < pivot) && !(pivot < *p)) << name_of(s) << ", " << n << ": position " << p - a.data();
            for (const element* p = eq.second; p != a.data() + n; ++p)
                ASSERT_TRUE(pivot < *p) << name_of(s) << ", " << n << ": position " << p - a.data();
            std::vector<element> x = in, y = a;
            std::sort(x.begin(), x.end(), value_less<element>);
            std::sort(y.begin(), y.end(), value_less<element>);
            ASSERT_TRUE(std::equal(x.begin(), x.end(), y.begin(), same_value<element>)) << name_of(s) << ", " << n;
        }
}

// With the budget spent (or spent after a few steps), pieces of more than 32
// elements are heap-sorted; odd and even sizes reach both ends of a sift.
TEST(Tripart, SpentBudgetHeapSorts)
{
    for (int budget : {0, 1, 3})
        for (shape s : {shape::random, shape::few_distinct, shape::sorted, shape::reversed, shape::all_equal})
            for (int n : {33, 34, 100, 101, 1000}) {
                const std::vector<int> in = input<int>(s, n);
                std::vector<int> got = in;
                tripart::_Sort(got.data(), got.data() + n, budget);
                EXPECT_TRUE(matches_std_sort(in, got)) << "budget " << budget << ", " << name_of(s) << ", " << n;
            }
}

// ---------------------------------------------------------------------------
// ostrine's pieces.

TEST(Intro, PartialSortIsAHeapSort)
{
    for (shape s : {shape::random, shape::few_distinct, shape::sorted, shape::reversed})
        for (int n : {0, 1, 2, 3, 4, 17, 100, 101}) {
            const std::vector<int> in = input<int>(s, n);
            std::vector<int> got = in;
            intro::partial_sort(got.data(), got.data() + n, got.data() + n);
            EXPECT_TRUE(matches_std_sort(in, got)) << name_of(s) << ", " << n;

            // Only the smallest k, in order, in front.
            const int k = n / 3;
            got = in;
            intro::partial_sort(got.data(), got.data() + k, got.data() + n);
            std::vector<int> want = in;
            std::sort(want.begin(), want.end());
            EXPECT_TRUE(std::equal(want.begin(), want.begin() + k, got.begin())) << name_of(s) << ", " << n;
        }
}

// Every partitioning step on this input picks the second smallest element as
// pivot and cuts two elements off the front; the rest, shuffled, reaches the
// depth limit as one piece and must be heap-sorted.
TEST(Intro, SpoiledMediansExhaustTheDepthBudget)
{
    const int n = 1000;
    const int depth = 2 * 9;  // twice floor(log2(1000))
    std::vector<int> at(n);   // at[p]: the input index now at position p
    std::iota(at.begin(), at.end(), 0);
    std::vector<int> in(n);
    int next = 0;
    for (int step = 0; step < depth; ++step) {
        const int f = 2 * step;
        const int m = f + (n - f) / 2;
        in[at[f]] = next++;  // the smallest
        in[at[m]] = next++;  // the pivot; every other element is greater
        std::swap(at[f + 1], at[m]);
    }
    std::vector<int> rest(n - next);
    std::iota(rest.begin(), rest.end(), next);
    std::shuffle(rest.begin(), rest.end(), std::mt19937(5));
    for (int p = 2 * depth; p < n; ++p)
        in[at[p]] = rest[p - 2 * depth];

    std::vector<int> a = in;
    intro::__introsort_loop(a.data(), a.data() + n, depth);
    EXPECT_TRUE(std::is_sorted(a.begin() + 2 * depth, a.end()));
    EXPECT_TRUE(matches_std_sort(in, sorted_by<ostrine_sorter>(in)));
}

// ---------------------------------------------------------------------------
// tamberel: left parts that stay large.

// Keys on which every partitioning step of tamberel's quicksort keeps all but
// right + 2 elements in its left part: the last element of the range is its
// largest, the sampled middle one (moved next to it) becomes the pivot, and
// the right elements below the pivot are the only others greater than it.
// Each step assigns the largest keys still free, so the range left over
// holds only smaller ones.
std::vector<int> tamberel_adversary(int n, int right)
{
    std::vector<int> at(n);
    std::iota(at.begin(), at.end(), 0);
    std::vector<int> in(n);
    int top = n - 1;
    int l = 0;
    int r = n - 1;
    while (r - l > 10 && r - 2 - right > l) {
        std::swap(at[l + (r - l) / 2], at[r - 1]);
        in[at[r]] = top--;
        for (int p = r - 2; p >= r - 1 - right; --p)
            in[at[p]] = top--;
        in[at[r - 1]] = top--;
        r -= 2 + right;
    }
    for (int p = l; p <= r; ++p)
        in[at[p]] = top--;
    return in;
}

// Counts its comparisons.
struct counted {
    int v;
    static long long comparisons;
    bool operator<(const counted& o) const
    {
        ++comparisons;
        return v < o.v;
    }
};
long long counted::comparisons = 0;

// Runs f on a thread with a stack of 1 MiB.
template <class F> void on_small_stack(F f)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 1 << 20), 0);
    pthread_t thread;
    const auto run = [](void* p) -> void* {
        (*static_cast<F*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &f), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(Tamberel, DeepLeftPartsNeedNoCallStack)
{
    for (int right : {0, 11}) {
        // The input is adversarial: quadratically many comparisons.
        const int small = 2000;
        std::vector<counted> c;
        for (int k : tamberel_adversary(small, right))
            c.push_back(counted{k});
        counted::comparisons = 0;
        tamberel_sorter::sort(c.data(), c.data() + small);
        EXPECT_GT(counted::comparisons, 1LL * small * small / 30) << "right parts of " << right + 1;

        // 100000 elements would take a call-stack frame per partitioning step
        // in a plain recursion, tens of thousands of them.
        const std::vector<int> in = tamberel_adversary(100000, right);
        std::vector<int> got = in;
        on_small_stack([&got] { tamberel_sorter::sort(got.data(), got.data() + got.size()); });
        EXPECT_TRUE(matches_std_sort(in, got)) << "right parts of " << right + 1;
    }
}

}  // namespace
