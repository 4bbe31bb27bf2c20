#ifndef SORTERS_CORVANE_CORVANE_H
#define SORTERS_CORVANE_CORVANE_H

// A cache-conscious merge sort. The input is cut into runs of 256 KiB, each
// sorted by a compact non-recursive quicksort; the runs are then merged seven
// at a time, pass after pass, between the input array and the output array.
// The merge keeps its seven run heads in a tree of local variables and ends
// every run with a sentinel, the largest value of the element type, so its
// inner loop never tests for the end of a run.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <limits>
#include <utility>

#include "elements.h"
#include "velmo/array.h"
#include "velmo/int64.h"

namespace sevenway {

constexpr int arity = 7;

// Elements per run: a run fills 256 KiB (int 65536, element 32768, record 2621).
template <class T> constexpr int runsize = static_cast<int>(256 * 1024 / sizeof(T));

// Guarded insertion sort of [begin, end); each element is carried down past
// its strictly greater left neighbours, so equal elements keep their order.
template <class It, class Compare> void insertion_sort_(It begin, It end, Compare comp)
{
    if (end - begin < 2)
        return;
    for (It j = begin + 1; j != end; ++j) {
        const auto e = *j;
        for (It i = j; i > begin && comp(e, *(i - 1)); --i) {
            *i = *(i - 1);
            *(i - 1) = e;
        }
    }
}

template <class T> void insertion_sort(T* a, int n) { insertion_sort_(a, a + n, std::less<T>()); }

// Pending work of compactQuicksort: the inclusive bounds of a subarray.
struct StackElt {
    int l;
    int r;
};

// Subarrays of M + 1 = 25 elements or fewer go to the insertion sort.
enum tag_RECURSELIMIT_ { M = 24 };

// Sorts a[0 .. N) in place with a quicksort on a fixed local stack. The
// shorter part is always taken next, so the stack holds at most about
// log2(N) entries: 1000 are never exhausted.
template <class T> void compactQuicksort(T* a, int N)
{
    StackElt stack[1000];
    int stackPtr = 0;
    stack[0] = StackElt{0, N - 1};
    while (stackPtr >= 0) {
        const int l = stack[stackPtr].l;
        const int r = stack[stackPtr].r;
        --stackPtr;
        if (r - l <= M) {
            insertion_sort(a + l, r - l + 1);
            continue;
        }
        std::swap(a[l + (r - l) / 2], a[l + 1]);
        if (a[r] < a[l + 1])
            std::swap(a[r], a[l + 1]);
        if (a[r] < a[l])
            std::swap(a[r], a[l]);
        if (a[l] < a[l + 1])
            std::swap(a[l], a[l + 1]);
        // a[l + 1] <= a[l] <= a[r]: the median a[l] is the pivot.
        const T v = a[l];
        int i = l + 1;
        int j = r;
        for (;;) {
            // Unguarded: a[r] stops the upward scan, a[l + 1] the downward one.
            while (a[++i] < v) {
            }
            while (v < a[--j]) {
            }
            if (!(i < j))
                break;
            std::swap(a[i], a[j]);
        }
        std::swap(a[l], a[j]);
        // Both parts hold the pivot's place; the shorter one is pushed last.
        if (j - l < r - i + 1) {
            stack[++stackPtr] = StackElt{i - 1, r};
            stack[++stackPtr] = StackElt{l, j};
        } else {
            stack[++stackPtr] = StackElt{l, j};
            stack[++stackPtr] = StackElt{i - 1, r};
        }
    }
}

// Moves the incoming pair (din, sin) into the upper place (dT, sT) of the
// tree, or the smaller of its two lower places up and the incoming pair into
// that one. On a tie between the lower places the second is taken.
template <class T>
inline void sift(T& dT, int& sT, T& dA, int& sA, T& dB, int& sB, const T& din, int sin)
{
    if (dA < dB) {
        if (dA < din) {
            dT = dA;
            sT = sA;
            dA = din;
            sA = sin;
            return;
        }
    } else if (dB < din) {
        dT = dB;
        sT = sB;
        dB = din;
        sB = sin;
        return;
    }
    dT = din;
    sT = sin;
}

// Merges the sorted runs a[k * size .. (k + 1) * size), k = 0 .. 6, cut off
// at a[N], into outarr[0 .. N): with N < 7 * size the last runs are short or
// empty. Needs every element below the largest value of T and a readable,
// writable slot a[N], which it uses as the last run's sentinel and restores.
// Afterwards the heads of runs 1 to 6 hold the largest value.
template <class T> void merge7(T* a, int N, T* outarr, int size)
{
    const T top = largest_value<T>();
    int start[arity + 1];
    for (int k = 0; k <= arity; ++k)
        start[k] = static_cast<int>(std::min<velmo::int64>(velmo::int64(k) * size, N));

    // The slot first: an empty run's head reads it as a sentinel.
    const T save = a[N];
    a[N] = top;

    // Places 3 and 4 hang below place 1, places 5 and 6 below place 2. Every
    // head read is replaced by a sentinel, which ends the run before it.
    T d1, d2, d3, d4, d5, d6;
    int s1, s2, s3, s4, s5, s6;
    d6 = a[start[6]];
    s6 = start[6] + 1;
    d5 = a[start[5]];
    s5 = start[5] + 1;
    T dnew = a[start[2]];
    int snew = start[2] + 1;
    a[start[6]] = top;
    a[start[5]] = top;
    sift(d2, s2, d5, s5, d6, s6, dnew, snew);

    d4 = a[start[4]];
    s4 = start[4] + 1;
    d3 = a[start[3]];
    s3 = start[3] + 1;
    dnew = a[start[1]];
    snew = start[1] + 1;
    a[start[4]] = top;
    a[start[3]] = top;
    sift(d1, s1, d3, s3, d4, s4, dnew, snew);

    dnew = a[0];
    snew = 1;
    a[start[2]] = top;
    a[start[1]] = top;

    for (int i = 0; i < N; ++i) {
        int s0;
        // The incoming element wins ties with the tree, place 2 ties with place 1.
        if (d1 < d2) {
            if (d1 < dnew) {
                *outarr = d1;
                s0 = s1;
                sift(d1, s1, d3, s3, d4, s4, dnew, snew);
            } else {
                *outarr = dnew;
                s0 = snew;
            }
        } else if (d2 < dnew) {
            *outarr = d2;
            s0 = s2;
            sift(d2, s2, d5, s5, d6, s6, dnew, snew);
        } else {
            *outarr = dnew;
            s0 = snew;
        }
        ++outarr;
        // The successor in the output's run: at worst its sentinel, at most a[N].
        dnew = a[s0];
        snew = s0 + 1;
    }
    a[N] = save;
}

// Moves every element equal to the largest value of T to the back of a[0 .. n)
// and returns how many elements are left in front, all less than that value.
template <class T> int set_aside_top(T* a, int n)
{
    const T top = largest_value<T>();
    // A count without early exit first (it vectorises for the scalar types):
    // most inputs hold no such element and need nothing more.
    int tops = 0;
    for (int i = 0; i < n; ++i)
        tops += !(a[i] < top);
    if (tops == 0)
        return n;
    int lo = 0;
    int hi = n;
    for (;;) {
        while (lo < hi && a[lo] < top)
            ++lo;
        while (lo < hi && !(a[hi - 1] < top))
            --hi;
        if (lo == hi)
            return lo;
        std::swap(a[lo], a[hi - 1]);
    }
}

// Sorts arr1[0 .. N) into outarray[0 .. N); arr1 is working space. Both
// arrays hold exactly N elements.
//
// The sentinels need every merged element below the largest value of T, and
// the merge of the last group needs a slot behind it. So the elements equal to
// the largest value are set aside at the back, where they stay, and after run
// formation the largest of the others joins them: the n elements in front are
// merged, and position n is the last group's slot in either array.
//
// Runs of runsize elements are sorted one after another, then merged seven at
// a time, pass after pass, until one run holds all n elements; the last run
// and the last group may be shorter. The runs are formed in outarray when the
// number of passes is even, so that the last pass writes into outarray.
template <class T> void merge7sort_helper(T* arr1, int N, int runsize, T* outarray)
{
    const int kept = set_aside_top(arr1, N);
    std::copy(arr1 + kept, arr1 + N, outarray + kept);
    if (kept == 0)
        return;
    const int n = kept - 1;

    int passes = 0;
    for (velmo::int64 run = runsize; run < n; run *= arity)
        ++passes;
    T* from = passes % 2 == 0 ? outarray : arr1;
    T* to = passes % 2 == 0 ? arr1 : outarray;

    // The largest element is the last of some run.
    int largest = -1;
    for (velmo::int64 i = 0; i < kept; i += runsize) {
        const int len = static_cast<int>(std::min<velmo::int64>(runsize, kept - i));
        if (from != arr1)
            std::copy(arr1 + i, arr1 + i + len, from + i);
        compactQuicksort(from + i, len);
        const int last = static_cast<int>(i) + len - 1;
        if (largest < 0 || from[largest] < from[last])
            largest = last;
    }
    if (largest != n) {
        // The last run's last element takes its place and sinks into that run.
        std::swap(from[largest], from[n]);
        const int first = largest / runsize * runsize;
        insertion_sort(from + first, largest - first + 1);
    }
    outarray[n] = from[n];

    // Group lengths of runsize * 7^p exceed int long before the runs do.
    for (velmo::int64 run = runsize; run < n; run *= arity) {
        const velmo::int64 group = run * arity;
        for (velmo::int64 i = 0; i < n; i += group)
            merge7(from + i, static_cast<int>(std::min(group, n - i)), to + i, static_cast<int>(run));
        std::swap(from, to);
    }
}

}  // namespace sevenway

struct corvane_sorter {
    static constexpr const char* name = "corvane";
    using inplace = velmo::false_type;
    // Generated inputs take their size parameters from the exact count.
    using count_precision = double;

    // Leaves the sorted [b, e) in out[0 .. e - b); [b, e) is working space.
    template <class It> static void sort(It b, It e, It out)
    {
        using T = typename std::iterator_traits<It>::value_type;
        sevenway::merge7sort_helper(b, static_cast<int>(e - b), sevenway::runsize<T>, out);
    }
};

#endif
