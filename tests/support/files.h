#ifndef TESTS_SUPPORT_FILES_H
#define TESTS_SUPPORT_FILES_H

// What many tests ask of files and of the machine: whether a name exists,
// the whole pages a data file is rounded up to, and element counts whose
// arrays do or do not fit into this machine's memory.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>

#include "catalogue.h"

namespace testing_support {

inline std::size_t page_size() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

inline std::size_t round_to_pages(std::size_t bytes) { return (bytes + page_size() - 1) / page_size() * page_size(); }

// Whether the name exists; a symbolic link counts even when it dangles.
inline bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Bytes of physical memory, as the harness reads them before it allocates.
inline std::size_t physical_memory()
{
    return static_cast<std::size_t>(::sysconf(_SC_PHYS_PAGES)) * page_size();
}

// The largest count the sorters can index.
constexpr std::size_t max_elements = catalogue::max_elements;

// A count within the index limit whose `arrays` arrays of `element_bytes`
// each do not fit into physical memory; none on a machine with more memory
// than the limit allows to ask for.
inline std::optional<std::size_t> count_beyond_memory(std::size_t element_bytes, std::size_t arrays = 1)
{
    const std::size_t count = physical_memory() / (element_bytes * arrays) + 1;
    if (count > max_elements)
        return std::nullopt;
    return count;
}

}  // namespace testing_support

#endif
