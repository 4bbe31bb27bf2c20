#ifndef TOOLS_SWEEP_STORE_STORE_H
#define TOOLS_SWEEP_STORE_STORE_H

// The results database of `sweep`: one SQLite file in WAL mode that holds the
// machines, the sweeps, every run with its measurement, and the raw run
// records. The tables are documented in docs/reference/SCHEMA.md; this
// module is the only one that speaks SQL.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "tools/sweep/model/run.h"
#include "tools/sweep/store/store_basics.h"

struct sqlite3;

namespace sweep {

struct table {
    std::vector<std::string> columns;
    std::vector<std::vector<cell>> rows;
};

// The present time in the form of the `_utc` columns: "2026-12-22T07:20:00Z".
std::string now_utc();

class store {
public:
    enum class access { read_write, read_only };

    // Opens or creates the database and brings its schema to the current
    // version (read-write), or only checks that it has the current version
    // (read-only: nothing is written, a missing file is an error).
    explicit store(const std::string& path, access mode = access::read_write);
    ~store();
    store(const store&) = delete;
    store& operator=(const store&) = delete;

    static int current_schema_version();
    // Makes a new database of an older schema version, for tests of the migrations.
    static void create_at_version(const std::string& path, int version);
    int schema_version();
    const std::string& path() const { return path_; }

    // The id of the machine row with the same identity (everything but
    // whether hardware events are counted), inserted when there is none.
    std::int64_t machine_id(const machine_info& m);
    void set_hardware_events_counted(std::int64_t machine_id, bool counted);
    // The copy bandwidth stored with a machine; absent until both figures
    // are measured. A figure refused as implausible is stored as NULL, so
    // that the next run measures again.
    std::optional<copy_bandwidth> machine_bandwidth(std::int64_t machine_id);
    void set_machine_bandwidth(std::int64_t machine_id, const measured_bandwidth& b);
    void write_distribution_names();

    std::int64_t begin_sweep(std::int64_t machine_id, const sweep_info& s);
    void end_sweep(std::int64_t sweep_id, const std::string& ended_at_utc, const std::string& outcome);

    // Stores one finished run, with its record, in its own transaction.
    void insert_run(std::int64_t sweep_id, const run_row& r);

    // Removes the runs with these ids, their records and their samples, in
    // one transaction.
    void remove_runs(const std::vector<std::int64_t>& run_ids);

    // The keys of the successful runs already stored on this machine by this
    // build of the program (digest), with the same flood setting and cache
    // mode (none in external mode), whose events were simulated or were not.
    std::set<run_key> stored_ok_runs(std::int64_t machine_id, const std::string& program,
                                     const std::optional<std::string>& program_digest,
                                     const std::optional<std::int64_t>& flood_mb,
                                     const std::optional<std::string>& cache_mode, bool simulated_events = false);

    // The sweep with this uid, measured on this machine, if there is one.
    std::optional<std::int64_t> sweep_id(const std::string& uid, std::int64_t machine_id);
    // The keys of the successful runs of one sweep.
    std::set<run_key> stored_ok_runs(std::int64_t sweep_id);

    // The runs that pass the filter, with their sweeps and machines, in the
    // order they were stored.
    std::vector<stored_run> runs(const run_filter& f);

    // The view a selection reads: run_detail, one row per run, or
    // sample_detail, one row per timed sort.
    enum class detail { runs, samples };

    // The columns of the view, and a selection of them.
    std::vector<std::string> detail_columns(detail view = detail::runs);
    table select_detail(const std::vector<std::string>& columns, const run_filter& f, detail view = detail::runs);

    // The times in seconds of the samples of every run that passes the
    // filter, by run id, in the order timed; with `median_set` only those
    // the run's median was taken from. Runs without samples are absent.
    std::map<std::int64_t, std::vector<double>> sample_times(const run_filter& f, bool median_set);

    // The samples of every run that passes the filter that its median was
    // taken from, by run id, in the order timed: their times in seconds and
    // whether the process was switched out during each. Runs without samples
    // are absent.
    struct median_set {
        std::vector<double> times_s;
        std::vector<bool> preempted;
    };
    std::map<std::int64_t, median_set> median_sets(const run_filter& f);

    // Adds every machine, sweep and run of the database at `other` that this
    // one does not hold yet (by their uids), all in one transaction. A sweep
    // held here without an end takes the end that `other` holds. Returns how
    // many sweeps of `other` have not ended (still measuring, or killed): a
    // later merge adds what they store after now.
    std::size_t merge_from(const std::string& other);

    // Adds a history's build, or replaces the one of the same name.
    void put_commit_build(const commit_build& b);
    // The builds of the history this database holds, in commit order; empty
    // for a database of sweeps alone.
    std::vector<commit_build> commit_builds();

    // True when `pragma integrity_check` reports no problem.
    bool integrity_ok();

private:
    store(const std::string& path, access mode, int target_version);
    std::int64_t find_or_add_machine(const machine_info& m);
    void insert_samples(std::int64_t run_id, const run_samples& samples);
    void migrate(int target);
    void exec(const std::string& sql);
    void read_on_a_full_disk();
    void refuse_malformed();

    sqlite3* db = nullptr;
    std::string path_;
};

}  // namespace sweep

#endif
