/*
 * Wraps the library's in-place sort as a sorter type, ordering by the elements' own operator<.
 */
#ifndef REFERENCES_PDQSORT_PDQSORT_H
#define REFERENCES_PDQSORT_PDQSORT_H

// Pattern-defeating quicksort from its system package.

#include <pdqsort.h>

#include "velmo/array.h"

struct pdqsort_sorter {
    static constexpr const char* name = "pdqsort";
    using inplace = velmo::true_type;

    // Not stable: equal elements may change their relative order.
    template <class It> static void sort(It b, It e) { ::pdqsort(b, e); }
};

#endif
