/*
 * Tracks which runs of a sweep are done and writes its progress to the given stream. Each run is
 * bracketed by start() and finish(), with tick() called in between to redraw the live line.
 * finish() feeds the measured time into the estimate that later status lines draw on. The runs are
 * held by reference and addressed by index, so the vector must outlive this object and keep its
 * order.
 */
#include "tools/sweep/measure/progress.h"

#include <unistd.h>

#include <algorithm>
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
    // Rounding comes before the choice of format, so 59.6 becomes 60 and prints as "1:00", not "60
    // s".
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

// The parameter `now` has been moved from by the time `started` is set, hence `this->now()`. This
// relies on `now` being declared before `started` in the class.
progress::progress(std::ostream& err, const std::vector<planned_run>& runs, bool live, clock now)
    : err(err), runs(runs), live(live), now(std::move(now)), started(this->now()), run_started(started),
      finished(runs.size(), false)
{
}

double progress::seconds_since(std::chrono::steady_clock::time_point t) const
{
    return std::chrono::duration<double>(now() - t).count();
}

double progress::seconds_left() const
{
    if (estimate.runs_added() == 0)
        return -1;
    double left = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (finished[i])
            continue;
        double expected = estimate.seconds(runs[i]).value_or(0);
        // A run past its estimate counts as 0: at 12 s of an expected 10 s it must not take 2 s
        // off the others.
        if (running && i == current)
            expected = std::max(0.0, expected - seconds_since(run_started));
        left += expected;
    }
    return left;
}

std::string progress::status_line() const
{
    std::string line = "[" + std::to_string(done) + "/" + std::to_string(runs.size()) + "] " +
                       runs[current].describe() + ", elapsed " + clock_text(seconds_since(started));
    const double left = seconds_left();
    if (left >= 0)
        line += ", about " + clock_text(left) + " left";
    // One column is left free so the line does not wrap; the carriage return in tick() could then
    // erase only its last row.
    const std::size_t width = terminal_width() - 1;
    if (line.size() > width)
        line.resize(width);
    return line;
}

void progress::start(std::size_t index)
{
    current = index;
    running = true;
    run_started = now();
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
    finished[index] = true;
    running = false;
    ++done;
    // The estimate and the finished flag are updated before seconds_left() is called below, so the
    // printed time already reflects this run.
    estimate.add(runs[index], wall_time_s);
    if (!live) {
        err << "[" << done << "/" << runs.size() << "] " << runs[index].describe() << ": " << outcome;
        if (done < runs.size())
            err << "; about " << clock_text(seconds_left()) << " left";
        err << "\n" << std::flush;
    }
}

void progress::say(const std::string& line)
{
    clear();
    err << line << "\n" << std::flush;
}

void progress::clear()
{
    // `drawn` is set only by a live tick(), which keeps escape sequences out of output that isn't
    // live.
    if (drawn)
        err << "\r\033[K" << std::flush;
    drawn = false;
}

}  // namespace sweep
