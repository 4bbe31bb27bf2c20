#ifndef REFERENCES_VQSORT_VQSORT_H
#define REFERENCES_VQSORT_VQSORT_H

// The vectorised quicksort of the SIMD library's system package. It sorts
// plain keys only: int, uint64 and double, as its line in the program list says. A pair is not
// among its key types: the library's 8-byte key/value type holds the key in
// the upper half, where a pair holds its payload, so a pair could only be
// sorted after two rearranging passes.

#include <cstddef>

#include <hwy/contrib/sort/vqsort.h>

#include "velmo/array.h"

namespace vqsort_detail {

// The sorter keeps its buffers, so one serves every sort of the process.
inline const hwy::Sorter& process_sorter()
{
    static const hwy::Sorter sorter;
    return sorter;
}

}  // namespace vqsort_detail

struct vqsort_sorter {
    static constexpr const char* name = "vqsort";
    using inplace = velmo::true_type;

    // The library sorts each of these key types natively.
    template <class T> static void sort(T* b, T* e)
    {
        vqsort_detail::process_sorter()(b, static_cast<std::size_t>(e - b), hwy::SortAscending());
    }
};

#endif
