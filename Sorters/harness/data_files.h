#ifndef SORTERS_HARNESS_DATA_FILES_H
#define SORTERS_HARNESS_DATA_FILES_H

// The sizes of runs and the data files of internal mode: what fits, what a
// file holds, and its elements read once into memory.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

#include "elements.h"
#include "velmo/array.h"
#include "velmo/exception.h"

namespace harness {

// Refuses a size the sorters cannot index, and arrays of `arrays` times
// `size` elements that would not fit into physical memory, before anything
// is allocated or touched.
void check_run_size(std::size_t size, std::size_t element_bytes, std::size_t arrays);


// The arrays of one measurement: the input, the killer's copy, the output.
inline std::size_t arrays_of_run(char dist, bool separate_output)
{
    return 1 + (dist == 'k') + separate_output;
}

// A file's name as messages quote it.
inline std::string quoted(const std::string& name) { return "'" + name + "'"; }

// Refuses the elements [b, e) of the file `name` if one of them is a NaN,
// which no order can place; types without such values are not searched.
template <class T>
void refuse_unorderable(const T* b, const T* e, const char* name)
{
    if constexpr (has_unorderable_values<T>) {
        const T* bad = std::find_if(b, e, [](const T& x) { return !orderable(x); });
        if (bad != e)
            throw velmo::file_exception(quoted(name) + " holds a NaN at element " + std::to_string(bad - b) +
                                        "; with NaN a sort's order is undefined");
    }
}

// A data file to be read whole into memory: opened and its length taken
// by the constructor, which throws velmo::file_exception naming the file.
class data_file {
public:
    explicit data_file(const char* name);
    ~data_file();
    data_file(const data_file&) = delete;
    data_file& operator=(const data_file&) = delete;

    // The number of `element_bytes`-byte elements the file holds; refuses an
    // empty file and one whose length is not a whole number of elements.
    std::size_t elements(std::size_t element_bytes) const;
    // Reads the first `bytes` bytes of the file into `buffer`.
    void read(void* buffer, std::size_t bytes) const;

private:
    std::string name;
    int fd;
    unsigned long long length;
};

// The elements of the data file `name` (the first `prefix` of them, when
// given), read once. Everything is refused before the array is allocated:
// the file's shape, a prefix longer than the file, and `arrays` arrays of
// that many elements that do not fit into memory. Elements a sort cannot
// order (a NaN) are refused after the reading.
template <class T>
velmo::dyn_array<T> read_data_file(const char* name, std::optional<std::size_t> prefix, std::size_t arrays)
{
    const data_file file(name);
    const std::size_t held = file.elements(sizeof(T));
    if (prefix && *prefix > held)
        throw std::invalid_argument("size " + std::to_string(*prefix) + " exceeds the " + std::to_string(held) +
                                    " elements of '" + name + "'");
    const std::size_t n = prefix ? *prefix : held;
    check_run_size(n, sizeof(T), arrays);
    velmo::dyn_array<T> a(n);
    try {
        file.read(a.begin(), n * sizeof(T));
        refuse_unorderable(a.begin(), a.end(), name);
    } catch (...) {
        a.free();
        throw;
    }
    return a;
}

}  // namespace harness

#endif
