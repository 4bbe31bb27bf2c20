#ifndef VELMO_TERMINAL_H
#define VELMO_TERMINAL_H

namespace velmo {

// The width of the terminal on `fd`; 0 when `fd` is not a terminal.
int terminal_columns(int fd);

}  // namespace velmo

#endif
