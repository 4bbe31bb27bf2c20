#ifndef REFERENCES_STD_STABLE_SORT_STD_STABLE_SORT_H
#define REFERENCES_STD_STABLE_SORT_STD_STABLE_SORT_H

// The standard library's stable sort. Whatever working memory it takes for a
// sort is part of what that sort costs.

#include <algorithm>

#include "velmo/array.h"

struct std_stable_sort_sorter {
    static constexpr const char* name = "std-stable-sort";
    using inplace = velmo::true_type;

    template <class It> static void sort(It b, It e) { std::stable_sort(b, e); }
};

#endif
