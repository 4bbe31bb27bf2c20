#ifndef SORTERS_BENCH_H
#define SORTERS_BENCH_H

// The measurement harness shared by every benchmark program. A program is
// its `sorter` and a main that returns bench_this<sorter>(argv, argv + argc).
//
// A sorter is a struct with
//   static constexpr const char* name; the algorithm label of the run record
//   using inplace = velmo::true_type;  sort(b, e) sorts [b, e) in place, or
//   using inplace = velmo::false_type; sort(b, e, out) leaves the sorted
//                                      [b, e) in out[0 .. e - b)
// and `sort` a static template over plain pointers to int, element and record.
// Optionally `using count_precision = double;` converts the run size to double
// instead of float for the generators' size parameters, and
// `static void prepare();` readies the sorter once before the first timed sort
// of a run (a parallel sorter starts its library's threads there).
// A program that sorts only some of the element types names them in the
// program list (Sorters/CMakeLists.txt, TYPES); a sorter outside the list may
// declare them itself:
//   template <class T> static constexpr bool sorts_type = std::is_same<T, int>::value;
// The harness refuses the others before anything is measured.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "SeedLoom/seedloom.h"
#include "Sorters/command_line.h"
#include "Sorters/ext_sort.h"
#include "benchmark_programs.h"
#include "catalogue.h"
#include "record/format.h"
#include "elements.h"
#include "velmo/array.h"
#include "velmo/command_line.h"
#include "velmo/setup_warnings.h"
#include "velmo/stopwatch.h"
#include "velmo/terminal.h"

// Thrown on every malformed command line; bench_this answers it with the usage text.
struct usage {};

// One timed sort: the elapsed time and the event counts of its interval.
struct measure {
    double time;
    unsigned long pf;
    std::uint64_t l1, l2, l3, tlb, bmsp, ins;
    // The run's number within its measurement, from 1; set by sample_set::add.
    std::size_t run = 0;

    measure() : time(0), pf(0), l1(0), l2(0), l3(0), tlb(0), bmsp(0), ins(0) {}
    // From a stopwatch and a page-fault counter of any clock and usage source.
    template <class Watch, class Faults>
    measure(const Watch& w, const Faults& pfc, const velmo::miss_counter& mc)
        : time(w.time()), pf(pfc.count()), l1(mc.l1()), l2(mc.l2()), l3(mc.l3()), tlb(mc.tlb()),
          bmsp(mc.bmsp()), ins(mc.ins())
    {
    }

    bool operator<(const measure& o) const { return time < o.time; }

    // Field by field: each field becomes the smaller (min) or larger (max) of the two.
    void min(const measure& o) { each_field(o, std::greater<>()); }
    void max(const measure& o) { each_field(o, std::less<>()); }

    template <class F, class C>
    static void cmov(F& a, const F& b, C c)
    {
        if (c(a, b))
            a = b;
    }

private:
    template <class C>
    void each_field(const measure& o, C c)
    {
        cmov(time, o.time, c);
        cmov(pf, o.pf, c);
        cmov(l1, o.l1, c);
        cmov(l2, o.l2, c);
        cmov(l3, o.l3, c);
        cmov(tlb, o.tlb, c);
        cmov(bmsp, o.bmsp, c);
        cmov(ins, o.ins, c);
    }
};

std::ostream& operator<<(std::ostream& os, const measure& m);

// The measurement protocol: samples gathered in batches until the fastest
// and slowest lie within 20 % of the median. fastest() and slowest() bound
// every run ever added, field by field, also the runs later dropped.
class sample_set {
public:
    static constexpr int batch_runs = 21;
    static constexpr int max_batches = 100;

    // The times that a stopping test compared.
    struct test_times {
        double median, fastest, slowest;
    };

    sample_set();

    // One timed run as it was added, for the samples file.
    struct logged_run {
        measure m;
        int batch;  // from 1
        bool preempted;
    };

    // Adds a run; `preempted` says that the scheduler switched the process out during it.
    void add(const measure& m, bool preempted = false);
    // Ends a batch: sorts the samples by time and tests them. When they have
    // not settled, drops the fastest and the slowest sample.
    bool settle();
    // Ends a batch under the interval rule: takes the last `window_runs`
    // runs as the samples and tests whether the 95 % interval of their
    // median lies within `precision` of it.
    bool settle_interval(double precision);
    // Ends the measurement unsettled when the time budget has passed.
    void stop_for_budget() { stopped_by_ = "budget"; }
    static constexpr std::size_t window_runs = 63;
    // Which rule ended the measurement, for the batches line: empty under the
    // spread rule; "interval", "budget" or "batches" under the interval rule.
    const std::string& stopped_by() const { return stopped_by_; }
    measure median() const { return samples[samples.size() / 2]; }
    const measure& fastest() const { return fastest_; }
    const measure& slowest() const { return slowest_; }
    std::size_t size() const { return samples.size(); }

    int batches() const { return batches_; }
    std::size_t runs() const { return runs_; }
    std::size_t preempted() const { return preempted_; }
    bool settled() const { return settled_; }
    // The times of the last stopping test; only after the first batch.
    const test_times& last_test() const { return last_test_; }

    // Every run in the order it was added, also those later dropped.
    const std::vector<logged_run>& log() const { return log_; }
    // Per run of log(): whether it is among the samples the median is taken from.
    std::vector<bool> in_median_set() const;

private:
    std::vector<measure> samples;
    std::vector<logged_run> log_;
    measure fastest_;
    measure slowest_;
    int batches_;
    std::size_t runs_;
    std::size_t preempted_;
    bool settled_;
    test_times last_test_;
    std::string stopped_by_;
};

// Writes the eight measurement lines: the median with its plus and minus
// errors against the extremes of all runs.
void write_median_lines(std::ostream& out, const sample_set& s);

// The environment variable that names the samples file. When it is set, an
// internal-mode run writes every timed run there after the measurement; the
// run record stays as it is.
using record_format::samples_file_variable;

// Writes the samples file: a version line, the hardware events counted
// (`counted_events`, the record's names of those that `counted` marks), the
// number of runs, a column line, then one line per timed run. See the README.
void write_samples(std::ostream& out, const sample_set& s, const std::array<bool, velmo::event_slots>& counted);

// Writes the samples file named by samples_file_variable, if it is set and
// not empty. Throws std::runtime_error naming the file when it cannot be written.
void write_samples_file(const sample_set& s);

// Writes the line that says how the measurement went: whether it settled, the
// timed runs, how many of them were preempted, and the batches made.
void write_batches_line(std::ostream& out, const sample_set& s);

// The live status of a measurement on standard error: one line, rewritten in
// place as the runs go and erased at the end. It writes nothing unless the
// stream is a terminal, which `columns` says: its width, 0 for anything else.
class status_line {
public:
    status_line(const char* program, std::ostream& os, int columns);
    ~status_line();
    status_line(const status_line&) = delete;
    status_line& operator=(const status_line&) = delete;

    // After every run and every batch: redraws after a batch, and after a
    // run when the line is a fifth of a second old.
    void update(const sample_set& s, bool batch_end);

private:
    const char* program;
    std::ostream& os;
    int columns;
    bool drawn;
    double started, last_drawn;
};

// The status text: the batch in progress out of 100, the last stopping test's
// median and how far its fastest and slowest lay from it, and the elapsed time.
std::string status_text(const char* program, const sample_set& s, double elapsed_seconds);

using velmo::terminal_columns;

// Flushes the processor caches by writing every word of a buffer twice the
// size of the largest cache (at least 4 MiB). The buffer is allocated, its
// pages faulted in, by prepare_cache_flush or else by the first flush, and
// rewritten by every flush.
void prepare_cache_flush();
void fill_cache();

// Evicts the cache lines of [p, p + bytes) from every cache, writing back
// what is dirty, and waits until that is done.
void evict_lines(const void* p, std::size_t bytes);

// The cache flush of the internal driver; tests put their own in its place.
// prepare() comes once before the first timed run, flush() before every one
// with the input that the run sorts.
struct system_cache_flush {
    static void prepare(bench_detail::cache_mode m)
    {
        if (m == bench_detail::cache_mode::flushed)
            prepare_cache_flush();
    }
    static void flush(bench_detail::cache_mode m, const void* input, std::size_t bytes)
    {
        if (m == bench_detail::cache_mode::flushed)
            fill_cache();
        else if (m == bench_detail::cache_mode::input_cold)
            evict_lines(input, bytes);
    }
};

// Bytes of the cache flush buffer for the cache description under
// `cache_dir` (a cpuN/cache directory of sysfs).
std::size_t cache_flush_bytes(const std::string& cache_dir);

namespace bench_detail {

// Runs f, then frees `a`, also when f throws: arrays are freed explicitly,
// and a run that fails must not keep its memory.
template <class A, class F>
void freeing_after(A& a, F&& f)
{
    try {
        f();
    } catch (...) {
        a.free();
        throw;
    }
    a.free();
}

// Refuses a size the sorters cannot index, and arrays of `arrays` times
// `size` elements that would not fit into physical memory, before anything
// is allocated or touched.
void check_run_size(std::size_t size, std::size_t element_bytes, std::size_t arrays);

// One flush pass over the `words` ints at `buffer`: two rand() draws give the
// first two words, the others go on in the same steps, and a third draw
// picks the word whose difference is kept.
void write_flush_pattern(int* buffer, std::size_t words);

// The flush buffer's length in ints on this machine.
std::size_t flush_words();

// The flush buffer, null until the first flush.
extern int* flush_buffer;

// A 64-bit mix of one element's whole byte image, payload included.
template <class T>
std::uint64_t element_digest(const T& x)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &x, sizeof(T));
    std::uint64_t h = sizeof(T);
    for (std::size_t i = 0; i < sizeof(T); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof(T) - i < 8 ? sizeof(T) - i : 8);
        h ^= word;
        h *= 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 31;
    }
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 29);
}

// An order-independent digest of a range: equal for two ranges that hold the
// same multiset of elements.
template <class T>
std::uint64_t multiset_digest(const T* b, const T* e)
{
    std::uint64_t sum = 0;
    for (; b != e; ++b)
        sum += element_digest(*b);
    return sum;
}

// Throws std::runtime_error naming the sorter when [b, e) is out of order
// or is not a permutation of the input whose digest was `input_digest`.
template <class T>
void verify_result(const char* sorter_name, const T* b, const T* e, std::uint64_t input_digest)
{
    std::uint64_t sum = 0;
    for (const T* p = b; p != e; ++p) {
        if (p != b && *p < *(p - 1))
            throw std::runtime_error(std::string(sorter_name) + " left its result out of order");
        sum += element_digest(*p);
    }
    if (sum != input_digest)
        throw std::runtime_error(std::string(sorter_name) +
                                 " result is not a permutation of its input");
}

// The batches of one internal-mode measurement. For every run: a fresh
// input, the instruments reset, the caches flushed, then only the sort between
// the starts and the stops (the stopwatch innermost), then the result checked.
// sort_once(b, e) sorts the input [b, e) and returns where the result starts.
// With `fixed` (the killer input, or a data file's elements), every run sorts
// a fresh copy of fixed[0, size); without it, every run generates its input
// of the distribution `dist`.
template <class T, class Count, class Flush, class Watch, class Faults, class SortOnce>
sample_set run_batches(const char* sorter_name, std::size_t size, const T* fixed, char dist, Watch& w,
                       Faults& pfc, velmo::miss_counter& mc, SortOnce sort_once)
{
    velmo::warn_about_setup(sorter_name);
    const std::uint64_t fixed_digest = fixed ? multiset_digest(fixed, fixed + size) : 0;

    const measurement_settings& settings = current_settings();
    Flush::prepare(settings.cache);
    // The interval rule's time budget runs from here, on the stopwatch's clock.
    const double started = settings.stop == stop_rule::interval ? w.seconds_now() : 0;
    status_line status(sorter_name, std::cerr, terminal_columns(STDERR_FILENO));
    sample_set samples;
    for (int j = 0; j < sample_set::max_batches; ++j) {
        velmo::dyn_array<T> A(size);
        for (int i = 0; i < sample_set::batch_runs; ++i) {
            if (fixed)
                std::copy(fixed, fixed + size, A.begin());
            else
                seedloom<T, Count>(A.begin(), A.end(), dist);
            const std::uint64_t input_digest = fixed ? fixed_digest : multiset_digest(A.begin(), A.end());
            w.reset();
            mc.reset();
            pfc.reset();
            Flush::flush(settings.cache, A.begin(), size * sizeof(T));
            pfc.start();
            mc.start();
            w.start();
            const T* result = sort_once(A.begin(), A.end());
            w.stop();
            mc.stop();
            pfc.stop();
            verify_result(sorter_name, result, result + size, input_digest);
            samples.add(measure(w, pfc, mc), pfc.switches() != 0);
            status.update(samples, false);
        }
        const bool interval = settings.stop == stop_rule::interval;
        const bool settled = interval ? samples.settle_interval(settings.precision) : samples.settle();
        status.update(samples, true);
        A.free();
        if (settled)
            break;
        if (interval && w.seconds_now() - started >= settings.budget_s && j + 1 < sample_set::max_batches) {
            samples.stop_for_budget();
            break;
        }
    }
    return samples;
}

// The arrays of one measurement: the input, the killer's copy, the output.
inline std::size_t arrays_of_run(char dist, bool separate_output)
{
    return 1 + (dist == 'k') + separate_output;
}

inline void write_size(std::ostream& out, std::size_t size) { record_format::write_line(out, record_format::size_tag, size); }

// A data file to be read whole into memory: opened and its length taken
// by the constructor, which throws velmo::file_exception naming the file.
class data_file {
public:
    explicit data_file(const char* name);
    ~data_file();
    data_file(const data_file&) = delete;
    data_file& operator=(const data_file&) = delete;

    // The number of `element_bytes`-byte elements the file holds; refuses an
    // empty file and one whose length is not a whole number of elements.
    std::size_t elements(std::size_t element_bytes) const;
    // Reads the first `bytes` bytes of the file into `buffer`.
    void read(void* buffer, std::size_t bytes) const;

private:
    std::string name;
    int fd;
    unsigned long long length;
};

// The elements of the data file `name` (the first `prefix` of them, when
// given), read once. Everything is refused before the array is allocated:
// the file's shape, a prefix longer than the file, and `arrays` arrays of
// that many elements that do not fit into memory. Elements a sort cannot
// order (a NaN) are refused after the reading.
template <class T>
velmo::dyn_array<T> read_data_file(const char* name, std::optional<std::size_t> prefix, std::size_t arrays)
{
    const data_file file(name);
    const std::size_t held = file.elements(sizeof(T));
    if (prefix && *prefix > held)
        throw std::invalid_argument("size " + std::to_string(*prefix) + " exceeds the " + std::to_string(held) +
                                    " elements of '" + name + "'");
    const std::size_t n = prefix ? *prefix : held;
    check_run_size(n, sizeof(T), arrays);
    velmo::dyn_array<T> a(n);
    try {
        file.read(a.begin(), n * sizeof(T));
        ext_detail::refuse_unorderable(a.begin(), a.end(), name);
    } catch (...) {
        a.free();
        throw;
    }
    return a;
}

template <class T> struct type_tag { using type = T; };

// The type a sorter's run size is converted to for the size parameters:
// S::count_precision where it names one, float otherwise.
template <class S, class = void> struct count_precision_of { using type = float; };
template <class S> struct count_precision_of<S, std::void_t<typename S::count_precision>> {
    using type = typename S::count_precision;
};
template <class S> using count_precision = typename count_precision_of<S>::type;

// Measures S on `size` elements, as run_batches, and writes the size line,
// the measurement lines and the batches line. A separate output array is
// allocated once for all runs.
template <class S, class T, class Clock, class Flush, class Usage>
void measure_sorter(std::size_t size, const T* fixed, char dist, std::ostream& out)
{
    velmo::basic_stopwatch<Clock> w;
    velmo::basic_pf_counter<Usage> pfc;
    velmo::miss_counter mc;
    using Count = count_precision<S>;
    sample_set samples;
    if constexpr (std::is_same<typename S::inplace, velmo::true_type>::value) {
        write_size(out, size);
        samples = run_batches<T, Count, Flush>(S::name, size, fixed, dist, w, pfc, mc, [](T* b, T* e) {
            S::sort(b, e);
            return b;
        });
    } else {
        velmo::dyn_array<T> B(size);
        write_size(out, size);
        T* const out_begin = B.begin();
        freeing_after(B, [&] {
            samples = run_batches<T, Count, Flush>(S::name, size, fixed, dist, w, pfc, mc, [out_begin](T* b, T* e) {
                S::sort(b, e, out_begin);
                return out_begin;
            });
        });
    }
    write_samples_file(samples);
    write_median_lines(out, samples);
    write_batches_line(out, samples);
    // The default mode's record has no cache line, as before there were modes.
    if (current_settings().cache != cache_mode::flushed)
        out << "\t\t<cache>" << cache_mode_name(current_settings().cache) << "</cache>" << std::endl;
}

// Whether the word that starts at `word` (ended by a space or the end) is `name`.
constexpr bool word_is(const char* word, const char* name)
{
    while (*name && *word == *name) {
        ++word;
        ++name;
    }
    return *name == '\0' && (*word == ' ' || *word == '\0');
}

constexpr const char* next_word(const char* word)
{
    while (*word && *word != ' ')
        ++word;
    while (*word == ' ')
        ++word;
    return word;
}

// Whether the space-separated `types` of the program table hold `name`, or
// are empty, which stands for every type.
constexpr bool names_type(const char* types, const char* name)
{
    if (*types == '\0')
        return true;
    for (; *types; types = next_word(types))
        if (word_is(types, name))
            return true;
    return false;
}

constexpr bool same_name(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Whether every type that the program table names is an element type of the catalogue.
constexpr bool program_table_types_known()
{
    for (const benchmark_program& p : benchmark_programs)
        for (const char* t = p.types; *t; t = next_word(t)) {
            bool known = false;
            for (const catalogue::element_type& e : catalogue::element_types)
                known = known || word_is(t, e.name);
            if (!known)
                return false;
        }
    return true;
}
static_assert(program_table_types_known(), "TYPES in the program list names a type the catalogue does not have");

// Whether the program list lets the program `program` sort T: a program not
// in the list, or listed without types, sorts every type.
template <class T> constexpr bool listed_as_sorting(const char* program)
{
    for (const benchmark_program& p : benchmark_programs)
        if (same_name(p.name, program))
            return names_type(p.types, catalogue::info_of<T>().name);
    return true;
}

// Whether S sorts T: as the program list says for S's program, unless S
// itself declares `sorts_type` (a sorter of the tests).
template <class S, class T, class = void> struct sorts
    : std::integral_constant<bool, listed_as_sorting<T>(S::name)> {};
template <class S, class T>
struct sorts<S, T, std::void_t<decltype(S::template sorts_type<T>)>>
    : std::integral_constant<bool, S::template sorts_type<T>> {};

// The name of an element type in the run record.
template <class T> const char* type_name() { return catalogue::info_of<T>().name; }

// Whether S sorts every element type of the catalogue, or at least one.
template <class S, class... T> constexpr bool sorts_all(catalogue::type_list<T...>)
{
    return (sorts<S, T>::value && ...);
}
template <class S, class... T> constexpr bool sorts_any(catalogue::type_list<T...>)
{
    return (sorts<S, T>::value || ...);
}

// The element types S sorts, as a list for a message: "int" or "int, pair".
template <class S> std::string sorted_type_names()
{
    std::string names;
    catalogue::for_each_element_type([&names](auto entry) {
        if (sorts<S, typename decltype(entry)::type>::value)
            names += (names.empty() ? "" : ", ") + std::string(entry.info.name);
    });
    return names;
}

// A run asked of a sorter for an element type it does not sort.
class unsupported_type : public velmo::exception {
public:
    unsupported_type(const char* sorter, const char* type, const std::string& sorted)
        : text(std::string(sorter) + " does not sort " + type + ", only " + sorted)
    {
    }
    std::ostream& describe(std::ostream& os) const override { return os << text; }

private:
    std::string text;
};

template <class S, class T, class F>
void with_type(std::ostream& out, F& f)
{
    record_format::write_line(out, record_format::type_tag, type_name<T>());
    if constexpr (sorts<S, T>::value)
        f(type_tag<T>());
    else
        throw unsupported_type(S::name, type_name<T>(), sorted_type_names<S>());
}

// Writes the type line for the letter of "-e" and calls f with the element
// type's tag. Any other letter is a usage error; a type that S does not sort
// ends the record with an error line.
template <class S, class F>
void with_element_type(char letter, std::ostream& out, F f)
{
    if (!catalogue::with_element_type(letter, [&](auto entry) { with_type<S, typename decltype(entry)::type>(out, f); }))
        throw usage();
}

template <class S, class = void> struct has_name : std::false_type {};
template <class S>
struct has_name<S, std::enable_if_t<std::is_convertible<decltype(S::name), const char*>::value>>
    : std::true_type {};

template <class S, class = void> struct has_inplace : std::false_type {};
template <class S>
struct has_inplace<S, std::enable_if_t<std::is_same<typename S::inplace, velmo::true_type>::value ||
                                       std::is_same<typename S::inplace, velmo::false_type>::value>>
    : std::true_type {};

template <class S, class T, class Tag, class = void> struct has_sort : std::false_type {};
template <class S, class T>
struct has_sort<S, T, velmo::true_type, std::void_t<decltype(S::sort(std::declval<T*>(), std::declval<T*>()))>>
    : std::true_type {};
template <class S, class T>
struct has_sort<S, T, velmo::false_type,
                std::void_t<decltype(S::sort(std::declval<T*>(), std::declval<T*>(), std::declval<T*>()))>>
    : std::true_type {};

// Whether S has a sort for every element type it sorts.
template <class S, class Tag, class... T> constexpr bool sorts_declared(catalogue::type_list<T...>)
{
    return ((!sorts<S, T>::value || has_sort<S, T, Tag>::value) && ...);
}

template <class S, class = void> struct has_prepare : std::false_type {};
template <class S> struct has_prepare<S, std::void_t<decltype(S::prepare())>> : std::true_type {};

// S::prepare() where S declares one.
template <class S> void prepare()
{
    if constexpr (has_prepare<S>::value)
        S::prepare();
}

template <class S>
constexpr bool check_sorter()
{
    static_assert(has_name<S>::value, "a sorter needs `static constexpr const char* name`");
    static_assert(has_inplace<S>::value,
                  "a sorter needs `using inplace = velmo::true_type` or `velmo::false_type`");
    static_assert(sorts_any<S>(catalogue::element_type_list()),
                  "a sorter's `sorts_type` must take at least one element type");
    if constexpr (has_inplace<S>::value) {
        static_assert(sorts_declared<S, typename S::inplace>(catalogue::element_type_list()),
                      "a sorter needs a static `sort(b, e)` (inplace = true_type) or "
                      "`sort(b, e, out)` (inplace = false_type) over pointers to every "
                      "element type it sorts");
    }
    return true;
}

}  // namespace bench_detail

// Internal mode: measures S::sort on `size` elements of T drawn from the
// distribution `dist`, and writes the size and measurement lines and the
// batches line. Clock, Flush and Usage are the stopwatch's clock, the cache
// flush and the page-fault counter's source; tests put their own in place of
// the system's. The last argument is S::inplace.
// The killer input depends on nothing but the size and the type, and costs
// several sorts to build: it is built once and copied in before every run.
template <class S, class T, class Clock = velmo::system_clock, class Flush = system_cache_flush,
          class Usage = velmo::system_usage, class Inplace>
void do_int_sort(std::size_t size, char dist, std::ostream& out, Inplace)
{
    static_assert(std::is_same<Inplace, typename S::inplace>::value, "the tag is the sorter's `inplace`");
    const bool separate_output = std::is_same<Inplace, velmo::false_type>::value;
    bench_detail::check_run_size(size, sizeof(T), bench_detail::arrays_of_run(dist, separate_output));
    const bool built_once = dist == 'k';
    velmo::dyn_array<T> killer_input(built_once ? size : 0);
    bench_detail::freeing_after(killer_input, [&] {
        if (built_once)
            seedloom<T, bench_detail::count_precision<S>>(killer_input.begin(), killer_input.end(), dist);
        bench_detail::measure_sorter<S, T, Clock, Flush, Usage>(size, built_once ? killer_input.begin() : nullptr,
                                                               dist, out);
    });
}

// Internal mode over the elements of the data file `input` (its first
// `prefix` elements, when given): the file is read once, before anything is
// measured, and every run sorts a fresh copy of its elements, as for the
// killer input.
template <class S, class T, class Clock = velmo::system_clock, class Flush = system_cache_flush,
          class Usage = velmo::system_usage>
void do_file_sort(const char* input, std::optional<std::size_t> prefix, std::ostream& out)
{
    const bool separate_output = std::is_same<typename S::inplace, velmo::false_type>::value;
    velmo::dyn_array<T> elements = bench_detail::read_data_file<T>(input, prefix, 2 + separate_output);
    const std::size_t n = static_cast<std::size_t>(elements.end() - elements.begin());
    bench_detail::freeing_after(
        elements, [&] { bench_detail::measure_sorter<S, T, Clock, Flush, Usage>(n, elements.begin(), 0, out); });
}

// The drivers bench_this hands a run to. Tests of the command line put their
// own in their place.
struct standard_drivers {
    template <class S, class T>
    static void internal(std::size_t size, char dist, std::ostream& out)
    {
        do_int_sort<S, T>(size, dist, out, typename S::inplace());
    }

    template <class S, class T>
    static void external(const char* input, const char* output, std::ostream& out)
    {
        do_ext_sort<S, T>(input, output, out, typename S::inplace());
    }

    template <class S, class T>
    static void file(const char* input, std::optional<std::size_t> prefix, std::ostream& out)
    {
        do_file_sort<S, T>(input, prefix, out);
    }
};

// The entry of a benchmark program: checks the command line (the letters of
// types and distributions are the catalogue's)
//   S::name -e<type> -d<distribution> size    (internal mode)
//   S::name -e<type> input output             (external mode)
//   S::name -e<type> -f input [size]          (internal mode over a file)
// writes the run record on `out` and returns the exit status: 0 after a
// complete run, 1 after the usage text (on `err`) or an error line.
// --help, -h or --version as the only argument write their text on `out`.
template <class S, class Drivers = standard_drivers>
int bench_this(char** argb, char** arge, std::ostream& out = std::cout, std::ostream& err = std::cerr)
{
    static_assert(bench_detail::check_sorter<S>());
    const bool inplace = std::is_same<typename S::inplace, velmo::true_type>::value;
    const bool all_types = bench_detail::sorts_all<S>(catalogue::element_type_list());
    const std::string help =
        bench_detail::help_text(S::name, inplace, all_types ? std::string() : bench_detail::sorted_type_names<S>());
    if (const std::optional<int> answered =
            velmo::answer_info_request(static_cast<int>(arge - argb), argb, S::name, help, out, err))
        return *answered;
    int status = 0;
    // External mode: stop requests that arrive after the driver's own hold
    // wait until the record is complete, then act as usual.
    std::optional<velmo::held_signals> record_hold;
    try {
        bench_detail::program_options options;
        // From here on argb[1 ...] are the words after the options.
        argb += bench_detail::read_options(static_cast<int>(arge - argb), argb, options) - 1;
        bench_detail::current_settings() = options.settings;
        const long argc = arge - argb;
        // "-f" in the second place reads as no distribution and no input
        // file of the other two forms, so it changes none of their meanings.
        const bool from_file = argc >= 3 && std::strcmp(argb[2], "-f") == 0;
        if (!(argc == 4 || (from_file && argc == 5)))
            throw usage();
        const char* const type_arg = argb[1];
        const char* const second = argb[2];
        const char* const third = argb[3];
        if (type_arg[0] != '-' || type_arg[1] != 'e')
            throw usage();

        const auto write_head = [&out] {
            record_format::write_head(out, velmo::sys_names::buildtime(), velmo::sys_names::compiler());
            record_format::write_line(out, record_format::algorithm_tag, S::name);
        };

        if (from_file) {
            std::optional<bench_detail::size_argument> prefix;
            if (argc == 5 && !(prefix = bench_detail::read_size(arge[-1])))
                throw usage();
            if (options.seed)
                throw bench_detail::option_error("--seed applies to generated inputs only, not to -f");
            write_head();
            record_format::write_line(out, record_format::distribution_tag,
                                      record_format::escaped(record_format::file_distribution_prefix + std::string(third)));
            bench_detail::with_element_type<S>(type_arg[2], out, [&](auto tag) {
                if (prefix)
                    bench_detail::accept_size(*prefix, S::name, err);
                Drivers::template file<S, typename decltype(tag)::type>(
                    third, prefix ? std::optional<std::size_t>(prefix->value) : std::nullopt, out);
            });
        } else if (second[0] == '-') {
            if (second[1] != 'd')
                throw usage();
            const std::optional<bench_detail::size_argument> size = bench_detail::read_size(third);
            if (!size)
                throw usage();
            write_head();
            // A letter no distribution has leaves the line open, as it always has.
            record_format::open_line(out, record_format::distribution_tag);
            const char dist = second[2];
            const char* const name = catalogue::distribution_name(dist);
            if (!name)
                throw usage();
            out << name;
            record_format::close_line(out, record_format::distribution_tag);
            bench_detail::with_element_type<S>(type_arg[2], out, [&](auto tag) {
                bench_detail::accept_size(*size, S::name, err);
                if (options.seed)
                    seed_generator(*options.seed);
                bench_detail::prepare<S>();
                Drivers::template internal<S, typename decltype(tag)::type>(size->value, dist, out);
            });
        } else {
            if (options.seed)
                throw bench_detail::option_error("--seed applies to internal mode only");
            if (options.settings_given)
                throw bench_detail::option_error("--cache, --stop, --precision and --budget apply to internal mode only");
            record_hold.emplace();
            write_head();
            bench_detail::with_element_type<S>(type_arg[2], out, [&](auto tag) {
                bench_detail::prepare<S>();
                Drivers::template external<S, typename decltype(tag)::type>(second, third, out);
            });
        }
        record_format::write_end(out);
    } catch (const bench_detail::option_error& e) {
        err << S::name << ": " << e.what() << std::endl;
        bench_detail::write_usage(err, S::name);
        status = 1;
    } catch (usage&) {
        bench_detail::write_usage(err, S::name);
        status = 1;
    } catch (const velmo::exception& e) {
        std::ostringstream text;
        text << e;
        out << record_format::error_lines(text.str()) << std::flush;
        status = 1;
    } catch (const std::exception& e) {
        out << record_format::error_lines(std::string("Caught std::exception: ") + e.what()) << std::flush;
        status = 1;
    }
    // A record that could not be written is a failure, whatever the run did.
    if (!out.flush()) {
        err << S::name << ": cannot write the run record to standard output" << std::endl;
        return 1;
    }
    return status;
}

#endif
