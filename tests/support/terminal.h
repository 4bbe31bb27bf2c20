#ifndef TESTS_SUPPORT_TERMINAL_H
#define TESTS_SUPPORT_TERMINAL_H

// A pseudo-terminal for the tests of what programs show on a terminal: a
// program writes to `slave`, the test reads `master`. Both are -1 where the
// machine has no pseudo-terminal to open.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace testing_support {

struct pseudo_terminal {
    int master = -1, slave = -1;

    pseudo_terminal()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~pseudo_terminal()
    {
        close_slave();
        if (master >= 0)
            ::close(master);
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    bool opened() const { return slave >= 0; }
    void close_slave()
    {
        if (slave >= 0)
            ::close(slave);
        slave = -1;
    }
};

}  // namespace testing_support

#endif
