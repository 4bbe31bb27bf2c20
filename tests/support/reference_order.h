#ifndef TESTS_SUPPORT_REFERENCE_ORDER_H
#define TESTS_SUPPORT_REFERENCE_ORDER_H

// The orders of the element types, written out here so that a test's
// reference never shares a fault with the operator< it checks.

#include <cstdint>

#include "elements.h"

namespace testing_support {

inline bool reference_less(int a, int b) { return a < b; }
inline bool reference_less(std::uint64_t a, std::uint64_t b) { return a < b; }
inline bool reference_less(double a, double b) { return a < b; }

inline bool reference_less(const element& a, const element& b) { return a.get_key() < b.get_key(); }

// All 100 bytes, unsigned, up to the first zero byte that both hold.
inline bool reference_less(const record& a, const record& b)
{
    for (int i = 0; i < record::record_size; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y;
        if (x == 0)
            return false;
    }
    return false;
}

struct reference_order {
    template <class T> bool operator()(const T& a, const T& b) const { return reference_less(a, b); }
};

}  // namespace testing_support

#endif
