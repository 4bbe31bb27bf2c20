#ifndef TOOLS_SWEEP_MEASURE_RUNNER_H
#define TOOLS_SWEEP_MEASURE_RUNNER_H

// Starts one program as a child process, exactly as a user would, captures
// its standard output and standard error, its exit status and resource
// usage, and stops it at a time limit or when the sweep is asked to stop.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sweep {

struct process_result {
    std::optional<std::string> start_error;  // the program could not be started
    std::string out, err;
    std::optional<int> exit_status, term_signal;
    bool timed_out = false;
    double wall_time_s = 0, user_time_s = 0, system_time_s = 0;
    long max_rss_kib = 0;
};

// Thrown by run_process when SIGINT, SIGTERM, SIGHUP or SIGQUIT asked the
// sweep to stop; the child has been killed and reaped by then.
struct interrupted : std::runtime_error {
    explicit interrupted(int signal);
    int signal;
};

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT only ask the sweep to
// stop: the run in progress is stopped and the sweep ends cleanly.
void catch_stop_signals();
// The signal that asked to stop, or 0.
int stop_signal();
// Waits this long, or less when a stop is asked for; throws interrupted then.
void pause_unless_stopped(int milliseconds);

// What a child gets beyond the sweep's own environment: variables
// ("NAME=value", each in place of the sweep's variable of that name), and one
// descriptor that it inherits under the same number (-1: none).
struct child_setup {
    std::vector<std::string> environment;
    int inherited_fd = -1;
    std::string directory;  // its working directory; empty: the sweep's
    std::vector<int> processors;  // the processors it may run on; empty: the sweep's
};

// Runs argv[0] with the arguments argv[1...]. The child reads nothing (its
// standard input is /dev/null), runs in its own process group (so that the
// terminal's interrupt reaches only the sweep, which then stops it) and is
// killed when the sweep dies. It is killed after `timeout_s` when given.
// `tick` is called about once a second while the child runs.
process_result run_process(const std::vector<std::string>& argv, std::optional<double> timeout_s,
                           const std::function<void()>& tick = {}, const child_setup& setup = {});

// A digest of a file's bytes that tells two builds of a program apart;
// absent when the file cannot be read.
std::optional<std::string> file_digest(const std::string& path);
// The same, handing each chunk read to `chunk` (its bytes and its offset in
// the file) on the way; nothing when the file cannot be read to its end.
std::optional<std::string> file_digest(const std::string& path,
                                       const std::function<void(const char*, std::size_t, std::uint64_t)>& chunk);

// The path of the running executable.
std::string self_path();

}  // namespace sweep

#endif
