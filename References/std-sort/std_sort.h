#ifndef REFERENCES_STD_SORT_STD_SORT_H
#define REFERENCES_STD_SORT_STD_SORT_H

// The standard library's sort, as a reference for the other sorters.

#include <algorithm>

#include "velmo/array.h"

struct std_sort_sorter {
    static constexpr const char* name = "std-sort";
    using inplace = velmo::true_type;

    template <class It> static void sort(It b, It e) { std::sort(b, e); }
};

#endif
