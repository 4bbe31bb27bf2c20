#ifndef SEEDLOOM_SEEDLOOM_H
#define SEEDLOOM_SEEDLOOM_H

// Input generation: the distribution dispatcher seedloom<T>, the four
// perturbation generators behind it and the quicksort killer adversary.
// Every generator overwrites every position of its range.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "SeedLoom/random.h"
#include "catalogue.h"
#include "elements.h"

namespace seedloom_detail {

// Draws one value of T from the source.
template <class T>
T draw(random_source& rs)
{
    T x;
    rs >> x;
    return x;
}

// A double element, like element and record, is a uniform scalar turned into
// a value by its factory; the source's own double is that scalar.
template <>
inline double draw<double>(random_source& rs)
{
    double s;
    rs >> s;
    return factory<double>::from_scalar(s);
}

inline std::uint32_t draw_index(random_source& rs)
{
    unsigned int u;
    rs >> u;
    return u;
}

}  // namespace seedloom_detail

// mmerge, "missing merge" (distributions m, M): k runs of nearly equal
// length; every run but the last is sorted, as a merge
// sort leaves them before its merge phase. The first n % k runs are one longer.
// Needs k >= 1 unless the range is empty.
template <class T, class It>
void mmerge(It b, It e, std::size_t k)
{
    random_source rs;
    const std::uint32_t n = static_cast<std::uint32_t>(e - b);
    if (n == 0)
        return;
    const std::uint32_t kk = static_cast<std::uint32_t>(k);
    std::uint32_t run_size = n / kk + (n % kk) / kk;
    const std::uint32_t rem = n % kk;
    std::uint32_t big_runs = rem % kk;
    if (big_runs != 0)
        ++run_size;

    It i = b;
    for (It p = b; p != e; ++p) {
        *p = seedloom_detail::draw<T>(rs);
        if (static_cast<std::uint32_t>(p - i) == run_size) {
            std::sort(i, p);
            if (--big_runs == 0)  // wraps from 0 when all runs are equally long
                --run_size;
            i = p;
        }
    }
}

// distr, "missing distribution" (distributions d, D): k consecutive
// buckets; bucket j holds random values whose scalars lie in
// [j / k, (j + 1) / k), left unsorted. Each bucket takes an equal share of what
// is left, so the last one takes the remainder. Needs k >= 1 unless the range
// is empty.
template <class T, class It>
void distr(It b, It e, std::size_t k)
{
    random_source rs;
    if (b == e)
        return;
    const double dd = 1.0 / static_cast<double>(k);
    double d = 0.0;
    It bucket_end = b;
    It p = b;
    while (p != e) {
        bucket_end += (e - p) / static_cast<std::ptrdiff_t>(k);
        for (; p != bucket_end; ++p) {
            double r;
            rs >> r;
            // d is a sum of k rounded steps: the last bucket may pass 1 by a hair.
            *p = factory<T>::from_scalar(std::min(r * dd + d, 1.0));
        }
        d += dd;
        --k;
    }
}

// Random picks from k values drawn beforehand. Needs k >= 1 unless the range
// is empty.
// (disti, "distinct": distributions e, E.)
template <class T, class It>
void disti(It b, It e, std::size_t k)
{
    random_source rs;
    if (b == e)
        return;
    std::vector<T> elts(k);
    for (T& x : elts)
        x = seedloom_detail::draw<T>(rs);
    for (It p = b; p != e; ++p)
        *p = elts[seedloom_detail::draw_index(rs) % k];
}

// fswaps, "few swaps" (distributions r, R): a sorted random array disturbed
// by k random exchanges.
template <class T, class It>
void fswaps(It b, It e, std::size_t k)
{
    random_source rs;
    for (It p = b; p != e; ++p)
        *p = seedloom_detail::draw<T>(rs);
    std::sort(b, e);
    const std::size_t n = static_cast<std::size_t>(e - b);
    if (n == 0)
        return;
    for (std::size_t s = 0; s < k; ++s) {
        const std::uint32_t i = seedloom_detail::draw_index(rs);
        const std::uint32_t j = seedloom_detail::draw_index(rs);
        std::iter_swap(b + i % n, b + j % n);
    }
}

namespace seedloom_detail {

// How the killer tells gas from solid and hands out solid values: gas is T(),
// and solid values ascend from it by factory<T>::increment.
template <class T> struct killer_values {
    static T start() { return T(); }
    static bool is_gas(const T& x) { return x == T(); }
    static void next(T& solid) { factory<T>::increment(solid); }
};

// The record order ends at a zero byte that both records hold, so counter
// values of factory<record>::increment from T(), which all keep a zero first
// byte, would all equal the gas. Solid records count instead from all ones in
// the big-endian digits 1 to 255: with no zero byte the order reads all 100
// bytes and sees them ascend, and a zero first byte marks gas.
template <> struct killer_values<record> {
    static record start()
    {
        record r;
        for (int i = 0; i < record::record_size; ++i)
            r[i] = 1;
        return r;
    }
    static bool is_gas(const record& x) { return x[0] == 0; }
    static void next(record& solid)
    {
        for (int i = record::record_size - 1; i >= 0; --i) {
            const bool wraps = static_cast<unsigned char>(solid[i]) == 255;
            solid[i] = wraps ? 1 : static_cast<char>(solid[i] + 1);
            if (!wraps)
                return;
        }
    }
};

}  // namespace seedloom_detail

// Builds an input that drives a median-of-three quicksort into its worst
// case, by watching std::sort at work. Undecided positions ("gas", holding
// T()) count as greater than every decided ("solid") one; values are decided
// only when a comparison forces it, always so that the current pivot
// candidate turns out as small as possible. Solid values are handed out in
// increasing order: for int and element by factory<T>::increment from T(),
// for record by a counter without zero bytes.
template <class It, class Cmp>
class killer {
public:
    using T = typename std::iterator_traits<It>::value_type;
    using Diff = typename std::iterator_traits<It>::difference_type;
    using iterator = std::vector<int>::iterator;

    class predicate {
    public:
        using first_argument_type = int;
        using second_argument_type = int;
        using result_type = bool;

        explicit predicate(killer* host) : host(host) {}

        bool operator()(const int& x, const int& y) const
        {
            // std::sort needs an irreflexive order; no other answer depends on this.
            if (x == y)
                return false;
            const bool x_gas = host->is_gas(x);
            const bool y_gas = host->is_gas(y);
            if (x_gas && y_gas) {
                if (x == host->candidate) {
                    host->freeze(x);
                    return true;
                }
                host->freeze(y);
                return false;
            }
            if (x_gas) {
                host->candidate = x;
                return false;
            }
            if (y_gas) {
                host->candidate = y;
                return true;
            }
            return host->compare(x, y);
        }

    private:
        killer* host;
    };

    killer(It b, It e, Cmp p) : killer(b, e, p, std::vector<int>(static_cast<std::size_t>(e - b))) {}

    // With the index array acquired beforehand (its size and contents do
    // not matter), so that a caller can learn that there is memory enough
    // before it changes anything.
    killer(It b, It e, Cmp p, std::vector<int> indices)
        : its(std::move(indices)), solid(values::start()), first(b), last(e), candidate(e - b), comp(p)
    {
        const T gas = T();
        const int n = static_cast<int>(e - b);
        its.resize(static_cast<std::size_t>(n));
        for (int d = 0; d < n; ++d) {
            its[d] = d;
            first[d] = gas;
        }
    }

    // The positions the sort never had to decide get the largest values,
    // ascending by position.
    ~killer()
    {
        for (It p = first; p != last; ++p) {
            if (values::is_gas(*p)) {
                values::next(solid);
                *p = solid;
            }
        }
    }

    killer(const killer&) = delete;
    killer& operator=(const killer&) = delete;

    iterator begin() { return its.begin(); }
    iterator end() { return its.end(); }
    predicate pred() { return predicate(this); }

    void freeze(int x)
    {
        values::next(solid);
        first[x] = solid;
    }
    bool is_gas(int x) const { return values::is_gas(first[x]); }
    bool compare(int x, int y) const { return comp(first[x], first[y]); }

private:
    using values = seedloom_detail::killer_values<T>;

    std::vector<int> its;  // the indices that std::sort permutes
    T solid;               // the last solid value handed out
    It first, last;
    std::ptrdiff_t candidate;  // the index taken to be the pivot; n is none
    Cmp comp;
};

namespace seedloom_detail {

// The size parameters of the perturbation generators: the natural logarithm
// or the square root of the count converted to Count, truncated. A float
// rounds counts above 2^24, and the parameter with them; a double keeps them
// exact. Both are taken in double precision: in single precision they round
// up to the next integer for some counts just below one (the logarithm of
// 1202604 would be 14).
template <class Count = float>
std::uint32_t log_parameter(std::size_t n)
{
    return n == 0 ? 0 : static_cast<std::uint32_t>(std::log(static_cast<double>(static_cast<Count>(n))));
}

template <class Count = float>
std::uint32_t sqrt_parameter(std::size_t n)
{
    return static_cast<std::uint32_t>(std::sqrt(static_cast<double>(static_cast<Count>(n))));
}

// Runs, buckets and distinct values divide by k: a non-empty range gets at least one.
inline std::uint32_t at_least_one(std::uint32_t k, std::size_t n) { return k == 0 && n > 0 ? 1 : k; }

}  // namespace seedloom_detail

// Fills [begin, end) with the killer input; `indices` as for the killer.
template <class T, class It>
void kill_quicksort(It begin, It end, std::vector<int> indices = {})
{
    killer<It, std::less<T>> k(begin, end, std::less<T>(), std::move(indices));
    std::sort(k.begin(), k.end(), k.pred());
}

// The distribution of the letter d; throws std::invalid_argument("Unknown
// distribution") for a letter that the catalogue does not list.
inline const catalogue::distribution& distribution_of(char d)
{
    const catalogue::distribution* found = catalogue::find_distribution(d);
    if (!found)
        throw std::invalid_argument("Unknown distribution");
    return *found;
}

// Fills [begin, end) with input of the distribution named by the letter d
// (catalogue.h): its shape, with the logarithm or the square root of the
// size as parameter where it takes one. The size is converted to Count
// (float, or double) for the logarithm and root.
template <class T, class Count = float, class It>
void seedloom(It begin, It end, char d)
{
    using catalogue::shape;
    const catalogue::distribution& dist = distribution_of(d);
    if (dist.input_shape == shape::killer)
        return kill_quicksort<T>(begin, end);
    random_source rs;
    const std::size_t n = static_cast<std::size_t>(end - begin);
    using seedloom_detail::at_least_one;
    const auto param = [n, &dist]() -> std::uint32_t {
        switch (dist.size_parameter) {
        case catalogue::parameter::log_size: return seedloom_detail::log_parameter<Count>(n);
        case catalogue::parameter::sqrt_size: return seedloom_detail::sqrt_parameter<Count>(n);
        default: return 0;
        }
    };
    switch (dist.input_shape) {
    case shape::uniform:
        for (It p = begin; p != end; ++p)
            *p = seedloom_detail::draw<T>(rs);
        return;
    case shape::identical:
        std::fill(begin, end, seedloom_detail::draw<T>(rs));
        return;
    case shape::sorted_runs: return mmerge<T>(begin, end, at_least_one(param(), n));
    case shape::buckets: return distr<T>(begin, end, at_least_one(param(), n));
    case shape::few_distinct: return disti<T>(begin, end, at_least_one(param(), n));
    case shape::few_swaps: return fswaps<T>(begin, end, param());
    case shape::killer: return;
    }
}

#endif
