#ifndef REFERENCES_TBB_PARALLEL_SORT_TBB_PARALLEL_SORT_H
#define REFERENCES_TBB_PARALLEL_SORT_TBB_PARALLEL_SORT_H

// The parallel sort of the task-scheduling library's system package, on as
// many threads as the process may run on, which start before the first timed
// sort and stay.

#include <tbb/parallel_sort.h>

#include "References/tbb_threads.h"
#include "velmo/array.h"

struct tbb_parallel_sort_sorter {
    static constexpr const char* name = "tbb-parallel-sort";
    using inplace = velmo::true_type;

    static void prepare() { tbb_threads::start_all(); }

    template <class It> static void sort(It b, It e)
    {
        tbb_threads::limit();
        tbb::parallel_sort(b, e);
    }
};

#endif
