#ifndef SORTERS_HARNESS_SORTER_CONTRACT_H
#define SORTERS_HARNESS_SORTER_CONTRACT_H

// The sorter contract: what a benchmark program's `sorter` provides, and the
// checks that tell its author at compile time what is missing. A program is
// its `sorter` and a main that returns bench_this<sorter>(argv, argv + argc)
// (Sorters/bench.h).
//
// A sorter is a struct with
//   static constexpr const char* name; the algorithm label of the run record
//   using inplace = velmo::true_type;  sort(b, e) sorts [b, e) in place, or
//   using inplace = velmo::false_type; sort(b, e, out) leaves the sorted
//                                      [b, e) in out[0 .. e - b)
// and `sort` a static template over plain pointers to every element type of
// the catalogue (catalogue.h: int, element, record, std::uint64_t, double).
// Optionally `using count_precision = double;` converts the run size to double
// instead of float for the generators' size parameters, and
// `static void prepare();` readies the sorter once before the first timed sort
// of a run (a parallel sorter starts its library's threads there).
// A program that sorts only some of the element types names them in the
// program list (TYPES in Sorters/CMakeLists.txt or References/CMakeLists.txt);
// a sorter outside the list may declare them itself:
//   template <class T> static constexpr bool sorts_type = std::is_same<T, int>::value;
// The harness refuses the others before anything is measured.

#include <type_traits>
#include <utility>

#include "Sorters/harness/type_dispatch.h"
#include "catalogue.h"
#include "velmo/array.h"

namespace harness {

// The type a sorter's run size is converted to for the size parameters:
// S::count_precision where it names one, float otherwise.
template <class S, class = void> struct count_precision_of { using type = float; };
template <class S> struct count_precision_of<S, std::void_t<typename S::count_precision>> {
    using type = typename S::count_precision;
};
template <class S> using count_precision = typename count_precision_of<S>::type;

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

}  // namespace harness

#endif
