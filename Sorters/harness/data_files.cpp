/*
 * Decides whether a run's arrays fit the element limit and physical memory, and reads data files
 * into memory. A data_file holds its descriptor and the length taken at opening; elements judges
 * that length, and read fills a buffer the caller has sized from it.
 */
#include "Sorters/harness/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "catalogue.h"

namespace harness {

void check_run_size(std::size_t size, std::size_t element_bytes, std::size_t arrays)
{
    if (size > catalogue::max_elements)
        throw std::invalid_argument("size exceeds the limit of " + std::to_string(catalogue::max_elements) +
                                    " elements");
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for an unknown figure, and the memory check is then skipped. For example,
    // 1000000 elements of 8 bytes in 3 arrays need 24000000 bytes.
    if (pages > 0 && page_size > 0 &&
        size * element_bytes * arrays >
            static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size))
        throw std::bad_alloc();
}

namespace {

velmo::file_exception failed_on(const char* what, const std::string& name, int err)
{
    return velmo::file_exception(std::string(what) + " " + quoted(name) + ": " + std::strerror(err));
}

}  // namespace

// If the constructor throws, the destructor does not run, so each failure after a successful open
// closes the descriptor itself.
data_file::data_file(const char* name) : name(name), fd(::open(name, O_RDONLY | O_CLOEXEC)), length(0)
{
    if (fd < 0)
        throw failed_on("cannot open", name, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Saved first, since close may overwrite errno.
        const int err = errno;
        ::close(fd);
        throw failed_on("cannot read the length of", name, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw velmo::file_exception(quoted(name) + " is not a regular file");
    }
    length = static_cast<unsigned long long>(st.st_size);
}

data_file::~data_file() { ::close(fd); }

std::size_t data_file::elements(std::size_t element_bytes) const
{
    // Zero would pass the remainder test below as a whole number of elements.
    if (length == 0)
        throw velmo::file_exception(quoted(name) + " is empty");
    if (length % element_bytes != 0)
        throw velmo::file_exception(quoted(name) + " holds " + std::to_string(length) +
                                    " bytes, not a whole number of " + std::to_string(element_bytes) +
                                    "-byte elements");
    const unsigned long long n = length / element_bytes;
    if (n > catalogue::max_elements)
        throw std::invalid_argument(quoted(name) + " holds " + std::to_string(n) + " elements, above the limit of " +
                                    std::to_string(catalogue::max_elements));
    return static_cast<std::size_t>(n);
}

void data_file::read(void* buffer, std::size_t bytes) const
{
    char* to = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < bytes) {
        // The explicit offset leaves the file position alone, so each call reads from the start. A
        // short read just continues at done.
        const ssize_t got = ::pread(fd, to + done, bytes - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw failed_on("cannot read", name, errno);
        // End of file before the requested bytes arrived; without this the loop would never
        // finish.
        if (got == 0)
            throw velmo::file_exception(quoted(name) + " became shorter while it was read");
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace harness
