#ifndef SORTERS_HARNESS_RESULT_CHECK_H
#define SORTERS_HARNESS_RESULT_CHECK_H

// The check of every timed sort's result: in order, and a permutation of its
// input, by an order-independent digest of the elements' byte images. A
// measurement of a wrong result is worthless.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace harness {

// A 64-bit mix of one element's whole byte image, payload included.
template <class T>
std::uint64_t element_digest(const T& x)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &x, sizeof(T));
    std::uint64_t h = sizeof(T);
    for (std::size_t i = 0; i < sizeof(T); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof(T) - i < 8 ? sizeof(T) - i : 8);
        h ^= word;
        h *= 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 31;
    }
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 29);
}

// An order-independent digest of a range: equal for two ranges that hold the
// same multiset of elements.
template <class T>
std::uint64_t multiset_digest(const T* b, const T* e)
{
    std::uint64_t sum = 0;
    for (; b != e; ++b)
        sum += element_digest(*b);
    return sum;
}

// Throws std::runtime_error naming the sorter when [b, e) is out of order
// or is not a permutation of the input whose digest was `input_digest`.
template <class T>
void verify_result(const char* sorter_name, const T* b, const T* e, std::uint64_t input_digest)
{
    std::uint64_t sum = 0;
    for (const T* p = b; p != e; ++p) {
        if (p != b && *p < *(p - 1))
            throw std::runtime_error(std::string(sorter_name) + " left its result out of order");
        sum += element_digest(*p);
    }
    if (sum != input_digest)
        throw std::runtime_error(std::string(sorter_name) +
                                 " result is not a permutation of its input");
}

}  // namespace harness

#endif
