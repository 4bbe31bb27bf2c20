#include "tools/sweep/report/gnuplot.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "velmo/spawn.h"

namespace sweep {

std::string find_gnuplot(const std::string& name)
{
    if (const std::optional<std::string> path = velmo::find_on_path(name))
        return *path;
    throw gnuplot_error("cannot find " + name +
                       ", which draws the plots; install it (Debian: apt-get install gnuplot-nox) or put it on PATH");
}

void run_gnuplot(const std::string& gnuplot, const std::string& dir, const std::vector<std::string>& scripts)
{
    // Its messages go to a pipe; the scripts write nothing else worth keeping.
    velmo::spawn_options options;
    options.argv = {gnuplot};
    options.argv.insert(options.argv.end(), scripts.begin(), scripts.end());
    options.streams = {{1, velmo::child_stream::to_parent()}, {2, velmo::child_stream::like(1)}};
    options.directory = dir;
    std::string messages;
    int status = 0;
    try {
        velmo::child_process child(options);
        read_until_closed(child, {{1, &messages}});
        status = child.wait();
        if (child.start_error() && !child.set_up_failed())
            messages += "cannot start gnuplot\n";
        else if (child.start_error())
            status = 126 << 8;  // it could not be set up to run in `dir`
    } catch (const std::runtime_error& e) {
        throw gnuplot_error(std::string("cannot run gnuplot: ") + e.what());
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status));
        throw gnuplot_error(gnuplot + " failed (" + why + ") drawing the plots:\n" + messages);
    }
}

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
