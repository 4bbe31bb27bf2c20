#ifndef TESTS_SUPPORT_STORED_RUNS_H
#define TESTS_SUPPORT_STORED_RUNS_H

// Runs, sweeps and machines as the sweep's store holds them, built in the
// test: a successful internal-mode int run by default, which a test changes
// where its case differs.

#include <cstdint>
#include <optional>
#include <string>

#include "tools/sweep/store/store.h"

namespace testing_support {

inline sweep::machine_info a_machine(const std::string& host = "alpha")
{
    sweep::machine_info m;
    m.host_name = host;
    m.kernel = "Linux 6.1.0 x86_64";
    m.cpu_model = "Test CPU";
    m.cores = 4;
    m.l1d_cache_bytes = 32768;
    m.l3_cache_bytes = 8388608;  // l2 unknown
    m.memory_bytes = 1LL << 34;
    return m;
}

inline sweep::sweep_info a_sweep(const std::string& uid)
{
    sweep::sweep_info s;
    s.uid = uid;
    s.started_at_utc = "2026-12-22T07:00:00Z";
    s.command_line = "sweep run";
    s.suite_version = "1.0.0";
    s.bin_dir = "/bin";
    s.runs_planned = 2;
    return s;
}

// A run of `program` on `size` uniform ints; a failed one has an error and
// exit status 1.
inline sweep::run_row a_run(const std::string& uid, const std::string& program, std::int64_t size, bool ok = true)
{
    sweep::run_row r;
    r.uid = uid;
    r.key = {program, "int", "u", size, "internal", 1, ""};
    r.program_digest = "d-" + program;
    r.started_at_utc = "2026-12-22T07:00:01Z";
    r.ok = ok;
    r.exit_status = ok ? 0 : 1;
    r.wall_time_s = 1.5;
    r.stderr_text = "a warning\n";
    r.record.median_time_s = 0.25;
    r.record.time_err_plus_s = 0.01;
    r.record.page_faults = {3, 1, 0};
    r.record.batches = 2;
    r.record.settled = true;
    r.record_text = "\t<run>\n\t</run>\n";
    if (!ok)
        r.error_text = "no_file_exception";
    return r;
}

// A run as the store gives it back, with its machine: `time` absent for a
// failed run.
inline sweep::stored_run a_stored_run(const std::string& program, std::int64_t size, std::optional<double> time,
                                      const std::string& dist = "u")
{
    sweep::stored_run s;
    s.machine_id = 1;
    s.machine.host_name = "alpha";
    s.run.key = {program, "int", dist, size, "internal", 1, ""};
    s.run.ok = time.has_value();
    s.run.record.median_time_s = time;
    return s;
}

}  // namespace testing_support

#endif
