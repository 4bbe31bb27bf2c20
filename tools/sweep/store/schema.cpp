/*
 * Brings a sweep database up to a wanted schema version by running the SQL steps it lacks, and
 * tells which version a file is at. The file keeps its number in the table schema_version, which
 * the first step creates; migrate reads it through version, uses it as the index of the next step,
 * raises it by one and commits both together, until the target is reached. Before the steps it
 * puts the parallel programs into a temporary table, which one step reads. Foreign keys are off
 * while the steps run and are switched on again when migrate is left.
 */
#include "tools/sweep/store/schema.h"

#include <string>

#include "tools/sweep/model/program_types.h"
#include "tools/sweep/store/sqlite.h"

namespace sweep::schema {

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
    // The commits of a history (sweep history): what each build was built
    // from, where it stands in commit order, and the builds that failed.
    R"sql(
CREATE TABLE build_commit (
    build TEXT PRIMARY KEY,
    commit_hash TEXT NOT NULL UNIQUE,
    commit_time_utc TEXT NOT NULL,
    subject TEXT NOT NULL,
    position INTEGER NOT NULL,
    build_status TEXT NOT NULL CHECK (build_status IN ('ok', 'failed')),
    build_error TEXT
);
)sql",
    // The defaults that a run stored without them gets: NULL event counts
    // where its machine counted no hardware event (runs stored before the
    // samples, external runs), and the flushed cache mode of an internal
    // run. The triggers give them also to the runs that an older sweep
    // writes into this file, which names neither.
    R"sql(
UPDATE run SET
    l1_misses = NULL, l1_misses_err_plus = NULL, l1_misses_err_minus = NULL,
    l2_misses = NULL, l2_misses_err_plus = NULL, l2_misses_err_minus = NULL,
    l3_misses = NULL, l3_misses_err_plus = NULL, l3_misses_err_minus = NULL,
    tlb_misses = NULL, tlb_misses_err_plus = NULL, tlb_misses_err_minus = NULL,
    branch_mispredicts = NULL, branch_mispredicts_err_plus = NULL, branch_mispredicts_err_minus = NULL,
    instructions = NULL, instructions_err_plus = NULL, instructions_err_minus = NULL
WHERE events_counted IS NULL
  AND sweep_id IN (SELECT sweep_id FROM sweep JOIN machine ON machine.machine_id = sweep.machine_id
                   WHERE machine.hardware_events_counted = 0);
UPDATE run SET cache_mode = 'flushed' WHERE mode = 'internal' AND cache_mode IS NULL;

CREATE TRIGGER run_uncounted_events_are_null AFTER INSERT ON run
WHEN NEW.events_counted IS NULL
 AND (SELECT machine.hardware_events_counted FROM sweep JOIN machine ON machine.machine_id = sweep.machine_id
      WHERE sweep.sweep_id = NEW.sweep_id) = 0
BEGIN
  UPDATE run SET
      l1_misses = NULL, l1_misses_err_plus = NULL, l1_misses_err_minus = NULL,
      l2_misses = NULL, l2_misses_err_plus = NULL, l2_misses_err_minus = NULL,
      l3_misses = NULL, l3_misses_err_plus = NULL, l3_misses_err_minus = NULL,
      tlb_misses = NULL, tlb_misses_err_plus = NULL, tlb_misses_err_minus = NULL,
      branch_mispredicts = NULL, branch_mispredicts_err_plus = NULL, branch_mispredicts_err_minus = NULL,
      instructions = NULL, instructions_err_plus = NULL, instructions_err_minus = NULL
  WHERE run_id = NEW.run_id;
END;

CREATE TRIGGER run_internal_cache_mode_flushed AFTER INSERT ON run
WHEN NEW.mode = 'internal' AND NEW.cache_mode IS NULL
BEGIN
  UPDATE run SET cache_mode = 'flushed' WHERE run_id = NEW.run_id;
END;
)sql",
    // The seed of the order of the programs and builds within each
    // configuration and repetition.
    R"sql(
ALTER TABLE sweep ADD COLUMN order_seed INTEGER;
)sql",
    // How many samples load shifts took out of an internal-mode run's
    // median set.
    R"sql(
ALTER TABLE run ADD COLUMN dropped_runs INTEGER;
)sql",
    // Where each run's event counts come from: hardware (the processor's
    // counters during the timed runs), simulated (one more sort under cache
    // and branch simulation) or none. Every run stored before this version
    // was counted by the processor where it counted anything: hardware where
    // one of its counts is stored, none where all are NULL (a machine
    // without counters, external mode, a failed run). Simulated counts are
    // never nulled as uncounted: the processor's counters did not make them.
    // The second trigger gives an older sweep's runs and the runs stored
    // without a source the same rule, from the values as inserted, so that
    // it holds whichever trigger runs first. The view gains the source, the
    // counts per element, and the dropped runs it lacked.
    R"sql(
ALTER TABLE run ADD COLUMN events_source TEXT CHECK (events_source IN ('hardware', 'simulated', 'none'));
UPDATE run SET events_source = CASE
    WHEN COALESCE(l1_misses, l2_misses, l3_misses, tlb_misses, branch_mispredicts, instructions) IS NOT NULL
    THEN 'hardware' ELSE 'none' END;

DROP TRIGGER run_uncounted_events_are_null;
CREATE TRIGGER run_uncounted_events_are_null AFTER INSERT ON run
WHEN NEW.events_counted IS NULL AND NEW.events_source IS NOT 'simulated'
 AND (SELECT machine.hardware_events_counted FROM sweep JOIN machine ON machine.machine_id = sweep.machine_id
      WHERE sweep.sweep_id = NEW.sweep_id) = 0
BEGIN
  UPDATE run SET
      l1_misses = NULL, l1_misses_err_plus = NULL, l1_misses_err_minus = NULL,
      l2_misses = NULL, l2_misses_err_plus = NULL, l2_misses_err_minus = NULL,
      l3_misses = NULL, l3_misses_err_plus = NULL, l3_misses_err_minus = NULL,
      tlb_misses = NULL, tlb_misses_err_plus = NULL, tlb_misses_err_minus = NULL,
      branch_mispredicts = NULL, branch_mispredicts_err_plus = NULL, branch_mispredicts_err_minus = NULL,
      instructions = NULL, instructions_err_plus = NULL, instructions_err_minus = NULL
  WHERE run_id = NEW.run_id;
END;

CREATE TRIGGER run_events_source_from_counts AFTER INSERT ON run
WHEN NEW.events_source IS NULL
BEGIN
  UPDATE run SET events_source = CASE
      WHEN NEW.events_counted IS NULL
       AND (SELECT machine.hardware_events_counted FROM sweep JOIN machine ON machine.machine_id = sweep.machine_id
            WHERE sweep.sweep_id = NEW.sweep_id) = 0 THEN 'none'
      WHEN COALESCE(NEW.l1_misses, NEW.l2_misses, NEW.l3_misses, NEW.tlb_misses, NEW.branch_mispredicts,
                    NEW.instructions) IS NOT NULL THEN 'hardware'
      ELSE 'none' END
  WHERE run_id = NEW.run_id;
END;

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
       run.events_source,
       CAST(run.instructions AS REAL) / run.size_elements AS instructions_per_element,
       CAST(run.branch_mispredicts AS REAL) / run.size_elements AS branch_mispredicts_per_element,
       CAST(run.l1_misses AS REAL) / run.size_elements AS l1_misses_per_element,
       CAST(run.l2_misses AS REAL) / run.size_elements AS l2_misses_per_element,
       CAST(run.l3_misses AS REAL) / run.size_elements AS l3_misses_per_element,
       CAST(run.tlb_misses AS REAL) / run.size_elements AS tlb_misses_per_element,
       run.batches, run.batch_runs, run.preempted_runs, run.settled, run.stderr_text,
       run.events_counted, run.seed, run.build, run.data_file_name, run.data_file_bytes, run.data_file_digest, run.cache_mode, run.stopped_by, run.dropped_runs,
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
    // The threads a run's program sorted on, and whether it was parallel.
    // Older runs: parallel by this build's program list (the temporary
    // table that migrate fills), a single-thread program on 1 thread, a
    // parallel one, which was never given a count, on every processor its
    // sweep's machine row allowed (NULL where that is unknown).
    R"sql(
ALTER TABLE run ADD COLUMN threads INTEGER;
ALTER TABLE run ADD COLUMN parallel INTEGER;
UPDATE run SET parallel = program IN (SELECT program FROM temp.listed_parallel_program);
UPDATE run SET threads = CASE WHEN parallel = 0 THEN 1 ELSE
    (SELECT machine.allowed_cpu_count FROM sweep JOIN machine ON machine.machine_id = sweep.machine_id
     WHERE sweep.sweep_id = run.sweep_id) END;
DROP VIEW run_detail;
DROP VIEW sample_detail;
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
       run.events_source,
       CAST(run.instructions AS REAL) / run.size_elements AS instructions_per_element,
       CAST(run.branch_mispredicts AS REAL) / run.size_elements AS branch_mispredicts_per_element,
       CAST(run.l1_misses AS REAL) / run.size_elements AS l1_misses_per_element,
       CAST(run.l2_misses AS REAL) / run.size_elements AS l2_misses_per_element,
       CAST(run.l3_misses AS REAL) / run.size_elements AS l3_misses_per_element,
       CAST(run.tlb_misses AS REAL) / run.size_elements AS tlb_misses_per_element,
       run.batches, run.batch_runs, run.preempted_runs, run.settled, run.stderr_text,
       run.events_counted, run.seed, run.build, run.data_file_name, run.data_file_bytes, run.data_file_digest, run.cache_mode, run.stopped_by, run.dropped_runs,
       run.threads, run.parallel,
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
       sample.branch_mispredicts, sample.instructions, run.status, run.threads, run.parallel
FROM sample JOIN run ON run.run_id = sample.run_id
            JOIN sweep ON sweep.sweep_id = run.sweep_id
            JOIN machine ON machine.machine_id = sweep.machine_id
            LEFT JOIN distribution ON distribution.letter = run.distribution;
)sql",
};

// The count of the steps is also the version they lead to: the list has 18 entries at indexes 0 to
// 17, and the one at 17 takes a file from 17 to 18. An entry put at the end raises this number by
// itself, while one put in the middle would shift the index of those after it, so a file at
// version 10 would get a step it already had. A column added to run does not reach run_detail by
// itself, because the view names its columns; a step that wants it there drops the view and
// creates it again.
constexpr int known_version = static_cast<int>(sizeof migrations / sizeof migrations[0]);

}  // namespace

// The highest version that the steps above lead to, and the upper bound for the target of migrate.
// The constant sits in the unnamed namespace, so other sources get at it through this function.
int current_version() { return known_version; }

// Finds the version from what the file holds, without writing to it. A table schema_version gives
// its stored number; a file with no schema object at all is new and counts as 0; anything else
// throws store_error, because the steps would otherwise build their tables in a database that
// belongs to another program. Migrate calls this both before its loop and in each pass, so on an
// empty file it has to answer before schema_version exists.
int version(sqlite3* db)
{
    // SQLite's catalogue is asked first because a SELECT from schema_version cannot even be
    // prepared while the table is missing, and on a new file that is no error. The type test keeps
    // an index or a view of that name from passing for the table. The count is 1 or 0, as a
    // database holds no two tables of one name.
    sql::statement has(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'schema_version'");
    // The result of step is not looked at: count(*) without GROUP BY gives one row even when
    // nothing matches, so there is a row to read the 0 or 1 from.
    has.step();
    if (has.integer(0) == 0) {
        // This count has no filter on type, so an index, view or trigger also marks the file as in
        // use. It covers the main database alone, since SQLite lists temporary objects in a
        // catalogue of their own. Migrate relies on that: it creates listed_parallel_program
        // before its loop reads the version, and if that table counted here, the first pass over a
        // new file would find 1 object and be refused.
        sql::statement any(db, "SELECT count(*) FROM sqlite_schema");
        any.step();
        // A file of another program, with say one table called orders, gives 0 above and 1 here
        // and is refused. A new file gives 0 and 0 and passes. The exception leaves migrate before
        // a step has run, so the other program's file gets none of the tables of a sweep.
        if (any.integer(0) != 0)
            throw store_error("not a sweep database (it has tables but no schema_version)");
        // Version 0 makes migrate begin with the step at index 0, the one that creates
        // schema_version. The table is not created here, so asking for the version of a new file
        // leaves the file as it was.
        return 0;
    }
    // The first step inserts a single row and migrate updates it in place, so max has one number
    // to choose from. What it changes is the case of an empty table: an aggregate still gives a
    // row then, with NULL in it, where a plain SELECT would give no row.
    sql::statement v(db, "SELECT max(version) FROM schema_version");
    // With max an empty table shows as NULL, so is_null is the test that catches it; a step
    // without a row is covered too and is asked first, as a column can be read just while there is
    // a row. SQLite itself reads a NULL as the integer 0, so without the NULL test an empty
    // schema_version could pass for a new file, and the first step would fail on creating a table
    // that is already there.
    if (!v.step() || v.is_null(0))
        throw store_error("not a sweep database (schema_version is empty)");
    // The number may be higher than known_version; it is returned as it is, and the judgement is
    // left to migrate, which also puts the number into its message.
    return static_cast<int>(v.integer(0));
}

// Runs the steps from the file's version up to target, in order, with one transaction for each.
// With a file at 16 and a target of 18 the passes see 16, 17 and 18: two steps, then the return.
// The target may be at most current_version(), since the version serves as the index into the
// list. The caller must have no transaction open on db, or switching the foreign keys has no
// effect. When the file is already at target no step runs, but a version newer than the list still
// throws.
void migrate(sqlite3* db, int target)
{
    // One way to run SQL text on db, shared by the steps, the guard below and the transactions. It
    // captures the pointer by value, so the copy that the guard keeps does not depend on this
    // variable. The connection stays the caller's and has to be open until migrate is left, as the
    // guard uses it last.
    const auto run = [db](const std::string& text) { sql::exec(db, text); };
    // A step that rebuilds a table drops the one that other tables refer
    // to, so the references are enforced not during a step but checked at
    // its end (the pragma has no effect inside a transaction).
    run("PRAGMA foreign_keys = OFF");
    struct enforce_again {
        // Holds its own copy of run, with the pointer to the connection in it but no ownership of
        // the connection.
        std::function<void(const std::string&)> exec;
        ~enforce_again()
        {
            try {
                exec("PRAGMA foreign_keys = ON");
            } catch (...) {
            }
        }
    } again{run};
    // What this build's program list says is parallel, for the steps that
    // fill older runs from it.
    if (version(db) < target) {
        // A temporary table belongs to this connection and is not written into the sweep file, so
        // the file's own schema does not change. It is filled once, before the loop, and kept for
        // the passes that follow; the step that adds threads and parallel names it as
        // temp.listed_parallel_program and would fail if it were missing. A file already at target
        // skips this work, as no step will read the table. IF NOT EXISTS covers a second call on
        // the same connection, which still has the table from the first.
        run("CREATE TEMP TABLE IF NOT EXISTS listed_parallel_program (program TEXT PRIMARY KEY)");
        // Clears what an earlier call on this connection left, for the table lasts as long as the
        // connection. With the old rows in place the first name inserted again would break the
        // primary key, and a name no longer in the list would still count as parallel.
        run("DELETE FROM temp.listed_parallel_program");
        // The names decide how the step fills older runs. Say the list holds psort and the machine
        // row allows 16 processors: a stored run of psort gets parallel 1 and threads 16, while a
        // run of a program not listed gets parallel 0 and threads 1. If allowed_cpu_count is NULL,
        // threads is NULL for the first and still 1 for the second. The names must be distinct, as
        // program is the primary key. With an empty list the older runs are taken for
        // single-thread ones.
        for (const std::string& p : parallel_programs()) {
            // The name is bound as a value, not joined into the text, so a quote in it cannot end
            // an SQL string. The statement is made anew for each name, so it has one binding and
            // one run and needs no reset in between.
            sql::statement add(db, "INSERT INTO temp.listed_parallel_program (program) VALUES (:p)");
            add.bind(":p", p).run();
        }
    }
    // Goes round once for each missing step and once more to find the target reached. There is no
    // counter: the stored number is read again in each pass, so the loop goes by what the last
    // commit wrote. It ends because a pass returns, throws or raises the number by one towards
    // target.
    for (;;) {
        // Opened before the version is read, so that the number and the step that depends on it
        // belong to one transaction. If the version were read outside, another connection could
        // migrate the file between the reading and the step, and the step would then meet tables
        // that already have its changes. A throw further down leaves the pass before its commit,
        // so the step and its new number are not committed.
        sql::transaction t(run);
        // On a new file this is 0 in the first pass and 1 in the second, after the first step has
        // created schema_version and the number in it has been raised.
        const int v = version(db);
        // A file from a program with more steps may have tables and columns that this list knows
        // nothing of, so it is refused rather than used. The test has to come before the one
        // against target: a file at 19 with a target of 18 would otherwise pass as up to date,
        // since 19 is not below 18. Version 18 itself, the last one known, passes. Because the
        // comparison is with known_version and not with target, it also holds when the caller asks
        // for an older version.
        if (v > known_version)
            throw store_error("schema version " + std::to_string(v) + " is newer than this sweep knows (" +
                              std::to_string(known_version) + ")");
        // A file above target is left as it is, since the steps lead upwards and none of them
        // undoes another: at version 18 with a target of 10 migrate returns and the file stays at
        // 18. The commit closes a transaction in which this pass has just read the version. This
        // is the one exit from the loop that is not an exception, and the guard above does its
        // work after it.
        if (v >= target)
            return t.commit();
        // The version is the index: version 0 runs entry 0. Steps build on the tables as the ones
        // before left them, so none may be skipped. The one that rebuilds run shows why: its
        // INSERT takes SELECT * and adds three NULLs for the data file columns, which fits because
        // earlier steps added seed, events_counted and build to run in the order in which
        // run_rebuilt lists them. Dropping run takes its indexes along, so they are created again
        // after the drop. Then sample and run_record, which refer to run by name, meet the renamed
        // table.
        run(migrations[v]);
        // Comes after the step because on a new file the first step creates the table and inserts
        // the 0 that this turns into 1; an UPDATE before it would find no table. Being in the same
        // transaction as the step, the number is committed with the changes it stands for. Were
        // the two apart, a stop in between would leave a file that gets its last step again, and
        // that step could fail, for instance on a column that already exists. The UPDATE has no
        // WHERE, as the table holds a single row.
        run("UPDATE schema_version SET version = " + std::to_string(v + 1));
        // Gives a row for each stored row whose reference finds no parent, and none when the
        // references hold; it works while enforcement is off. It is given no table name, so it
        // also looks at tables the step left alone: runs must have their sweep, sweeps their
        // machine, samples and run records their run. When run is rebuilt, this is what shows that
        // the copied rows kept the run_id values that sample and run_record point to. Its cost
        // grows with the stored rows and is paid after each step.
        sql::statement check(db, "PRAGMA foreign_key_check");
        // One row is enough to give up, so further ones are not read. The message counts steps
        // from 1, by the version they lead to: for the entry at index 8, which rebuilds run, it
        // says schema step 9. The statement is declared after t and so is destroyed before it,
        // which ends its open read before the transaction object goes.
        if (check.step())
            throw store_error("schema step " + std::to_string(v + 1) + " left a reference without its row");
        // Commits step by step instead of once at the end, so finished work is kept: if a file at
        // 15 fails in the step from 17 to 18, the steps to 16 and 17 are already committed and a
        // later call need not repeat them. The check above has run to its end without a row by
        // now, so it holds no read open when the transaction closes.
        t.commit();
    }
}

}  // namespace sweep::schema
