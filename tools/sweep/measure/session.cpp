/*
 * Decides which planned runs are left to measure, and measures and stores them one by one.
 * runs_to_measure takes the stored runs' keys out of the plan; measure_all passes each remaining
 * run to the measurer, the resulting row to the store, and its outcome to the progress display. A
 * failed run is stored and noted and the loop goes on, while a stop ends it with what was stored
 * so far.
 */
#include "tools/sweep/measure/session.h"

#include <cstdio>
#include <set>
#include <tuple>

#include "tools/sweep/measure/runner.h"

namespace sweep {

std::vector<planned_run> runs_to_measure(store& db, const std::vector<planned_run>& plan, const resume_rule& rule)
{
    std::set<run_key> stored;
    // `continued` is looked at first and so wins over `again`. With `again` alone the set stays
    // empty and the whole plan is returned.
    if (rule.continued) {
        stored = db.stored_ok_runs(*rule.continued);
    } else if (!rule.again) {
        for (const auto& [build_program, digest] : rule.digests) {
            const std::set<run_key> keys = db.stored_ok_runs(rule.machine_id, build_program.second, digest, rule.flood_mb,
                                                             rule.cache_mode, rule.simulated_events);
            stored.insert(keys.begin(), keys.end());
        }
    }
    std::vector<planned_run> todo;
    for (const planned_run& r : plan)
        if (!stored.count(r.key()))
            todo.push_back(r);
    return todo;
}

std::string session_outcome::ending() const
{
    // An interruption outranks failures: a sweep with two failed runs that was then stopped is
    // "interrupted".
    return interruption ? "interrupted" : failures.empty() ? "complete" : "failures";
}

// Relies on a failed row having its error_text and a successful one its median time, as both are
// dereferenced unchecked.
std::string outcome_text(const run_row& row)
{
    if (!row.ok)
        return "FAILED: " + *row.error_text;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g s (process %.3g s)", *row.record.median_time_s, row.wall_time_s);
    return buf;
}

session_outcome measure_all(store& db, std::int64_t sweep_id, const std::vector<planned_run>& todo,
                            run_measurer& measurer, progress& prog, bool live)
{
    const auto input_of = [](const planned_run& r) { return std::make_tuple(r.type, r.dist, r.size, r.mode); };
    // The index of the last run of each input.
    std::map<std::tuple<char, char, std::int64_t, run_mode>, std::size_t> last_use;
    // Later indexes overwrite earlier ones: for the inputs A, B, A the map ends as A: 2, B: 1, so
    // the measurer is told "last" at indexes 1 and 2 but not at 0.
    for (std::size_t i = 0; i < todo.size(); ++i)
        last_use[input_of(todo[i])] = i;

    session_outcome out;
    try {
        for (std::size_t i = 0; i < todo.size(); ++i) {
            if (stop_signal())
                throw interrupted(stop_signal());
            prog.start(i);
            const run_row row = measurer.measure(todo[i], last_use[input_of(todo[i])] == i);
            // Stored before the next run starts, so a stop loses no more than the run in progress.
            db.insert_run(sweep_id, row);
            ++out.stored;
            prog.finish(i, row.wall_time_s, outcome_text(row));
            if (!row.ok) {
                out.failures.push_back(todo[i].describe() + ": " + *row.error_text);
                if (live)
                    prog.say(todo[i].describe() + ": " + outcome_text(row));
            }
        }
    } catch (const interrupted& e) {
        out.interruption = e.what();
    } catch (const sweep_stopped& e) {
        out.interruption = e.what();
    }
    prog.clear();
    return out;
}

}  // namespace sweep
