#ifndef TOOLS_SWEEP_PROGRESS_H
#define TOOLS_SWEEP_PROGRESS_H

// Tells the user on standard error how far a sweep is: on a terminal one
// live status line (runs done of total, the run in progress, the elapsed
// time and an estimate of the time left), otherwise one line per finished
// run. Standard output is never used.

#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tools/sweep/plan.h"

namespace sweep {

class progress {
public:
    progress(std::ostream& err, const std::vector<planned_run>& runs, bool live);

    void start(std::size_t index);  // the run at `index` of the runs begins
    void tick();                    // redraws the live line
    void finish(std::size_t index, double wall_time_s, const std::string& outcome);
    // A line of its own (a warning, the summary), above the live line.
    void say(const std::string& line);
    void clear();  // removes the live line

    // The estimated seconds left: the mean time of finished runs of the same
    // mode, type and size where there are some, otherwise the time per unit
    // of cost of all finished runs, times each remaining run's cost.
    double seconds_left() const;

private:
    std::string status_line() const;
    double elapsed_s() const;

    std::ostream& err;
    const std::vector<planned_run>& runs;
    bool live;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now(), run_started = started;
    using config = std::tuple<std::string, char, std::int64_t>;  // mode, type, size
    static config config_of(const planned_run& r) { return config{r.mode, r.type, r.size}; }

    std::vector<double> took;  // wall seconds of each finished run, -1 for none yet
    std::map<config, std::pair<double, int>> by_config;  // seconds and count of finished runs
    double cost_done = 0, time_done = 0;
    std::size_t done = 0, current = 0;
    bool drawn = false;
};

// "1:05:03", "4:07" or "12 s".
std::string clock_text(double seconds);

}  // namespace sweep

#endif
