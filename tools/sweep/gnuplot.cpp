/*
 * Finds the gnuplot executable, runs it on a set of scripts and prepares text for use in them. The
 * path from find_gnuplot suits run_gnuplot, which starts the program without searching PATH.
 * Failures in both are thrown as report_error, with gnuplot's own messages where it ran.
 * gnuplot_string builds on script_text, so a quoted string is also free of line breaks.
 */
#include "tools/sweep/gnuplot.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tools/sweep/report.h"

namespace sweep {

std::string find_gnuplot(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), X_OK) == 0)
            return name;
    } else {
        // An empty entry in PATH means the current directory.
        const char* path = std::getenv("PATH");
        std::istringstream dirs(path ? path : "");
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
    }
    throw report_error("cannot find " + name +
                       ", which draws the plots; install it (Debian: apt-get install gnuplot-nox) or put it on PATH");
}

void run_gnuplot(const std::string& gnuplot, const std::string& dir, const std::vector<std::string>& scripts)
{
    // Its messages go to a pipe; the scripts write nothing else worth keeping.
    int out[2];
    // Close-on-exec shuts both original ends in gnuplot; the copies that dup2 makes on 1 and 2
    // stay open.
    if (pipe2(out, O_CLOEXEC) != 0)
        throw report_error(std::string("cannot run gnuplot: pipe: ") + std::strerror(errno));
    std::vector<std::string> words = {gnuplot};
    words.insert(words.end(), scripts.begin(), scripts.end());
    // Points into `words`, which must not change until execv has run.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        throw report_error(std::string("cannot run gnuplot: fork: ") + std::strerror(errno));
    }
    // The child leaves through _exit, so buffered output inherited from the parent is not written
    // twice.
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(out[1], 2) < 0 ||
            chdir(dir.c_str()) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        const char* message = "cannot start gnuplot\n";
        (void)!write(2, message, std::strlen(message));
        _exit(127);
    }
    // While the parent held this end open, read would never report the end. Reading comes before
    // waitpid, since gnuplot could block on a full pipe.
    close(out[1]);
    std::string messages;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n > 0)
            messages.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status));
        throw report_error(gnuplot + " failed (" + why + ") on the scripts in " + dir + ":\n" + messages);
    }
}

// Within single quotes gnuplot reads a doubled quote as one: it's becomes 'it''s'.
std::string gnuplot_string(const std::string& text)
{
    std::string s = "'";
    for (char c : script_text(text))
        s += c == '\'' ? std::string("''") : std::string(1, c);
    return s + "'";
}

std::string script_text(const std::string& text)
{
    // gnuplot reads a script line by line: a line break would end a string
    // or a comment and start a command.
    std::string s = text;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return s;
}

}  // namespace sweep
