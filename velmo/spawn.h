#ifndef VELMO_SPAWN_H
#define VELMO_SPAWN_H

// Starting a program as a child process: its descriptors connected to pipes,
// files or /dev/null, optionally in its own process group, in another
// directory or tied to the parent's life. Whatever the child could not set
// up or execute is reported back, so that a caller tells "did not start"
// from "ran and failed".

#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

// What one of the child's descriptors is connected to.
struct child_stream {
    enum class kind { inherited, null_device, pipe_to_parent, pipe_from_parent, file, descriptor, same_as };
    kind how = kind::inherited;
    std::string path;    // file
    bool append = false;  // file: append instead of truncate
    int fd = -1;          // descriptor: the parent's; same_as: another child descriptor

    static child_stream null() { return {kind::null_device, {}, false, -1}; }
    // The child writes, the parent reads pipe_fd().
    static child_stream to_parent() { return {kind::pipe_to_parent, {}, false, -1}; }
    // The parent writes pipe_fd(), the child reads.
    static child_stream from_parent() { return {kind::pipe_from_parent, {}, false, -1}; }
    static child_stream to_file(const std::string& path, bool append = false) { return {kind::file, path, append, -1}; }
    static child_stream to_descriptor(int parent_fd) { return {kind::descriptor, {}, false, parent_fd}; }
    // The same open file as the child's descriptor `child_fd`, set up before it.
    static child_stream like(int child_fd) { return {kind::same_as, {}, false, child_fd}; }
};

struct spawn_options {
    std::vector<std::string> argv;  // argv[0] is the program's path
    // The child's descriptors by number; standard input is /dev/null unless given.
    std::map<int, child_stream> streams;
    // NAME=VALUE entries that replace or add to the parent's environment.
    std::vector<std::string> environment;
    std::string directory;             // the child's working directory; empty: the parent's
    bool own_process_group = false;    // signal() then reaches the whole group
    bool die_with_parent = false;      // the kernel kills the child when the parent dies
    bool default_signals = false;      // default dispositions and an empty signal mask
    bool close_other_descriptors = false;  // nothing but `streams` stays open
    long stack_kib = 0;                // a stack limit, when not 0
    bool no_core_files = false;
    std::vector<int> processors;       // the processors the child may run on; empty: the parent's
};

class child_process {
public:
    // Starts the child; throws std::runtime_error when no process could be
    // made. A child that could not set itself up or execute its program
    // ends with status 127 and leaves start_error() set.
    explicit child_process(const spawn_options& options);
    // Kills a child that was not waited for, and reaps it.
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return pid_; }
    // The parent's end of the pipe to or from the child's descriptor; -1 when closed.
    int pipe_fd(int child_fd) const;
    void close_pipe(int child_fd);

    // "cannot run PATH: REASON" when the child did not get to run its program.
    const std::optional<std::string>& start_error() const { return start_error_; }
    // The failure came before the program was executed (a stream or the directory).
    bool set_up_failed() const { return set_up_failed_; }

    // Sends `sig` to the child, or to its group when it has one.
    void signal(int sig) const;

    // One wait for the child's end: its wait status, or nothing when a
    // signal interrupted the wait.
    std::optional<int> wait_once(rusage* usage = nullptr);
    // Waits for the end however often signals interrupt; the wait status.
    int wait(rusage* usage = nullptr);

private:
    pid_t pid_ = -1;
    bool group_ = false;
    bool reaped_ = false;
    std::map<int, int> pipes_;
    std::optional<std::string> start_error_;
    bool set_up_failed_ = false;
};

// Reads the pipes of the given child descriptors into their strings until
// the child has closed all of them.
void read_until_closed(child_process& child, const std::map<int, std::string*>& sinks);

// A wait status as a number: the exit status, or 128 plus the signal number.
int exit_code(int wait_status);

// The program `name` as starting it by name would find it: a name with a
// slash is itself, any other is looked up in PATH (an empty entry is the
// working directory; no PATH is "/usr/bin:/bin"). Only an executable regular
// file counts, so a directory of that name is passed over.
std::optional<std::string> find_on_path(const std::string& name);

}  // namespace velmo

#endif
