#ifndef SORTERS_PELLATRA_PELLATRA_H
#define SORTERS_PELLATRA_PELLATRA_H

// Tripart sort: a quicksort whose partition gathers every element equivalent
// to the pivot in the middle and leaves them out of further work, with a
// median-of-nine pivot for larger pieces, a division budget that hands a piece
// to heap sort when it is spent, and insertion sort for small pieces.
// Sorts in place, allocates nothing.

#include <algorithm>
#include <iterator>
#include <utility>

#include "velmo/array.h"
#include "velmo/int64.h"

namespace tripart {

// Pieces of at most this many elements are insertion-sorted.
constexpr int isort_max = 32;

// Orders *a, *b, *c so that *a <= *b <= *c.
template <class RandomIt> inline void _Med3(RandomIt a, RandomIt b, RandomIt c)
{
    if (*b < *a)
        std::iter_swap(a, b);
    if (*c < *b)
        std::iter_swap(b, c);
    if (*b < *a)
        std::iter_swap(a, b);
}

// Chooses a pivot and partitions [first, last) three ways. Returns the run
// [eqbegin, eqend) of the elements equivalent to the pivot: everything before
// it is less, everything after it greater. Both scans test their bounds,
// whatever the name says.
template <class RandomIt> std::pair<RandomIt, RandomIt> _Unguarded_partition(RandomIt first, RandomIt last)
{
    RandomIt middle = first + (last - first) / 2;
    if ((last - 1) - first > 40) {
        // More than 41 elements: the median of three medians of three.
        const auto step = (last - first) / 8;
        _Med3(first, first + step, first + 2 * step);
        _Med3(middle - step, middle, middle + step);
        _Med3(last - 1 - 2 * step, last - 1 - step, last - 1);
        _Med3(first + step, middle, last - 1 - step);
    } else {
        _Med3(first, middle, last - 1);
    }

    // The pivot is *eqbegin throughout.
    RandomIt eqbegin = middle;
    RandomIt eqend = middle + 1;
    while (first < eqbegin && !(*(eqbegin - 1) < *eqbegin) && !(*eqbegin < *(eqbegin - 1)))
        --eqbegin;
    while (eqend < last && !(*eqend < *eqbegin) && !(*eqbegin < *eqend))
        ++eqend;

    // [down, eqbegin) holds smaller elements, [eqend, up) greater ones;
    // [first, down) and [up, last) are still to be looked at.
    RandomIt up = eqend;
    RandomIt down = eqbegin;
    for (;;) {
        for (; up < last; ++up) {
            if (*eqbegin < *up)
                continue;
            if (*up < *eqbegin)
                break;
            std::iter_swap(eqend, up);
            ++eqend;
        }
        for (; first < down; --down) {
            if (*(down - 1) < *eqbegin)
                continue;
            if (*eqbegin < *(down - 1))
                break;
            --eqbegin;
            std::iter_swap(eqbegin, down - 1);
        }
        if (down == first && up == last)
            return std::pair<RandomIt, RandomIt>(eqbegin, eqend);

        if (down == first) {
            // A smaller element at *up and no room below: the equivalent run
            // moves up by one place and the small element ends below it.
            if (eqend != up)
                std::iter_swap(eqbegin, eqend);
            ++eqend;
            std::iter_swap(eqbegin, up);
            ++eqbegin;
            ++up;
        } else if (up == last) {
            // A greater element at *(down - 1) and no room above: the run
            // moves down by one place and the large element ends above it.
            --down;
            --eqbegin;
            if (down != eqbegin)
                std::iter_swap(down, eqbegin);
            --eqend;
            std::iter_swap(eqbegin, eqend);
        } else {
            std::iter_swap(up, down - 1);
            ++up;
            --down;
        }
    }
}

// Insertion sort of [first, last) that moves elements by rotation; equivalent
// elements keep their order.
template <class RandomIt> void _Insertion_sort(RandomIt first, RandomIt last)
{
    using T = typename std::iterator_traits<RandomIt>::value_type;
    if (first == last)
        return;
    for (RandomIt next = first + 1; next != last; ++next) {
        const T val = *next;
        if (val < *first) {
            std::rotate(first, next, next + 1);
        } else {
            // Unguarded: *first is not greater than val and stops the scan.
            RandomIt spot = next;
            while (val < *(spot - 1))
                --spot;
            if (spot != next)
                std::rotate(spot, next, next + 1);
        }
    }
}

// Sifts the hole at holeIndex down to a leaf of the heap first[0 .. len),
// always into the larger child (the right one on ties), then pushes value up
// from there, no higher than holeIndex.
template <class RandomIt, class T> void _Adjust_heap(RandomIt first, int holeIndex, int len, T value)
{
    const int topIndex = holeIndex;
    // 2 * holeIndex + 2 exceeds int for holes in the upper half of a large heap.
    velmo::int64 secondChild = 2 * velmo::int64(holeIndex) + 2;
    while (secondChild < len) {
        if (first[secondChild] < first[secondChild - 1])
            --secondChild;
        first[holeIndex] = first[secondChild];
        holeIndex = static_cast<int>(secondChild);
        secondChild = 2 * secondChild + 2;
    }
    if (secondChild == len) {
        first[holeIndex] = first[len - 1];
        holeIndex = len - 1;
    }
    int parent = (holeIndex - 1) / 2;
    while (holeIndex > topIndex && first[parent] < value) {
        first[holeIndex] = first[parent];
        holeIndex = parent;
        parent = (holeIndex - 1) / 2;
    }
    first[holeIndex] = value;
}

// Sorts [first, last). Every partitioning step shrinks the budget to about
// three quarters; a piece of more than 32 elements whose budget is spent is
// heap-sorted, so the sort stays O(n log n) on any input.
template <class RandomIt> void _Sort(RandomIt first, RandomIt last, int budget)
{
    using T = typename std::iterator_traits<RandomIt>::value_type;
    while (last - first > isort_max && budget > 0) {
        const std::pair<RandomIt, RandomIt> eq = _Unguarded_partition(first, last);
        budget = budget / 2 + (budget / 2) / 2;
        // Recurse into the shorter side, loop on the longer one.
        if (eq.first - first < last - eq.second) {
            _Sort(first, eq.first, budget);
            first = eq.second;
        } else {
            _Sort(eq.second, last, budget);
            last = eq.first;
        }
    }

    if (last - first > isort_max) {
        const int n = static_cast<int>(last - first);
        for (int holeIndex = n / 2 - 1; holeIndex >= 0; --holeIndex)
            _Adjust_heap(first, holeIndex, n, T(first[holeIndex]));
        while (last - first > 1) {
            --last;
            T value = *last;
            *last = *first;
            _Adjust_heap(first, 0, static_cast<int>(last - first), value);
        }
    } else if (last - first > 1) {
        _Insertion_sort(first, last);
    }
}

}  // namespace tripart

struct pellatra_sorter {
    static constexpr const char* name = "pellatra";
    using inplace = velmo::true_type;

    template <class It> static void sort(It b, It e) { tripart::_Sort(b, e, static_cast<int>(e - b)); }
};

#endif
