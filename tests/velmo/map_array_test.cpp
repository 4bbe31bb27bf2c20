/*
 * Checks map_array, which maps a file as an array, against real files in a temporary directory.
 * Most tests write known bytes, construct an array with a count, flags and sometimes an offset,
 * call free(), and then compare the whole file, so that bytes outside the array are checked as
 * well. The array makes its system calls through a class given as template argument; classes
 * derived from velmo::system_files replace single calls to record them or make them fail. Their
 * static members are shared by all arrays of a type, so a test sets them before it relies on them.
 */
#include "velmo/array.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "elements.h"
#include "support/files.h"
#include "support/run_program.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::scoped_temp_dir;
using testing_support::write_file;

std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    // The values repeat only after 256 bytes, because 7 is odd, so data shifted by a few bytes
    // does not compare equal. The first zero byte is at index 73 (7 * 73 + 1 = 512), so shorter
    // patterns differ from zeroed memory in every byte.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 7 + 1);
    return s;
}

// Runs f, which must throw E whose describe() text is `description`.
template <class E>
void expect_velmo_failure(const std::function<void()>& f, const std::string& description)
{
    // E is caught by reference, so a derived class passes too; the class name at the start of the
    // text tells which one was thrown. An exception of another type leaves this function and fails
    // the test.
    try {
        f();
        ADD_FAILURE() << "no exception; expected " << description;
    } catch (const E& e) {
        std::ostringstream os;
        os << e;
        EXPECT_EQ(os.str(), description);
    }
}

void expect_invalid(const std::function<void()>& f, const std::string& message)
{
    // The message is compared in full, because several different checks throw this same type.
    try {
        f();
        ADD_FAILURE() << "no exception; expected " << message;
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

class MapArray : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.file(name); }
    // GoogleTest builds a new fixture object for each test, so the tests do not share a directory
    // and may use the same file names.
    scoped_temp_dir dir;
};

TEST_F(MapArray, ReadsTheWholeElementsOfAnExistingFileInPlace)
{
    const std::string f = path("ints");
    const std::string before = pattern(4096);
    write_file(f, before);
    velmo::map_array<int> a(f.c_str(), 0, 13u);
    // A count of 0 takes as many elements as the file holds: 4096 / 4 = 1024.
    ASSERT_EQ(a.end() - a.begin(), 1024);
    EXPECT_EQ(std::memcmp(a.begin(), before.data(), 4096), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.begin()) % 4096, 0u);
    a.free();
    EXPECT_EQ(read_file(f), before);
}

TEST_F(MapArray, StoresReachTheFileAndTheBytesAfterTheLastWholeElementStay)
{
    const std::string f = path("records");
    const std::string before = pattern(1050);
    write_file(f, before);
    velmo::map_array<record> a(f.c_str(), 0, 13u);
    // 1050 bytes hold ten whole records of 100 bytes; the 50 bytes left over belong to no element
    // and must come through unchanged.
    ASSERT_EQ(a.end() - a.begin(), 10);
    for (record& r : a)
        for (int i = 0; i < record::record_size; ++i)
            r[i] = 'x';
    a.free();
    EXPECT_EQ(read_file(f), std::string(1000, 'x') + before.substr(1000));
}

// Passes the reservations on and records the last one.
struct recording_reserve : velmo::system_files {
    // Hides the base class function of the same name. This works because the array calls it
    // through its template argument, with no virtual call involved.
    static int reserve(int fd, off_t offset, off_t len)
    {
        reserved = {offset, len};
        return velmo::system_files::reserve(fd, offset, len);
    }
    // The pair (-1, -1) means that nothing was reserved. The value outlives each array, so a test
    // must set it back before it constructs the next one.
    static inline std::pair<off_t, off_t> reserved{-1, -1};
};

TEST_F(MapArray, CreatesAMissingFileOfWholeReservedPages)
{
    const std::string f = path("new");
    recording_reserve::reserved = {-1, -1};
    velmo::map_array<int, recording_reserve> a(f.c_str(), 1000, velmo::map_array<int>::default_type);
    ASSERT_EQ(a.end() - a.begin(), 1000);
    for (int x : a)
        ASSERT_EQ(x, 0);
    a.free();
    // 1000 ints need 4000 bytes, but a file made by the array is rounded up to a whole page, 4096
    // bytes, and all of it reads as zero.
    EXPECT_EQ(read_file(f), std::string(4096, '\0'));
    EXPECT_EQ(recording_reserve::reserved, std::make_pair(off_t(0), off_t(4096)));
}

TEST_F(MapArray, TemporaryFileIsRemovedOnlyIfThisArrayCreatedIt)
{
    const std::string created = path("temp");
    velmo::map_array<int> a(created.c_str(), 1000, 31u);
    // The file must exist while the array is mapped; it is free() that removes it.
    EXPECT_TRUE(exists(created));
    a.free();
    EXPECT_FALSE(exists(created));

    const std::string existing = path("kept");
    write_file(existing, pattern(64));
    velmo::map_array<int> b(existing.c_str(), 4, 31u);
    b.free();
    // The same flags on a file that was there before: the 4 ints overwrite 16 bytes with zeros,
    // the other 48 bytes stay, and free() keeps the file.
    EXPECT_EQ(read_file(existing), std::string(16, '\0') + pattern(64).substr(16));
}

TEST_F(MapArray, CreatingOverAnExistingFileResetsOnlyTheArray)
{
    const std::string f = path("long");
    write_file(f, std::string(8192, '\xab'));
    velmo::map_array<int> a(f.c_str(), 13, 15u);
    a.free();
    // 13 ints cover 52 bytes. The file is neither cut down to the array nor cleared behind it, not
    // even in the rest of the first page.
    EXPECT_EQ(read_file(f), std::string(52, '\0') + std::string(8192 - 52, '\xab'));
}

TEST_F(MapArray, CreatingOverAShortFileExtendsItToTheEndOfTheArray)
{
    const std::string f = path("short");
    write_file(f, std::string(10, '\xab'));
    recording_reserve::reserved = {-1, -1};
    velmo::map_array<element, recording_reserve> a(f.c_str(), 5000, 11u);
    for (element& x : a)
        x = element(7, nullptr);  // a bus error here if the file were not extended
    a.free();
    const std::string after = read_file(f);
    // 5000 elements of 8 bytes end at 40000. Unlike a newly created file, an extended one is not
    // rounded up to a whole page, which would be 40960.
    ASSERT_EQ(after.size(), 40000u);
    // The length is passed because the expected bytes contain zeros, at which a plain C string
    // would end. The 7 comes first in little-endian order.
    EXPECT_EQ(after.substr(0, 8), std::string("\x07\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(recording_reserve::reserved, std::make_pair(off_t(0), off_t(40000)));
}

// Holes of a sparse file have no blocks: every page of a writable mapping
// that lies in the file is reserved, not only a created or extended part.
TEST_F(MapArray, WritableMappingReservesTheWholeMappedPartOfTheFile)
{
    const std::string f = path("sparse");
    {
        // Setting the length with ftruncate gives a file of 12298 bytes with no data written, so
        // its blocks are still missing when the arrays map it.
        const int fd = ::open(f.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 3 * 4096 + 10), 0);
        ::close(fd);
    }
    // The cases run in order on the same file. In the second, 10 ints from byte 4100 end at 4140,
    // so the reservation starts at the page boundary 4096 and covers that one page. In the first,
    // the length stops at the end of the file, 12298, and is not rounded up to 16384.
    struct Case {
        unsigned flags;
        std::size_t count;
        unsigned long long offset;
        std::pair<off_t, off_t> reserved;  // offset and length; (-1, -1): none
    } cases[] = {
        {13u, 0, 0, {0, 3 * 4096 + 10}},      // the last page is partly beyond the end: not extended
        {13u, 10, 4100, {4096, 4096}},        // the pages of the array only
        {15u, 5, 0, {0, 4096}},               // created over an existing file: its array's page
        {5u, 0, 0, {-1, -1}},                 // a read-only mapping writes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        recording_reserve::reserved = {-1, -1};
        velmo::map_array<int, recording_reserve> a(f.c_str(), c.count, c.flags, c.offset);
        a.free();
        EXPECT_EQ(recording_reserve::reserved, c.reserved);
    }
    // Reserving space must not make the file longer, not even to fill its last page.
    EXPECT_EQ(read_file(f).size(), 3u * 4096 + 10);
}

TEST_F(MapArray, OffsetPlacesTheArrayInsideAPage)
{
    const std::string f = path("offset");
    const std::string before = pattern(8200);
    write_file(f, before);
    velmo::map_array<int> a(f.c_str(), 0, 13u, 4100);
    // A mapping has to start on a page boundary, so the page from byte 4096 is mapped and the
    // array begins 4 bytes into it, with 4100 / 4 = 1025 elements.
    ASSERT_EQ(a.end() - a.begin(), (8200 - 4100) / 4);
    EXPECT_EQ(std::memcmp(a.begin(), before.data() + 4100, 4), 0);
    a[0] = 0;
    a.free();
    // The 4 bytes between the page boundary and the array are mapped too but must keep their
    // values; the store to a[0] changes the next 4.
    EXPECT_EQ(read_file(f).substr(4096, 8), before.substr(4096, 4) + std::string(4, '\0'));
}

TEST_F(MapArray, WriteOnlyFlagsStillMapReadable)
{
    const std::string f = path("nine");
    write_file(f, pattern(16));
    velmo::map_array<int> a(f.c_str(), 4, 9u);
    // This load would crash if the pages were mapped without read access.
    const int first = a[0];
    a[1] = first;
    a.free();
    EXPECT_EQ(read_file(f).substr(4, 4), pattern(4));
}

// Without the write bit, the defaults must still be written.
TEST_F(MapArray, CreateBitWritesTheDefaultsWithoutTheWriteBit)
{
    const std::string f = path("readonly");
    write_file(f, pattern(32));
    velmo::map_array<int> a(f.c_str(), 4, 7u);
    a.free();
    // The 4 ints became zeros in the file itself, so the mapping was writable and shared while the
    // defaults were stored, and the 16 bytes after them stayed.
    EXPECT_EQ(read_file(f), std::string(16, '\0') + pattern(32).substr(16));
}

TEST_F(MapArray, IntegerValueArgumentIsTheFlagSet)
{
    const std::string f = path("value");
    write_file(f, pattern(20));
    velmo::map_array<int> existing(f.c_str(), 5, 13);  // an int: the value constructor
    existing.free();
    // Had 13 been taken as an element value, the file would now hold it; the unchanged bytes show
    // that it was used as flags.
    EXPECT_EQ(read_file(f), pattern(20));

    velmo::map_array<int> created(f.c_str(), 5, 11);
    created.free();
    EXPECT_EQ(read_file(f), std::string(20, '\0'));

    // For other types the value is what the create bit writes.
    velmo::map_array<element> pairs(f.c_str(), 2, element(9, nullptr), 15u);
    pairs.free();
    // Both elements must hold the given value, so the 8-byte group that starts with 9 appears
    // twice.
    EXPECT_EQ(read_file(f).substr(0, 16), std::string("\x09\0\0\0\0\0\0\0\x09\0\0\0\0\0\0\0", 16));
}

// 64-bit lengths: arrays far into a large (sparse) file, and counts the
// sorters cannot index refused.
TEST_F(MapArray, OffsetsAndLengthsBeyondEightGibibytes)
{
    const std::string f = path("large");
    const long long size = 9LL << 30;
    {
        const int fd = ::open(f.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // The length alone is set, so the file takes up almost no disk space in spite of its 9
        // GiB.
        ASSERT_EQ(::ftruncate(fd, size), 0) << std::strerror(errno);
        ::close(fd);
    }
    velmo::map_array<int> tail(f.c_str(), 0, 13u, size - 4096 - 8);
    // The array starts 4104 bytes before the end, which makes 4104 / 4 = 1026 ints. Just the two
    // pages it touches are mapped, so the reservation for writing stays small as well.
    ASSERT_EQ(tail.end() - tail.begin(), 1026);
    tail[1025] = 0x01020304;
    tail.free();
    {
        const int fd = ::open(f.c_str(), O_RDONLY);
        int last = 0;
        // Reads through a separate descriptor at the full 64-bit position. An offset cut to 32
        // bits anywhere on the way would have put the value elsewhere.
        ASSERT_EQ(::pread(fd, &last, 4, size - 4), 4);
        ::close(fd);
        EXPECT_EQ(last, 0x01020304);
    }

    // 9 GiB hold 2415919104 ints, more than a signed 32-bit index reaches. The count is derived
    // from the file here and given by the caller in the next case, and each has its own message.
    expect_invalid([&] { velmo::map_array<int>(f.c_str(), 0, 13u); },
                   "file holds more than 2147483647 elements for map_array");
    expect_invalid([&] { velmo::map_array<int>(f.c_str(), 2147483648u, 13u); },
                   "map_array count above 2147483647 elements");
    expect_invalid([&] { velmo::map_array<record>(f.c_str(), 0, 13u, size + 1); },
                   "map_array offset beyond the end of the file");
}

TEST_F(MapArray, InvalidArgumentsAreRefusedBeforeAnyFileIsMade)
{
    const std::string f = path("never");
    const char* name = f.c_str();
    // Each construction is wrapped in a function so that it runs inside expect_invalid. The last
    // offset, 2^64 - 101, does not fit the signed 64-bit off_t and must be refused before it is
    // converted, or it would turn negative.
    struct Case {
        std::function<void()> make;
        const char* message;
    } cases[] = {
        {[&] { velmo::map_array<int>(name, 1, 0u); }, "Invalid flags for map_array constructor"},
        {[&] { velmo::map_array<int>(name, 1, 2u); }, "Invalid flags for map_array constructor"},
        {[&] { velmo::map_array<int>(name, 1, 64u); }, "Invalid flags for map_array constructor"},
        {[&] { velmo::map_array<int>(name, 1, -1); }, "Invalid flags for map_array constructor"},
        {[&] { velmo::map_array<record>(name, 0, 3u); }, "Cannot create zero-sized map_array"},
        {[&] { velmo::map_array<record>(name, 0, 15u); }, "Cannot create zero-sized map_array"},
        {[&] { velmo::map_array<int>(name, 2147483648u, 15u); }, "map_array count above 2147483647 elements"},
        {[&] { velmo::map_array<int>(name, 1, 15u, ~0ULL - 100); },
         "map_array offset beyond the largest file offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        expect_invalid(c.make, c.message);
        // Checked after each case, since several of these flag sets would otherwise create the
        // file.
        EXPECT_FALSE(exists(f));
    }
}

TEST_F(MapArray, ArrayMustLieInsideAFileItDoesNotCreate)
{
    const std::string f = path("small");
    write_file(f, pattern(100));
    // 26 ints need 104 bytes and the file has 100; 25 would just fit. A file that the array may
    // not create is not extended either.
    expect_invalid([&] { velmo::map_array<int>(f.c_str(), 26, 13u); },
                   "map_array reaches beyond the end of the file");
    expect_invalid([&] { velmo::map_array<int>(f.c_str(), 1, 13u, 101); },
                   "map_array offset beyond the end of the file");
    EXPECT_EQ(read_file(f), pattern(100));
}

// The class first, then what failed on which file, and the system's reason.
TEST_F(MapArray, FileFailuresNameTheClassTheFileAndTheReason)
{
    // The text starts with no_file_exception although file_exception is caught, so callers that
    // handle the general class also get the missing file.
    const std::string missing = path("missing");
    expect_velmo_failure<velmo::file_exception>([&] { velmo::map_array<int>(missing.c_str(), 0, 13u); },
                                                "no_file_exception: cannot open '" + missing
                                                    + "': No such file or directory");
    expect_velmo_failure<velmo::file_exception>([] { velmo::map_array<int>(nullptr, 1, 15u); },
                                                "file_exception: no file name given");
    // open fails: a directory cannot be opened for writing.
    expect_velmo_failure<velmo::file_exception>([&] { velmo::map_array<int>(dir.path().c_str(), 1, 15u); },
                                                "file_exception: cannot open '" + dir.path() + "': Is a directory");
    // stat fails with an error other than ENOENT.
    const std::string plain = path("plain");
    write_file(plain, "x");
    // A path that goes through a regular file fails with ENOTDIR, which must not be taken for a
    // missing file that could be created.
    const std::string below_file = plain + "/x";
    expect_velmo_failure<velmo::file_exception>([&] { velmo::map_array<int>(below_file.c_str(), 1, 15u); },
                                                "file_exception: cannot read the length of '" + below_file
                                                    + "': Not a directory");
    // An empty file gives a zero-length region.
    const std::string empty = path("empty");
    write_file(empty, "");
    expect_velmo_failure<velmo::mapping_exception>([&] { velmo::map_array<int>(empty.c_str(), 0, 13u); },
                                                   "mapping_exception: '" + empty + "' holds no whole element to map");
}

// One writer per file: a writable mapping holds an exclusive lock until it is
// unmapped, also after its descriptor is closed. Another writable mapping of
// the file (by any process, this one included) is refused before the file is
// changed; a read-only one is not.
TEST_F(MapArray, FileMappedWritableIsInUseUntilItIsFreed)
{
    const std::string f = path("held");
    write_file(f, pattern(4096));
    velmo::map_array<int> holder(f.c_str(), 0, 13u);
    const std::string in_use = "file_exception: '" + f + "' is in use by another process";
    // Three of these flag sets write defaults when they succeed, so the comparison with the
    // pattern below also shows that the refusal came before any store.
    for (unsigned flags : {13u, 15u, 11u, 43u}) {
        SCOPED_TRACE(flags);
        expect_velmo_failure<velmo::file_exception>([&] { velmo::map_array<int>(f.c_str(), 10, flags); }, in_use);
    }
    velmo::map_array<int> reader(f.c_str(), 0, 5u);
    reader.free();
    EXPECT_EQ(read_file(f), pattern(4096));
    holder.free();
    // Succeeds only if free() has given up the lock.
    velmo::map_array<int> next(f.c_str(), 0, 13u);
    next.free();
}

// A FIFO or device holds no elements, and its lock is shared with every
// process that opens it: another's lock must not turn "nothing to map" into
// "in use" (parallel runs on /dev/null did).
TEST_F(MapArray, LockOnASpecialFileIsNotTaken)
{
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // On Linux, opening a FIFO for both reading and writing does not wait for a second process, so
    // the test can hold it alone.
    const int other = ::open(fifo.c_str(), O_RDWR);
    ASSERT_NE(other, -1);
    // LOCK_NB makes a conflict fail at once where the call would otherwise wait and hang the test.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    expect_velmo_failure<velmo::mapping_exception>([&] { velmo::map_array<int>(fifo.c_str(), 0, 13u); },
                                                   "mapping_exception: '" + fifo + "' holds no whole element to map");
    ::close(other);
}

TEST_F(MapArray, RemovingAVanishedTemporaryFileFailsInFree)
{
    const std::string f = path("vanish");
    velmo::map_array<int> a(f.c_str(), 10, 31u);
    // The mapping stays valid after the name is gone, so free() still unmaps it and fails at the
    // removal.
    ASSERT_EQ(::unlink(f.c_str()), 0);
    expect_velmo_failure<velmo::file_exception>([&] { a.free(); },
                                                "file_exception: cannot remove '" + f
                                                    + "': No such file or directory");
}

// System calls that fail on demand, for the failures the file system does not
// give at will.
struct disk_full : velmo::system_files {
    // Returns the error number itself, as posix_fallocate does; the other replacements set errno
    // and return a failure value.
    static int reserve(int, off_t, off_t) { return ENOSPC; }
};

struct no_address_space : velmo::system_files {
    static void* map(std::size_t, int, int, off_t)
    {
        errno = ENOMEM;
        return MAP_FAILED;
    }
};

struct no_advice : velmo::system_files {
    static int advise_sequential(void*, std::size_t)
    {
        errno = EINVAL;
        return -1;
    }
    static int unmap(void* addr, std::size_t len)
    {
        // Counts the call and still does the real unmapping, so the test leaves no region behind.
        ++unmapped;
        return velmo::system_files::unmap(addr, len);
    }
    static inline int unmapped = 0;
};

// Fails the first unmap after `armed` is set.
struct unmap_fails_once : velmo::system_files {
    static int unmap(void* addr, std::size_t len)
    {
        if (!armed)
            return velmo::system_files::unmap(addr, len);
        // Cleared before the failure is returned, so that the second free() reaches the real call.
        armed = false;
        errno = EINVAL;
        return -1;
    }
    static inline bool armed = false;
};

TEST_F(MapArray, FullDiskIsAFileFailureAndRemovesOnlyAFileItCreated)
{
    const std::string created = path("created");
    // The messages show the two lengths: a created file reserves whole pages, 4096 bytes for 4000,
    // and an extended one exactly the 4000 bytes of the array.
    expect_velmo_failure<velmo::file_exception>(
        [&] { velmo::map_array<int, disk_full>(created.c_str(), 1000, 43u); },
        "file_exception: cannot reserve 4096 bytes of disk space for '" + created + "': No space left on device");
    EXPECT_FALSE(exists(created));

    const std::string short_file = path("short");
    write_file(short_file, pattern(10));
    expect_velmo_failure<velmo::file_exception>(
        [&] { velmo::map_array<int, disk_full>(short_file.c_str(), 1000, 11u); },
        "file_exception: cannot reserve 4000 bytes of disk space for '" + short_file + "': No space left on device");
    // The failed reservation must leave the old length of 10 bytes as well as the old contents.
    EXPECT_EQ(read_file(short_file), pattern(10));
}

TEST_F(MapArray, FailedMappingRemovesTheCreatedFile)
{
    const std::string f = path("nomap");
    expect_velmo_failure<velmo::mapping_exception>(
        [&] { velmo::map_array<int, no_address_space>(f.c_str(), 10, 15u); },
        "mapping_exception: cannot map '" + f + "': Cannot allocate memory");
    EXPECT_FALSE(exists(f));

    // A short file that was extended for the mapping gets its length back.
    const std::string short_file = path("short-nomap");
    write_file(short_file, pattern(10));
    expect_velmo_failure<velmo::mapping_exception>(
        [&] { velmo::map_array<int, no_address_space>(short_file.c_str(), 1000, 11u); },
        "mapping_exception: cannot map '" + short_file + "': Cannot allocate memory");
    // By the time the mapping fails, the file has already grown to 4000 bytes, so the constructor
    // has to cut it back to 10.
    EXPECT_EQ(read_file(short_file), pattern(10));
}

TEST_F(MapArray, FailedAdviceReleasesTheMappingAndTheCreatedFile)
{
    const std::string f = path("noadvice");
    no_advice::unmapped = 0;
    expect_velmo_failure<velmo::mapping_exception>(
        [&] { velmo::map_array<int, no_advice>(f.c_str(), 10, 43u); },
        "mapping_exception: cannot advise sequential reading of '" + f + "': Invalid argument");
    // The advice comes after the mapping, so the failed constructor must unmap the region itself;
    // no destructor runs for an object that was not completed.
    EXPECT_EQ(no_advice::unmapped, 1);
    EXPECT_FALSE(exists(f));

    velmo::map_array<int, no_advice> plain(f.c_str(), 10, 15u);  // no advice asked for
    plain.free();
    // The count goes on from the first part of the test: one unmap there and one in this free().
    EXPECT_EQ(no_advice::unmapped, 2);
}

TEST_F(MapArray, FailedUnmapLeavesTheTemporaryFileForAnotherTry)
{
    const std::string f = path("stays");
    velmo::map_array<int, unmap_fails_once> a(f.c_str(), 10, 31u);
    // Set after the construction so that the failure falls on free(). The message names 4096 bytes
    // for 40 bytes of ints because whole pages are unmapped.
    unmap_fails_once::armed = true;
    expect_velmo_failure<velmo::mapping_exception>([&] { a.free(); },
                                                   "mapping_exception: cannot unmap 4096 bytes of a file: Invalid argument");
    // free() unmaps before it removes the name, so when the unmap fails the file is still there
    // and the array still knows both for the second call.
    EXPECT_TRUE(exists(f));
    a.free();
    EXPECT_FALSE(exists(f));
}

// Counts the calls that free() makes; the removal fails with EACCES.
struct unlink_fails : velmo::system_files {
    static int unlink(const char*)
    {
        ++unlinked;
        errno = EACCES;
        return -1;
    }
    static int unmap(void* addr, std::size_t len)
    {
        ++unmapped;
        return velmo::system_files::unmap(addr, len);
    }
    static inline int unlinked = 0, unmapped = 0;
};

// The name is released when its removal fails; calling free() again must
// neither remove it again nor unmap the region a second time (another
// mapping may be there by then).
TEST_F(MapArray, FreeAfterAFailedRemovalIsSafeToRepeat)
{
    const std::string f = path("locked-name");
    velmo::map_array<int, unlink_fails> a(f.c_str(), 10, 31u);
    // Set to zero after the construction, so that the numbers below cover the calls of free()
    // alone.
    unlink_fails::unlinked = unlink_fails::unmapped = 0;
    expect_velmo_failure<velmo::file_exception>([&] { a.free(); },
                                                "file_exception: cannot remove '" + f + "': Permission denied");
    a.free();
    a.free();
    EXPECT_EQ(unlink_fails::unlinked, 1);
    EXPECT_EQ(unlink_fails::unmapped, 1);
    // The region was given up in the first call although that call threw, and the array now reads
    // as empty.
    EXPECT_EQ(a.begin(), a.end());
    EXPECT_TRUE(exists(f));
}

}  // namespace
