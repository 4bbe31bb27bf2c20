#ifndef SORTERS_OSTRINE_OSTRINE_H
#define SORTERS_OSTRINE_OSTRINE_H

// Introsort: a median-of-three quicksort that stops at pieces of 16 elements,
// heap-sorts any piece whose depth budget is spent, and finishes with one
// insertion pass over the whole range. Sorts in place, allocates nothing.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "velmo/array.h"
#include "velmo/int64.h"

namespace intro {

// Pieces of at most this many elements are left to the final insertion pass.
constexpr int threshold = 16;

// Returns the median of a, b and c.
template <class T> inline const T& __median(const T& a, const T& b, const T& c)
{
    if (a < b) {
        if (b < c)
            return b;
        return a < c ? c : a;
    }
    if (a < c)
        return a;
    return b < c ? c : b;
}

// Partitions [first, last) around pivot and returns the cut: no element before
// it is greater than pivot, none from it on is less. Assumes [first, last)
// holds an element not less and an element not greater than pivot (the median
// of three sampled from it); they stop the unguarded scans.
template <class RandomIt, class T> RandomIt __unguarded_partition(RandomIt first, RandomIt last, T pivot)
{
    for (;;) {
        while (*first < pivot)
            ++first;
        --last;
        while (pivot < *last)
            --last;
        if (!(first < last))
            return first;
        std::iter_swap(first, last);
        ++first;
    }
}

// Sifts the hole at holeIndex down to a leaf of the heap first[0 .. len),
// always into the larger child (the right one on ties), then pushes value up
// from there, no higher than holeIndex.
template <class RandomIt, class T> void __adjust_heap(RandomIt first, int holeIndex, int len, T value)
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
        first[holeIndex] = first[secondChild - 1];
        holeIndex = static_cast<int>(secondChild - 1);
    }
    int parent = (holeIndex - 1) / 2;
    while (holeIndex > topIndex && first[parent] < value) {
        first[holeIndex] = first[parent];
        holeIndex = parent;
        parent = (holeIndex - 1) / 2;
    }
    first[holeIndex] = value;
}

// Arranges [first, last) as a max-heap.
template <class RandomIt> void make_heap(RandomIt first, RandomIt last)
{
    using T = typename std::iterator_traits<RandomIt>::value_type;
    const int len = static_cast<int>(last - first);
    if (len < 2)
        return;
    for (int parent = (len - 2) / 2;; --parent) {
        __adjust_heap(first, parent, len, T(first[parent]));
        if (parent == 0)
            return;
    }
}

// Leaves the middle - first smallest elements of [first, last) sorted in
// [first, middle), the others in any order behind them. With middle == last it
// is a heap sort of the whole range.
template <class RandomIt> void partial_sort(RandomIt first, RandomIt middle, RandomIt last)
{
    using T = typename std::iterator_traits<RandomIt>::value_type;
    make_heap(first, middle);
    const int len = static_cast<int>(middle - first);
    for (RandomIt i = middle; i < last; ++i)
        if (*i < *first) {
            T value = *i;
            *i = *first;
            __adjust_heap(first, 0, len, value);
        }
    while (middle - first > 1) {
        --middle;
        T value = *middle;
        *middle = *first;
        __adjust_heap(first, 0, static_cast<int>(middle - first), value);
    }
}

// Moves [first, last) up by one place: integers as one block of memory,
// other types element by element from the top.
template <class T> inline void move_up(T* first, T* last, velmo::true_type)
{
    std::memmove(first + 1, first, static_cast<std::size_t>(last - first) * sizeof(T));
}

template <class T> inline void move_up(T* first, T* last, velmo::false_type)
{
    for (; last != first; --last)
        *last = *(last - 1);
}

// Inserts val, taken from *last, into the sorted range ending before last.
// Unguarded: some element before last is not greater than val and stops the scan.
template <class RandomIt, class T> inline void unguarded_linear_insert(RandomIt last, T val)
{
    RandomIt next = last - 1;
    while (val < *next) {
        *last = *next;
        last = next;
        --next;
    }
    *last = val;
}

// Insertion sort of [first, last); an element smaller than *first is moved
// there directly, every other one is inserted by the unguarded step.
template <class T> void __insertion_sort(T* first, T* last)
{
    if (first == last)
        return;
    for (T* i = first + 1; i != last; ++i) {
        T val = *i;
        if (val < *first) {
            move_up(first, i, typename velmo::is_integer<T>::value());
            *first = val;
        } else {
            unguarded_linear_insert(i, val);
        }
    }
}

// Insertion sort of [first, last). Assumes the minimum lies within the first
// 16 places, as __introsort_loop leaves it.
template <class T> void __final_insertion_sort(T* first, T* last)
{
    if (last - first > threshold) {
        // Moves the minimum to *first, where it stops every later unguarded insertion.
        __insertion_sort(first, first + threshold);
        for (T* i = first + threshold; i != last; ++i)
            unguarded_linear_insert(i, T(*i));
    } else {
        __insertion_sort(first, last);
    }
}

// Partitions [first, last) until every piece has at most 16 elements; a piece
// reached after depth_limit partitioning steps is heap-sorted instead.
template <class RandomIt> void __introsort_loop(RandomIt first, RandomIt last, int depth_limit)
{
    using T = typename std::iterator_traits<RandomIt>::value_type;
    while (last - first > threshold) {
        if (depth_limit == 0) {
            partial_sort(first, last, last);
            return;
        }
        --depth_limit;
        RandomIt cut = __unguarded_partition(first, last, T(__median(*first, *(first + (last - first) / 2), *(last - 1))));
        __introsort_loop(cut, last, depth_limit);
        last = cut;
    }
}

}  // namespace intro

struct ostrine_sorter {
    static constexpr const char* name = "ostrine";
    using inplace = velmo::true_type;

    template <class It> static void sort(It b, It e)
    {
        if (b == e)
            return;
        int k = 0;  // floor(log2(e - b))
        for (int n = static_cast<int>(e - b); n != 1; n /= 2)
            ++k;
        intro::__introsort_loop(b, e, 2 * k);
        intro::__final_insertion_sort(b, e);
    }
};

#endif
