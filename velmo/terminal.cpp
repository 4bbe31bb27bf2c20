/*
 * Asks the terminal driver for the column count.
 */
#include "velmo/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace velmo {

int terminal_columns(int fd)
{
    if (!isatty(fd))
        return 0;
    winsize size;
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    // A terminal whose size is unavailable or zero counts as 80.
    return 80;
}

}  // namespace velmo
