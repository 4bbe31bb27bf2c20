#ifndef SORTERS_HARNESS_EXTERNAL_MODE_H
#define SORTERS_HARNESS_EXTERNAL_MODE_H

// External mode: sorts a data file once, through a shared mapping, and writes
// the element count, the time and the page faults of that one sort. Only the
// sort lies between the instruments' starts and stops.
//
// The file is often the only copy of a prepared input, so no element may be
// lost on the way. Requests to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are
// held back from before the files are mapped until the result is checked,
// and are then answered with an error line that says where the elements
// are: a signal before the count line stops the run before the sort, a
// later one waits for the sorted and checked result. A file that another
// process shortens under the sort ends the run with a message naming it
// (velmo/signals.h), and a file-size limit is an error of the mapping, not
// a signal.

#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "Sorters/harness/data_files.h"
#include "record/format.h"
#include "elements.h"
#include "velmo/array.h"
#include "velmo/signals.h"
#include "velmo/stopwatch.h"

namespace harness::external {

// The existing input file, mapped readable and writable, all of it.
constexpr unsigned input_flags = velmo::MAP_EXISTING | velmo::MAP_READ | velmo::MAP_WRITE;
// The output file, created if missing and set to zero.
constexpr unsigned output_flags = velmo::MAP_CREATE | velmo::MAP_WRITE;

// A measurement of a wrong result is worthless: checked after the clock stops.
template <class S, class T>
void check_sorted(const T* b, const T* e)
{
    const T* bad = std::is_sorted_until(b, e);
    if (bad != e)
        throw std::runtime_error(std::string(S::name) + " did not sort: element "
                                 + std::to_string(bad - b) + " is less than the one before it");
}

// Writing the zeroed output over the input would destroy the input before it
// is sorted, so an output that is the input file (by any name) is refused.
inline void refuse_output_that_is_input(const char* in, const char* out)
{
    struct stat si, so;
    if (::stat(in, &si) == 0 && ::stat(out, &so) == 0 && si.st_dev == so.st_dev && si.st_ino == so.st_ino)
        throw std::invalid_argument("the output file is the input file");
}

// Ends the run if a held signal arrived: `where` says which file holds all
// the elements now.
inline void stop_if_interrupted(velmo::held_signals& held, const char* when, const std::string& where)
{
    if (const int sig = held.take())
        throw velmo::interrupt_exception("interrupted by " + velmo::signal_name(sig) + " " + when + "; " + where);
}

// The messages of a bus error in the mapping of `name`: the file became shorter.
template <class S>
std::pair<std::string, std::string> shrinking_messages(const char* name)
{
    const std::string what = quoted(name) + " became shorter while it was mapped (bus error), "
                             "probably truncated by another process; the run is abandoned";
    return {std::string(S::name) + ": " + what + "\n",
            record_format::error_lines("file_exception: " + what)};
}

// A bus error inside the mapping of `a` means the file became shorter.
template <class S, class Array>
void watch_for_shrinking(velmo::bus_error_guard& bus, const Array& a, const char* name)
{
    auto [to_stderr, to_stdout] = shrinking_messages<S>(name);
    bus.watch(a.begin(), static_cast<std::size_t>(a.end() - a.begin()) * sizeof(*a.begin()), std::move(to_stderr),
              std::move(to_stdout));
}

// The output file of n elements, mapped and set to zero, watched for
// shrinking from before the zero fill on.
template <class S, class T, class Files = velmo::system_files>
velmo::map_array<T, Files> map_output(velmo::bus_error_guard& bus, const char* out, std::size_t n)
{
    auto [to_stderr, to_stdout] = shrinking_messages<S>(out);
    bus.watch_next_mapping(std::move(to_stderr), std::move(to_stdout));
    velmo::map_array<T, Files> b(out, n, output_flags);
    watch_for_shrinking<S>(bus, b, out);
    return b;
}

// The one sort's lines: the time, the page faults and the hardware-event
// element. External records hold no event counts, so the miss counter is
// never started: its element is all it gives.
template <class Watch, class Faults, class Misses>
void write_instrument_lines(std::ostream& os, const Watch& w, const Faults& pfc, const Misses& mc)
{
    os << w.xmltag(2, '\t') << std::endl;
    os << pfc.xmltag(2, '\t') << std::endl;
    os << mc.xmltag(2, '\t') << std::endl;
}

}  // namespace harness::external

// In place: the input file ends up sorted; `out` is not used.
template <class S, class T>
void do_ext_sort(const char* in, const char*, std::ostream& os, velmo::true_type)
{
    velmo::ignore_file_size_signal();
    velmo::held_signals held;
    velmo::map_array<T> a(in, 0, harness::external::input_flags);
    velmo::bus_error_guard bus;
    harness::external::watch_for_shrinking<S>(bus, a, in);
    velmo::stopwatch w;
    velmo::pf_counter pfc;
    velmo::miss_counter mc;
    harness::refuse_unorderable(a.begin(), a.end(), in);
    harness::external::stop_if_interrupted(held, "before the sort",
                                           harness::quoted(in) + " holds all its elements, unchanged");
    record_format::write_line(os, record_format::size_tag, a.end() - a.begin());

    pfc.start();
    w.start();
    S::sort(a.begin(), a.end());
    w.stop();
    pfc.stop();

    harness::external::check_sorted<S>(a.begin(), a.end());
    harness::external::stop_if_interrupted(held, "during the sort, which was completed first",
                                           harness::quoted(in) + " holds all its elements, in order");
    a.free();
    harness::external::write_instrument_lines(os, w, pfc, mc);
}

// Separate output: the sorted sequence goes to `out`; the sorter uses the
// input file as working space, so the input is overwritten on the way. A
// signal that arrives before the count is written stops the run with the
// input whole; one that arrives later waits for the sort, and the output
// holds all the elements.
template <class S, class T>
void do_ext_sort(const char* in, const char* out, std::ostream& os, velmo::false_type)
{
    harness::external::refuse_output_that_is_input(in, out);
    velmo::ignore_file_size_signal();
    velmo::held_signals held;
    velmo::map_array<T> a(in, 0, harness::external::input_flags);
    velmo::bus_error_guard bus;
    harness::external::watch_for_shrinking<S>(bus, a, in);
    velmo::stopwatch w;
    velmo::pf_counter pfc;
    velmo::miss_counter mc;
    const std::size_t n = static_cast<std::size_t>(a.end() - a.begin());
    harness::refuse_unorderable(a.begin(), a.end(), in);
    harness::external::stop_if_interrupted(held, "before the sort",
                                           "the input " + harness::quoted(in) + " holds all its elements, unchanged");
    record_format::write_line(os, record_format::size_tag, n);
    velmo::map_array<T> b = harness::external::map_output<S, T>(bus, out, n);

    pfc.start();
    w.start();
    S::sort(a.begin(), a.end(), b.begin());
    w.stop();
    pfc.stop();

    harness::external::check_sorted<S>(b.begin(), b.end());
    harness::external::stop_if_interrupted(held, "during the sort, which was completed first",
                                           "the output " + harness::quoted(out) + " holds all the elements, in order (the input "
                                               + harness::quoted(in) + " was working space)");
    b.free();
    a.free();
    harness::external::write_instrument_lines(os, w, pfc, mc);
}

#endif
