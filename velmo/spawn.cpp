/*
 * Forks, wires descriptors and executes a program, then lets the owner signal, wait for and read
 * from it. The constructor prepares pipes, argument and environment arrays before the fork;
 * exec_child then works through them, and a close-on-exec pipe carries back an errno if a step it
 * checks fails. Reading that pipe holds the constructor until the program has started or the child
 * has ended. Afterwards pid_ and reaped_ decide whether signals and the destructor's kill still
 * apply, and pipes_ holds the parent's ends, which read_until_closed drains and closes.
 */
#include "velmo/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace velmo {

namespace {

// Storing -1 makes a second close of the same variable harmless, and is also the value pipe_fd()
// hands out for a closed pipe.
void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// What the child sends back when it fails before its program runs.
struct failure_report {
    int set_up;  // 1: before execv, 0: execv itself
    int error;
};

// errno is captured before write can change it. The record is far smaller than a pipe's atomic
// write size, so the parent sees it whole or not at all. _exit skips the exit handlers and stdio
// buffers copied from the parent, which would otherwise run or be flushed twice.
[[noreturn]] void fail_in_child(int report, bool set_up)
{
    const failure_report r{set_up ? 1 : 0, errno};
    [[maybe_unused]] const ssize_t n = write(report, &r, sizeof r);
    _exit(127);
}

// Descriptors at or above this number hold the sources while the child
// arranges its own numbers, so that no source is overwritten before use.
constexpr int staging_base = 512;

struct prepared_stream {
    int child_fd;
    child_stream stream;
    int pipe_child_end;  // a pipe's end for the child
};

// In the child, which allocates nothing: `staged` is made by the parent.
[[noreturn]] void exec_child(const spawn_options& o, const std::vector<prepared_stream>& streams,
                             std::vector<int>& staged, std::vector<char*>& argv, char* const* envp, pid_t parent,
                             int report)
{
    if (o.own_process_group)
        setpgid(0, 0);
    if (o.die_with_parent) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died between fork and
        // here, getppid() already names another process, so the child ends by itself.
        if (getppid() != parent)
            _exit(127);
    }
    // execve resets caught signals, but ignored ones stay ignored and the blocked mask is kept, so
    // both have to be cleared here.
    if (o.default_signals) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
    }
    // Every source first to a staging number, then to its place.
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const child_stream& s = streams[i].stream;
        int source = -1;
        switch (s.how) {
        // These leave staged[i] at -1: the second loop skips an inherited stream and takes s.fd
        // for same_as.
        case child_stream::kind::inherited:
        case child_stream::kind::same_as: continue;
        case child_stream::kind::null_device:
            source = open("/dev/null", streams[i].child_fd == 0 ? O_RDONLY : O_RDWR);
            break;
        case child_stream::kind::pipe_to_parent:
        case child_stream::kind::pipe_from_parent: source = streams[i].pipe_child_end; break;
        case child_stream::kind::file:
            source = open(s.path.c_str(), O_WRONLY | O_CREAT | (s.append ? O_APPEND : O_TRUNC), 0644);
            break;
        case child_stream::kind::descriptor: source = s.fd; break;
        }
        if (source < 0)
            fail_in_child(report, true);
        // Picks the lowest free number from 512 up. With child 1 taken from the parent's 2 and
        // child 2 from the parent's 1, a direct dup2(2, 1) would destroy the source of the second;
        // the staged copies survive and vanish at execve.
        staged[i] = fcntl(source, F_DUPFD_CLOEXEC, staging_base);
        if (staged[i] < 0)
            fail_in_child(report, true);
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const child_stream& s = streams[i].stream;
        // Streams are placed in ascending number order, so 2 like 1 copies what 1 has just
        // received, whereas 1 like 2 would copy what 2 held before its own turn. dup2 leaves
        // close-on-exec off on the new number, so the program keeps it.
        const int source = s.how == child_stream::kind::same_as ? s.fd : staged[i];
        if (source >= 0 && dup2(source, streams[i].child_fd) < 0)
            fail_in_child(report, true);
    }
    // The report pipe is spared because the later steps may still have to send a failure; execve
    // closes it.
    if (o.close_other_descriptors)
        for (int fd = 0; fd < staging_base; ++fd)
            if (fd != report && !o.streams.count(fd))
                close(fd);
    // Comes after the files are opened, so a relative stream path is resolved in the parent's
    // directory, but a relative argv[0] in the new one.
    if (!o.directory.empty() && chdir(o.directory.c_str()) != 0)
        fail_in_child(report, true);
    // Soft and hard limits get the same value, so an unprivileged program cannot raise it again.
    // 8192 KiB gives 8388608 bytes.
    if (o.stack_kib > 0) {
        const rlimit rl{static_cast<rlim_t>(o.stack_kib) * 1024, static_cast<rlim_t>(o.stack_kib) * 1024};
        setrlimit(RLIMIT_STACK, &rl);
    }
    if (o.no_core_files) {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    if (!o.processors.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        // Numbers outside the set's range are passed over. If none remains, the empty set makes
        // sched_setaffinity fail, which is reported as a set-up failure.
        for (int cpu : o.processors)
            if (cpu >= 0 && cpu < CPU_SETSIZE)
                CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0)
            fail_in_child(report, true);
    }
    // Returns only on failure. On success the close-on-exec report descriptor closes and the
    // parent reads end of file.
    execve(argv[0], argv.data(), envp);
    fail_in_child(report, false);
}

}  // namespace

child_process::child_process(const spawn_options& o) : group_(o.own_process_group)
{
    if (o.argv.empty())
        throw std::runtime_error("cannot start a process without a program");
    std::map<int, child_stream> wanted = o.streams;
    // emplace leaves an entry for 0 given by the caller untouched.
    wanted.emplace(0, child_stream::null());

    // Everything the child needs is made before the fork.
    std::vector<prepared_stream> streams;
    std::vector<int> child_ends;
    const auto close_all = [&] {
        for (int& fd : child_ends)
            close_fd(fd);
        for (auto& p : pipes_)
            close_fd(p.second);
    };
    for (const auto& [fd, s] : wanted) {
        prepared_stream p{fd, s, -1};
        if (s.how == child_stream::kind::pipe_to_parent || s.how == child_stream::kind::pipe_from_parent) {
            int ends[2];
            // Close-on-exec also drops the child's copy of the parent's end. Otherwise a child
            // reading its input would itself hold the write end open and wait forever for end of
            // file.
            if (pipe2(ends, O_CLOEXEC) != 0) {
                close_all();
                throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
            }
            const bool child_writes = s.how == child_stream::kind::pipe_to_parent;
            p.pipe_child_end = child_writes ? ends[1] : ends[0];
            pipes_[fd] = child_writes ? ends[0] : ends[1];
            child_ends.push_back(p.pipe_child_end);
        }
        streams.push_back(p);
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        close_all();
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    // execve wants mutable char pointers, so they point into this copy, which must not change size
    // once they are taken.
    std::vector<std::string> words = o.argv;
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    // The parent's environment, with the entries of `environment` in place of
    // those of the same names.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so "PATH=" does not match an entry such as "PATHX=1".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& v : o.environment)
            replaced = replaced || v.compare(0, name.size(), name) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), o.environment.begin(), o.environment.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Sized before the fork because in a threaded process another thread may hold the allocator's
    // lock at that moment, and the child could then block on it.
    std::vector<int> staged(streams.size(), -1);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        const int e = errno;
        close_all();
        close(report[0]);
        close(report[1]);
        throw std::runtime_error(std::string("cannot start a process: ") + std::strerror(e));
    }
    if (pid_ == 0)
        exec_child(o, streams, staged, argv, envp.data(), parent, report[1]);
    if (group_)
        setpgid(pid_, pid_);  // also here, so that the group exists before any signal
    // While the parent held a write end here, reading the matching pipe would never reach end of
    // file. The same goes for report[1] and the read below.
    for (int& fd : child_ends)
        close_fd(fd);
    close(report[1]);

    failure_report r{};
    ssize_t got;
    do
        got = read(report[0], &r, sizeof r);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    // A full record means the program did not run. pid_ stays set, because the ended child still
    // has to be reaped by wait() or the destructor.
    if (got == static_cast<ssize_t>(sizeof r)) {
        set_up_failed_ = r.set_up != 0;
        start_error_ = "cannot run " + o.argv[0] + ": " + std::strerror(r.error);
    }
}

child_process::~child_process()
{
    for (auto& p : pipes_)
        close_fd(p.second);
    if (pid_ > 0 && !reaped_) {
        // SIGKILL cannot be caught or ignored, so the blocking wait that follows does not depend
        // on the child's cooperation.
        signal(SIGKILL);
        wait();
    }
}

int child_process::pipe_fd(int child_fd) const
{
    const auto p = pipes_.find(child_fd);
    return p == pipes_.end() ? -1 : p->second;
}

void child_process::close_pipe(int child_fd)
{
    const auto p = pipes_.find(child_fd);
    if (p != pipes_.end())
        close_fd(p->second);
}

void child_process::signal(int sig) const
{
    // Once reaped, the process number may belong to an unrelated process, so nothing is sent.
    if (pid_ <= 0 || reaped_)
        return;
    // A negative number addresses the group, whose id equals the child's pid because of setpgid.
    if (group_)
        kill(-pid_, sig);
    kill(pid_, sig);
}

std::optional<int> child_process::wait_once(rusage* usage)
{
    int status = 0;
    rusage ignored{};
    if (wait4(pid_, &status, 0, usage ? usage : &ignored) < 0) {
        if (errno == EINTR)
            return std::nullopt;
        throw std::runtime_error(std::string("cannot wait for a process: ") + std::strerror(errno));
    }
    // Set only after a successful wait4, so an interrupted wait leaves the child open to signals
    // and a further wait.
    reaped_ = true;
    return status;
}

int child_process::wait(rusage* usage)
{
    for (;;)
        if (const std::optional<int> status = wait_once(usage))
            return *status;
}

// Polls all pipes together, so the child cannot stall on one full pipe while the parent blocks on
// another. A pipe ends when the last process holding its write end closes it, which may be a
// descendant of the child.
void read_until_closed(child_process& child, const std::map<int, std::string*>& sinks)
{
    std::vector<pollfd> fds;
    std::vector<std::pair<int, std::string*>> order;
    for (const auto& [fd, sink] : sinks) {
        // A descriptor without an open pipe gives -1, which poll ignores. fds and order share
        // their indexes.
        fds.push_back({child.pipe_fd(fd), POLLIN, 0});
        order.emplace_back(fd, sink);
    }
    char buf[65536];
    for (;;) {
        bool open = false;
        for (const pollfd& p : fds)
            open = open || p.fd >= 0;
        if (!open)
            return;
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // POLLHUP may arrive with data still buffered, so reading goes on until read returns
            // 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                order[i].second->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                child.close_pipe(order[i].first);
                fds[i].fd = -1;
            }
        }
    }
}

// Exit status 3 gives 3; death by SIGKILL, signal 9, gives 137.
int exit_code(int wait_status)
{
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

std::optional<std::string> find_on_path(const std::string& name)
{
    const auto runnable = [](const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string::npos)
        return runnable(name) ? std::optional<std::string>(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    // The bound includes dirs.size() so that a trailing empty entry counts: for "/bin:" the second
    // round starts at 5, finds an empty name and tries ".".
    for (std::size_t b = 0; b <= dirs.size();) {
        const std::size_t e = std::min(dirs.find(':', b), dirs.size());
        const std::string dir = dirs.substr(b, e - b);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (runnable(candidate))
            return candidate;
        b = e + 1;
    }
    return std::nullopt;
}

}  // namespace velmo
