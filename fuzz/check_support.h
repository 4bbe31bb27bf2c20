#ifndef FUZZ_CHECK_SUPPORT_H
#define FUZZ_CHECK_SUPPORT_H

// Helpers shared by the checking bodies: argument vectors and arrays made of
// bytes, the comparisons against std::sort, and a scratch directory.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "catalogue.h"
#include "elements.h"
#include "fuzz/checks.h"

namespace fuzz_checks {

inline void require(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

// The bytes split at every zero byte; no bytes give no arguments at all.
class argument_vector {
public:
    argument_vector(const std::uint8_t* data, std::size_t size)
    {
        if (size == 0)
            return;
        const char* text = reinterpret_cast<const char*>(data);
        std::size_t from = 0;
        for (std::size_t i = 0; i <= size; ++i) {
            if (i == size || text[i] == '\0') {
                strings.emplace_back(text + from, i - from);
                from = i + 1;
            }
        }
        for (std::string& s : strings)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }

    int argc() const { return static_cast<int>(strings.size()); }
    char** argv() { return strings.empty() ? nullptr : pointers.data(); }
    char** end() { return argv() + argc(); }
    const std::string& operator[](std::size_t i) const { return strings[i]; }

private:
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

template <class T> const char* type_name()
{
    return catalogue::info_of<T>().name;
}

// As many whole elements as the bytes hold; the rest is ignored. A value no
// sort can place (a NaN, which the programs refuse) becomes T().
template <class T> std::vector<T> elements_of(const std::uint8_t* data, std::size_t size)
{
    static_assert(std::is_trivially_copyable<T>::value, "elements are byte images");
    std::vector<T> v(size / sizeof(T));
    if (!v.empty())
        std::memcpy(static_cast<void*>(v.data()), data, v.size() * sizeof(T));
    for (T& x : v)
        if (!orderable(x))
            x = T();
    return v;
}

// A 64-bit hash of an element's whole byte image. Sums of it over a range
// stand for the range's multiset of images: sorting the images instead would
// cost the fuzzer more than the sorts under test.
template <class T> std::uint64_t image_hash(const T& x)
{
    unsigned char bytes[(sizeof(T) + 7) / 8 * 8] = {};
    std::memcpy(bytes, &x, sizeof(T));
    std::uint64_t h = 0x243f6a8885a308d3u;
    for (std::size_t i = 0; i < sizeof bytes; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        h = (h ^ w) * 0x9e3779b97f4a7c15u;
        h ^= h >> 29;
    }
    h *= 0xd6e8feb86659fd93u;
    return h ^ (h >> 32);
}

// What a sort of an input must give: std::sort's order, and the input's
// elements as whole byte images (payloads and bytes after a record's first
// zero included).
template <class T> class sort_reference {
public:
    sort_reference(const T* input, std::size_t n) : expected(input, input + n)
    {
        std::sort(expected.begin(), expected.end());
        for (std::size_t i = 0, j; i < n; i = j) {
            std::uint64_t sum = 0;
            for (j = i; j < n && !(expected[i] < expected[j]); ++j)
                sum += image_hash(expected[j]);
            runs.push_back({j, sum});
        }
    }

    // Fails unless result[0 .. n) is, position by position, equivalent to
    // std::sort's order and a permutation of the input: each run of
    // equivalent elements holds the same byte images as std::sort's.
    void require_match(const T* result, const std::string& who) const
    {
        const std::size_t n = expected.size();
        std::size_t i = 0;
        for (const run& r : runs) {
            std::uint64_t sum = 0;
            for (std::size_t k = i; k < r.end; ++k) {
                if (result[k] < expected[i] || expected[i] < result[k])
                    fail(who + ": element " + std::to_string(k) + " of " + std::to_string(n) + " " +
                         type_name<T>() + " differs from std::sort's order");
                sum += image_hash(result[k]);
            }
            if (sum != r.image_sum)
                fail(who + ": the result of " + std::to_string(n) + " " + type_name<T>() +
                     " is not a permutation of the input");
            i = r.end;
        }
    }

private:
    struct run {
        std::size_t end;          // one past its last element
        std::uint64_t image_sum;  // of image_hash over its elements
    };

    std::vector<T> expected;
    std::vector<run> runs;
};

// A directory of this process's own, removed when the process ends normally.
const std::string& scratch_dir();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::uint8_t* data, std::size_t size);
bool exists(const std::string& path);

}  // namespace fuzz_checks

#endif
