#ifndef REFERENCES_FLAT_STABLE_SORT_FLAT_STABLE_SORT_H
#define REFERENCES_FLAT_STABLE_SORT_FLAT_STABLE_SORT_H

// The stable sort with little extra memory of the sorting library's system
// package, one thread.

#include <functional>

#include <boost/sort/flat_stable_sort/flat_stable_sort.hpp>

#include "velmo/array.h"

struct flat_stable_sort_sorter {
    static constexpr const char* name = "flat-stable-sort";
    using inplace = velmo::true_type;

    template <class It> static void sort(It b, It e)
    {
        // The library's sort fails on an empty range.
        if (b != e)
            boost::sort::flat_stable_sort(b, e, std::less<>());
    }
};

#endif
