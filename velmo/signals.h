#ifndef VELMO_SIGNALS_H
#define VELMO_SIGNALS_H

// Keeping a data file whole while a program works on it through a mapping:
// requests to stop are held back until the work is done, a file that another
// process shortens ends the program with a message instead of a silent bus
// error, and a file-size limit becomes an error of the system call that
// would exceed it instead of a signal.

#include <signal.h>

#include <cstddef>
#include <string>

namespace velmo {

// Holds back SIGINT, SIGTERM, SIGHUP and SIGQUIT while it lives; take() asks
// whether one arrived. On leaving normally the previous mask returns and a
// signal that arrived after the last take() acts as usual; on leaving by an
// exception those still held are dropped, since the program is failing anyway.
class held_signals {
public:
    held_signals();
    ~held_signals();
    held_signals(const held_signals&) = delete;
    held_signals& operator=(const held_signals&) = delete;

    // The number of a held signal that arrived (it is consumed), or 0.
    int take();

private:
    sigset_t previous;
};

// "SIGINT", "SIGTERM", ... for the signals of held_signals; "signal N" otherwise.
std::string signal_name(int sig);

// While it lives, a bus error at an address inside a watched range removes
// that range's file when this run created it, writes the range's two
// messages, the first on standard error and the second on standard output
// (the end of a run record), and ends the process with exit status 1. The
// messages are built beforehand: the handler only removes and writes. A bus
// error elsewhere ends the process by the signal, as without the guard.
class bus_error_guard {
public:
    bus_error_guard();
    ~bus_error_guard();
    bus_error_guard(const bus_error_guard&) = delete;
    bus_error_guard& operator=(const bus_error_guard&) = delete;

    // At most two ranges at a time. `remove`, unless empty, is the file to
    // remove first: one this run created, which the bus error left unfinished.
    void watch(const void* begin, std::size_t bytes, std::string to_stderr, std::string to_stdout,
               std::string remove = "");
    // The range of a mapping that is about to be made, whose address is not
    // known yet: until the next watch(), which takes its place, a bus error at
    // any address counts as one in it. A mapping that creates its file writes
    // every element in its constructor, and a file shortened then is as much
    // a failure as one shortened later.
    void watch_next_mapping(std::string to_stderr, std::string to_stdout, std::string remove = "");

private:
    struct sigaction previous;
};

// While it lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT end the process at
// once with exit status 1: first `remove` is removed (unless empty), then
// the message for the signal is written on standard error. For work that
// cannot be finished usefully after a request to stop, such as a file that
// is being generated. message(sig) is called for each of the four signals
// beforehand; the handler only removes and writes.
class exit_on_stop {
public:
    template <class Message>
    exit_on_stop(const std::string& remove, Message message)
    {
        install(remove, {message(SIGINT), message(SIGTERM), message(SIGHUP), message(SIGQUIT)});
    }
    ~exit_on_stop();
    exit_on_stop(const exit_on_stop&) = delete;
    exit_on_stop& operator=(const exit_on_stop&) = delete;

private:
    void install(const std::string& remove, const std::string (&messages)[4]);

    struct sigaction previous[4];
};

// Makes a write beyond the file-size limit fail with EFBIG instead of ending
// the process.
void ignore_file_size_signal();

}  // namespace velmo

#endif
