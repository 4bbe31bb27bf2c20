/*
 * Runs a child process, drains its output pipes in one poll loop and turns its end into a
 * process_result; beside this it hashes files and finds the running executable. Stop requests
 * travel from the signal handler through `requested_stop` and `stop_pipe`: the handler records the
 * signal and wakes poll, and ordinary code then throws `interrupted`. This needs
 * catch_stop_signals to be called first; until then the pipe's ends are -1 and the polls leave it
 * out.
 */
#include "tools/sweep/measure/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "velmo/signals.h"
#include "velmo/spawn.h"

namespace sweep {

namespace {

// Of a type that a signal handler may write. Nothing sets it back to 0, so after the first request
// each later check sees a stop.
volatile std::sig_atomic_t requested_stop = 0;
int stop_pipe[2] = {-1, -1};  // the handler writes a byte so that poll wakes

// Does only what is async-signal-safe: a store and a write. errno is put back because the handler
// may run between a failing call and the code that reads its errno.
extern "C" void on_stop_signal(int sig)
{
    requested_stop = sig;
    if (stop_pipe[1] >= 0) {
        const int saved = errno;
        [[maybe_unused]] const ssize_t n = write(stop_pipe[1], "x", 1);
        errno = saved;
    }
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

}  // namespace

interrupted::interrupted(int signal)
    : std::runtime_error("interrupted by " + velmo::signal_name(signal)), signal(signal)
{
}

void catch_stop_signals()
{
    // The pipe exists before the handlers are installed, and a second call keeps it. O_NONBLOCK
    // keeps the handler from blocking on a full pipe.
    if (stop_pipe[0] < 0 && pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking wait returns and sees the request
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(sig, &sa, nullptr);
}

int stop_signal() { return requested_stop; }

void pause_unless_stopped(int milliseconds)
{
    if (stop_signal())
        throw interrupted(stop_signal());
    // The handler's byte is not read back, so a signal that lands between the check above and this
    // poll still ends the wait at once.
    pollfd p{stop_pipe[0], POLLIN, 0};
    if (poll(&p, stop_pipe[0] >= 0 ? 1 : 0, milliseconds) < 0 && errno != EINTR)
        throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
    if (stop_signal())
        throw interrupted(stop_signal());
}

process_result run_process(const std::vector<std::string>& argv, std::optional<double> timeout_s,
                           const std::function<void()>& tick, const child_setup& setup)
{
    using clock = std::chrono::steady_clock;
    process_result res;
    const auto started = clock::now();
    velmo::spawn_options options;
    options.argv = argv;
    options.streams = {{1, velmo::child_stream::to_parent()}, {2, velmo::child_stream::to_parent()}};
    options.own_process_group = true;
    options.die_with_parent = true;
    options.default_signals = true;
    options.environment = setup.environment;
    options.directory = setup.directory;
    options.processors = setup.processors;
    if (setup.inherited_fd >= 0)
        options.streams[setup.inherited_fd] = velmo::child_stream::to_descriptor(setup.inherited_fd);
    velmo::child_process child(options);
    if (child.start_error())
        res.start_error = *child.start_error();

    // Does not return. The wait comes before the throw so that the child is reaped by the time the
    // caller sees `interrupted`.
    const auto stop_child = [&child] {
        child.signal(SIGKILL);
        child.wait();
        throw interrupted(stop_signal());
    };
    const auto deadline = timeout_s ? started + std::chrono::duration_cast<clock::duration>(
                                                    std::chrono::duration<double>(*timeout_s))
                                    : clock::time_point::max();
    auto last_tick = started;
    bool killed = false;
    // poll skips negative descriptors, so setting an entry to -1 retires that stream; the loop
    // ends once both output streams are retired.
    pollfd fds[3] = {{child.pipe_fd(1), POLLIN, 0}, {child.pipe_fd(2), POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&res.out, &res.err};
    char buf[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto now = clock::now();
        if (stop_signal())
            stop_child();
        if (!killed && now >= deadline) {
            // The loop goes on after the kill, to collect what is still in the pipes until they
            // close.
            child.signal(SIGKILL);
            killed = res.timed_out = true;
        }
        if (tick && now - last_tick >= std::chrono::seconds(1)) {
            tick();
            last_tick = now;
        }
        auto wait = std::chrono::milliseconds(1000);
        // duration_cast rounds down: with 0.4 ms left it gives 0, and poll would spin until the
        // deadline. The extra millisecond makes it wake just past the deadline instead.
        if (!killed && deadline != clock::time_point::max())
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                      std::chrono::milliseconds(1));
        const int n = poll(fds, stop_pipe[0] >= 0 ? 3 : 2, static_cast<int>(wait.count()));
        if (n < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
        for (int i = 0; i < 2 && n > 0; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // One read for each ready stream; if more than the buffer holds is waiting, the next
            // poll returns at once for the rest.
            const ssize_t r = read(fds[i].fd, buf, sizeof buf);
            if (r > 0)
                sinks[i]->append(buf, static_cast<std::size_t>(r));
            else if (r == 0 || errno != EINTR)
                fds[i].fd = -1;  // closed with the child
        }
    }

    rusage ru{};
    std::optional<int> status;
    // No status yet means another wait, after a look at whether a stop was asked for meanwhile.
    while (!(status = child.wait_once(&ru)))
        if (stop_signal())
            stop_child();
    res.wall_time_s = std::chrono::duration<double>(clock::now() - started).count();
    res.user_time_s = seconds(ru.ru_utime);
    res.system_time_s = seconds(ru.ru_stime);
    res.max_rss_kib = ru.ru_maxrss;
    if (WIFEXITED(*status))
        res.exit_status = WEXITSTATUS(*status);
    else if (WIFSIGNALED(*status))
        res.term_signal = WTERMSIG(*status);
    return res;
}

std::optional<std::string> file_digest(const std::string& path)
{
    return file_digest(path, [](const char*, std::size_t, std::uint64_t) {});
}

std::optional<std::string> file_digest(const std::string& path,
                                       const std::function<void(const char*, std::size_t, std::uint64_t)>& chunk)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // 64-bit FNV-1a: enough to tell builds apart, not meant to resist forgery.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    std::vector<char> buf(1 << 20);
    std::uint64_t at = 0;
    // The last, short read sets the fail state but still delivers bytes, which gcount() shows. A
    // file of 1.5 MiB gives chunks of 1048576 and 524288 bytes at offsets 0 and 1048576; an empty
    // file gives no chunk and the digest of the start value.
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < n; ++i) {
            // The cast matters where char is signed: a byte 0xff would otherwise widen to all ones
            // and flip the upper bits of `h` too.
            h ^= static_cast<unsigned char>(buf[i]);
            h *= 0x100000001b3ULL;
        }
        chunk(buf.data(), n, at);
        at += n;
    }
    // A read error ends the loop as the end of the file would.
    if (in.bad())
        return std::nullopt;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string(hex);
}

std::string self_path()
{
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw std::runtime_error("cannot find the sweep executable: " + ec.message());
    return p.string();
}

}  // namespace sweep
