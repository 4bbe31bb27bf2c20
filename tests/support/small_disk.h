#ifndef TESTS_SUPPORT_SMALL_DISK_H
#define TESTS_SUPPORT_SMALL_DISK_H

// A small file system of its own, for the cases of a full disk. It is mounted
// on a new directory where only this test process and the programs it starts
// see it, and is gone when the object goes out of scope:
//
//     testing_support::small_disk small(dir.file("small"), 64);
//     if (!small.mounted())
//         GTEST_SKIP() << small.why();

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "support/private_mounts.h"

namespace testing_support {

class small_disk {
public:
    // `dir` must not exist yet; `kib` is the file system's size in KiB.
    small_disk(const std::string& dir, int kib) : root(dir)
    {
        if (::mkdir(root.c_str(), 0755) != 0) {
            reason = "cannot create " + root + ": " + std::strerror(errno);
            ADD_FAILURE() << reason;
            return;
        }
        is_mounted = mount.small_tmpfs(root, kib, reason);
    }

    bool mounted() const { return is_mounted; }
    const std::string& why() const { return reason; }
    const std::string& path() const { return root; }
    std::string file(const std::string& name) const { return root + "/" + name; }

    // Fills what is left with one file, to the last byte; again after a file
    // was removed, it fills the space that freed.
    void fill() const
    {
        const int fd = ::open(file("fill").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_NE(fd, -1) << std::strerror(errno);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, "f", 1) > 0) {
        }
        ::close(fd);
    }

private:
    std::string root;
    private_mount mount;
    bool is_mounted = false;
    std::string reason;
};

// What the programs report when the disk lacks the blocks for `bytes` bytes of `file`.
inline std::string no_space_message(const std::string& file, std::size_t bytes)
{
    return "file_exception: cannot reserve " + std::to_string(bytes) + " bytes of disk space for '" + file +
           "': No space left on device";
}

}  // namespace testing_support

#endif
