#ifndef ELEMENTS_H
#define ELEMENTS_H

// The element types the suite sorts (int, element, record, std::uint64_t,
// double), their order, largest values and printed forms, and the factories
// that turn a scalar in [0, 1] into a value or step a value to its successor.
//
// element and record have the exact layout of a data file's elements:
// element is a 32-bit key followed by a 32-bit payload, record is 100 bytes.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <type_traits>

class element {
public:
    element() : key(0), ptr(0) {}
    // The payload keeps the low 32 bits of the pointer value: it is a marker,
    // never dereferenced.
    element(unsigned long key, void* ptr)
        : key(static_cast<std::uint32_t>(key)),
          ptr(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ptr)))
    {
    }

    bool operator<(const element& o) const { return key < o.key; }
    bool operator==(const element& o) const { return key == o.key; }

    std::uint32_t get_key() const { return key; }
    void* payload() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(ptr)); }

    friend std::ostream& operator<<(std::ostream& os, const element& x)
    {
        return os << '(' << x.key << ',' << x.payload() << ')';
    }

    template <class T> friend struct factory;

private:
    std::uint32_t key;
    std::uint32_t ptr;
};

// 100 bytes compared as a string of at most 100 bytes: the first differing
// byte decides (as unsigned), and a zero byte that both hold ends the walk.
class record {
public:
    enum tag_size { record_size = 100 };

    bool operator<(const record& o) const { return std::strncmp(rec, o.rec, record_size) < 0; }
    bool operator==(const record& o) const { return std::strncmp(rec, o.rec, record_size) == 0; }
    char& operator[](int i) { return rec[i]; }
    const char& operator[](int i) const { return rec[i]; }

    friend std::ostream& operator<<(std::ostream& os, const record& r)
    {
        os << '[';
        os.write(r.rec, record_size);
        return os << ']';
    }

    template <class T> friend struct factory;
    friend class std::numeric_limits<record>;

private:
    char rec[record_size];
};

static_assert(sizeof(element) == 8, "element must keep the 8-byte file layout");
static_assert(sizeof(record) == 100, "record must keep the 100-byte file layout");

namespace std {

template <> class numeric_limits<element> {
public:
    static constexpr bool is_specialized = true;
    static element max() { return element(4294967295UL, reinterpret_cast<void*>(0xf00df00dUL)); }
};

template <> class numeric_limits<record> {
public:
    static constexpr bool is_specialized = true;
    static record max()
    {
        record r;
        std::memset(r.rec, 0xFF, sizeof r.rec);
        return r;
    }
};

}  // namespace std

namespace elements_detail {

// Accepts a scalar in [0, 1], both ends included. The message is the fixed
// text of every such refusal, although 0 and 1 themselves pass.
inline void check_scalar(double s)
{
    if (!(s >= 0 && s <= 1))
        throw std::invalid_argument("scalar must be positive and less than one");
}

}  // namespace elements_detail

// Arithmetic types: the straight line from min() at 0 to max() at 1.
template <class T> struct factory {
    static T from_scalar(double s)
    {
        elements_detail::check_scalar(s);
        const double lo = static_cast<double>(std::numeric_limits<T>::min());
        const double hi = static_cast<double>(std::numeric_limits<T>::max());
        return static_cast<T>(lo * (1 - s) + hi * s);
    }
    static void increment(T& t) { ++t; }
};

// Every 64-bit value: the straight line from 0 to 2^64, the top clamped to
// the largest value (the generic line would convert 2^64 itself).
template <> struct factory<std::uint64_t> {
    static std::uint64_t from_scalar(double s)
    {
        elements_detail::check_scalar(s);
        const double x = std::ldexp(s, 64);
        return x >= std::ldexp(1.0, 64) ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(x);
    }
    static void increment(std::uint64_t& t) { ++t; }
};

// Doubles from -1 at 0 to 1 at 1, negative and positive, never NaN. The
// successor is the next representable value, also where adding 1 would
// change nothing.
template <> struct factory<double> {
    static double from_scalar(double s)
    {
        elements_detail::check_scalar(s);
        return 2 * s - 1;
    }
    static void increment(double& t) { t = std::nextafter(t, std::numeric_limits<double>::infinity()); }
};

template <> struct factory<element> {
    static constexpr std::uint32_t scalar_marker = 0xbaadf00d;

    static element from_scalar(double s)
    {
        element x;
        x.key = factory<std::uint32_t>::from_scalar(s);
        x.ptr = scalar_marker;
        return x;
    }
    static void increment(element& t) { ++t.key; }
};

template <> struct factory<record> {
    // Writes s as 100 digits in base 255, each offset into the signed byte range.
    static record from_scalar(double s)
    {
        elements_detail::check_scalar(s);
        constexpr double hi = std::numeric_limits<signed char>::max();
        constexpr double lo = std::numeric_limits<signed char>::min();
        record r;
        for (char& c : r.rec) {
            // Kept as the difference of two products, not 255 * s: for some s
            // the two round apart in the last bit, and the carried fraction
            // spreads that into every later digit of the record.
            const double x = hi * s - lo * s;
            c = static_cast<char>(static_cast<int>(x - 128));
            s = x - std::floor(x);
        }
        return r;
    }

    // A 100-digit big-endian counter of signed bytes; rec[0] wraps without carry.
    static void increment(record& t)
    {
        for (int i = record::record_size - 1;; --i) {
            const bool wraps = t.rec[i] == std::numeric_limits<signed char>::max();
            t.rec[i] = wraps ? std::numeric_limits<signed char>::min() : static_cast<char>(t.rec[i] + 1);
            if (!wraps || i == 0)
                return;
        }
    }
};

// The value no other value of T exceeds, for sentinels: the largest finite
// value, or infinity for double.
template <class T> T largest_value() { return std::numeric_limits<T>::max(); }
template <> inline double largest_value<double>() { return std::numeric_limits<double>::infinity(); }

// Whether a sort can place x: every value but a NaN, which compares as
// neither less nor greater than anything.
// Only a floating-point type has such values, so only its data is searched.
template <class T> bool orderable(const T&) { return true; }
inline bool orderable(double x) { return !std::isnan(x); }
template <class T> constexpr bool has_unorderable_values = std::is_floating_point<T>::value;

#endif
