/*
 * Keeps machines, sweeps, runs, raw records and timed samples in one SQLite file. Opening a store
 * for writing brings the schema up to date, one transaction a step, while opening it for reading
 * demands exactly the version this build knows. Inside, statement binds values by name and turns
 * failures into store_error, and transaction rolls back unless it was committed. Rows must be
 * written in the order machine, sweep, run, since each refers to the one before. run_columns and
 * counted_columns fix the column order that writing, reading and merging share.
 */
#include "tools/sweep/store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <functional>
#include <map>

#include "catalogue.h"
#include "tools/sweep/names.h"

namespace sweep {

namespace {

// Migration i takes a database from schema version i to i + 1; version 0 is
// an empty file. A new version is one more entry here, never an edit of an
// old one.
const char* const migrations[] = {
    R"sql(
CREATE TABLE schema_version (
    version INTEGER NOT NULL
);
INSERT INTO schema_version (version) VALUES (0);

CREATE TABLE machine (
    machine_id INTEGER PRIMARY KEY,
    host_name TEXT NOT NULL,
    kernel TEXT NOT NULL,
    cpu_model TEXT NOT NULL,
    cores INTEGER NOT NULL,
    l1d_cache_bytes INTEGER,
    l2_cache_bytes INTEGER,
    l3_cache_bytes INTEGER,
    memory_bytes INTEGER NOT NULL,
    governor TEXT,
    hardware_events_counted INTEGER
);

CREATE TABLE sweep (
    sweep_id INTEGER PRIMARY KEY,
    sweep_uid TEXT NOT NULL UNIQUE,
    machine_id INTEGER NOT NULL REFERENCES machine (machine_id),
    started_at_utc TEXT NOT NULL,
    ended_at_utc TEXT,
    outcome TEXT CHECK (outcome IN ('complete', 'failures', 'interrupted')),
    command_line TEXT NOT NULL,
    suite_version TEXT NOT NULL,
    bin_dir TEXT NOT NULL,
    shard TEXT,
    timeout_s REAL,
    runs_planned INTEGER NOT NULL
);

CREATE TABLE run (
    run_id INTEGER PRIMARY KEY,
    run_uid TEXT NOT NULL UNIQUE,
    sweep_id INTEGER NOT NULL REFERENCES sweep (sweep_id),
    program TEXT NOT NULL,
    program_digest TEXT,
    element_type TEXT NOT NULL CHECK (element_type IN ('int', 'pair', 'record')),
    distribution TEXT NOT NULL,
    size_elements INTEGER NOT NULL,
    mode TEXT NOT NULL CHECK (mode IN ('internal', 'external')),
    repetition INTEGER NOT NULL,
    flood_mb INTEGER,
    started_at_utc TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('ok', 'failed')),
    error_text TEXT,
    exit_status INTEGER,
    term_signal INTEGER,
    timed_out INTEGER NOT NULL,
    wall_time_s REAL NOT NULL,
    user_time_s REAL,
    system_time_s REAL,
    max_rss_kib INTEGER,
    record_size_elements INTEGER,
    median_time_s REAL,
    time_err_plus_s REAL,
    time_err_minus_s REAL,
    page_faults INTEGER,
    page_faults_err_plus INTEGER,
    page_faults_err_minus INTEGER,
    l1_misses INTEGER,
    l1_misses_err_plus INTEGER,
    l1_misses_err_minus INTEGER,
    l2_misses INTEGER,
    l2_misses_err_plus INTEGER,
    l2_misses_err_minus INTEGER,
    l3_misses INTEGER,
    l3_misses_err_plus INTEGER,
    l3_misses_err_minus INTEGER,
    tlb_misses INTEGER,
    tlb_misses_err_plus INTEGER,
    tlb_misses_err_minus INTEGER,
    branch_mispredicts INTEGER,
    branch_mispredicts_err_plus INTEGER,
    branch_mispredicts_err_minus INTEGER,
    instructions INTEGER,
    instructions_err_plus INTEGER,
    instructions_err_minus INTEGER,
    batches INTEGER,
    batch_runs INTEGER,
    preempted_runs INTEGER,
    settled INTEGER,
    stderr_text TEXT NOT NULL
);
CREATE INDEX run_by_configuration ON run (program, element_type, distribution, size_elements, mode);
CREATE INDEX run_by_sweep ON run (sweep_id);

CREATE TABLE run_record (
    run_id INTEGER PRIMARY KEY REFERENCES run (run_id),
    record_text TEXT NOT NULL
);

CREATE VIEW run_detail AS
SELECT run.run_id, run.run_uid, run.program, run.program_digest, run.element_type,
       run.distribution, run.size_elements, run.mode, run.repetition, run.flood_mb,
       run.started_at_utc, run.status, run.error_text, run.exit_status, run.term_signal,
       run.timed_out, run.wall_time_s, run.user_time_s, run.system_time_s, run.max_rss_kib,
       run.record_size_elements, run.median_time_s, run.time_err_plus_s, run.time_err_minus_s,
       run.page_faults, run.page_faults_err_plus, run.page_faults_err_minus,
       run.l1_misses, run.l1_misses_err_plus, run.l1_misses_err_minus,
       run.l2_misses, run.l2_misses_err_plus, run.l2_misses_err_minus,
       run.l3_misses, run.l3_misses_err_plus, run.l3_misses_err_minus,
       run.tlb_misses, run.tlb_misses_err_plus, run.tlb_misses_err_minus,
       run.branch_mispredicts, run.branch_mispredicts_err_plus, run.branch_mispredicts_err_minus,
       run.instructions, run.instructions_err_plus, run.instructions_err_minus,
       run.batches, run.batch_runs, run.preempted_runs, run.settled, run.stderr_text,
       sweep.sweep_id, sweep.sweep_uid, sweep.started_at_utc AS sweep_started_at_utc,
       sweep.command_line, sweep.suite_version,
       machine.machine_id, machine.host_name, machine.kernel, machine.cpu_model, machine.cores,
       machine.l1d_cache_bytes, machine.l2_cache_bytes, machine.l3_cache_bytes,
       machine.memory_bytes, machine.governor, machine.hardware_events_counted
FROM run JOIN sweep ON sweep.sweep_id = run.sweep_id
         JOIN machine ON machine.machine_id = sweep.machine_id;
)sql",
    // Where a sweep ran under Slurm: its job, array task and node.
    R"sql(
ALTER TABLE sweep ADD COLUMN slurm_job_id INTEGER;
ALTER TABLE sweep ADD COLUMN slurm_array_task_id INTEGER;
ALTER TABLE sweep ADD COLUMN slurm_node TEXT;
)sql",
    // The processors a sweep could run on.
    R"sql(
ALTER TABLE machine ADD COLUMN allowed_cpus TEXT;
ALTER TABLE machine ADD COLUMN allowed_cpu_count INTEGER;
DROP VIEW run_detail;
CREATE VIEW run_detail AS
SELECT run.run_id, run.run_uid, run.program, run.program_digest, run.element_type,
       run.distribution, run.size_elements, run.mode, run.repetition, run.flood_mb,
       run.started_at_utc, run.status, run.error_text, run.exit_status, run.term_signal,
       run.timed_out, run.wall_time_s, run.user_time_s, run.system_time_s, run.max_rss_kib,
       run.record_size_elements, run.median_time_s, run.time_err_plus_s, run.time_err_minus_s,
       run.page_faults, run.page_faults_err_plus, run.page_faults_err_minus,
       run.l1_misses, run.l1_misses_err_plus, run.l1_misses_err_minus,
       run.l2_misses, run.l2_misses_err_plus, run.l2_misses_err_minus,
       run.l3_misses, run.l3_misses_err_plus, run.l3_misses_err_minus,
       run.tlb_misses, run.tlb_misses_err_plus, run.tlb_misses_err_minus,
       run.branch_mispredicts, run.branch_mispredicts_err_plus, run.branch_mispredicts_err_minus,
       run.instructions, run.instructions_err_plus, run.instructions_err_minus,
       run.batches, run.batch_runs, run.preempted_runs, run.settled, run.stderr_text,
       sweep.sweep_id, sweep.sweep_uid, sweep.started_at_utc AS sweep_started_at_utc,
       sweep.command_line, sweep.suite_version,
       machine.machine_id, machine.host_name, machine.kernel, machine.cpu_model, machine.cores,
       machine.l1d_cache_bytes, machine.l2_cache_bytes, machine.l3_cache_bytes,
       machine.memory_bytes, machine.governor, machine.hardware_events_counted,
       machine.allowed_cpus, machine.allowed_cpu_count
FROM run JOIN sweep ON sweep.sweep_id = run.sweep_id
         JOIN machine ON machine.machine_id = sweep.machine_id;
)sql",
    // The seed of the generator that an internal-mode run was given.
    R"sql(
ALTER TABLE run ADD COLUMN seed INTEGER;
)sql",
    // Every timed sort of a run, and the events its program counted.
    R"sql(
ALTER TABLE run ADD COLUMN events_counted TEXT;

CREATE TABLE sample (
    run_id INTEGER NOT NULL REFERENCES run (run_id),
    sample_index INTEGER NOT NULL,
    batch INTEGER NOT NULL,
    preempted INTEGER NOT NULL,
    in_median INTEGER NOT NULL,
    time_ns INTEGER NOT NULL,
    page_faults INTEGER,
    l1_misses INTEGER,
    l2_misses INTEGER,
    l3_misses INTEGER,
    tlb_misses INTEGER,
    branch_mispredicts INTEGER,
    instructions INTEGER,
    PRIMARY KEY (run_id, sample_index)
) WITHOUT ROWID;

DROP VIEW run_detail;
CREATE VIEW run_detail AS
SELECT run.run_id, run.run_uid, run.program, run.program_digest, run.element_type,
       run.distribution, run.size_elements, run.mode, run.repetition, run.flood_mb,
       run.started_at_utc, run.status, run.error_text, run.exit_status, run.term_signal,
       run.timed_out, run.wall_time_s, run.user_time_s, run.system_time_s, run.max_rss_kib,
       run.record_size_elements, run.median_time_s, run.time_err_plus_s, run.time_err_minus_s,
       run.page_faults, run.page_faults_err_plus, run.page_faults_err_minus,
       run.l1_misses, run.l1_misses_err_plus, run.l1_misses_err_minus,
       run.l2_misses, run.l2_misses_err_plus, run.l2_misses_err_minus,
       run.l3_misses, run.l3_misses_err_plus, run.l3_misses_err_minus,
       run.tlb_misses, run.tlb_misses_err_plus, run.tlb_misses_err_minus,
       run.branch_mispredicts, run.branch_mispredicts_err_plus, run.branch_mispredicts_err_minus,
       run.instructions, run.instructions_err_plus, run.instructions_err_minus,
       run.batches, run.batch_runs, run.preempted_runs, run.settled, run.stderr_text,
       run.events_counted,
       sweep.sweep_id, sweep.sweep_uid, sweep.started_at_utc AS sweep_started_at_utc,
       sweep.command_line, sweep.suite_version,
       machine.machine_id, machine.host_name, machine.kernel, machine.cpu_model, machine.cores,
       machine.l1d_cache_bytes, machine.l2_cache_bytes, machine.l3_cache_bytes,
       machine.memory_bytes, machine.governor, machine.hardware_events_counted,
       machine.allowed_cpus, machine.allowed_cpu_count
FROM run JOIN sweep ON sweep.sweep_id = run.sweep_id
         JOIN machine ON machine.machine_id = sweep.machine_id;

CREATE VIEW sample_detail AS
SELECT run.run_id, run.run_uid, run.program, run.program_digest, run.element_type, run.distribution,
       run.size_elements, run.mode, run.repetition, machine.host_name,
       sample.sample_index, sample.batch, sample.preempted, sample.in_median, sample.time_ns,
       sample.page_faults, sample.l1_misses, sample.l2_misses, sample.l3_misses, sample.tlb_misses,
       sample.branch_mispredicts, sample.instructions, run.status
FROM sample JOIN run ON run.run_id = sample.run_id
            JOIN sweep ON sweep.sweep_id = run.sweep_id
            JOIN machine ON machine.machine_id = sweep.machine_id;
)sql",
    // run_detail with where each run's sweep ran under Slurm, and the seed.
    R"sql(
DROP VIEW run_detail;
CREATE VIEW run_detail AS
SELECT run.run_id, run.run_uid, run.program, run.program_digest, run.element_type,
       run.distribution, run.size_elements, run.mode, run.repetition, run.flood_mb,
       run.started_at_utc, run.status, run.error_text, run.exit_status, run.term_signal,
       run.timed_out, run.wall_time_s, run.user_time_s, run.system_time_s, run.max_rss_kib,
       run.record_size_elements, run.median_time_s, run.time_err_plus_s, run.time_err_minus_s,
       run.page_faults, run.page_faults_err_plus, run.page_faults_err_minus,
       run.l1_misses, run.l1_misses_err_plus, run.l1_misses_err_minus,
       run.l2_misses, run.l2_misses_err_plus, run.l2_misses_err_minus,
       run.l3_misses, run.l3_misses_err_plus, run.l3_misses_err_minus,
       run.tlb_misses, run.tlb_misses_err_plus, run.tlb_misses_err_minus,
       run.branch_mispredicts, run.branch_mispredicts_err_plus, run.branch_mispredicts_err_minus,
       run.instructions, run.instructions_err_plus, run.instructions_err_minus,
       run.batches, run.batch_runs, run.preempted_runs, run.settled, run.stderr_text,
       run.events_counted, run.seed,
       sweep.sweep_id, sweep.sweep_uid, sweep.started_at_utc AS sweep_started_at_utc,
       sweep.command_line, sweep.suite_version,
       sweep.slurm_job_id, sweep.slurm_array_task_id, sweep.slurm_node,
       machine.machine_id, machine.host_name, machine.kernel, machine.cpu_model, machine.cores,
       machine.l1d_cache_bytes, machine.l2_cache_bytes, machine.l3_cache_bytes,
       machine.memory_bytes, machine.governor, machine.hardware_events_counted,
       machine.allowed_cpus, machine.allowed_cpu_count
FROM run JOIN sweep ON sweep.sweep_id = run.sweep_id
         JOIN machine ON machine.machine_id = sweep.machine_id;
)sql",
    // Builds and sweeps by name: two builds of one program are told apart.
    R"sql(
ALTER TABLE run ADD COLUMN build TEXT;
ALTER TABLE sweep ADD COLUMN label TEXT;
DROP VIEW sample_detail;
DROP VIEW run_detail;
CREATE VIEW run_detail AS
SELECT run.run_id, run.run_uid, run.program, run.program_digest, run.element_type,
       run.distribution, run.size_elements, run.mode, run.repetition, run.flood_mb,
       run.started_at_utc, run.status, run.error_text, run.exit_status, run.term_signal,
       run.timed_out, run.wall_time_s, run.user_time_s, run.system_time_s, run.max_rss_kib,
       run.record_size_elements, run.median_time_s, run.time_err_plus_s, run.time_err_minus_s,
       run.page_faults, run.page_faults_err_plus, run.page_faults_err_minus,
       run.l1_misses, run.l1_misses_err_plus, run.l1_misses_err_minus,
       run.l2_misses, run.l2_misses_err_plus, run.l2_misses_err_minus,
       run.l3_misses, run.l3_misses_err_plus, run.l3_misses_err_minus,
       run.tlb_misses, run.tlb_misses_err_plus, run.tlb_misses_err_minus,
       run.branch_mispredicts, run.branch_mispredicts_err_plus, run.branch_mispredicts_err_minus,
       run.instructions, run.instructions_err_plus, run.instructions_err_minus,
       run.batches, run.batch_runs, run.preempted_runs, run.settled, run.stderr_text,
       run.events_counted, run.seed, run.build,
       sweep.sweep_id, sweep.sweep_uid, sweep.started_at_utc AS sweep_started_at_utc,
       sweep.command_line, sweep.suite_version, sweep.label,
       sweep.slurm_job_id, sweep.slurm_array_task_id, sweep.slurm_node,
       machine.machine_id, machine.host_name, machine.kernel, machine.cpu_model, machine.cores,
       machine.l1d_cache_bytes, machine.l2_cache_bytes, machine.l3_cache_bytes,
       machine.memory_bytes, machine.governor, machine.hardware_events_counted,
       machine.allowed_cpus, machine.allowed_cpu_count
FROM run JOIN sweep ON sweep.sweep_id = run.sweep_id
         JOIN machine ON machine.machine_id = sweep.machine_id;

CREATE VIEW sample_detail AS
SELECT run.run_id, run.run_uid, run.program, run.program_digest, run.element_type, run.distribution,
       run.size_elements, run.mode, run.repetition, run.build, sweep.label, machine.host_name,
       sample.sample_index, sample.batch, sample.preempted, sample.in_median, sample.time_ns,
       sample.page_faults, sample.l1_misses, sample.l2_misses, sample.l3_misses, sample.tlb_misses,
       sample.branch_mispredicts, sample.instructions, run.status
FROM sample JOIN run ON run.run_id = sample.run_id
            JOIN sweep ON sweep.sweep_id = run.sweep_id
            JOIN machine ON machine.machine_id = sweep.machine_id;
)sql",
    // The distributions' names beside their letters, the time per element,
    // and NULL for the events a run did not count (its record says 0).
    R"sql(
CREATE TABLE distribution (
    letter TEXT PRIMARY KEY,
    name TEXT NOT NULL
);
UPDATE run SET l1_misses = NULL, l1_misses_err_plus = NULL, l1_misses_err_minus = NULL
    WHERE events_counted IS NOT NULL AND instr(' ' || events_counted || ' ', ' l1_misses ') = 0;
UPDATE run SET l2_misses = NULL, l2_misses_err_plus = NULL, l2_misses_err_minus = NULL
    WHERE events_counted IS NOT NULL AND instr(' ' || events_counted || ' ', ' l2_misses ') = 0;
UPDATE run SET l3_misses = NULL, l3_misses_err_plus = NULL, l3_misses_err_minus = NULL
    WHERE events_counted IS NOT NULL AND instr(' ' || events_counted || ' ', ' l3_misses ') = 0;
UPDATE run SET tlb_misses = NULL, tlb_misses_err_plus = NULL, tlb_misses_err_minus = NULL
    WHERE events_counted IS NOT NULL AND instr(' ' || events_counted || ' ', ' tlb_misses ') = 0;
UPDATE run SET branch_mispredicts = NULL, branch_mispredicts_err_plus = NULL, branch_mispredicts_err_minus = NULL
    WHERE events_counted IS NOT NULL AND instr(' ' || events_counted || ' ', ' branch_mispredicts ') = 0;
UPDATE run SET instructions = NULL, instructions_err_plus = NULL, instructions_err_minus = NULL
    WHERE events_counted IS NOT NULL AND instr(' ' || events_counted || ' ', ' instructions ') = 0;
DROP VIEW run_detail;
DROP VIEW sample_detail;
CREATE VIEW run_detail AS
SELECT run.run_id, run.run_uid, run.program, run.program_digest, run.element_type,
       run.distribution, distribution.name AS distribution_name, run.size_elements, run.mode, run.repetition, run.flood_mb,
       run.started_at_utc, run.status, run.error_text, run.exit_status, run.term_signal,
       run.timed_out, run.wall_time_s, run.user_time_s, run.system_time_s, run.max_rss_kib,
       run.record_size_elements, run.median_time_s,
       run.median_time_s * 1e9 / run.size_elements AS time_per_element_ns, run.time_err_plus_s, run.time_err_minus_s,
       run.page_faults, run.page_faults_err_plus, run.page_faults_err_minus,
       run.l1_misses, run.l1_misses_err_plus, run.l1_misses_err_minus,
       run.l2_misses, run.l2_misses_err_plus, run.l2_misses_err_minus,
       run.l3_misses, run.l3_misses_err_plus, run.l3_misses_err_minus,
       run.tlb_misses, run.tlb_misses_err_plus, run.tlb_misses_err_minus,
       run.branch_mispredicts, run.branch_mispredicts_err_plus, run.branch_mispredicts_err_minus,
       run.instructions, run.instructions_err_plus, run.instructions_err_minus,
       run.batches, run.batch_runs, run.preempted_runs, run.settled, run.stderr_text,
       run.events_counted, run.seed, run.build,
       sweep.sweep_id, sweep.sweep_uid, sweep.started_at_utc AS sweep_started_at_utc,
       sweep.command_line, sweep.suite_version, sweep.label,
       sweep.slurm_job_id, sweep.slurm_array_task_id, sweep.slurm_node,
       machine.machine_id, machine.host_name, machine.kernel, machine.cpu_model, machine.cores,
       machine.l1d_cache_bytes, machine.l2_cache_bytes, machine.l3_cache_bytes,
       machine.memory_bytes, machine.governor, machine.hardware_events_counted,
       machine.allowed_cpus, machine.allowed_cpu_count
FROM run JOIN sweep ON sweep.sweep_id = run.sweep_id
         JOIN machine ON machine.machine_id = sweep.machine_id
         LEFT JOIN distribution ON distribution.letter = run.distribution;

CREATE VIEW sample_detail AS
SELECT run.run_id, run.run_uid, run.program, run.program_digest, run.element_type, run.distribution,
       distribution.name AS distribution_name,
       run.size_elements, run.mode, run.repetition, run.build, sweep.label, machine.host_name,
       sample.sample_index, sample.batch, sample.preempted, sample.in_median, sample.time_ns,
       sample.page_faults, sample.l1_misses, sample.l2_misses, sample.l3_misses, sample.tlb_misses,
       sample.branch_mispredicts, sample.instructions, run.status
FROM sample JOIN run ON run.run_id = sample.run_id
            JOIN sweep ON sweep.sweep_id = run.sweep_id
            JOIN machine ON machine.machine_id = sweep.machine_id
            LEFT JOIN distribution ON distribution.letter = run.distribution;
)sql",
    // Element types beyond the first three, whose names the table checked:
    // the table is rebuilt without that list (the catalogue keeps the
    // types, and names are checked for safety where they are read). And the
    // data file whose elements a run sorted (sweep run --data).
    R"sql(
CREATE TABLE run_rebuilt (
    run_id INTEGER PRIMARY KEY,
    run_uid TEXT NOT NULL UNIQUE,
    sweep_id INTEGER NOT NULL REFERENCES sweep (sweep_id),
    program TEXT NOT NULL,
    program_digest TEXT,
    element_type TEXT NOT NULL,
    distribution TEXT NOT NULL,
    size_elements INTEGER NOT NULL,
    mode TEXT NOT NULL CHECK (mode IN ('internal', 'external')),
    repetition INTEGER NOT NULL,
    flood_mb INTEGER,
    started_at_utc TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('ok', 'failed')),
    error_text TEXT,
    exit_status INTEGER,
    term_signal INTEGER,
    timed_out INTEGER NOT NULL,
    wall_time_s REAL NOT NULL,
    user_time_s REAL,
    system_time_s REAL,
    max_rss_kib INTEGER,
    record_size_elements INTEGER,
    median_time_s REAL,
    time_err_plus_s REAL,
    time_err_minus_s REAL,
    page_faults INTEGER,
    page_faults_err_plus INTEGER,
    page_faults_err_minus INTEGER,
    l1_misses INTEGER,
    l1_misses_err_plus INTEGER,
    l1_misses_err_minus INTEGER,
    l2_misses INTEGER,
    l2_misses_err_plus INTEGER,
    l2_misses_err_minus INTEGER,
    l3_misses INTEGER,
    l3_misses_err_plus INTEGER,
    l3_misses_err_minus INTEGER,
    tlb_misses INTEGER,
    tlb_misses_err_plus INTEGER,
    tlb_misses_err_minus INTEGER,
    branch_mispredicts INTEGER,
    branch_mispredicts_err_plus INTEGER,
    branch_mispredicts_err_minus INTEGER,
    instructions INTEGER,
    instructions_err_plus INTEGER,
    instructions_err_minus INTEGER,
    batches INTEGER,
    batch_runs INTEGER,
    preempted_runs INTEGER,
    settled INTEGER,
    stderr_text TEXT NOT NULL,
    seed INTEGER,
    events_counted TEXT,
    build TEXT,
    data_file_name TEXT,
    data_file_bytes INTEGER,
    data_file_digest TEXT
);
INSERT INTO run_rebuilt SELECT *, NULL, NULL, NULL FROM run;
DROP VIEW run_detail;
DROP VIEW sample_detail;
DROP TABLE run;
ALTER TABLE run_rebuilt RENAME TO run;
CREATE INDEX run_by_configuration ON run (program, element_type, distribution, size_elements, mode);
CREATE INDEX run_by_sweep ON run (sweep_id);

CREATE VIEW run_detail AS
SELECT run.run_id, run.run_uid, run.program, run.program_digest, run.element_type,
       run.distribution, COALESCE(distribution.name, run.data_file_name) AS distribution_name, run.size_elements, run.mode, run.repetition, run.flood_mb,
       run.started_at_utc, run.status, run.error_text, run.exit_status, run.term_signal,
       run.timed_out, run.wall_time_s, run.user_time_s, run.system_time_s, run.max_rss_kib,
       run.record_size_elements, run.median_time_s,
       run.median_time_s * 1e9 / run.size_elements AS time_per_element_ns, run.time_err_plus_s, run.time_err_minus_s,
       run.page_faults, run.page_faults_err_plus, run.page_faults_err_minus,
       run.l1_misses, run.l1_misses_err_plus, run.l1_misses_err_minus,
       run.l2_misses, run.l2_misses_err_plus, run.l2_misses_err_minus,
       run.l3_misses, run.l3_misses_err_plus, run.l3_misses_err_minus,
       run.tlb_misses, run.tlb_misses_err_plus, run.tlb_misses_err_minus,
       run.branch_mispredicts, run.branch_mispredicts_err_plus, run.branch_mispredicts_err_minus,
       run.instructions, run.instructions_err_plus, run.instructions_err_minus,
       run.batches, run.batch_runs, run.preempted_runs, run.settled, run.stderr_text,
       run.events_counted, run.seed, run.build, run.data_file_name, run.data_file_bytes, run.data_file_digest,
       sweep.sweep_id, sweep.sweep_uid, sweep.started_at_utc AS sweep_started_at_utc,
       sweep.command_line, sweep.suite_version, sweep.label,
       sweep.slurm_job_id, sweep.slurm_array_task_id, sweep.slurm_node,
       machine.machine_id, machine.host_name, machine.kernel, machine.cpu_model, machine.cores,
       machine.l1d_cache_bytes, machine.l2_cache_bytes, machine.l3_cache_bytes,
       machine.memory_bytes, machine.governor, machine.hardware_events_counted,
       machine.allowed_cpus, machine.allowed_cpu_count
FROM run JOIN sweep ON sweep.sweep_id = run.sweep_id
         JOIN machine ON machine.machine_id = sweep.machine_id
         LEFT JOIN distribution ON distribution.letter = run.distribution;

CREATE VIEW sample_detail AS
SELECT run.run_id, run.run_uid, run.program, run.program_digest, run.element_type, run.distribution,
       COALESCE(distribution.name, run.data_file_name) AS distribution_name,
       run.size_elements, run.mode, run.repetition, run.build, sweep.label, machine.host_name,
       sample.sample_index, sample.batch, sample.preempted, sample.in_median, sample.time_ns,
       sample.page_faults, sample.l1_misses, sample.l2_misses, sample.l3_misses, sample.tlb_misses,
       sample.branch_mispredicts, sample.instructions, run.status
FROM sample JOIN run ON run.run_id = sample.run_id
            JOIN sweep ON sweep.sweep_id = run.sweep_id
            JOIN machine ON machine.machine_id = sweep.machine_id
            LEFT JOIN distribution ON distribution.letter = run.distribution;
)sql",
    // What the caches held when an internal-mode run's sorts started: every
    // run before this version was flushed.
    R"sql(
ALTER TABLE run ADD COLUMN cache_mode TEXT;
UPDATE run SET cache_mode = 'flushed' WHERE mode = 'internal';
DROP VIEW run_detail;
CREATE VIEW run_detail AS
SELECT run.run_id, run.run_uid, run.program, run.program_digest, run.element_type,
       run.distribution, COALESCE(distribution.name, run.data_file_name) AS distribution_name, run.size_elements, run.mode, run.repetition, run.flood_mb,
       run.started_at_utc, run.status, run.error_text, run.exit_status, run.term_signal,
       run.timed_out, run.wall_time_s, run.user_time_s, run.system_time_s, run.max_rss_kib,
       run.record_size_elements, run.median_time_s,
       run.median_time_s * 1e9 / run.size_elements AS time_per_element_ns, run.time_err_plus_s, run.time_err_minus_s,
       run.page_faults, run.page_faults_err_plus, run.page_faults_err_minus,
       run.l1_misses, run.l1_misses_err_plus, run.l1_misses_err_minus,
       run.l2_misses, run.l2_misses_err_plus, run.l2_misses_err_minus,
       run.l3_misses, run.l3_misses_err_plus, run.l3_misses_err_minus,
       run.tlb_misses, run.tlb_misses_err_plus, run.tlb_misses_err_minus,
       run.branch_mispredicts, run.branch_mispredicts_err_plus, run.branch_mispredicts_err_minus,
       run.instructions, run.instructions_err_plus, run.instructions_err_minus,
       run.batches, run.batch_runs, run.preempted_runs, run.settled, run.stderr_text,
       run.events_counted, run.seed, run.build, run.data_file_name, run.data_file_bytes, run.data_file_digest, run.cache_mode,
       sweep.sweep_id, sweep.sweep_uid, sweep.started_at_utc AS sweep_started_at_utc,
       sweep.command_line, sweep.suite_version, sweep.label,
       sweep.slurm_job_id, sweep.slurm_array_task_id, sweep.slurm_node,
       machine.machine_id, machine.host_name, machine.kernel, machine.cpu_model, machine.cores,
       machine.l1d_cache_bytes, machine.l2_cache_bytes, machine.l3_cache_bytes,
       machine.memory_bytes, machine.governor, machine.hardware_events_counted,
       machine.allowed_cpus, machine.allowed_cpu_count
FROM run JOIN sweep ON sweep.sweep_id = run.sweep_id
         JOIN machine ON machine.machine_id = sweep.machine_id
         LEFT JOIN distribution ON distribution.letter = run.distribution;
)sql",
    // Which rule ended an internal-mode measurement made under the interval rule.
    R"sql(
ALTER TABLE run ADD COLUMN stopped_by TEXT;
DROP VIEW run_detail;
CREATE VIEW run_detail AS
SELECT run.run_id, run.run_uid, run.program, run.program_digest, run.element_type,
       run.distribution, COALESCE(distribution.name, run.data_file_name) AS distribution_name, run.size_elements, run.mode, run.repetition, run.flood_mb,
       run.started_at_utc, run.status, run.error_text, run.exit_status, run.term_signal,
       run.timed_out, run.wall_time_s, run.user_time_s, run.system_time_s, run.max_rss_kib,
       run.record_size_elements, run.median_time_s,
       run.median_time_s * 1e9 / run.size_elements AS time_per_element_ns, run.time_err_plus_s, run.time_err_minus_s,
       run.page_faults, run.page_faults_err_plus, run.page_faults_err_minus,
       run.l1_misses, run.l1_misses_err_plus, run.l1_misses_err_minus,
       run.l2_misses, run.l2_misses_err_plus, run.l2_misses_err_minus,
       run.l3_misses, run.l3_misses_err_plus, run.l3_misses_err_minus,
       run.tlb_misses, run.tlb_misses_err_plus, run.tlb_misses_err_minus,
       run.branch_mispredicts, run.branch_mispredicts_err_plus, run.branch_mispredicts_err_minus,
       run.instructions, run.instructions_err_plus, run.instructions_err_minus,
       run.batches, run.batch_runs, run.preempted_runs, run.settled, run.stderr_text,
       run.events_counted, run.seed, run.build, run.data_file_name, run.data_file_bytes, run.data_file_digest, run.cache_mode, run.stopped_by,
       sweep.sweep_id, sweep.sweep_uid, sweep.started_at_utc AS sweep_started_at_utc,
       sweep.command_line, sweep.suite_version, sweep.label,
       sweep.slurm_job_id, sweep.slurm_array_task_id, sweep.slurm_node,
       machine.machine_id, machine.host_name, machine.kernel, machine.cpu_model, machine.cores,
       machine.l1d_cache_bytes, machine.l2_cache_bytes, machine.l3_cache_bytes,
       machine.memory_bytes, machine.governor, machine.hardware_events_counted,
       machine.allowed_cpus, machine.allowed_cpu_count
FROM run JOIN sweep ON sweep.sweep_id = run.sweep_id
         JOIN machine ON machine.machine_id = sweep.machine_id
         LEFT JOIN distribution ON distribution.letter = run.distribution;
)sql",
    // How fast the machine copies memory, one thread and all it may use.
    R"sql(
ALTER TABLE machine ADD COLUMN copy_bytes_per_s REAL;
ALTER TABLE machine ADD COLUMN copy_bytes_per_s_all REAL;
)sql",
};

// There are 12 entries, so the current version is 12 and migrations[11] is the step that makes it.
// A new entry raises the version by itself. A column that it adds to run must also be put into
// run_columns, bound in insert_run and read at the same place in runs().
constexpr int known_version = static_cast<int>(sizeof migrations / sizeof migrations[0]);

// The columns of `run` that insert_run and merge_from copy, apart from the
// ids, in the order of the schema.
const char* const run_columns[] = {
    "program", "program_digest", "element_type", "distribution", "size_elements", "mode",
    "repetition", "flood_mb", "started_at_utc", "status", "error_text", "exit_status", "term_signal",
    "timed_out", "wall_time_s", "user_time_s", "system_time_s", "max_rss_kib",
    "record_size_elements", "median_time_s", "time_err_plus_s", "time_err_minus_s", "page_faults",
    "page_faults_err_plus", "page_faults_err_minus", "l1_misses", "l1_misses_err_plus",
    "l1_misses_err_minus", "l2_misses", "l2_misses_err_plus", "l2_misses_err_minus", "l3_misses",
    "l3_misses_err_plus", "l3_misses_err_minus", "tlb_misses", "tlb_misses_err_plus",
    "tlb_misses_err_minus", "branch_mispredicts", "branch_mispredicts_err_plus",
    "branch_mispredicts_err_minus", "instructions", "instructions_err_plus",
    "instructions_err_minus", "batches", "batch_runs", "preempted_runs", "settled", "stderr_text", "seed",
    "events_counted", "build", "data_file_name", "data_file_bytes", "data_file_digest", "cache_mode", "stopped_by",
};

// The event counts of a record and the column names they are stored under.
struct counted_column {
    // Names a column of run and also one of sample. In insert_run it is the stem of two more:
    // l1_misses leads to l1_misses_err_plus and l1_misses_err_minus.
    const char* column;
    // A pointer to a member lets one loop write or read the counts of a record: with the second
    // entry, f.*c.field is f.l1_misses.
    counted record_fields::*field;
};
const counted_column counted_columns[] = {
    {"page_faults", &record_fields::page_faults},
    {"l1_misses", &record_fields::l1_misses},
    {"l2_misses", &record_fields::l2_misses},
    {"l3_misses", &record_fields::l3_misses},
    {"tlb_misses", &record_fields::tlb_misses},
    {"branch_mispredicts", &record_fields::branch_mispredicts},
    {"instructions", &record_fields::instructions},
};

// One index serves counted_columns, the counted flags of run_samples and the counts of a sample
// row. The entries must therefore stand in the order of those counts; the compiler can check just
// that their number agrees.
static_assert(sizeof counted_columns / sizeof counted_columns[0] == sample_counts,
              "a sample has the counts of a record");

// The store's names of the events a run counted, e.g. "l1_misses instructions";
// "" when it counted none. Page faults are always counted and not named.
std::string events_counted_text(const run_samples& s)
{
    std::string text;
    // Index 0 is page_faults, so the loop starts at 1. With the flags at 1 and 6 set, the text is
    // "l1_misses instructions". The single spaces matter: the schema step that clears uncounted
    // events searches for a name with a space on either side.
    for (std::size_t i = 1; i < sample_counts; ++i)
        if (s.counted[i])
            text += (text.empty() ? "" : " ") + std::string(counted_columns[i].column);
    return text;
}

std::string join(const std::vector<std::string>& parts, const char* sep)
{
    std::string s;
    // The separator goes before each part but the first: "a" and "b" with ", " give "a, b", and an
    // empty list gives an empty text. The order is kept, so insert_run can join names and
    // parameters separately and still have them pair up.
    for (std::size_t i = 0; i < parts.size(); ++i)
        s += (i ? sep : "") + parts[i];
    return s;
}

// Why the last call on `db` failed: SQLite's message, or that the disk is
// full, which SQLite words as a general "disk I/O error".
bool disk_full(sqlite3* db)
{
    // The system's errno catches a full disk that SQLite reports as an I/O error, and SQLITE_FULL
    // one that it recognises itself. Both describe the latest failure on this connection, so ask
    // before making another call on db.
    return sqlite3_system_errno(db) == ENOSPC || sqlite3_errcode(db) == SQLITE_FULL;
}

std::string why_failed(sqlite3* db)
{
    return disk_full(db) ? std::string("the disk that holds it is full (") + std::strerror(ENOSPC) + ")"
                         : std::string(sqlite3_errmsg(db));
}

// A file name as an SQLite URI path: the characters the URI reads are escaped.
std::string uri_path(const std::string& path)
{
    std::string s;
    for (const char c : path) {
        // The '%' needs escaping too, as SQLite would take it for the start of an escape. A path
        // runs?1.db becomes runs%3f1.db; left alone, the path would end at the '?'. Going through
        // the characters once keeps the '%' of an escape just written from being escaped again.
        if (c == '%' || c == '?' || c == '#') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02x", static_cast<unsigned char>(c));
            s += buf;
        } else {
            s += c;
        }
    }
    return s;
}

// One prepared statement; binds by parameter name, steps, and reads columns
// by index. Failures throw store_error with the database's message.
class statement {
public:
    statement(sqlite3* db, const std::string& sql) : db(db)
    {
        // After an error SQLite leaves st null, so nothing leaks although the destructor does not
        // run for a constructor that throws. Just the first statement in sql is prepared; a script
        // of several has to go through store::exec.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            fail("prepare");
    }
    ~statement() { sqlite3_finalize(st); }
    // A copy would finalize the same sqlite3_stmt a second time.
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    // Parameter positions start at 1, while the column indexes of the readers further down start
    // at 0. Each bind returns the statement, so that calls can be chained.
    statement& bind(int i, std::nullopt_t) { return check(sqlite3_bind_null(st, i)); }
    statement& bind(int i, std::int64_t v) { return check(sqlite3_bind_int64(st, i, v)); }
    // Without this overload an int would fit the 64-bit, bool and double versions equally well,
    // and the call would be ambiguous.
    statement& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
    statement& bind(int i, bool v) { return bind(i, static_cast<std::int64_t>(v)); }
    statement& bind(int i, double v) { return check(sqlite3_bind_double(st, i, v)); }
    statement& bind(int i, const std::string& v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so v may be a temporary, as the
        // one-letter string in write_distribution_names is. Passing the length keeps a text with a
        // zero byte in it whole.
        return check(sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    }
    // A literal such as "ok" would otherwise become a bool, because the built-in conversion from a
    // pointer is preferred to making a std::string, and it would be stored as 1.
    statement& bind(int i, const char* v) { return bind(i, std::string(v)); }
    template <class T>
    statement& bind(int i, const std::optional<T>& v)
    {
        // An unset optional becomes SQL NULL, and the opt_ readers turn that NULL back into an
        // unset optional.
        return v ? bind(i, *v) : bind(i, std::nullopt);
    }
    template <class T>
    statement& bind(const char* name, const T& v)
    {
        // The name is given with its colon, as it stands in the SQL. SQLite answers 0 for a name
        // that the statement does not have, and this becomes an error so that a misspelt parameter
        // is not passed over. A parameter that is in the SQL but is not bound counts as NULL.
        const int i = sqlite3_bind_parameter_index(st, name);
        if (i == 0)
            throw store_error(std::string("no parameter ") + name);
        return bind(i, v);
    }

    // Makes the statement ready to run again with new values.
    void reset()
    {
        // Once stepped, a statement takes no new values until it is reset, and a reset alone keeps
        // the old ones. Clearing them means that a parameter left out next time is NULL and not
        // the value of the previous row. The result of sqlite3_reset can be ignored, since it
        // repeats the error of the last step, which step() has already thrown.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }

    // True while a row is there to read.
    bool step()
    {
        // SQLITE_DONE is the normal end and gives false; an INSERT or UPDATE does its whole work
        // in the one call that returns it. Other codes, such as busy or a broken constraint,
        // throw, so false means that there are no more rows and not that something went wrong.
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail("step");
        return false;
    }
    void run()
    {
        while (step()) {
        }
    }

    bool is_null(int i) { return sqlite3_column_type(st, i) == SQLITE_NULL; }
    std::int64_t integer(int i) { return sqlite3_column_int64(st, i); }
    double real(int i) { return sqlite3_column_double(st, i); }
    std::string text(int i)
    {
        // The text is fetched before its length, because fetching may convert the value and change
        // its number of bytes. SQLite's pointer is good just until the next step, hence the copy.
        // NULL gives an empty string here; where that differs from an empty text, use opt_text.
        const unsigned char* p = sqlite3_column_text(st, i);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
                 : std::string();
    }
    std::optional<std::int64_t> opt_integer(int i)
    {
        // The type is asked before the value is read, since a conversion by a reader can make
        // SQLite's answer about the type meaningless. Calling integer() alone would turn NULL into
        // 0, which is also a possible count.
        return is_null(i) ? std::nullopt : std::optional<std::int64_t>(integer(i));
    }
    std::optional<double> opt_real(int i)
    {
        return is_null(i) ? std::nullopt : std::optional<double>(real(i));
    }
    std::optional<std::string> opt_text(int i)
    {
        return is_null(i) ? std::nullopt : std::optional<std::string>(text(i));
    }
    std::optional<bool> opt_bool(int i)
    {
        return is_null(i) ? std::nullopt : std::optional<bool>(integer(i) != 0);
    }
    cell value(int i)
    {
        // Goes by the type of the value in this row and not by the declared type of the column, as
        // SQLite lets the two differ. Text ends in the default, and so would a blob.
        switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: return integer(i);
        case SQLITE_FLOAT: return real(i);
        case SQLITE_NULL: return std::monostate();
        default: return text(i);
        }
    }
    int columns() { return sqlite3_column_count(st); }
    std::string column_name(int i) { return sqlite3_column_name(st, i); }

private:
    statement& check(int rc)
    {
        if (rc != SQLITE_OK)
            fail("bind");
        return *this;
    }
    [[noreturn]] void fail(const char* what)
    {
        // To be called right after the SQLite call that failed: why_failed reads the error from
        // the connection, where a later call could replace it.
        throw store_error(std::string("database ") + what + " failed: " + why_failed(db));
    }

    sqlite3* db;
    sqlite3_stmt* st = nullptr;
};

// Commits when committed, rolls back when left by an exception.
class transaction {
public:
    explicit transaction(const std::function<void(const std::string&)>& exec) : exec(exec)
    {
        // IMMEDIATE takes the write lock at once. After a plain BEGIN, two processes could both
        // read first and then want to write, and one of them would fail instead of waiting its
        // turn. If this line throws, the object was not made, so no ROLLBACK is sent for a
        // transaction that did not start.
        exec("BEGIN IMMEDIATE");
    }
    ~transaction()
    {
        // An exception may already be on its way here, and a second one leaving the destructor
        // would end the program. ROLLBACK can fail for a harmless reason: after some errors, such
        // as a full disk, SQLite may have rolled back by itself, and then no transaction is left
        // to end.
        if (!done) {
            try {
                exec("ROLLBACK");
            } catch (const store_error&) {
            }
        }
    }
    void commit()
    {
        exec("COMMIT");
        // Set after COMMIT has returned. If COMMIT throws, done is still false and the destructor
        // rolls back.
        done = true;
    }

private:
    std::function<void(const std::string&)> exec;
    bool done = false;
};

// Appends "AND column IN (?, ...)" for a non-empty list, remembering the values.
template <class T>
void add_in(std::string& where, std::vector<cell>& args, const char* column, const std::vector<T>& values)
{
    // An empty list puts no restriction on the column; it does not mean that nothing matches.
    if (values.empty())
        return;
    where += std::string(" AND ") + column + " IN (";
    // Two programs with the column run.program append " AND run.program IN (?, ?)" to where and
    // two cells to args. The values travel as parameters and stay out of the SQL text, but the
    // column name goes into it and so has to come from the code.
    for (std::size_t i = 0; i < values.size(); ++i) {
        where += i ? ", ?" : "?";
        // T must be one of the types a cell can hold. Naming it picks that alternative directly,
        // with no conversion to another one.
        args.emplace_back(std::in_place_type<T>, values[i]);
    }
    where += ")";
}

// The WHERE clause of a filter over run_detail (or a join with the same column names).
std::string filter_clause(const run_filter& f, std::vector<cell>& args, const std::string& prefix)
{
    // WHERE 1 holds for each row, so conditions can be appended with AND without asking which
    // comes first, and a filter with nothing set selects everything. Values join args in the order
    // of their question marks. On entry args may therefore hold just the values of question marks
    // that stand earlier in the statement.
    std::string where = " WHERE 1";
    add_in(where, args, (prefix + "program").c_str(), f.programs);
    add_in(where, args, (prefix + "element_type").c_str(), f.element_types);
    add_in(where, args, (prefix + "distribution").c_str(), f.distributions);
    add_in(where, args, (prefix + "mode").c_str(), f.modes);
    add_in(where, args, (prefix + "size_elements").c_str(), f.sizes);
    // This name takes no prefix: host_name belongs to machine and not to run, and it is
    // unambiguous both in the join of runs() and in the two views.
    add_in(where, args, "host_name", f.host_names);
    // Unset, f.ok lets runs of either status through. The text is one of two fixed words, so there
    // is nothing to bind.
    if (f.ok)
        where += " AND " + prefix + "status = '" + (*f.ok ? "ok" : "failed") + "'";
    return where;
}

void bind_all(statement& st, const std::vector<cell>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        // SQLite numbers question marks from 1, so args[0] goes to parameter 1.
        const int at = static_cast<int>(i + 1);
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                // A cell holds NULL as monostate. The choice has to be made while compiling, since
                // there is no bind that takes a monostate.
                if constexpr (std::is_same_v<V, std::monostate>)
                    st.bind(at, std::nullopt);
                else
                    st.bind(at, v);
            },
            args[i]);
    }
}

// read_machine takes these 14 columns by position, so a new one has to be added at the end of
// both. The prefix machine. also fits the query on src.machine in merge_from, because the table is
// still called machine there.
const char* const machine_select =
    "machine.host_name, machine.kernel, machine.cpu_model, machine.cores, machine.l1d_cache_bytes, "
    "machine.l2_cache_bytes, machine.l3_cache_bytes, machine.memory_bytes, machine.governor, "
    "machine.hardware_events_counted, machine.allowed_cpus, machine.allowed_cpu_count, machine.copy_bytes_per_s, "
    "machine.copy_bytes_per_s_all";

// The parameter at is the index of host_name in the row: 75 in runs(), and 1 in merge_from, where
// just the machine's id comes before it. Columns that may be NULL go through the opt_ readers, so
// a cache size that is not known stays unset and does not become 0.
machine_info read_machine(statement& st, int at)
{
    machine_info m;
    m.host_name = st.text(at);
    m.kernel = st.text(at + 1);
    m.cpu_model = st.text(at + 2);
    m.cores = st.integer(at + 3);
    m.l1d_cache_bytes = st.opt_integer(at + 4);
    m.l2_cache_bytes = st.opt_integer(at + 5);
    m.l3_cache_bytes = st.opt_integer(at + 6);
    m.memory_bytes = st.integer(at + 7);
    m.governor = st.opt_text(at + 8);
    m.hardware_events_counted = st.opt_bool(at + 9);
    m.allowed_cpus = st.opt_text(at + 10);
    m.allowed_cpu_count = st.opt_integer(at + 11);
    m.copy_bytes_per_s = st.opt_real(at + 12);
    m.copy_bytes_per_s_all = st.opt_real(at + 13);
    return m;
}

// Run keys from rows of program, element type, distribution, size, mode and repetition.
std::set<run_key> read_keys(statement& st)
{
    // Besides the columns named above, the query must deliver the build as the seventh, index 6,
    // where NULL is allowed. Rows with equal keys, such as one configuration stored by two sweeps,
    // become one entry of the set.
    std::set<run_key> keys;
    while (st.step())
        keys.insert(run_key{st.text(0), st.text(1), st.text(2), st.integer(3), st.text(4), st.integer(5),
                            st.opt_text(6).value_or("")});
    return keys;
}

}  // namespace

store::store(const std::string& path, access mode) : store(path, mode, known_version) {}

store::store(const std::string& path, access mode, int target_version) : path_(path)
{
    const int flags = mode == access::read_only ? SQLITE_OPEN_READONLY
                                                : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // A read-only opening does not create a missing file but fails. Even then SQLite usually hands
    // back a handle, which has to be closed; it is null when there was no memory for one, and
    // sqlite3_close accepts that. The message belongs to the handle, so it is copied before the
    // close.
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw store_error(path + ": cannot open the database: " + message);
    }
    // The destructor does not run for a constructor that throws, so the handler at the end closes
    // db itself. It also puts the path in front of the message, which is why the messages thrown
    // in between do not name the file.
    try {
        // A statement that meets another process's lock retries for up to 10 seconds before it
        // fails as busy.
        sqlite3_busy_timeout(db, 10000);
        // SQLite keeps this setting for the connection and not in the file, so it is made at each
        // opening. With it, a run that names a sweep which does not exist is refused.
        exec("PRAGMA foreign_keys = ON");
        if (mode == access::read_write) {
            // WAL keeps readers and the writer apart; FULL makes every
            // committed run durable, so that a power cut loses at most the
            // run being measured.
            // Switching a new file to WAL needs it to itself; a sweep that
            // starts at the same moment on the same file can hold it without
            // the busy handler being asked, so wait here.
            for (int tries = 0;; ++tries) {
                // The 200 pauses of 50 ms add up to 10 seconds, as long as the busy timeout. An
                // error other than busy or locked is thrown at once, since waiting would not cure
                // it. WAL mode is remembered in the file, so at later openings there is nothing to
                // switch.
                const int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
                if (rc == SQLITE_OK)
                    break;
                if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || tries == 200)
                    throw store_error(std::string("cannot switch to WAL mode: ") + why_failed(db));
                sqlite3_sleep(50);
            }
            exec("PRAGMA synchronous = FULL");
            migrate(target_version);
            // The distribution table arrives with version 8. A database that create_at_version has
            // made at an older version has no place for the names.
            if (schema_version() >= 8)
                write_distribution_names();
        } else {
            int v = 0;
            try {
                // This is the first statement here that reads the file, and so the first to run
                // into a full disk. The version is then read again through the connection that
                // read_on_a_full_disk has opened. If that function throws, the outer handler
                // catches it and adds the path.
                v = schema_version();
            } catch (const store_error&) {
                if (!disk_full(db))
                    throw;
                read_on_a_full_disk();
                v = schema_version();
            }
            // A reader cannot migrate, so an older file is refused just like a newer one: the
            // queries below name columns that an older schema does not have.
            if (v != known_version)
                throw store_error("schema version " + std::to_string(v) + ", this sweep reads version " +
                                  std::to_string(known_version) + "; open it with `sweep run` of a build that knows it");
        }
    } catch (const store_error& e) {
        sqlite3_close(db);
        db = nullptr;
        throw store_error(path + ": " + e.what());
    }
}

// A reader of a database in WAL mode makes its shared-memory file (DB-shm),
// which a full disk does not allow. Without a write-ahead log there is no
// writer and nothing in the log, and the file alone is the whole database:
// it is then read as unchanging, which needs no shared memory.
void store::read_on_a_full_disk()
{
    struct stat wal {};
    // A log that is missing or empty passes. One with content may hold committed runs that have
    // not reached the main file yet, and reading the file as unchanging would leave them out
    // without a word, so it is an error instead.
    if (::stat((path_ + "-wal").c_str(), &wal) == 0 && wal.st_size > 0)
        throw store_error("cannot read it while the disk that holds it is full: its write-ahead log " + path_ +
                          "-wal needs a shared-memory file beside it, which cannot be made; free some space");
    sqlite3_close(db);
    db = nullptr;
    // With immutable=1 SQLite takes no locks and does not look for a log. It is a URI parameter,
    // which is why the open needs SQLITE_OPEN_URI and the path has to go through uri_path.
    if (sqlite3_open_v2(("file:" + uri_path(path_) + "?immutable=1").c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
        throw store_error(std::string("cannot open the database: ") + (db ? sqlite3_errmsg(db) : "out of memory"));
    // This is a new connection, so the setting made on the first one has to be made again.
    exec("PRAGMA foreign_keys = ON");
}

// sqlite3_close refuses to close while a prepared statement is left. The methods here keep their
// statements as local variables, so none outlives its call.
store::~store() { sqlite3_close(db); }

void store::write_distribution_names()
{
    // Written from the catalogue at every opening for writing, so that the
    // table follows the build that writes the runs.
    const auto run = [this](const std::string& sql) { exec(sql); };
    // In one transaction a reader sees either the old list or the new one, and the disk is waited
    // for once and not once for each name.
    transaction t(run);
    // REPLACE goes by the primary key, the letter. A distribution that was renamed gets its new
    // name, and a letter that has left the catalogue keeps its row, so the views can still name
    // the distribution of old runs.
    statement st(db, "INSERT OR REPLACE INTO distribution (letter, name) VALUES (:l, :n)");
    for (const catalogue::distribution& d : catalogue::distributions) {
        st.reset();
        // The letter is made a string first: a bare char would go to the int version of bind, and
        // 'u' would be stored as the number 117.
        st.bind(":l", std::string(1, d.letter)).bind(":n", d.name).run();
    }
    t.commit();
}

int store::current_schema_version() { return known_version; }

void store::exec(const std::string& sql)
{
    char* message = nullptr;
    // sqlite3_exec works through each statement in the string and stops at the first that fails.
    // The schema steps, which are scripts of several statements, need this, and they also need a
    // transaction around them, since the statements before a failure have been carried out. Rows
    // are thrown away, as there is no callback.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocated the message, so it is copied here and then released with sqlite3_free
        // before the throw. A full disk takes precedence over it, because SQLite's own wording
        // would not mention the disk's space.
        const std::string text = disk_full(db) || !message ? why_failed(db) : std::string(message);
        sqlite3_free(message);
        throw store_error("database statement failed: " + text);
    }
}

int store::schema_version()
{
    statement has(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'schema_version'");
    has.step();
    if (has.integer(0) == 0) {
        // A file with nothing in it is a new database and counts as version 0. One that has tables
        // but no schema_version belongs to some other program; throwing here keeps migrate from
        // adding its tables to it.
        statement any(db, "SELECT count(*) FROM sqlite_schema");
        any.step();
        if (any.integer(0) != 0)
            throw store_error("not a sweep database (it has tables but no schema_version)");
        return 0;
    }
    // max over no rows still gives one row, and it holds NULL. An empty schema_version table
    // therefore shows in is_null(0) and not in a missing row.
    statement v(db, "SELECT max(version) FROM schema_version");
    if (!v.step() || v.is_null(0))
        throw store_error("not a sweep database (schema_version is empty)");
    return static_cast<int>(v.integer(0));
}

void store::migrate(int target)
{
    const auto run = [this](const std::string& sql) { exec(sql); };
    // A step that rebuilds a table drops the one that other tables refer
    // to, so the references are enforced not during a step but checked at
    // its end (the pragma has no effect inside a transaction).
    exec("PRAGMA foreign_keys = OFF");
    struct enforce_again {
        std::function<void(const std::string&)> exec;
        ~enforce_again()
        {
            try {
                exec("PRAGMA foreign_keys = ON");
            } catch (...) {
            }
        }
    } again{run};
    for (;;) {
        // The version is read inside the transaction that changes it. If two processes open an old
        // file at once, the second waits at BEGIN IMMEDIATE, then sees the version the first has
        // left and does not repeat the step. With one transaction a step, a migration that was cut
        // off goes on from the last finished version.
        transaction t(run);
        const int v = schema_version();
        if (v > known_version)
            throw store_error("schema version " + std::to_string(v) + " is newer than this sweep knows (" +
                              std::to_string(known_version) + ")");
        // For a new file and target 12, twelve rounds run migrations[0] to migrations[11], and the
        // thirteenth finds v at 12, ends its empty transaction and returns. A file already past
        // target stays as it is. The target must not be above known_version, since migrations[v]
        // is used for each v below it.
        if (v >= target)
            return t.commit();
        exec(migrations[v]);
        // The number changes in the same transaction as the tables, so a crash cannot leave a
        // version that does not match the schema.
        exec("UPDATE schema_version SET version = " + std::to_string(v + 1));
        statement check(db, "PRAGMA foreign_key_check");
        if (check.step())
            throw store_error("schema step " + std::to_string(v + 1) + " left a reference without its row");
        t.commit();
    }
}

std::int64_t store::machine_id(const machine_info& m)
{
    // In one transaction, so that two sweeps starting at once on one file
    // cannot both add the machine.
    const auto run = [this](const std::string& sql) { exec(sql); };
    // The transaction is opened here and not in find_or_add_machine, because merge_from calls that
    // inside a transaction of its own, and SQLite does not allow a BEGIN within another.
    transaction t(run);
    const std::int64_t id = find_or_add_machine(m);
    t.commit();
    return id;
}

std::int64_t store::find_or_add_machine(const machine_info& m)
{
    // Columns that can be NULL are compared with IS: = is not true for two NULLs, and a machine
    // whose L3 size is not known would get a new row each time. The columns listed make up a
    // machine's identity, so another kernel, governor or set of allowed processors makes another
    // machine. The copy speeds and hardware_events_counted are not among them and can be filled in
    // later.
    statement find(db,
                   "SELECT machine_id, hardware_events_counted FROM machine WHERE host_name = :h AND kernel = :k "
                   "AND cpu_model = :c AND cores = :n AND l1d_cache_bytes IS :l1 AND l2_cache_bytes IS :l2 "
                   "AND l3_cache_bytes IS :l3 AND memory_bytes = :m AND governor IS :g AND allowed_cpus IS :a "
                   "AND allowed_cpu_count IS :an ORDER BY machine_id");
    find.bind(":h", m.host_name).bind(":k", m.kernel).bind(":c", m.cpu_model).bind(":n", m.cores);
    find.bind(":l1", m.l1d_cache_bytes).bind(":l2", m.l2_cache_bytes).bind(":l3", m.l3_cache_bytes);
    find.bind(":m", m.memory_bytes).bind(":g", m.governor);
    find.bind(":a", m.allowed_cpus).bind(":an", m.allowed_cpu_count);
    if (find.step()) {
        const std::int64_t id = find.integer(0);
        // Just a gap is filled: an answer that is already stored stays, even when m says
        // otherwise.
        if (find.is_null(1) && m.hardware_events_counted)
            set_hardware_events_counted(id, *m.hardware_events_counted);
        // The two speeds go as a pair. machine_bandwidth returns nothing when either is NULL, and
        // then both are written, so the stored values come from one measurement_info-like source:
        // m.
        if (m.copy_bytes_per_s && m.copy_bytes_per_s_all && !machine_bandwidth(id))
            set_machine_bandwidth(id, {*m.copy_bytes_per_s, *m.copy_bytes_per_s_all});
        return id;
    }
    statement add(db,
                  "INSERT INTO machine (host_name, kernel, cpu_model, cores, l1d_cache_bytes, l2_cache_bytes, "
                  "l3_cache_bytes, memory_bytes, governor, hardware_events_counted, allowed_cpus, allowed_cpu_count, "
                  "copy_bytes_per_s, copy_bytes_per_s_all) "
                  "VALUES (:h, :k, :c, :n, :l1, :l2, :l3, :m, :g, :e, :a, :an, :b1, :ba)");
    add.bind(":h", m.host_name).bind(":k", m.kernel).bind(":c", m.cpu_model).bind(":n", m.cores);
    add.bind(":l1", m.l1d_cache_bytes).bind(":l2", m.l2_cache_bytes).bind(":l3", m.l3_cache_bytes);
    add.bind(":m", m.memory_bytes).bind(":g", m.governor).bind(":e", m.hardware_events_counted);
    add.bind(":a", m.allowed_cpus).bind(":an", m.allowed_cpu_count);
    add.bind(":b1", m.copy_bytes_per_s).bind(":ba", m.copy_bytes_per_s_all);
    add.run();
    // machine_id is an INTEGER PRIMARY KEY, which in SQLite is the rowid itself, so this is the id
    // of the new row. The value is kept for each connection, and an insert by another process does
    // not disturb it.
    return sqlite3_last_insert_rowid(db);
}

std::optional<copy_bandwidth> store::machine_bandwidth(std::int64_t machine_id)
{
    statement st(db, "SELECT copy_bytes_per_s, copy_bytes_per_s_all FROM machine WHERE machine_id = :id "
                     "AND copy_bytes_per_s IS NOT NULL AND copy_bytes_per_s_all IS NOT NULL");
    st.bind(":id", machine_id);
    if (!st.step())
        return std::nullopt;
    // Both optionals are set, because the WHERE clause lets a row through just when neither speed
    // is NULL.
    return copy_bandwidth{*st.opt_real(0), *st.opt_real(1)};
}

void store::set_machine_bandwidth(std::int64_t machine_id, const copy_bandwidth& b)
{
    // Overwrites speeds that are already there; find_or_add_machine is what checks for a gap
    // first. An id without a row changes nothing and raises no error.
    statement st(db, "UPDATE machine SET copy_bytes_per_s = :o, copy_bytes_per_s_all = :a WHERE machine_id = :id");
    st.bind(":o", b.one_thread).bind(":a", b.all_threads).bind(":id", machine_id).run();
}

void store::set_hardware_events_counted(std::int64_t machine_id, bool counted)
{
    // Replaces whatever was stored, with 0 or 1. As long as neither this nor the insert has set
    // it, the column is NULL, which opt_bool reads as not known.
    statement st(db, "UPDATE machine SET hardware_events_counted = :e WHERE machine_id = :id");
    st.bind(":e", counted).bind(":id", machine_id).run();
}

std::int64_t store::begin_sweep(std::int64_t machine_id, const sweep_info& s)
{
    // The uid is UNIQUE, so a second sweep with the same one throws, and machine_id has to be an
    // id of this database, as the reference is enforced. An end time and outcome that are not set
    // go in as NULL until end_sweep writes them, so a sweep that was cut off can be told by its
    // NULLs.
    statement st(db,
                 "INSERT INTO sweep (sweep_uid, machine_id, started_at_utc, ended_at_utc, outcome, command_line, "
                 "suite_version, bin_dir, shard, timeout_s, runs_planned, slurm_job_id, slurm_array_task_id, slurm_node, "
                 "label) VALUES (:u, :m, :s, :e, :o, :c, :v, :b, :sh, :t, :n, :sj, :sa, :sn, :l)");
    st.bind(":u", s.uid).bind(":m", machine_id).bind(":s", s.started_at_utc).bind(":e", s.ended_at_utc);
    st.bind(":o", s.outcome).bind(":c", s.command_line).bind(":v", s.suite_version).bind(":b", s.bin_dir);
    st.bind(":sh", s.shard).bind(":t", s.timeout_s).bind(":n", s.runs_planned);
    st.bind(":sj", s.slurm.job_id).bind(":sa", s.slurm.array_task_id).bind(":sn", s.slurm.node);
    st.bind(":l", s.label);
    st.run();
    return sqlite3_last_insert_rowid(db);
}

void store::end_sweep(std::int64_t sweep_id, const std::string& ended_at_utc, const std::string& outcome)
{
    // The table's CHECK accepts complete, failures and interrupted as the outcome; another word
    // makes the update throw. An unknown sweep_id changes no row and is not reported.
    statement st(db, "UPDATE sweep SET ended_at_utc = :e, outcome = :o WHERE sweep_id = :id");
    st.bind(":e", ended_at_utc).bind(":o", outcome).bind(":id", sweep_id).run();
}

void store::insert_samples(std::int64_t run_id, const run_samples& samples)
{
    // There is no transaction here: insert_run calls this inside its own, after the run's row is
    // in place, because run_id refers to it. The number row.run becomes sample_index, which with
    // run_id forms the primary key, so it must not occur twice in one run.
    std::string names = "run_id, sample_index, batch, preempted, in_median, time_ns",
                params = ":run_id, :sample_index, :batch, :preempted, :in_median, :time_ns";
    // Columns and parameters are built from the same list that the binding below goes through, so
    // an event added to counted_columns reaches all three places together.
    for (const counted_column& c : counted_columns) {
        names += std::string(", ") + c.column;
        params += std::string(", :") + c.column;
    }
    statement st(db, "INSERT INTO sample (" + names + ") VALUES (" + params + ")");
    // The SQL is parsed once and then used for each row, with reset() in between to make it accept
    // the next values.
    for (const sample_row& row : samples.rows) {
        st.reset();
        st.bind(":run_id", run_id).bind(":sample_index", row.run).bind(":batch", row.batch);
        st.bind(":preempted", row.preempted).bind(":in_median", row.in_median).bind(":time_ns", row.time_ns);
        for (std::size_t i = 0; i < sample_counts; ++i) {
            const std::string param = std::string(":") + counted_columns[i].column;
            // An event that was not counted becomes NULL, which SQL's averages and sums leave out;
            // a 0 would pass for a measurement.
            if (samples.counted[i])
                st.bind(param.c_str(), row.counts[i]);
            else
                st.bind(param.c_str(), std::nullopt);
        }
        st.run();
    }
}

void store::insert_run(std::int64_t sweep_id, const run_row& r)
{
    // Each name in run_columns gives a column and a parameter called after it. Binding a name that
    // is not in the list throws, while a listed column that is not bound below goes in as NULL. A
    // new column therefore needs its entry in the list and its bind here.
    std::vector<std::string> names = {"run_uid", "sweep_id"}, params = {":run_uid", ":sweep_id"};
    for (const char* c : run_columns) {
        names.push_back(c);
        params.push_back(std::string(":") + c);
    }
    const auto run = [this](const std::string& sql) { exec(sql); };
    // The run, its raw record and its samples are stored together or not at all. A run that
    // stored_ok_runs reports therefore has its record and samples in place, if it came with them.
    transaction t(run);
    statement st(db, "INSERT INTO run (" + join(names, ", ") + ") VALUES (" + join(params, ", ") + ")");
    const record_fields& f = r.record;
    st.bind(":run_uid", r.uid).bind(":sweep_id", sweep_id);
    st.bind(":program", r.key.program).bind(":program_digest", r.program_digest);
    st.bind(":element_type", r.key.element_type).bind(":distribution", r.key.distribution);
    st.bind(":size_elements", r.key.size_elements).bind(":mode", r.key.mode);
    st.bind(":repetition", r.key.repetition).bind(":flood_mb", r.flood_mb);
    st.bind(":started_at_utc", r.started_at_utc).bind(":status", r.ok ? "ok" : "failed");
    st.bind(":error_text", r.error_text).bind(":exit_status", r.exit_status);
    st.bind(":term_signal", r.term_signal).bind(":timed_out", r.timed_out);
    st.bind(":wall_time_s", r.wall_time_s).bind(":user_time_s", r.user_time_s);
    st.bind(":system_time_s", r.system_time_s).bind(":max_rss_kib", r.max_rss_kib);
    // The size that the record states has a column of its own, apart from the size_elements of the
    // key, so the two can be compared afterwards.
    st.bind(":record_size_elements", f.size_elements).bind(":median_time_s", f.median_time_s);
    st.bind(":time_err_plus_s", f.time_err_plus_s).bind(":time_err_minus_s", f.time_err_minus_s);
    // An event the program did not count is stored as NULL; its record
    // says 0.
    for (std::size_t i = 0; i < sample_counts; ++i) {
        const counted_column& c = counted_columns[i];
        // For i = 1 this is f.l1_misses and base is ":l1_misses"; the two error parameters are
        // made from base by adding their endings, which have to match the names in run_columns.
        const counted& v = f.*c.field;
        const std::string base = std::string(":") + c.column;
        // The flags come with the samples. For a run without samples nothing says which events
        // were counted, so the values of the record go in as they are.
        if (r.samples && !r.samples->counted[i]) {
            st.bind(base.c_str(), std::nullopt);
            st.bind((base + "_err_plus").c_str(), std::nullopt);
            st.bind((base + "_err_minus").c_str(), std::nullopt);
            continue;
        }
        st.bind(base.c_str(), v.value);
        st.bind((base + "_err_plus").c_str(), v.err_plus);
        st.bind((base + "_err_minus").c_str(), v.err_minus);
    }
    st.bind(":batches", f.batches).bind(":batch_runs", f.batch_runs);
    st.bind(":preempted_runs", f.preempted_runs).bind(":settled", f.settled);
    st.bind(":stderr_text", r.stderr_text).bind(":seed", r.seed);
    // An empty build name is stored as NULL, which is also what runs from before the column was
    // added have there.
    st.bind(":build", r.key.build.empty() ? std::nullopt : std::optional<std::string>(r.key.build));
    // NULL says that the run came without samples, so it is not known what was counted. With
    // samples a text is stored even when it names no event.
    st.bind(":events_counted", r.samples ? std::optional<std::string>(events_counted_text(*r.samples)) : std::nullopt);
    st.bind(":cache_mode", r.cache_mode).bind(":stopped_by", r.record.stopped_by);
    st.bind(":data_file_name", r.data_file_name).bind(":data_file_bytes", r.data_file_bytes);
    st.bind(":data_file_digest", r.data_file_digest);
    st.run();
    // run_id is the rowid of the new row; the raw record and the samples below refer to the run by
    // it.
    const std::int64_t run_id = sqlite3_last_insert_rowid(db);
    // The raw text has its own table, so a query over run does not have to read past it. A run
    // without a record has no row there, which is why runs() uses a LEFT JOIN.
    if (r.record_text) {
        statement rec(db, "INSERT INTO run_record (run_id, record_text) VALUES (:id, :t)");
        rec.bind(":id", run_id).bind(":t", *r.record_text);
        rec.run();
    }
    if (r.samples)
        insert_samples(run_id, *r.samples);
    t.commit();
}

std::set<run_key> store::stored_ok_runs(std::int64_t machine_id, const std::string& program,
                                        const std::optional<std::string>& program_digest,
                                        const std::optional<std::int64_t>& flood_mb,
                                        const std::optional<std::string>& cache_mode)
{
    // With IS, a digest, flood size or cache mode that is not set finds the rows where it is NULL;
    // with = it would find none. A program that was built anew has another digest, so its earlier
    // runs do not match. Failed runs are left out, and the seven columns stand in the order that
    // read_keys expects.
    statement st(db,
                 "SELECT run.program, run.element_type, run.distribution, run.size_elements, run.mode, "
                 "run.repetition, run.build FROM run JOIN sweep ON sweep.sweep_id = run.sweep_id "
                 "WHERE sweep.machine_id = :m AND run.status = 'ok' AND run.program = :p "
                 "AND run.program_digest IS :d AND run.flood_mb IS :f AND run.cache_mode IS :c");
    st.bind(":m", machine_id).bind(":p", program).bind(":d", program_digest).bind(":f", flood_mb);
    st.bind(":c", cache_mode);
    return read_keys(st);
}

std::optional<std::int64_t> store::sweep_id(const std::string& uid, std::int64_t machine_id)
{
    // The machine is part of the question: a uid that was begun on another machine gives nullopt,
    // just as an unknown uid does.
    statement st(db, "SELECT sweep_id FROM sweep WHERE sweep_uid = :u AND machine_id = :m");
    st.bind(":u", uid).bind(":m", machine_id);
    return st.step() ? std::optional<std::int64_t>(st.integer(0)) : std::nullopt;
}

std::set<run_key> store::stored_ok_runs(std::int64_t sweep_id)
{
    // Unlike the overload above, this does not compare digest, flood size or cache mode. Whatever
    // this sweep has stored as ok counts, whichever build it came from.
    statement st(db,
                 "SELECT program, element_type, distribution, size_elements, mode, repetition, build FROM run "
                 "WHERE sweep_id = :s AND status = 'ok'");
    st.bind(":s", sweep_id);
    return read_keys(st);
}

std::vector<stored_run> store::runs(const run_filter& f)
{
    // A row consists of 4 ids, the 56 run_columns, the record text, 14 columns of the sweep and 14
    // of the machine. The loop below reads it with one running index, so a change to the order or
    // number of columns here needs the same change there.
    std::string sql = "SELECT run.run_id, run.sweep_id, machine.machine_id, run.run_uid";
    for (const char* c : run_columns)
        sql += std::string(", run.") + c;
    sql += ", run_record.record_text, sweep.sweep_uid, sweep.started_at_utc, sweep.ended_at_utc, "
           "sweep.outcome, sweep.command_line, sweep.suite_version, sweep.bin_dir, sweep.shard, "
           "sweep.timeout_s, sweep.runs_planned, sweep.slurm_job_id, sweep.slurm_array_task_id, sweep.slurm_node, "
           "sweep.label, ";
    sql += machine_select;
    // A plain join with run_record would drop the runs that have no raw record; the LEFT JOIN
    // keeps them with a NULL text. The other two joins lose nothing, as a run must have a sweep
    // and a sweep a machine.
    sql += " FROM run JOIN sweep ON sweep.sweep_id = run.sweep_id "
           "JOIN machine ON machine.machine_id = sweep.machine_id "
           "LEFT JOIN run_record ON run_record.run_id = run.run_id";
    std::vector<cell> args;
    // One program and the sizes 1000 and 2000 give "run.program IN (?) AND run.size_elements IN
    // (?, ?)" after the WHERE 1, with three cells in args. The clause has to be built before
    // bind_all, since building it is what fills args.
    sql += filter_clause(f, args, "run.") + " ORDER BY run.run_id";
    statement st(db, sql);
    bind_all(st, args);

    std::vector<stored_run> out;
    while (st.step()) {
        stored_run s;
        // Each read is a statement of its own, so that i goes up in a fixed order. Two i++ among
        // the arguments of one call could be evaluated in either order and swap their columns.
        int i = 0;
        s.run_id = st.integer(i++);
        s.sweep_id = st.integer(i++);
        s.machine_id = st.integer(i++);
        run_row& r = s.run;
        record_fields& rec = r.record;
        r.uid = st.text(i++);
        r.key.program = st.text(i++);
        r.program_digest = st.opt_text(i++);
        r.key.element_type = st.text(i++);
        r.key.distribution = st.text(i++);
        r.key.size_elements = st.integer(i++);
        r.key.mode = st.text(i++);
        r.key.repetition = st.integer(i++);
        r.flood_mb = st.opt_integer(i++);
        r.started_at_utc = st.text(i++);
        r.ok = st.text(i++) == "ok";
        r.error_text = st.opt_text(i++);
        r.exit_status = st.opt_integer(i++);
        r.term_signal = st.opt_integer(i++);
        r.timed_out = st.integer(i++) != 0;
        r.wall_time_s = st.real(i++);
        r.user_time_s = st.opt_real(i++);
        r.system_time_s = st.opt_real(i++);
        r.max_rss_kib = st.opt_integer(i++);
        rec.size_elements = st.opt_integer(i++);
        rec.median_time_s = st.opt_real(i++);
        rec.time_err_plus_s = st.opt_real(i++);
        rec.time_err_minus_s = st.opt_real(i++);
        // This works because run_columns lists the events in the order of counted_columns, each
        // followed by its plus and its minus error: 7 events take up 21 columns.
        for (const counted_column& c : counted_columns) {
            counted& v = rec.*c.field;
            v.value = st.opt_integer(i++);
            v.err_plus = st.opt_integer(i++);
            v.err_minus = st.opt_integer(i++);
        }
        rec.batches = st.opt_integer(i++);
        rec.batch_runs = st.opt_integer(i++);
        rec.preempted_runs = st.opt_integer(i++);
        rec.settled = st.opt_bool(i++);
        r.stderr_text = st.text(i++);
        r.seed = st.opt_integer(i++);
        // The sample table is not read here. This text tells which events the program counted, and
        // sample_times() or the sample view of select_detail() gives the single sorts.
        r.events_counted = st.opt_text(i++);
        r.key.build = st.opt_text(i++).value_or("");
        r.data_file_name = st.opt_text(i++);
        r.data_file_bytes = st.opt_integer(i++);
        r.data_file_digest = st.opt_text(i++);
        r.cache_mode = st.opt_text(i++);
        rec.stopped_by = st.opt_text(i++);
        r.record_text = st.opt_text(i++);
        sweep_info& w = s.sweep;
        w.uid = st.text(i++);
        w.started_at_utc = st.text(i++);
        w.ended_at_utc = st.opt_text(i++);
        w.outcome = st.opt_text(i++);
        w.command_line = st.text(i++);
        w.suite_version = st.text(i++);
        w.bin_dir = st.text(i++);
        w.shard = st.opt_text(i++);
        w.timeout_s = st.opt_real(i++);
        w.runs_planned = st.integer(i++);
        w.slurm.job_id = st.opt_integer(i++);
        w.slurm.array_task_id = st.opt_integer(i++);
        w.slurm.node = st.opt_text(i++);
        w.label = st.opt_text(i++);
        // By now i is 75: 4 ids, 56 run columns, the record text and 14 sweep columns have been
        // read.
        s.machine = read_machine(st, i);
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::string> store::detail_columns(detail view)
{
    statement st(db, std::string("SELECT name FROM pragma_table_info('") +
                         (view == detail::runs ? "run_detail" : "sample_detail") + "')");
    std::vector<std::string> names;
    while (st.step())
        names.push_back(st.text(0));
    return names;
}

table store::select_detail(const std::vector<std::string>& columns, const run_filter& f, detail view)
{
    // Column names cannot be bound as parameters and go into the SQL text, so each must first be
    // found in the view's own list. An empty list passes this check, but the SELECT made from it
    // is not valid SQL and throws when it is prepared.
    const std::vector<std::string> known = detail_columns(view);
    for (const std::string& c : columns)
        if (std::find(known.begin(), known.end(), c) == known.end())
            throw store_error("unknown column \"" + c + "\"; the columns are: " + join(known, ", "));
    std::vector<cell> args;
    // filter_clause fills args while this text is put together, so they are ready for bind_all.
    // The filter takes no table prefix, as the views offer plain names. sample_detail has status
    // and host_name as well, which is what lets one filter serve both views.
    statement st(db, "SELECT " + join(columns, ", ") +
                         (view == detail::runs ? " FROM run_detail" : " FROM sample_detail") +
                         filter_clause(f, args, "") +
                         (view == detail::runs ? " ORDER BY run_id" : " ORDER BY run_id, sample_index"));
    bind_all(st, args);
    table t;
    t.columns = columns;
    while (st.step()) {
        std::vector<cell> row;
        for (int i = 0; i < st.columns(); ++i)
            row.push_back(st.value(i));
        t.rows.push_back(std::move(row));
    }
    return t;
}

std::map<std::int64_t, std::vector<double>> store::sample_times(const run_filter& f, bool median_set)
{
    std::vector<cell> args;
    // Ordering by run and then by index keeps each run's times in the order of their sample_index.
    // A run that matches the filter but has no fitting samples gets no entry, so a missing key
    // does not mean that the run is missing.
    statement st(db, "SELECT run_id, time_ns FROM sample_detail" + filter_clause(f, args, "") +
                         (median_set ? " AND in_median = 1" : "") + " ORDER BY run_id, sample_index");
    bind_all(st, args);
    std::map<std::int64_t, std::vector<double>> times;
    // The table keeps whole nanoseconds and the result is in seconds: 1500000 becomes 0.0015.
    while (st.step())
        times[st.integer(0)].push_back(static_cast<double>(st.integer(1)) / 1e9);
    return times;
}

void store::merge_from(const std::string& other)
{
    // Device and inode are compared and not the paths, so another spelling, a symbolic link or a
    // hard link to the same file is noticed too. If stat fails for either file the comparison is
    // passed over, and a missing source is then reported by the opening below.
    struct stat a {}, b {};
    if (stat(path_.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
        throw store_error(other + ": cannot merge a database into itself");
    {
        // Exists, has the current schema, and names nothing outside the safe sets.
        store check(other, access::read_only);
        // Opening it read-only has already demanded the current schema version, which is what lets
        // the copies below use the same column lists on both sides. The keys are checked before
        // the first write, so a bad name leaves this database as it was. The block closes check
        // again before the file is attached.
        for (const stored_run& r : check.runs({}))
            if (const auto fault = unsafe_name(r.run.key))
                throw store_error(other + ": run " + std::to_string(r.run_id) + ": " + *fault + "; nothing merged");
    }
    // Table names without a prefix still mean this database, because SQLite looks in temp and main
    // before it looks in an attached one. That is why find_or_add_machine can be used below as it
    // is.
    statement attach(db, "ATTACH DATABASE :p AS src");
    attach.bind(":p", other).run();
    const auto run = [this](const std::string& sql) { exec(sql); };
    try {
        transaction t(run);
        // Ids count separately in each file: machine 3 there may be machine 1 here, and the two
        // maps translate them. TEMP tables belong to the connection and outlive the transaction,
        // so a second merge through the same store finds them with old rows and has to empty them.
        exec("CREATE TEMP TABLE IF NOT EXISTS machine_map (old INTEGER PRIMARY KEY, new INTEGER NOT NULL)");
        exec("CREATE TEMP TABLE IF NOT EXISTS sweep_map (old INTEGER PRIMARY KEY, new INTEGER NOT NULL)");
        exec("DELETE FROM machine_map");
        exec("DELETE FROM sweep_map");
        {
            // The source's machines are read to the end first, and then the writing to this
            // database begins.
            std::vector<std::pair<std::int64_t, machine_info>> machines;
            statement st(db, std::string("SELECT machine.machine_id, ") + machine_select + " FROM src.machine");
            while (st.step())
                machines.emplace_back(st.integer(0), read_machine(st, 1));
            for (const auto& m : machines) {
                // A machine that is known here gives its existing id, and a new one is added, so
                // two old ids may lead to one new id. The lookup also fills in copy speeds or the
                // hardware_events_counted answer where this database has none.
                statement map(db, "INSERT INTO machine_map (old, new) VALUES (:o, :n)");
                map.bind(":o", m.first).bind(":n", find_or_add_machine(m.second)).run();
            }
        }
        // The uid identifies a sweep across files, and with OR IGNORE one that is already here
        // keeps its row unchanged. This is why merging the same file twice adds nothing. The
        // sweep_id is not copied: SQLite gives new ones, in the order of the source.
        exec("INSERT OR IGNORE INTO main.sweep (sweep_uid, machine_id, started_at_utc, ended_at_utc, outcome, "
             "command_line, suite_version, bin_dir, shard, timeout_s, runs_planned, slurm_job_id, "
             "slurm_array_task_id, slurm_node, label) "
             "SELECT s.sweep_uid, m.new, s.started_at_utc, s.ended_at_utc, s.outcome, s.command_line, "
             "s.suite_version, s.bin_dir, s.shard, s.timeout_s, s.runs_planned, s.slurm_job_id, "
             "s.slurm_array_task_id, s.slurm_node, s.label "
             "FROM src.sweep s JOIN machine_map m ON m.old = s.machine_id ORDER BY s.sweep_id");
        // The map is made by matching uids and not from what was just inserted. It therefore
        // covers the sweeps that were here before as well, which may have runs in the source that
        // are new to this database.
        exec("INSERT INTO sweep_map (old, new) SELECT s.sweep_id, d.sweep_id FROM src.sweep s "
             "JOIN main.sweep d ON d.sweep_uid = s.sweep_uid");
        std::string columns, selected;
        // Both lists come from one loop, so they agree column by column. The ids are not among
        // run_columns: run_id is given anew and sweep_id comes from the map, while run_uid is
        // copied, and its UNIQUE makes OR IGNORE skip a run that is already here.
        for (const char* c : run_columns) {
            columns += std::string(", ") + c;
            selected += std::string(", r.") + c;
        }
        exec("INSERT OR IGNORE INTO main.run (run_uid, sweep_id" + columns + ") SELECT r.run_uid, m.new" +
             selected + " FROM src.run r JOIN sweep_map m ON m.old = r.sweep_id ORDER BY r.run_id");
        // The run's new id is found through its run_uid. Runs that were here before match too; the
        // primary key then leaves a record they have alone and adds one they lack.
        exec("INSERT OR IGNORE INTO main.run_record (run_id, record_text) "
             "SELECT d.run_id, rr.record_text FROM src.run_record rr JOIN src.run r ON r.run_id = rr.run_id "
             "JOIN main.run d ON d.run_uid = r.run_uid");
        std::string sample_columns = "sample_index, batch, preempted, in_median, time_ns";
        for (const counted_column& c : counted_columns)
            sample_columns += std::string(", ") + c.column;
        std::string sample_selected = "s." + sample_columns;
        // Puts "s." before each column after the first, which has it already: "s.sample_index,
        // batch" becomes "s.sample_index, s.batch". The step of 4 jumps over the ", s." just
        // written; without it the search would find the same comma again and not end.
        for (std::size_t at = 0; (at = sample_selected.find(", ", at)) != std::string::npos; at += 4)
            sample_selected.replace(at, 2, ", s.");
        // The primary key of run_id and sample_index makes OR IGNORE pass over samples that are
        // already here, again with the run's id looked up by its uid.
        exec("INSERT OR IGNORE INTO main.sample (run_id, " + sample_columns + ") SELECT d.run_id, " +
             sample_selected +
             " FROM src.sample s JOIN src.run r ON r.run_id = s.run_id JOIN main.run d ON d.run_uid = r.run_uid");
        t.commit();
    } catch (const store_error& e) {
        // By the time this handler runs, t has been destroyed and has rolled the merge back, so
        // nothing of it stays. The source is detached on this way out as well as on the normal
        // one; otherwise the name src would still be taken at the next merge.
        exec("DETACH DATABASE src");
        throw store_error(other + ": " + e.what());
    }
    exec("DETACH DATABASE src");
}

std::string now_utc()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // gmtime_r fills the local tm and no shared buffer, so calls from several threads do not
    // disturb each other.
    gmtime_r(&t, &tm);
    char buf[32];
    // The result has 20 characters for a four-digit year, which fits buf. Fields of fixed width
    // from year down to second make the order of the texts the order of the times.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

void store::create_at_version(const std::string& path, int version)
{
    // The constructor does the migration and the destructor closes the file. A version below 8
    // leaves out the distribution names, and a file that is already newer than version is not
    // taken back.
    store s(path, access::read_write, version);
}

bool store::integrity_ok()
{
    statement st(db, "PRAGMA integrity_check");
    // A sound database answers with a single row that says ok, a damaged one with rows that
    // describe the problems. The && goes from left to right, so the text is read before the second
    // step moves on from its row.
    return st.step() && st.text(0) == "ok" && !st.step();
}

}  // namespace sweep
