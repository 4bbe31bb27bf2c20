#ifndef REFERENCES_SPREADSORT_SPREADSORT_H
#define REFERENCES_SPREADSORT_SPREADSORT_H

// The hybrid radix sort of the sorting library's system package, one thread.
// Numbers by their value (int and double as unsigned keys of the same
// order), a pair by its unsigned 32-bit key, and a record as the
// byte string it is compared as: unsigned bytes up to the first zero byte
// (at most 100), a string that ends first ordered first. That is the
// record's own order, so the radix passes and the comparison sort that
// finishes small buckets agree on it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include <boost/sort/spreadsort/spreadsort.hpp>

#include "elements.h"
#include "velmo/array.h"

// The library's string sort swaps through an unqualified iter_swap, which
// argument lookup must find beside the element type: for record, here.
inline void iter_swap(record* a, record* b) { std::iter_swap(a, b); }

namespace spreadsort_detail {

// The library subtracts the smallest key from the largest in the key's own
// type, which for int overflows when they lie more than INT_MAX apart. The
// keys it sees are unsigned instead: the int with its sign bit flipped,
// which keeps the order.
struct int_shift {
    std::uint32_t operator()(int x, unsigned offset) const
    {
        return (static_cast<std::uint32_t>(x) ^ 0x80000000u) >> offset;
    }
};

// A double's bits as an unsigned key of the same order: a negative one with
// every bit flipped, any other with its sign bit set. (-0.0 comes before 0.0,
// which the order holds equal.) The library's own floating-point sort
// subtracts signed keys and overflows as for int.
struct double_shift {
    std::uint64_t operator()(double x, unsigned offset) const
    {
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        bits ^= bits >> 63 ? ~std::uint64_t(0) : std::uint64_t(1) << 63;
        return bits >> offset;
    }
};

struct key_shift {
    std::uint32_t operator()(const element& x, unsigned offset) const { return x.get_key() >> offset; }
};

struct record_byte {
    unsigned char operator()(const record& r, std::size_t offset) const
    {
        return static_cast<unsigned char>(r[static_cast<int>(offset)]);
    }
};

struct record_length {
    std::size_t operator()(const record& r) const { return strnlen(&r[0], record::record_size); }
};

}  // namespace spreadsort_detail

struct spreadsort_sorter {
    static constexpr const char* name = "spreadsort";
    using inplace = velmo::true_type;

    static void sort(int* b, int* e)
    {
        boost::sort::spreadsort::integer_sort(b, e, spreadsort_detail::int_shift(), std::less<>());
    }
    static void sort(std::uint64_t* b, std::uint64_t* e) { boost::sort::spreadsort::integer_sort(b, e); }
    static void sort(double* b, double* e)
    {
        boost::sort::spreadsort::integer_sort(b, e, spreadsort_detail::double_shift(), std::less<>());
    }
    static void sort(element* b, element* e)
    {
        boost::sort::spreadsort::integer_sort(b, e, spreadsort_detail::key_shift(), std::less<>());
    }
    static void sort(record* b, record* e)
    {
        boost::sort::spreadsort::string_sort(b, e, spreadsort_detail::record_byte(), spreadsort_detail::record_length(),
                                             std::less<>());
    }
};

#endif
