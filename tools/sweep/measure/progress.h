#ifndef TOOLS_SWEEP_MEASURE_PROGRESS_H
#define TOOLS_SWEEP_MEASURE_PROGRESS_H

// Tells the user on standard error how far a sweep is: on a terminal one
// live status line (runs done of total, the run in progress, the elapsed
// time and an estimate of the time left), otherwise one line per finished
// run with the estimate. Standard output is never used.

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/sweep/plan/estimate.h"
#include "tools/sweep/plan/plan.h"

namespace sweep {

class progress {
public:
    using clock = std::function<std::chrono::steady_clock::time_point()>;

    // `now` tells the time; the tests script it.
    progress(std::ostream& err, const std::vector<planned_run>& runs, bool live,
             clock now = std::chrono::steady_clock::now);

    void start(std::size_t index);  // the run at `index` of the runs begins
    void tick();                    // redraws the live line
    void finish(std::size_t index, double wall_time_s, const std::string& outcome);
    // A line of its own (a warning, the summary), above the live line.
    void say(const std::string& line);
    void clear();  // removes the live line

    // The estimated seconds left, negative while nothing has finished: each
    // run to come as run_time_estimate judges it from the finished ones, the
    // run in progress less the time it has run already.
    double seconds_left() const;

private:
    std::string status_line() const;
    double seconds_since(std::chrono::steady_clock::time_point t) const;

    std::ostream& err;
    const std::vector<planned_run>& runs;
    bool live;
    clock now;
    std::chrono::steady_clock::time_point started, run_started;
    std::vector<bool> finished;
    run_time_estimate estimate;
    std::size_t done = 0, current = 0;
    bool running = false, drawn = false;
};

// "1:05:03", "4:07" or "12 s".
std::string clock_text(double seconds);

}  // namespace sweep

#endif
