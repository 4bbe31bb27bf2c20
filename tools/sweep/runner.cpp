/*
 * Runs a program as a child in its own process group, collects its output, exit status and
 * resource use, and kills it on a timeout or a stop signal. run_process builds the environment,
 * forks, learns through a pipe whether the exec worked, polls both output pipes until they close
 * and then reaps the child. The signal handler shares a flag and a pipe with that loop and with
 * pause_unless_stopped, so a signal cuts their waits short once catch_stop_signals has run.
 * file_digest stands apart and hashes the bytes of a file.
 */
#include "tools/sweep/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "velmo/signals.h"

namespace sweep {

namespace {

volatile std::sig_atomic_t requested_stop = 0;
int stop_pipe[2] = {-1, -1};  // the handler writes a byte so that poll wakes

extern "C" void on_stop_signal(int sig)
{
    // The flag is set before the byte is written, so whoever poll wakes finds the signal number
    // already there.
    requested_stop = sig;
    if (stop_pipe[1] >= 0) {
        // The handler can interrupt code that is about to look at errno, and write may change it.
        const int saved = errno;
        [[maybe_unused]] const ssize_t n = write(stop_pipe[1], "x", 1);
        errno = saved;
    }
}

void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    // With -1 left behind, a second call does nothing: run_process closes the write ends early,
    // and ~pipe_pair comes to them again.
    fd = -1;
}

struct pipe_pair {
    int r = -1, w = -1;
    pipe_pair()
    {
        int fds[2];
        // Close-on-exec leaves the program just the copies that dup2 puts on 1 and 2. It also
        // makes a successful exec close the write end of the report pipe, which run_process waits
        // for.
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
        r = fds[0];
        w = fds[1];
    }
    ~pipe_pair()
    {
        close_fd(r);
        close_fd(w);
    }
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// In the child: set up and exec; on failure report errno through `report`.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, char* const* envp, int keep_fd, pid_t parent,
                             int out, int err, int report)
{
    // The child leads a group of its own, so that kill(-pid) also reaches the processes it starts
    // in that group.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would come; a
    // changed parent id shows it.
    if (getppid() != parent)
        _exit(127);
    // Ignored signals and the blocked mask survive an exec, so both are put back for the program.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        (keep_fd >= 0 && fcntl(keep_fd, F_SETFD, 0) < 0)) {
        const int e = errno;
        [[maybe_unused]] const ssize_t n = write(report, &e, sizeof e);
        _exit(127);
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execve(args[0], args.data(), envp);
    const int e = errno;
    [[maybe_unused]] const ssize_t n = write(report, &e, sizeof e);
    _exit(127);
}

}  // namespace

interrupted::interrupted(int signal)
    : std::runtime_error("interrupted by " + velmo::signal_name(signal)), signal(signal)
{
}

void catch_stop_signals()
{
    // A second call keeps the pipe there is. Its ends do not block, so a full pipe cannot hang the
    // handler.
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
    pollfd p{stop_pipe[0], POLLIN, 0};
    // Without a pipe, poll gets no descriptors and is a plain sleep. EINTR is no error: the check
    // below tells a stop request from another signal, which just ends the pause early.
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
    // The environment is made before the fork: the child only execs.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so that setting PATHX does not drop the inherited PATH.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(setup.environment.begin(), setup.environment.end(),
                         [&name](const std::string& v) { return v.compare(0, name.size(), name) == 0; }))
            env.push_back(entry);
    }
    env.insert(env.end(), setup.environment.begin(), setup.environment.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pipe_pair out, err, report;
    const auto started = clock::now();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("cannot start a process: ") + std::strerror(errno));
    if (pid == 0)
        exec_child(argv, envp.data(), setup.inherited_fd, parent, out.w, err.w, report.w);
    setpgid(pid, pid);  // also here, so that the group exists before any kill
    // While the parent holds a write end, the reads below cannot see the end of the data.
    close_fd(out.w);
    close_fd(err.w);
    close_fd(report.w);

    int exec_errno = 0;
    ssize_t got;
    // Waits until the exec closes the pipe, which reads as 0 bytes, or the child sends its errno.
    // After a failed exec the code below still drains the pipes and reaps the child, which exits
    // with 127.
    do
        got = read(report.r, &exec_errno, sizeof exec_errno);
    while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof exec_errno))
        res.start_error = "cannot run " + argv[0] + ": " + std::strerror(exec_errno);

    const auto deadline = timeout_s ? started + std::chrono::duration_cast<clock::duration>(
                                                    std::chrono::duration<double>(*timeout_s))
                                    : clock::time_point::max();
    auto last_tick = started;
    bool killed = false;
    pollfd fds[3] = {{out.r, POLLIN, 0}, {err.r, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&res.out, &res.err};
    char buf[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto now = clock::now();
        if (stop_signal()) {
            // The child is reaped before the exception leaves, so that no zombie stays behind.
            kill(-pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            throw interrupted(stop_signal());
        }
        if (!killed && now >= deadline) {
            kill(-pid, SIGKILL);
            killed = res.timed_out = true;
        }
        if (tick && now - last_tick >= std::chrono::seconds(1)) {
            tick();
            last_tick = now;
        }
        auto wait = std::chrono::milliseconds(1000);
        // The cast cuts to whole milliseconds: with 0.4 ms left the wait would be 0 and the loop
        // would spin, so 1 ms is added.
        if (!killed && deadline != clock::time_point::max())
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                      std::chrono::milliseconds(1));
        const int n = poll(fds, stop_pipe[0] >= 0 ? 3 : 2, static_cast<int>(wait.count()));
        if (n < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
        for (int i = 0; i < 2 && n > 0; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t r = read(fds[i].fd, buf, sizeof buf);
            if (r > 0)
                sinks[i]->append(buf, static_cast<std::size_t>(r));
            else if (r == 0 || errno != EINTR)
                fds[i].fd = -1;  // closed by the pipe_pair
        }
    }

    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("cannot wait for a process: ") + std::strerror(errno));
        if (stop_signal()) {
            kill(-pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            throw interrupted(stop_signal());
        }
    }
    res.wall_time_s = std::chrono::duration<double>(clock::now() - started).count();
    res.user_time_s = seconds(ru.ru_utime);
    res.system_time_s = seconds(ru.ru_stime);
    res.max_rss_kib = ru.ru_maxrss;
    if (WIFEXITED(status))
        res.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        res.term_signal = WTERMSIG(status);
    return res;
}

std::optional<std::string> file_digest(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // 64-bit FNV-1a: enough to tell builds apart, not meant to resist forgery.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    char buf[65536];
    // The last, short block makes read fail, but gcount still says how much came: 70000 bytes
    // arrive as 65536 and 4464.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            h ^= static_cast<unsigned char>(buf[i]);
            h *= 0x100000001b3ULL;
        }
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string(hex);
}

}  // namespace sweep
