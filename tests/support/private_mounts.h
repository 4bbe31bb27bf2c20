#ifndef TESTS_SUPPORT_PRIVATE_MOUNTS_H
#define TESTS_SUPPORT_PRIVATE_MOUNTS_H

// Mounts that only this test process and the programs it starts can see: a
// small file system that fills up, and read-only views of files and
// directories (as root, permission bits do not stop a write). The test process
// moves into a mount namespace of its own the first time; where that is not
// allowed, the calls return false and say why.

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace testing_support {

inline bool own_mount_namespace(std::string& why)
{
    static int error = -1;  // -1: not tried yet
    if (error == -1) {
        error = 0;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            error = errno;
    }
    if (error != 0)
        why = std::string("no private mount namespace: ") + std::strerror(error);
    return error == 0;
}

// Unmounts what it mounted when it goes out of scope.
class private_mount {
public:
    private_mount() = default;
    private_mount(const private_mount&) = delete;
    private_mount& operator=(const private_mount&) = delete;
    ~private_mount()
    {
        if (!target.empty())
            ::umount2(target.c_str(), MNT_DETACH);
    }

    // A tmpfs of `kib` KiB on the directory `dir`.
    bool small_tmpfs(const std::string& dir, int kib, std::string& why)
    {
        if (!own_mount_namespace(why))
            return false;
        const std::string options = "size=" + std::to_string(kib) + "k";
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return failed("tmpfs", why);
        target = dir;
        return true;
    }

    // `path` (a file or a directory) seen read-only.
    bool read_only(const std::string& path, std::string& why)
    {
        if (!own_mount_namespace(why))
            return false;
        if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return failed("bind mount", why);
        target = path;
        if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return failed("read-only remount", why);
        return true;
    }

private:
    bool failed(const char* what, std::string& why)
    {
        why = std::string(what) + " not possible: " + std::strerror(errno);
        return false;
    }

    std::string target;
};

}  // namespace testing_support

#endif
