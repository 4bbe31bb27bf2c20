#ifndef SORTERS_HARNESS_INTERNAL_MODE_H
#define SORTERS_HARNESS_INTERNAL_MODE_H

// Internal mode: the batches of timed runs on generated inputs, or on the
// elements of a data file, and the record lines that report them.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <optional>
#include <ostream>
#include <type_traits>
#include <vector>

#include "SeedLoom/seedloom.h"
#include "Sorters/harness/cache_flush.h"
#include "Sorters/harness/data_files.h"
#include "Sorters/harness/record_lines.h"
#include "Sorters/harness/result_check.h"
#include "Sorters/harness/samples.h"
#include "Sorters/harness/samples_file.h"
#include "Sorters/harness/settings.h"
#include "Sorters/harness/simulated_events.h"
#include "Sorters/harness/sorter_contract.h"
#include "Sorters/harness/status_line.h"
#include "elements.h"
#include "velmo/array.h"
#include "velmo/setup_warnings.h"
#include "velmo/stopwatch.h"

namespace harness {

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

// A sort shorter than this many resolutions of the stopwatch (the cost of
// one clock reading) is timed in groups of sorts, of at most max_group.
constexpr double group_resolutions = 100;
constexpr std::size_t max_group = 100;
// In the flushed mode a group's first sort also pays the cold start of the
// evicted code, about twenty warm clock readings here, and unevenly from
// group to group: there a group lasts four times as long, so that the cold
// start stays a small, steady part of it, and a size whose sort is just too
// long to be grouped loses little to it.
constexpr double flushed_group_factor = 4;
// The prepared sorts and empty intervals whose medians choose the group size.
constexpr int calibration_sorts = 11;

// The batches of one internal-mode measurement. For every run: fresh inputs,
// the instruments reset, the caches flushed, then only the sorts between the
// starts and the stops (the stopwatch innermost), then every result checked.
// A run sorts one input, or, where settings.group_tiny holds and a sort lasts
// less than group_resolutions clock resolutions, a group of k inputs back to
// back, all prepared (and evicted or flushed once for the group) before the
// clock starts; its times and counts are the group's divided by k. Without
// the cache flush, batches set aside come first (settings.warm_up_s).
// sort_once(b, e, out) sorts the input [b, e), writing to `out` when the
// sorter has a separate output (`separate_output`), and returns where the
// result starts. With `fixed` (the killer input, or a data file's elements),
// every input is a fresh copy of fixed[0, size); without it, every input is
// generated of the distribution `dist`.
template <class T, class Count, class Flush, class Watch, class Faults, class SortOnce>
sample_set run_batches(const char* sorter_name, std::size_t size, const T* fixed, char dist, Watch& w,
                       Faults& pfc, velmo::miss_counter& mc, const measurement_settings& settings,
                       bool separate_output, SortOnce sort_once)
{
    velmo::warn_about_setup(sorter_name);
    const std::uint64_t fixed_digest = fixed ? multiset_digest(fixed, fixed + size) : 0;

    Flush::prepare(settings.cache);
    std::size_t group = 1;
    std::vector<std::uint64_t> digests;
    // Prepares `group` inputs in A, back to back, and then the caches as the
    // mode says, or with `warm` leaves them as they are.
    const auto prepare = [&](velmo::dyn_array<T>& A, bool warm) {
        digests.clear();
        for (std::size_t g = 0; g < group; ++g) {
            T* const input = A.begin() + g * size;
            if (fixed)
                std::copy(fixed, fixed + size, input);
            else
                seedloom<T, Count>(input, input + size, dist);
            digests.push_back(fixed ? fixed_digest : multiset_digest(input, input + size));
        }
        w.reset();
        mc.reset();
        pfc.reset();
        if (!warm)
            Flush::flush(settings.cache, A.begin(), group * size * sizeof(T));
    };
    // Sorts the prepared inputs with the instruments running; checks every result.
    const auto sort_group = [&](velmo::dyn_array<T>& A, velmo::dyn_array<T>& out) {
        std::vector<const T*> results(group);
        pfc.start();
        mc.start();
        w.start();
        for (std::size_t g = 0; g < group; ++g)
            results[g] = sort_once(A.begin() + g * size, A.begin() + (g + 1) * size,
                                   separate_output ? out.begin() + g * size : nullptr);
        w.stop();
        mc.stop();
        pfc.stop();
        for (std::size_t g = 0; g < group; ++g)
            verify_result(sorter_name, results[g], results[g] + size, digests[g]);
    };
    // The warm-up (below) counts from here; the clock is read only for one,
    // since a scripted clock counts its readings.
    const double warm_up_from = settings.warm_up_s > 0 ? w.seconds_now() : 0;
    // The group size comes from warm sorts and warm empty intervals in
    // every mode: what is too short for the clock is the sort itself. A
    // flush would evict the clock's code too and make an empty interval
    // several times longer, and by a different factor in every process,
    // so a size from it would make the flushed figure, which spreads the
    // group's cold start over its sorts, differ from process to process.
    if (settings.group_tiny) {
        velmo::dyn_array<T> A(size);
        velmo::dyn_array<T> out(separate_output ? size : 0);
        std::vector<double> empty, sorts;
        for (int c = 0; c < calibration_sorts; ++c) {
            w.reset();
            w.start();
            w.stop();
            empty.push_back(w.time());
        }
        const auto median = [](std::vector<double>& v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double resolution = std::max(1L, w.overhead()) * 1e-9 + median(empty);
        const double threshold = group_resolutions * resolution *
                                 (settings.cache == cache_mode::flushed ? flushed_group_factor : 1);
        // A first sort ten times as long as the threshold settles it: no
        // cold start makes a sort of a few microseconds last that long, and
        // the other ten would cost a large sort's process ten sorts more.
        for (int c = 0; c < calibration_sorts; ++c) {
            prepare(A, true);
            sort_group(A, out);
            sorts.push_back(w.time());
            if (c == 0 && sorts[0] >= 10 * threshold)
                break;
        }
        A.free();
        out.free();
        const double once = std::max(median(sorts), 1e-9);
        if (once < threshold)
            group = std::min(max_group, static_cast<std::size_t>(std::ceil(threshold / once)));
    }
    velmo::dyn_array<T> out(separate_output ? group * size : 0);
    // A batch: a fresh input array and batch_runs timed runs into `into`.
    const auto run_batch = [&](sample_set& into, status_line* status) {
        velmo::dyn_array<T> A(group * size);
        freeing_after(A, [&] {
            for (int i = 0; i < sample_set::batch_runs; ++i) {
                prepare(A, false);
                sort_group(A, out);
                into.add(measure(w, pfc, mc).per_sort(group),
                         harness::preempted(w.time(), pfc.cpu_seconds(), pfc.switches(), settings.parallel));
                if (status)
                    status->update(into, false);
            }
        });
    };
    sample_set samples;
    samples.set_group(group);
    freeing_after(out, [&] {
        // The warm-up (warm_up_seconds): batches as the timed ones, their
        // samples set aside, until it has passed since the calibration
        // began; a sort that outlasts it on its own leaves none. Where the
        // caches are flushed before every run, the flushes keep the
        // processor busy and the caches rewritten anyway, and a batch of
        // them would cost a short record a fifth of its time.
        // Its inputs are drawn apart, so that the timed runs sort the inputs
        // they would sort without it, however many batches it took.
        if (settings.warm_up_s > 0 && settings.cache != cache_mode::flushed)
            with_draws_apart([&] {
                sample_set set_aside;
                while (w.seconds_now() - warm_up_from < settings.warm_up_s) {
                    run_batch(set_aside, nullptr);
                    set_aside.settle();
                }
            });
        // The interval rule's time budget runs from here, on the stopwatch's clock.
        const double started = settings.stop == stop_rule::interval ? w.seconds_now() : 0;
        status_line status(sorter_name, std::cerr, terminal_columns(STDERR_FILENO));
        for (int j = 0; j < sample_set::max_batches; ++j) {
            run_batch(samples, &status);
            const bool interval = settings.stop == stop_rule::interval;
            if (interval)
                samples.settle_interval(settings.precision);
            else
                samples.settle();
            status.update(samples, true);
            if (samples.finished())
                break;
            if (interval && w.seconds_now() - started >= settings.budget_s && j + 1 < sample_set::max_batches) {
                samples.stop_for_budget();
                break;
            }
        }
    });
    return samples;
}

// The process that a simulation runs: one sort of a fresh input as a timed
// run would make it, with the simulation's collection switched on around the
// sort alone, its result checked.
template <class T, class Count, class Flush, class SortOnce>
void simulated_sort(const char* sorter_name, std::size_t size, const T* fixed, char dist,
                    const measurement_settings& settings, SortOnce sort_once)
{
    Flush::prepare(settings.cache);
    velmo::dyn_array<T> A(size);
    freeing_after(A, [&] {
        if (fixed)
            std::copy(fixed, fixed + size, A.begin());
        else
            seedloom<T, Count>(A.begin(), A.end(), dist);
        const std::uint64_t input_digest = multiset_digest(A.begin(), A.end());
        Flush::flush(settings.cache, A.begin(), size * sizeof(T));
        start_collection();
        const T* result = sort_once(A.begin(), A.end());
        stop_collection();
        verify_result(sorter_name, result, result + size, input_digest);
    });
}

// Measures S on `size` elements, as run_batches, and writes the size line,
// the measurement lines and the batches line. The output arrays of a sorter
// with a separate output are allocated once for all runs.
template <class S, class T, class Clock, class Flush, class Usage>
void measure_sorter(std::size_t size, const T* fixed, char dist, std::ostream& out,
                    const measurement_settings& settings)
{
    velmo::basic_stopwatch<Clock> w;
    velmo::basic_pf_counter<Usage> pfc;
    velmo::miss_counter mc;
    using Count = count_precision<S>;
    const bool simulating = settings.events == event_source::simulated;
    if (simulating && in_simulated_sort()) {
        if constexpr (std::is_same<typename S::inplace, velmo::true_type>::value) {
            simulated_sort<T, Count, Flush>(S::name, size, fixed, dist, settings, [](T* b, T* e) {
                S::sort(b, e);
                return b;
            });
        } else {
            velmo::dyn_array<T> B(size);
            T* const out_begin = B.begin();
            freeing_after(B, [&] {
                simulated_sort<T, Count, Flush>(S::name, size, fixed, dist, settings, [out_begin](T* b, T* e) {
                    S::sort(b, e, out_begin);
                    return out_begin;
                });
            });
        }
        return;
    }
    // Refused before the timed runs, which may take long, rather than after.
    if (simulating)
        check_simulation_possible();
    constexpr bool separate_output = std::is_same<typename S::inplace, velmo::false_type>::value;
    write_size(out, size);
    const sample_set samples = run_batches<T, Count, Flush>(
        S::name, size, fixed, dist, w, pfc, mc, settings, separate_output, [](T* b, T* e, T* output) -> const T* {
            if constexpr (separate_output) {
                S::sort(b, e, output);
                return output;
            } else {
                (void)output;
                S::sort(b, e);
                return b;
            }
        });
    write_samples_file(samples);
    if (settings.events == event_source::hardware) {
        write_median_lines(out, samples);
    } else {
        simulated_counts counts;
        if (simulating)
            counts = simulate_sort(settings.arguments);
        write_median_lines(out, samples, simulating ? &counts : nullptr);
    }
    write_batches_line(out, samples);
    write_cache_line(out, settings.cache);
    write_events_line(out, settings.events);
}

}  // namespace harness

// Internal mode (the "int" of do_int_sort is internal, not the element
// type): measures S::sort on `size` elements of T drawn from the
// distribution `dist` under `settings`, and writes the size and measurement
// lines and the batches line. Clock, Flush and Usage are the stopwatch's
// clock, the cache flush and the page-fault counter's source; tests put their
// own in place of the system's. The last argument is S::inplace; without
// `settings`, the defaults of the command line.
// The killer input depends on nothing but the size and the type, and costs
// several sorts to build: it is built once and copied in before every run.
template <class S, class T, class Clock = velmo::system_clock, class Flush = harness::system_cache_flush,
          class Usage = velmo::system_usage, class Inplace>
void do_int_sort(std::size_t size, char dist, std::ostream& out, const harness::measurement_settings& settings,
                 Inplace)
{
    static_assert(std::is_same<Inplace, typename S::inplace>::value, "the tag is the sorter's `inplace`");
    const bool separate_output = std::is_same<Inplace, velmo::false_type>::value;
    harness::check_run_size(size, sizeof(T), harness::arrays_of_run(dist, separate_output));
    const bool built_once = dist == 'k';
    velmo::dyn_array<T> killer_input(built_once ? size : 0);
    harness::freeing_after(killer_input, [&] {
        if (built_once)
            seedloom<T, harness::count_precision<S>>(killer_input.begin(), killer_input.end(), dist);
        harness::measure_sorter<S, T, Clock, Flush, Usage>(size, built_once ? killer_input.begin() : nullptr, dist,
                                                          out, settings);
    });
}

template <class S, class T, class Clock = velmo::system_clock, class Flush = harness::system_cache_flush,
          class Usage = velmo::system_usage, class Inplace>
void do_int_sort(std::size_t size, char dist, std::ostream& out, Inplace tag)
{
    do_int_sort<S, T, Clock, Flush, Usage>(size, dist, out, harness::measurement_settings(), tag);
}

namespace harness {

// Internal mode over the elements of the data file `input` (its first
// `prefix` elements, when given): the file is read once, before anything is
// measured, and every run sorts a fresh copy of its elements, as for the
// killer input.
template <class S, class T, class Clock = velmo::system_clock, class Flush = system_cache_flush,
          class Usage = velmo::system_usage>
void do_file_sort(const char* input, std::optional<std::size_t> prefix, std::ostream& out,
                  const measurement_settings& settings = measurement_settings())
{
    const bool separate_output = std::is_same<typename S::inplace, velmo::false_type>::value;
    velmo::dyn_array<T> elements = read_data_file<T>(input, prefix, 2 + separate_output);
    const std::size_t n = static_cast<std::size_t>(elements.end() - elements.begin());
    freeing_after(elements, [&] { measure_sorter<S, T, Clock, Flush, Usage>(n, elements.begin(), 0, out, settings); });
}

}  // namespace harness

#endif
