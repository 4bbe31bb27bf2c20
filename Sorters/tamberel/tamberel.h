#ifndef SORTERS_TAMBEREL_TAMBEREL_H
#define SORTERS_TAMBEREL_TAMBEREL_H

// A textbook quicksort: median-of-three pivots, subarrays of at most eleven
// elements left alone, and one insertion pass over the whole array at the end.
// All bounds are inclusive: (a, l, r) is a[l] to a[r].

#include <utility>
#include <vector>

#include "velmo/array.h"

namespace textbook {

// Exchanges A and B if B < A; equal elements stay where they are.
template <class T> inline void compexch(T& A, T& B)
{
    if (B < A) {
        T t = A;
        A = B;
        B = t;
    }
}

// Partitions a[l..r] around v = a[r] and returns the pivot's final index.
// Needs l < r, and then reads nothing outside a[l..r]: a[r] stops the upward
// scan, the j == l test the downward one.
template <class It> int partition(It a, int l, int r)
{
    const auto v = a[r];
    int i = l - 1;
    int j = r;
    for (;;) {
        // Unguarded: a[r] == v stops the scan at the latest.
        while (a[++i] < v) {
        }
        // The only bound test of the two scans.
        while (v < a[--j])
            if (j == l)
                break;
        if (i >= j)
            break;
        std::swap(a[i], a[j]);
    }
    std::swap(a[i], a[r]);
    return i;
}

// Quicksort of a[l..r] that leaves every subarray of 11 or fewer elements
// unsorted. The steps run in the order of the plain recursion
//     partition; quicksort(a, l, i - 1); quicksort(a, i + 1, r);
// but the pending right parts wait on a heap-allocated stack, so an input that
// keeps the left parts large costs memory, not call-stack depth.
template <class It> void quicksort(It a, int l, int r)
{
    // Parts of at most 11 elements are left for the insertion pass.
    constexpr int cutoff = 10;
    std::vector<std::pair<int, int>> pending;
    if (r - l > cutoff)
        pending.reserve(64);  // covers the depth of typical inputs; grows beyond
    for (;;) {
        if (r - l <= cutoff) {
            if (pending.empty())
                return;
            l = pending.back().first;
            r = pending.back().second;
            pending.pop_back();
            continue;
        }
        std::swap(a[l + (r - l) / 2], a[r - 1]);
        compexch(a[l], a[r - 1]);
        compexch(a[l], a[r]);
        compexch(a[r - 1], a[r]);
        // a[l] <= a[r - 1] <= a[r]: a[l] and a[r] already sit on their sides.
        const int i = partition(a, l + 1, r - 1);
        if (r - (i + 1) > cutoff)
            pending.emplace_back(i + 1, r);
        r = i - 1;
    }
}

// Insertion sort of a[l..r]. A first pass from the right carries the minimum
// to a[l], where it stops the unguarded inner loop of the second pass.
template <class It> void insertion(It a, int l, int r)
{
    for (int i = r; i > l; --i)
        compexch(a[i - 1], a[i]);
    // a[l] and a[l + 1] are in order after the first pass.
    for (int i = l + 2; i <= r; ++i) {
        auto v = a[i];
        int j = i;
        while (v < a[j - 1]) {
            a[j] = a[j - 1];
            --j;
        }
        a[j] = v;
    }
}

}  // namespace textbook

struct tamberel_sorter {
    static constexpr const char* name = "tamberel";
    using inplace = velmo::true_type;

    template <class It> static void sort(It b, It e)
    {
        const int n = static_cast<int>(e - b);
        textbook::quicksort(b, 0, n - 1);
        textbook::insertion(b, 0, n - 1);
    }
};

#endif
