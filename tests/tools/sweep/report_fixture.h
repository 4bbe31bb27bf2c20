#ifndef TESTS_TOOLS_SWEEP_REPORT_FIXTURE_H
#define TESTS_TOOLS_SWEEP_REPORT_FIXTURE_H

// A results database written through the store, with every kind of run a
// report shows: settled and unsettled, failed, widely spread, measured on a
// busy machine, and external-mode runs.

#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/stored_runs.h"
#include "tools/sweep/store/store.h"
#include "velmo/setup_warnings.h"

namespace report_fixture {

inline sweep::run_row internal_run(const std::string& program, const std::string& dist, std::int64_t size,
                                   double ns_per_element)
{
    static int uid = 0;
    sweep::run_row r = testing_support::a_run("run-" + std::to_string(++uid), program, size);
    r.key.distribution = dist;
    r.program_digest = "digest-" + program;
    r.started_at_utc = "2026-12-22T07:00:00Z";
    r.stderr_text.clear();
    const double t = ns_per_element * 1e-9 * static_cast<double>(size);
    r.record.median_time_s = t;
    r.record.time_err_plus_s = 0.04 * t;
    r.record.time_err_minus_s = 0.02 * t;
    r.record.page_faults = {0, 0, 0};
    r.record.batch_runs = 42;
    r.record.preempted_runs = 0;
    return r;
}

inline sweep::run_row external_run(const std::string& program, std::int64_t size, double seconds, std::int64_t faults)
{
    sweep::run_row r = internal_run(program, "u", size, 1);
    r.key = {program, "pair", "u", size, "external", 1, ""};
    r.record.median_time_s = seconds;
    r.record.time_err_plus_s.reset();
    r.record.time_err_minus_s.reset();
    r.record.page_faults = {faults, std::nullopt, std::nullopt};
    r.record.batches.reset();
    r.record.batch_runs.reset();
    r.record.preempted_runs.reset();
    r.record.settled.reset();
    return r;
}

// What a program of the suite writes on standard error before it measures,
// on a machine of 8 cores at the given load, from a build with or without
// optimisation.
inline std::string setup_warnings(const char* program, double load, bool optimised)
{
    velmo::setup_facts facts;
    facts.load = load;
    facts.cores = 8;
    facts.optimised = optimised;
    std::ostringstream err;
    velmo::write_setup_warnings(err, program, facts);
    return err.str();
}

// The stems of the plots of the database below.
inline const std::vector<std::string>& plot_stems()
{
    static const std::vector<std::string> stems = {"time-int-uniform", "time-int-killer", "ratio-int",
                                                   "samples-int-killer", "external-pair-uniform"};
    return stems;
}

// Starts the sweep of the database below on its machine: it has no hardware
// event counters and runs the performance governor.
inline std::int64_t begin_sweep(sweep::store& db)
{
    sweep::machine_info m;
    m.host_name = "bench-host";
    m.kernel = "Linux 6.1.0 x86_64";
    m.cpu_model = "Test CPU 3000";
    m.cores = 8;
    m.l1d_cache_bytes = 32768;
    m.l2_cache_bytes = 1 << 20;
    m.l3_cache_bytes = 32 << 20;
    m.memory_bytes = 16LL << 30;
    m.governor = "performance";
    m.hardware_events_counted = false;
    sweep::sweep_info s;
    s.uid = "sweep-1";
    s.started_at_utc = "2026-12-22T07:00:00Z";
    s.ended_at_utc = "2026-12-22T07:10:00Z";
    s.outcome = "failures";
    s.command_line = "sweep run --programs tamberel,ostrine,std-sort --dists u,k --sizes 1e3,1e4";
    s.suite_version = "1.0.0 (commit 0123456789ab)";
    s.bin_dir = "/opt/bin";
    s.runs_planned = 14;
    return db.begin_sweep(db.machine_id(m), s);
}

// One batch of 21 samples, all in the median: first_ns, first_ns + step_ns, ...
inline sweep::run_samples batch_of_samples(std::int64_t first_ns, std::int64_t step_ns)
{
    sweep::run_samples samples;
    for (int i = 0; i <= 20; ++i) {
        sweep::sample_row row;
        row.run = i + 1;
        row.batch = 1;
        row.in_median = true;
        row.time_ns = first_ns + step_ns * i;
        samples.rows.push_back(row);
    }
    return samples;
}

// Writes the database at `path`: three programs over int u and k at two
// sizes, one failed run, one unsettled run, one run with a wide interval, one
// run that warned of a busy machine, one from a build without optimisation,
// and two programs in external mode.
inline void write_database(const std::string& path)
{
    sweep::store db(path);
    const std::int64_t w = begin_sweep(db);

    for (const char* dist : {"u", "k"})
        for (std::int64_t size : {1000, 10000}) {
            db.insert_run(w, internal_run("std-sort", dist, size, 40));
            sweep::run_row t = internal_run("tamberel", dist, size, dist[0] == 'k' ? 400 : 50);
            if (dist[0] == 'u' && size == 1000) {
                t.record.settled = false;
                t.record.batches = 100;
                t.record.batch_runs = 2100;
            }
            if (dist[0] == 'k' && size == 10000) {
                // A wide spread, and a median whose interval is wide: 21
                // samples 1.5 % of the median apart.
                t.record.time_err_plus_s = 0.3 * *t.record.median_time_s;
                t.samples = batch_of_samples(4000000 - 10 * 60000, 60000);
            }
            db.insert_run(w, t);
            sweep::run_row o = internal_run("ostrine", dist, size, 45);
            if (dist[0] == 'k' && size == 10000) {
                o.ok = false;
                o.exit_status = 1;
                o.record = {};
                o.error_text = "the sorted output is not in order";
            }
            if (dist[0] == 'u' && size == 10000)
                o.stderr_text = setup_warnings("ostrine", 7.5, true);
            if (dist[0] == 'u' && size == 1000)
                o.stderr_text = setup_warnings("ostrine", 0.5, false);
            db.insert_run(w, o);
        }
    db.insert_run(w, external_run("tamberel", 100000, 0.02, 30));
    db.insert_run(w, external_run("tamberel", 1000000, 0.25, 300));
    db.insert_run(w, external_run("ostrine", 100000, 0.018, 28));
    db.insert_run(w, external_run("ostrine", 1000000, 0.22, 290));
    db.end_sweep(w, "2026-12-22T07:10:00Z", "failures");
}


// Writes the database at `path` as `sweep run --build a=DIR --build b=DIR`
// stores it where only build a has pdqsort: int u at 10000 elements, std-sort
// of build b 10 % slower than of build a, each run with 21 samples.
inline void write_builds_database(const std::string& path)
{
    sweep::store db(path);
    const std::int64_t w = begin_sweep(db);
    for (const auto& [program, build, ns] :
         {std::tuple("std-sort", "a", 50.0), std::tuple("std-sort", "b", 55.0), std::tuple("pdqsort", "a", 40.0)}) {
        sweep::run_row r = internal_run(program, "u", 10000, ns);
        r.key.build = build;
        r.program_digest = "digest-" + std::string(program);
        r.cache_mode = "flushed";
        r.samples = batch_of_samples(static_cast<std::int64_t>(ns * 9900), static_cast<std::int64_t>(ns * 10));
        db.insert_run(w, r);
    }
}

}  // namespace report_fixture

#endif
