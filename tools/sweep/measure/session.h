#ifndef TOOLS_SWEEP_MEASURE_SESSION_H
#define TOOLS_SWEEP_MEASURE_SESSION_H

// One sweep's measuring, apart from how a run is measured: which runs of the
// plan still need measuring (resume and skip), the loop that measures and
// stores them one after another, and how the sweep ended. The measurer is
// the seam: `sweep run` starts the programs, the tests put their own in its
// place.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/sweep/plan/plan.h"
#include "tools/sweep/measure/progress.h"
#include "tools/sweep/store/store.h"

namespace sweep {

// Measures one planned run and says how it went. It may throw `interrupted`
// (runner.h) when the sweep is asked to stop.
class run_measurer {
public:
    virtual ~run_measurer() = default;
    // `last_of_input`: no later run of the session sorts the same input
    // (type, distribution, size and mode), so what was made for it may go.
    virtual run_row measure(const planned_run& r, bool last_of_input) = 0;
};

// Thrown by a measurer when the sweep cannot go on (a data file changed);
// what() says why. The run being measured is not stored.
struct sweep_stopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What decides which stored runs a sweep skips.
struct resume_rule {
    bool again = false;                      // skip nothing
    std::optional<std::int64_t> continued;   // skip only what this sweep stored
    std::int64_t machine_id = 0;
    // Otherwise: skip what any sweep of the machine stored successfully for
    // the same program build and flood. The digest of each program by build
    // name and program ("" names the programs of --bin).
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> digests;
    std::optional<std::int64_t> flood_mb;
    std::optional<std::string> cache_mode;  // and cache mode (none in external mode)
    bool simulated_events = false;          // and events simulated or not
};

// The runs of `plan` that still need measuring, in the plan's order.
std::vector<planned_run> runs_to_measure(store& db, const std::vector<planned_run>& plan, const resume_rule& rule);

struct session_outcome {
    std::size_t stored = 0;
    std::vector<std::string> failures;  // "tamberel -ei -du 1000 #1: why"
    std::optional<std::string> interruption;  // what stopped the sweep
    // The store's word for the ending: complete, failures or interrupted.
    std::string ending() const;
};

// Measures and stores every run of `todo` into the sweep `sweep_id`,
// reporting on `prog`; stops at an `interrupted` or a `sweep_stopped` with
// what was stored so far.
session_outcome measure_all(store& db, std::int64_t sweep_id, const std::vector<planned_run>& todo,
                            run_measurer& measurer, progress& prog, bool live);

// "FAILED: why" or "0.25 s (process 1.5 s)".
std::string outcome_text(const run_row& row);

}  // namespace sweep

#endif
