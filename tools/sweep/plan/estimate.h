#ifndef TOOLS_SWEEP_PLAN_ESTIMATE_H
#define TOOLS_SWEEP_PLAN_ESTIMATE_H

// How long runs to come will take, judged by what finished runs of similar
// configurations took. An internal-mode run's time is far from proportional
// to its size: small sizes rarely settle and take all their batches, large
// ones settle after one. So a run is judged first by runs of its own
// program and configuration, then by other programs at its configuration
// scaled by how fast its program was where both ran, and only then by sizes
// nothing has finished at yet.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "tools/sweep/plan/plan.h"

namespace sweep {

// The seconds that the simulated sort of --events simulated adds to a run
// whose one sort takes `sort_s` seconds: two valgrind processes start side
// by side, generate the input and sort it under simulation. Measured on a
// virtual machine (std-sort and pdqsort, uniform ints of 1e4 to 1e6, one
// processor each): half a second at any size, and beyond it 26 to 107
// times one sort's time (the simulation's cost follows the instructions and
// memory accesses, not the time, so a sort that branches well costs it
// more for its time); 50 lies between.
double simulated_sort_seconds(double sort_s);

class run_time_estimate {
public:
    // A finished run of `r`'s configuration took `wall_s` seconds.
    void add(const planned_run& r, double wall_s);

    // The seconds `r` is expected to take; absent while no run has finished.
    std::optional<double> seconds(const planned_run& r) const;

    std::size_t runs_added() const { return added; }

private:
    struct sum {
        double seconds = 0;
        int runs = 0;
        double mean() const { return seconds / runs; }
    };
    // mode, type, distribution, size.
    using group = std::tuple<std::string, char, char, std::int64_t>;

    // Fits log(time) = program term + group term to the mean times of the
    // finished (program, group) pairs: how fast each program is, and how
    // long each configuration takes a typical program.
    void fit() const;

    std::map<group, std::map<std::string, sum>> by_group;  // per program
    double seconds_done = 0, cost_done = 0;
    std::size_t added = 0;

    mutable bool fitted = false;
    mutable std::map<std::string, double> program_term;
    mutable std::map<group, double> group_term;
};

}  // namespace sweep

#endif
