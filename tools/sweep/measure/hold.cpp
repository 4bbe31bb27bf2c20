/*
 * Lets one sweep at a time measure into a database, by an exclusive flock on a lock file that also
 * names its holder. The constructor opens, locks and checks the file in a loop, then writes who
 * holds it; the destructor removes the file and lets go. The lock belongs to the open descriptor,
 * so fd must stay open for the object's whole life.
 */
#include "tools/sweep/measure/hold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tools/sweep/measure/runner.h"

namespace sweep {

namespace {

// What the holder wrote into the lock file, or a general word when it has
// not written it yet.
std::string holder_of(int fd)
{
    char buf[512];
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    std::string text = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "another sweep" : text;
}

std::string this_holder()
{
    // Zero-filled and passed one byte short, so the name stays terminated even if it is cut off.
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0)
        std::strcpy(host, "an unknown host");
    return "process " + std::to_string(getpid()) + " on " + host;
}

}  // namespace

database_hold::database_hold(const std::string& db, bool wait,
                             const std::function<void(const std::string&)>& waiting)
    : path(lock_path(db))
{
    bool said = false;
    for (;;) {
        // Opened anew each round, as the path may name a new file by then. O_CLOEXEC keeps
        // programs started by exec from holding the lock on.
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot hold " + db + " for this sweep: cannot open " + path + ": " +
                                     std::strerror(errno));
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The previous holder removes the file as it lets go; a lock on
            // a removed file holds nothing, so take the new file instead.
            struct stat mine {}, named {};
            if (fstat(fd, &mine) == 0 && stat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
                mine.st_ino == named.st_ino)
                break;
            close(fd);
            continue;
        }
        // Saved because close may overwrite errno.
        const int e = errno;
        if (e != EWOULDBLOCK) {
            close(fd);
            throw std::runtime_error("cannot hold " + db + " for this sweep: cannot lock " + path + ": " +
                                     std::strerror(e));
        }
        const std::string holder = holder_of(fd);
        close(fd);
        fd = -1;
        if (!wait)
            throw std::runtime_error("cannot measure into " + db + ": the sweep of " + holder +
                                     " is measuring into it; --wait waits until it ends");
        if (!said && waiting)
            waiting(holder);
        said = true;
        pause_unless_stopped(100);
    }
    const std::string me = this_holder() + "\n";
    // Emptied first, or a shorter text would leave the end of the previous holder's behind.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, me.data(), me.size(), 0) != static_cast<ssize_t>(me.size())) {
        const int e = errno;
        unlink(path.c_str());
        close(fd);
        throw std::runtime_error("cannot hold " + db + " for this sweep: cannot write " + path + ": " +
                                 (e == ENOSPC ? "the disk is full (" + std::string(std::strerror(e)) + ")"
                                              : std::string(std::strerror(e))));
    }
}

database_hold::~database_hold()
{
    // Removed while still locked: after closing, another sweep could lock this file, and the
    // unlink would let a third lock a new one beside it.
    unlink(path.c_str());
    close(fd);
}

}  // namespace sweep
