#ifndef REFERENCES_STD_SORT_PAR_STD_SORT_PAR_H
#define REFERENCES_STD_SORT_PAR_STD_SORT_PAR_H

// std::sort with the parallel execution policy. The standard library runs its
// parallel algorithms on the task-scheduling library's threads, so the same
// cap holds them to the processors the process may run on, and they start
// before the first timed sort and stay.

#include <algorithm>
#include <execution>

#include "References/tbb_threads.h"
#include "velmo/array.h"

struct std_sort_par_sorter {
    static constexpr const char* name = "std-sort-par";
    using inplace = velmo::true_type;

    static void prepare() { tbb_threads::start_all(); }

    template <class It> static void sort(It b, It e)
    {
        tbb_threads::limit();
        std::sort(std::execution::par, b, e);
    }
};

#endif
