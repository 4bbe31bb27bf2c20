/*
 * Estimates and prints how far a list of planned runs has come. A run's start makes it the current
 * one and draws the live line, ticks redraw that line, and its finish adds the wall time to the
 * totals from which the time left is estimated. Other messages erase the live line first, so that
 * they do not land on top of it. Without a live line, each finish prints a line of its own.
 */
#include "tools/sweep/progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "velmo/terminal.h"

namespace sweep {

namespace {

std::size_t terminal_width()
{
    const int columns = velmo::terminal_columns(STDERR_FILENO);
    return columns > 20 ? static_cast<std::size_t>(columns) : 80;
}

}  // namespace

std::string clock_text(double seconds)
{
    // Rounded before the form is chosen, so 59.6 gives "1:00" and not "60 s".
    const long s = std::lround(std::max(0.0, seconds));
    char buf[32];
    if (s < 60)
        std::snprintf(buf, sizeof buf, "%ld s", s);
    else if (s < 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

// Both `err` and `runs` are kept as references and must outlive this object.
progress::progress(std::ostream& err, const std::vector<planned_run>& runs, bool live)
    : err(err), runs(runs), live(live), took(runs.size(), -1)
{
}

double progress::elapsed_s() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

double progress::seconds_left() const
{
    // Without a finished run there is no rate to go by; status_line leaves the estimate out when
    // it gets -1.
    if (cost_done == 0)
        return -1;
    // The run in progress still has -1 in `took` and counts in full here; status_line takes off
    // the time it has already used.
    double left = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (took[i] >= 0)
            continue;
        const auto same = by_config.find(config_of(runs[i]));
        left += same != by_config.end() ? same->second.first / same->second.second
                                        : time_done / cost_done * run_cost(runs[i]);
    }
    return left;
}

std::string progress::status_line() const
{
    std::string line = "[" + std::to_string(done) + "/" + std::to_string(runs.size()) + "] " +
                       runs[current].describe() + ", elapsed " + clock_text(elapsed_s());
    const double left = seconds_left();
    if (left >= 0) {
        const double this_run =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - run_started).count();
        line += ", about " + clock_text(std::max(0.0, left - this_run)) + " left";
    }
    // One column short of the terminal, because a line that wraps could not be erased by
    // "\r\033[K", which clears a single row.
    const std::size_t width = terminal_width() - 1;
    if (line.size() > width)
        line.resize(width);
    return line;
}

void progress::start(std::size_t index)
{
    current = index;
    run_started = std::chrono::steady_clock::now();
    tick();
}

void progress::tick()
{
    if (!live)
        return;
    err << "\r\033[K" << status_line() << std::flush;
    drawn = true;
}

void progress::finish(std::size_t index, double wall_time_s, const std::string& outcome)
{
    took[index] = wall_time_s;
    ++done;
    auto& same = by_config[config_of(runs[index])];
    same.first += wall_time_s;
    ++same.second;
    cost_done += run_cost(runs[index]);
    time_done += wall_time_s;
    if (!live) {
        err << "[" << done << "/" << runs.size() << "] " << runs[index].describe() << ": " << outcome << "\n"
            << std::flush;
    }
}

void progress::say(const std::string& line)
{
    clear();
    err << line << "\n" << std::flush;
}

void progress::clear()
{
    if (drawn)
        err << "\r\033[K" << std::flush;
    drawn = false;
}

}  // namespace sweep
