#ifndef REFERENCES_QSORT_QSORT_H
#define REFERENCES_QSORT_QSORT_H

// The C library's qsort with a comparison function, called through a pointer
// for every comparison as a C program would.

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "elements.h"
#include "velmo/array.h"

namespace c_library {

// -1, 0 or 1 as a is below, equivalent to or above b in the elements' order.
template <class T> int compare(const void* a, const void* b)
{
    const T& x = *static_cast<const T*>(a);
    const T& y = *static_cast<const T*>(b);
    return (y < x) - (x < y);
}

// Records in one pass over their bytes, not two.
template <> inline int compare<record>(const void* a, const void* b)
{
    const record& x = *static_cast<const record*>(a);
    const record& y = *static_cast<const record*>(b);
    return std::strncmp(&x[0], &y[0], record::record_size);
}

}  // namespace c_library

struct qsort_sorter {
    static constexpr const char* name = "qsort";
    using inplace = velmo::true_type;

    template <class It> static void sort(It b, It e)
    {
        using T = typename std::iterator_traits<It>::value_type;
        // qsort takes no null array, and an empty range may have none.
        if (e - b > 1)
            std::qsort(b, static_cast<std::size_t>(e - b), sizeof(T), c_library::compare<T>);
    }
};

#endif
