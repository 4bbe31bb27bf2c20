#ifndef TOOLS_SWEEP_STORE_STORE_H
#define TOOLS_SWEEP_STORE_STORE_H

// The results database of `sweep`: one SQLite file in WAL mode that holds the
// machines, the sweeps, every run with its measurement, and the raw run
// records. The tables are documented in SCHEMA.md; this module is the only
// one that speaks SQL.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "catalogue.h"
#include "record/reader.h"
#include "tools/sweep/measure/bandwidth.h"
#include "tools/sweep/measure/samples.h"
#include "tools/sweep/store/store_basics.h"

struct sqlite3;

namespace sweep {

// What a run record holds, as the record module reads it.
using record_format::counted;
using record_format::record_fields;

struct machine_info {
    std::string host_name, kernel, cpu_model;
    std::int64_t cores = 0;
    std::optional<std::int64_t> l1d_cache_bytes, l2_cache_bytes, l3_cache_bytes;
    std::int64_t memory_bytes = 0;
    std::optional<std::string> governor;
    // Unknown until a run or the suite says so.
    std::optional<bool> hardware_events_counted;
    // The processors the sweep and its programs may run on ("9-11") and
    // their count; absent in rows stored before they were recorded.
    std::optional<std::string> allowed_cpus;
    std::optional<std::int64_t> allowed_cpu_count;
    // Bytes copied per second, one thread and all allowed processors;
    // absent until `sweep run` has measured them here.
    std::optional<double> copy_bytes_per_s, copy_bytes_per_s_all;
};

// Where a sweep ran under Slurm: the job (of the array, for an array task),
// the array task, and the node; all absent outside Slurm.
struct slurm_place {
    std::optional<std::int64_t> job_id, array_task_id;
    std::optional<std::string> node;
};

struct sweep_info {
    std::string uid;  // unique across machines, so that merging twice adds nothing
    std::string started_at_utc;
    std::optional<std::string> ended_at_utc;
    // "complete", "failures" or "interrupted"; absent while it runs or after a crash.
    std::optional<std::string> outcome;
    std::string command_line, suite_version, bin_dir;
    std::optional<std::string> shard;  // "I/N"
    std::optional<double> timeout_s;
    std::int64_t runs_planned = 0;
    slurm_place slurm;
    std::optional<std::string> label;  // sweep run --label
};

// What identifies a configuration and its repetition within one machine.
// The type and the distribution are the texts the store holds: the type's
// name ("int"), a generated input's distribution letter ("u"), or "file:"
// and the name of a data file. type_entry() and distribution_entry() give
// both alike, as entries of the catalogue.
struct run_key {
    std::string program, element_type, distribution;
    std::int64_t size_elements = 0;
    std::string mode;
    std::int64_t repetition = 0;
    std::string build;  // the name of --build NAME=DIR; empty for the unnamed build (NULL in the store)

    auto tie() const
    {
        return std::tie(program, element_type, distribution, size_elements, mode, repetition, build);
    }
    bool operator<(const run_key& o) const { return tie() < o.tie(); }
    bool operator==(const run_key& o) const { return tie() == o.tie(); }

    // Null for a text this build does not know (a merged database may hold
    // one), and for the distribution of a data file's runs.
    const catalogue::element_type* type_entry() const { return catalogue::find_element_type(element_type); }
    const catalogue::distribution* distribution_entry() const
    {
        return distribution.size() == 1 ? catalogue::find_distribution(distribution[0]) : nullptr;
    }
};

// One finished run: its configuration, how the process ended, and the
// values read from its record.
struct run_row {
    std::string uid;
    run_key key;                               // element_type is "int", "pair" or "record"
    std::optional<std::string> program_digest;  // of the executable; absent when it was missing
    std::optional<std::int64_t> flood_mb;
    std::optional<std::int64_t> seed;  // the generator's seed of an internal-mode run
    std::optional<std::string> cache_mode;  // of an internal-mode run: flushed, input-cold or warm
    std::string started_at_utc;
    bool ok = false;  // status "ok", else "failed"
    std::optional<std::string> error_text;
    std::optional<std::int64_t> exit_status, term_signal;
    bool timed_out = false;
    double wall_time_s = 0;
    std::optional<double> user_time_s, system_time_s;
    std::optional<std::int64_t> max_rss_kib;
    std::string stderr_text;
    record_fields record;                    // empty when there was no readable record
    std::optional<std::string> record_text;  // the program's standard output
    // Every timed sort, from the samples file; absent in external mode, for a
    // failed run and for a program that does not write the file.
    std::optional<run_samples> samples;
    // The store's names of the hardware events the program counted, from the
    // samples file ("l1_misses instructions", "" for none); absent when unknown.
    // Written from `samples` by insert_run, read back by runs().
    std::optional<std::string> events_counted;
    // The data file a run of --data sorted: its file name, length and digest.
    std::optional<std::string> data_file_name, data_file_digest;
    std::optional<std::int64_t> data_file_bytes;
};

// A run as the report reads it: with the sweep and the machine it belongs to.
struct stored_run {
    std::int64_t run_id = 0, sweep_id = 0, machine_id = 0;
    run_row run;
    sweep_info sweep;
    machine_info machine;
};

// Selects runs; an empty list accepts every value.
struct run_filter {
    std::vector<std::string> programs, element_types, distributions, modes, host_names;
    std::vector<std::int64_t> sizes;
    std::optional<bool> ok;
};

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

    // The keys of the successful runs already stored on this machine by this
    // build of the program (digest), with the same flood setting and cache
    // mode (none in external mode).
    std::set<run_key> stored_ok_runs(std::int64_t machine_id, const std::string& program,
                                     const std::optional<std::string>& program_digest,
                                     const std::optional<std::int64_t>& flood_mb,
                                     const std::optional<std::string>& cache_mode);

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

    // Adds every machine, sweep and run of the database at `other` that this
    // one does not hold yet (by their uids), all in one transaction.
    void merge_from(const std::string& other);

    // True when `pragma integrity_check` reports no problem.
    bool integrity_ok();

private:
    store(const std::string& path, access mode, int target_version);
    std::int64_t find_or_add_machine(const machine_info& m);
    void insert_samples(std::int64_t run_id, const run_samples& samples);
    void migrate(int target);
    void exec(const std::string& sql);
    void read_on_a_full_disk();

    sqlite3* db = nullptr;
    std::string path_;
};

}  // namespace sweep

#endif
