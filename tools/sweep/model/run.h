#ifndef TOOLS_SWEEP_MODEL_RUN_H
#define TOOLS_SWEEP_MODEL_RUN_H

// What sweep knows of a run, whoever measures, stores or shows it: its key,
// the row of a finished run with its samples, the sweep and the machine it
// belongs to, and the selection of runs.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "catalogue.h"
#include "record/format.h"
#include "record/reader.h"

namespace sweep {

// Bytes copied per second (each byte read once and written once), one thread
// and all the processors the process may run on, as a machine stores them.
struct copy_bandwidth {
    double one_thread = 0;
    double all_threads = 0;
};

// A measurement's two figures; a figure that cannot be true is absent.
struct measured_bandwidth {
    std::optional<double> one_thread, all_threads;
};

// The time one read and one write of each of `elements` elements of
// `element_bytes` bytes take at `bytes_per_second`.
inline double floor_seconds(double elements, double element_bytes, double bytes_per_second)
{
    return elements * element_bytes / bytes_per_second;
}

// Counts of one sample, in the order of the record's counted fields: the page
// faults, then the six hardware events in the order of their slots.
constexpr int sample_counts = record_format::counted_field_count;

struct sample_row {
    std::int64_t run = 0;    // from 1, in the order timed
    std::int64_t batch = 0;  // from 1
    bool preempted = false;
    bool in_median = false;  // among the samples the record's median was taken from
    std::int64_t time_ns = 0;
    std::array<std::int64_t, sample_counts> counts{};
};

struct run_samples {
    // Per count of sample_row::counts: whether the program counted it. The
    // page faults are always counted.
    std::array<bool, sample_counts> counted{};
    std::vector<sample_row> rows;
};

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
    // What the order of the programs and builds within each configuration and
    // repetition was drawn from (shuffle_within_slots); absent in sweeps
    // stored before it was.
    std::optional<std::int64_t> order_seed;
};

// One configuration, as every layer names it: the program (or, in a
// comparison or a report, a build's shown name such as "tamberel (before)"),
// the element type and the distribution, the size and the mode ("internal"
// or "external"). The type and the distribution are the texts the store
// holds: the type's name ("int"), a generated input's distribution letter
// ("u"), or "file:" and the name of a data file. type_entry() and
// distribution_entry() give both alike, as entries of the catalogue.
//
// A run key adds the repetition and the build, a comparison's key the cache
// mode, a report's point its figures; a planned run, which holds the letters
// of the command line, gives its key with planned_run::key(). The keys are
// made by constructors from all their members in order, not as aggregates:
// g++ 12 takes the members of an aggregate base whose braces are elided for
// uninitialised, and clang asks for the braces.
struct configuration {
    std::string program, element_type, distribution;
    std::int64_t size_elements = 0;
    std::string mode;

    auto tie() const { return std::tie(program, element_type, distribution, size_elements, mode); }

    // Null for a text this build does not know (a merged database may hold
    // one), and for the distribution of a data file's runs.
    const catalogue::element_type* type_entry() const { return catalogue::find_element_type(element_type); }
    const catalogue::distribution* distribution_entry() const
    {
        return distribution.size() == 1 ? catalogue::find_distribution(distribution[0]) : nullptr;
    }
};

// What identifies a configuration and its repetition within one machine,
// with the threads its program sorts on: a parallel program measured at two
// thread counts has two runs of one configuration and repetition.
struct run_key : configuration {
    std::int64_t repetition = 0;
    std::string build;  // the name of --build NAME=DIR; empty for the unnamed build (NULL in the store)
    std::int64_t threads = 0;  // 0 where the store holds none (run_row::threads)

    run_key() = default;
    run_key(std::string program, std::string element_type, std::string distribution, std::int64_t size_elements,
            std::string mode, std::int64_t repetition, std::string build, std::int64_t threads = 0)
        : configuration{std::move(program), std::move(element_type), std::move(distribution), size_elements,
                        std::move(mode)},
          repetition(repetition),
          build(std::move(build)),
          threads(threads)
    {
    }

    auto tie() const
    {
        return std::tie(program, element_type, distribution, size_elements, mode, repetition, build, threads);
    }
    bool operator<(const run_key& o) const { return tie() < o.tie(); }
    bool operator==(const run_key& o) const { return tie() == o.tie(); }
};

// One finished run: its configuration, how the process ended, and the
// values read from its record.
struct run_row {
    std::string uid;
    run_key key;                               // element_type is a type's name: "int", "pair", ...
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
    // Where the event counts come from: hardware, simulated or none. Before
    // a run is stored, the source its program was asked for (absent: the
    // processor's counters); as stored, the store's verdict (hardware only
    // where a count was stored, see the store's schema).
    std::optional<std::string> events_source;
    // The data file a run of --data sorted: its file name, length and digest.
    std::optional<std::string> data_file_name, data_file_digest;
    std::optional<std::int64_t> data_file_bytes;
    // Whether the program sorted on several threads when it was measured
    // (the program list said so), and on how many: the count it was given,
    // else every processor it was allowed; 1 for a single-thread program.
    // Absent for a parallel program's run stored before the count was, on a
    // machine whose allowed processors were unknown.
    bool parallel = false;
    std::optional<std::int64_t> threads;
};

// A run as the report reads it: with the sweep and the machine it belongs to.
struct stored_run {
    std::int64_t run_id = 0, sweep_id = 0, machine_id = 0;
    run_row run;
    sweep_info sweep;
    machine_info machine;
};

// A build of a history (sweep history): the commit it was built from and
// whether it built. Its runs carry `build` as their build name.
struct commit_build {
    std::string build;  // the commit's short hash
    std::string commit_hash, commit_time_utc, subject;
    std::int64_t position = 0;  // its place in commit order, from 1
    bool built = false;
    std::optional<std::string> build_error;  // why it did not build
};

// Selects runs; an empty list accepts every value.
struct run_filter {
    std::vector<std::string> programs, element_types, distributions, modes, host_names;
    std::vector<std::int64_t> sizes;
    std::optional<bool> ok;
};

}  // namespace sweep

#endif
