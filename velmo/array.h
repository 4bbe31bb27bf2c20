#ifndef VELMO_ARRAY_H
#define VELMO_ARRAY_H

// Arrays that expose their elements as one half-open range of raw pointers
// [b, e). They are plain values without ownership: storage is released by one
// explicit free(), never by a destructor, and copies share the storage.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <limits>
#include <memory>

#include "velmo/exception.h"
#include "velmo/int64.h"

namespace velmo {

// The most elements an array holds, and so the largest run of the suite:
// the sorters index with int.
inline constexpr std::size_t max_elements = static_cast<std::size_t>(std::numeric_limits<int>::max());

// Tags for choosing an overload at compile time: empty structs, not the
// standard's std::true_type, and without a value.
struct true_type {};
struct false_type {};

// is_integer<T>::value is true_type for the built-in integer types: a type
// (a tag above), not the bool of the standard's traits.
template <class T> struct is_integer { using value = false_type; };
template <> struct is_integer<char> { using value = true_type; };
template <> struct is_integer<signed char> { using value = true_type; };
template <> struct is_integer<unsigned char> { using value = true_type; };
template <> struct is_integer<wchar_t> { using value = true_type; };
template <> struct is_integer<short> { using value = true_type; };
template <> struct is_integer<unsigned short> { using value = true_type; };
template <> struct is_integer<int> { using value = true_type; };
template <> struct is_integer<unsigned int> { using value = true_type; };
template <> struct is_integer<long> { using value = true_type; };
template <> struct is_integer<unsigned long> { using value = true_type; };
template <> struct is_integer<long long> { using value = true_type; };
template <> struct is_integer<unsigned long long> { using value = true_type; };

template <class T> class array {};

template <class T, class Ptr, class CPtr, class Ref, class CRef, class Index>
class contiguous_array : public array<T> {
public:
    Ptr begin() { return b; }
    CPtr begin() const { return b; }
    Ptr end() { return e; }
    CPtr end() const { return e; }
    Ref operator[](Index i) { return b[i]; }
    CRef operator[](Index i) const { return b[i]; }

protected:
    contiguous_array() : b(nullptr), e(nullptr) {}
    contiguous_array(Ptr first, std::size_t n) : b(first), e(first + n) {}

    Ptr b;
    Ptr e;
};

// Copy-constructs every element of [b, e) from dflt, in address order.
template <class T, class Alloc>
void uinit_fill_(typename std::allocator_traits<Alloc>::pointer b,
                 typename std::allocator_traits<Alloc>::pointer e, const T& dflt, Alloc& alloc);

// A heap array of a fixed number of elements, each initialised to T()
// (zero for the types without a constructor).
template <class T, class Alloc = std::allocator<T>>
class dyn_array
    : public contiguous_array<T, T*, const T*, T&, const T&, int> {
public:
    explicit dyn_array(std::size_t size);
    dyn_array(std::size_t size, const T& dflt);

    // Destroys the elements and returns the storage to the allocator.
    void free();

private:
    void inita(std::size_t size, const T& dflt);

    Alloc alloc;
};

// The flags of a map_array; callers combine them with bitwise or. Every valid
// set has MAP_EXISTING, and valid sets are below 64.
enum map_construct_flags {
    MAP_EXISTING = 1,   // the array lives in a file
    MAP_CREATE = 3,     // create a missing file; set every element to a default value
    MAP_READ = 4,       // map readable
    MAP_WRITE = 8,      // map writable; implies MAP_READ
    MAP_TEMPORARY = 16, // remove the file in free() if this array created it
    MAP_STREAMING = 32  // advise the kernel of sequential access
};

// The system calls of map_array. Tests put their own in its place to make one
// of them fail.
struct system_files {
    static int stat(const char* name, struct stat* st) { return ::stat(name, st); }
    static int open(const char* name, int flags, mode_t mode) { return ::open(name, flags, mode); }
    static int close(int fd) { return ::close(fd); }
    // An exclusive lock without waiting, held until the last mapping of the
    // file ends; -1 with errno EWOULDBLOCK when another process holds one.
    static int lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }
    static int unlink(const char* name) { return ::unlink(name); }
    static int truncate(int fd, off_t length) { return ::ftruncate(fd, length); }
    // Extends the file over [offset, offset + len) with its blocks reserved;
    // 0 on success, else the error number.
    static int reserve(int fd, off_t offset, off_t len) { return ::posix_fallocate(fd, offset, len); }
    static void* map(std::size_t len, int prot, int fd, off_t offset)
    {
        return ::mmap(nullptr, len, prot, MAP_SHARED, fd, offset);
    }
    static int advise_sequential(void* addr, std::size_t len) { return ::madvise(addr, len, MADV_SEQUENTIAL); }
    static int unmap(void* addr, std::size_t len) { return ::munmap(addr, len); }
    static long page_size() { return ::sysconf(_SC_PAGESIZE); }
};

// An array whose elements live in a file, reached through a shared mapping:
// every store into [b, e) is a store into the file. The data file format is
// the raw memory image of the elements from the given offset, no header.
//
// Lengths and offsets are 64-bit; an array holds at most max_elements
// elements, since the sorters index with int. A writable mapping is backed by the disk
// before it is handed out: the blocks under all of it are reserved, holes of
// a sparse file included, and a created or short file is extended, so that a
// full disk (or a file-size limit) is an exception here rather than a bus
// error while writing through the mapping. A writable mapping of a regular
// file also holds an exclusive lock on it, so that two programs never write
// one file at once; a file another process holds is refused before anything
// is read or written. Devices and FIFOs are not locked: they hold nothing to
// guard, and their lock is shared with every process that opens them.
template <class T, class Files = system_files>
class map_array
    : public contiguous_array<T, T*, const T*, T&, const T&, int> {
public:
    static constexpr unsigned default_type = MAP_CREATE | MAP_READ | MAP_WRITE;

    // Maps n elements of T from `offset` of the file (n == 0: as many whole
    // elements as the file holds from there). With the create bit, a missing
    // file is made (page-rounded length, zero bytes), a short one extended,
    // and every element set to T() (zero for int and record).
    map_array(const char* filename, std::size_t n, unsigned type = default_type,
              unsigned long long offset = 0);

    // For an integer T the value is taken as the flag set, so that
    // map_array<int>(name, n, 13) means what it means for any other T. For
    // other types, `dflt` is the value the create bit writes into every element.
    map_array(const char* filename, std::size_t size, const T& dflt, unsigned type = default_type,
              unsigned long long offset = 0);

    // Unmaps the region (which ends the lock), then removes the file if it
    // is temporary and was created by this array. After a failure, calling it
    // again retries what is left: the unmapping if that failed; nothing if
    // the removal failed, whose name is released either way.
    void free();

    // The file free() will remove: the name of a temporary file this array
    // created, else null.
    const char* temporary_name() const { return fname; }

private:
    void init_mapping(const char* filename, std::size_t size, unsigned type, unsigned long long offset);
    void redirect(const char* filename, std::size_t n, const T& value, unsigned type_dflt,
                  unsigned long long offset, true_type);
    void redirect(const char* filename, std::size_t n, const T& value, unsigned type_dflt,
                  unsigned long long offset, false_type);
    void fill(const T& value);

    char* unmap_this = nullptr;  // start of the mapped region, page-aligned
    int type = 0;                // the flags, MAP_READ added where MAP_WRITE is set
    uint64 umsize = 0;           // bytes mapped, whole pages
    char* fname = nullptr;       // copy of the name of a temporary file this array created, else null
};

}  // namespace velmo

#include "velmo/array.timpl"

#endif
