#ifndef SORTERS_EXT_SORT_H
#define SORTERS_EXT_SORT_H

// External mode: sorts a data file once, through a shared mapping, and writes
// the element count, the time and the page faults of that one sort. Only the
// sort lies between the instruments' starts and stops.

#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>

#include "velmo/array.h"
#include "velmo/stopwatch.h"

namespace ext_detail {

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

template <class Watch, class Faults, class Misses>
void write_measurement(std::ostream& os, const Watch& w, const Faults& pfc, const Misses& mc)
{
    os << w.xmltag(2, '\t') << std::endl;
    os << pfc.xmltag(2, '\t') << std::endl;
    os << mc.xmltag(2, '\t') << std::endl;
}

}  // namespace ext_detail

// In place: the input file ends up sorted; `out` is not used.
template <class S, class T>
void do_ext_sort(const char* in, const char*, std::ostream& os, velmo::true_type)
{
    velmo::map_array<T> a(in, 0, ext_detail::input_flags);
    velmo::stopwatch w;
    velmo::pf_counter pfc;
    velmo::miss_counter mc;
    os << "\t\t<size>" << (a.end() - a.begin()) << "</size>" << std::endl;

    pfc.start();
    w.start();
    S::sort(a.begin(), a.end());
    w.stop();
    pfc.stop();

    ext_detail::check_sorted<S>(a.begin(), a.end());
    a.free();
    ext_detail::write_measurement(os, w, pfc, mc);
}

// Separate output: the sorted sequence goes to `out`; the sorter uses the
// input file as working space, so the input is overwritten on the way.
template <class S, class T>
void do_ext_sort(const char* in, const char* out, std::ostream& os, velmo::false_type)
{
    ext_detail::refuse_output_that_is_input(in, out);
    velmo::map_array<T> a(in, 0, ext_detail::input_flags);
    velmo::stopwatch w;
    velmo::pf_counter pfc;
    velmo::miss_counter mc;
    const std::size_t n = static_cast<std::size_t>(a.end() - a.begin());
    os << "\t\t<size>" << n << "</size>" << std::endl;
    velmo::map_array<T> b(out, n, ext_detail::output_flags);

    pfc.start();
    mc.start();
    w.start();
    S::sort(a.begin(), a.end(), b.begin());
    w.stop();
    mc.stop();
    pfc.stop();

    ext_detail::check_sorted<S>(b.begin(), b.end());
    b.free();
    a.free();
    ext_detail::write_measurement(os, w, pfc, mc);
}

#endif
