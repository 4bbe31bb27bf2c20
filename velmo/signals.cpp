#include "velmo/signals.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace velmo {

namespace {

const int held[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t held_set()
{
    sigset_t s;
    sigemptyset(&s);
    for (int sig : held)
        sigaddset(&s, sig);
    return s;
}

// What the bus error handler reads. Written only while no guard is
// installed or before a range is added, never while the handler may run.
struct watched_range {
    std::uintptr_t begin = 0, end = 0;  // every address when begin == 0 and end == UINTPTR_MAX
    std::string to_stderr, to_stdout;
    std::string remove;
};
watched_range ranges[2];
volatile sig_atomic_t range_count = 0;

void write_all(int fd, const std::string& s)
{
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0 && errno != EINTR)
            return;
        if (n > 0) {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
}

void on_bus_error(int, siginfo_t* info, void*)
{
    const std::uintptr_t addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const int count = range_count;
    for (int i = 0; i < count; ++i) {
        if (addr >= ranges[i].begin && addr < ranges[i].end) {
            if (!ranges[i].remove.empty())
                ::unlink(ranges[i].remove.c_str());
            write_all(2, ranges[i].to_stderr);
            write_all(1, ranges[i].to_stdout);
            ::_exit(1);
        }
    }
    // Not a watched file: the fault repeats on return and ends the process
    // as it would have without the guard.
    signal(SIGBUS, SIG_DFL);
}

// What the stop handler reads, set before it is installed.
std::string stop_remove;
std::string stop_messages[4];

void on_stop(int sig)
{
    if (!stop_remove.empty())
        ::unlink(stop_remove.c_str());
    for (int i = 0; i < 4; ++i)
        if (held[i] == sig)
            write_all(2, stop_messages[i]);
    ::_exit(1);
}

}  // namespace

held_signals::held_signals()
{
    const sigset_t s = held_set();
    sigprocmask(SIG_BLOCK, &s, &previous);
}

held_signals::~held_signals()
{
    if (std::uncaught_exceptions() > 0) {
        const sigset_t s = held_set();
        const timespec now = {0, 0};
        while (sigtimedwait(&s, nullptr, &now) > 0) {
        }
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

int held_signals::take()
{
    sigset_t pending;
    sigpending(&pending);
    for (int sig : held) {
        if (sigismember(&pending, sig) == 1) {
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            int got = 0;
            sigwait(&one, &got);
            return got;
        }
    }
    return 0;
}

std::string signal_name(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "signal " + std::to_string(sig);
    }
}

bus_error_guard::bus_error_guard()
{
    range_count = 0;
    struct sigaction sa = {};
    sa.sa_sigaction = on_bus_error;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &previous);
}

bus_error_guard::~bus_error_guard()
{
    sigaction(SIGBUS, &previous, nullptr);
    range_count = 0;
    for (watched_range& r : ranges)
        r = watched_range();
}

namespace {

// Adds a range, or fills in the one that watch_next_mapping left open. A bus
// error is caused by this process's own access to a mapping, which does not
// happen while a range is written, so the handler never sees one half-made.
void add_range(std::uintptr_t begin, std::uintptr_t end, std::string to_stderr, std::string to_stdout,
               std::string remove)
{
    int at = range_count;
    if (at > 0 && ranges[at - 1].begin == 0 && ranges[at - 1].end == UINTPTR_MAX)
        at = at - 1;
    else if (at >= 2)
        throw std::logic_error("bus_error_guard watches at most two ranges");
    range_count = at;
    watched_range& r = ranges[at];
    r.begin = begin;
    r.end = end;
    r.to_stderr = std::move(to_stderr);
    r.to_stdout = std::move(to_stdout);
    r.remove = std::move(remove);
    range_count = at + 1;
}

}  // namespace

void bus_error_guard::watch(const void* begin, std::size_t bytes, std::string to_stderr, std::string to_stdout,
                            std::string remove)
{
    const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(begin);
    add_range(b, b + bytes, std::move(to_stderr), std::move(to_stdout), std::move(remove));
}

void bus_error_guard::watch_next_mapping(std::string to_stderr, std::string to_stdout, std::string remove)
{
    add_range(0, UINTPTR_MAX, std::move(to_stderr), std::move(to_stdout), std::move(remove));
}

void exit_on_stop::install(const std::string& remove, const std::string (&messages)[4])
{
    stop_remove = remove;
    for (int i = 0; i < 4; ++i)
        stop_messages[i] = messages[i];
    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    for (int sig : held)
        sigaddset(&sa.sa_mask, sig);  // one handler at a time
    for (int i = 0; i < 4; ++i)
        sigaction(held[i], &sa, &previous[i]);
}

exit_on_stop::~exit_on_stop()
{
    for (int i = 0; i < 4; ++i)
        sigaction(held[i], &previous[i], nullptr);
}

void ignore_file_size_signal() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace velmo
