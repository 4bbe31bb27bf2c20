// The results database of sweep: schema versions, storing and reading runs,
// resume keys and merging.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "support/run_program.h"
#include "support/stored_runs.h"
#include "tools/sweep/store/store.h"

namespace {

using testing_support::a_machine;
using testing_support::a_run;
using testing_support::a_sweep;
using testing_support::scoped_temp_dir;

// Runs SQL on the file through its own SQLite connection, bypassing the store, so a test can put a
// file into a state the store would not write itself. sqlite3_open creates a missing file, which
// the foreign database case relies on. A failed ASSERT returns from this helper only, so the
// calling test goes on.
void raw_exec(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    // sqlite3_exec runs the statements separated by semicolons in turn and stops at the first
    // error, so one failing DROP leaves the rest of a long script undone. The message stays null
    // on success, and sqlite3_free accepts null.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// The inner scope closes the first connection before the file is opened again, so the second check
// reads what reached the disk.
TEST(SweepStore, NewDatabaseHasTheCurrentSchemaAndReopensUnchanged)
{
    // Declared before the stores, so it is destroyed after them and the connections are closed by
    // the time the directory goes.
    scoped_temp_dir dir;
    const std::string path = dir.file("r.db");
    {
        sweep::store s(path);
        EXPECT_EQ(s.schema_version(), sweep::store::current_schema_version());
        EXPECT_TRUE(s.integrity_ok());
    }
    sweep::store again(path);
    EXPECT_EQ(again.schema_version(), sweep::store::current_schema_version());
    sweep::store read_only(path, sweep::store::access::read_only);
    // A lower bound, not an exact count, so a schema version that adds columns does not break the
    // test.
    EXPECT_GE(read_only.detail_columns().size(), 40u);
}

// Builds a current file, takes it back to version 1 by hand, and opens it again so that the
// upgrade has to restore every dropped column. One run from before the upgrade and one from after
// it are then compared.
TEST(SweepStore, OlderFileGainsTheNewColumnsAndKeepsItsSweeps)
{
    scoped_temp_dir dir;
    const std::string path = dir.file("r.db");
    {
        sweep::store s(path);
        // This store has to be closed before the script below changes the tables under it, hence
        // the block.
        const std::int64_t w = s.begin_sweep(s.machine_id(a_machine()), a_sweep("old"));
        s.insert_run(w, a_run("r0", "tamberel", 1000));
    }
    // Back to the file an earlier build wrote: versions 2 to 4 only added
    // columns (and 3 the view with its own), 5 the samples' table and view, 6
    // the build and label columns, 8 the distributions' table, 9 the cache mode.
    raw_exec(path, "DROP TRIGGER run_uncounted_events_are_null; DROP TRIGGER run_internal_cache_mode_flushed; "
                   "DROP TRIGGER run_events_source_from_counts; "
                   "DROP VIEW sample_detail; DROP TABLE sample; DROP VIEW run_detail; DROP TABLE distribution; "
                   "ALTER TABLE run DROP COLUMN events_counted; ALTER TABLE run DROP COLUMN build; "
                   "ALTER TABLE sweep DROP COLUMN label; "
                   "ALTER TABLE sweep DROP COLUMN slurm_job_id; ALTER TABLE sweep DROP COLUMN slurm_array_task_id; "
                   "ALTER TABLE sweep DROP COLUMN slurm_node; "
                   "ALTER TABLE machine DROP COLUMN allowed_cpus; ALTER TABLE machine DROP COLUMN allowed_cpu_count; "
                   "ALTER TABLE run DROP COLUMN seed; ALTER TABLE run DROP COLUMN cache_mode; ALTER TABLE run DROP COLUMN stopped_by; ALTER TABLE run DROP COLUMN dropped_runs; ALTER TABLE run DROP COLUMN events_source; ALTER TABLE run DROP COLUMN data_file_name; "
                   "ALTER TABLE run DROP COLUMN data_file_bytes; ALTER TABLE run DROP COLUMN data_file_digest; "
                   "ALTER TABLE machine DROP COLUMN copy_bytes_per_s; ALTER TABLE machine DROP COLUMN copy_bytes_per_s_all; "
                   "DROP TABLE build_commit; ALTER TABLE sweep DROP COLUMN order_seed; "
                   "ALTER TABLE run DROP COLUMN threads; ALTER TABLE run DROP COLUMN parallel; "
                   "CREATE VIEW run_detail AS SELECT 1; UPDATE schema_version SET version = 1");
    // Opening for writing is what performs the upgrade. The script left a placeholder run_detail
    // view that selects 1; the select_detail call further down works only if the upgrade has
    // replaced it with the real view.
    sweep::store s(path);
    EXPECT_EQ(s.schema_version(), sweep::store::current_schema_version());
    sweep::sweep_info placed = a_sweep("new");
    placed.slurm = {41, 3, std::string("node7")};
    // This is 2^62 - 1, which a double cannot hold: it would round to 2^62. The equality check
    // below therefore fails if the seed passes through a floating-point column or variable on its
    // way.
    placed.order_seed = 4611686018427387903;
    const std::int64_t w = s.begin_sweep(s.machine_id(a_machine()), placed);
    sweep::run_row seeded = a_run("r1", "tamberel", 1000);
    // This is 2^32 - 1, above the range of a signed 32-bit integer, so the seed has to be stored
    // and read back as 64 bits.
    seeded.seed = 4294967295;
    s.insert_run(w, seeded);
    // The lookup needs both the sweep's uid and its machine. It succeeds only if the same machine
    // description still finds the row of the older file after the machine columns were dropped and
    // added again.
    ASSERT_TRUE(s.sweep_id("old", s.machine_id(a_machine())));
    // The machine's copy bandwidth: unknown in the older file, then stored once.
    const std::int64_t machine = s.machine_id(a_machine());
    EXPECT_FALSE(s.machine_bandwidth(machine));
    // A refused figure is stored as NULL and leaves the bandwidth unknown.
    s.set_machine_bandwidth(machine, {9.5e9, std::nullopt});
    EXPECT_FALSE(s.machine_bandwidth(machine));
    // A full pair can still be stored after the refused one. The bandwidth counts as known only
    // now that the second figure is present too.
    s.set_machine_bandwidth(machine, {9.5e9, 41e9});
    ASSERT_TRUE(s.machine_bandwidth(machine));
    EXPECT_EQ(s.machine_bandwidth(machine)->all_threads, 41e9);
    // Runs come back in the order they were inserted, so index 0 is the older file's run and index
    // 1 the one added after the upgrade. The checks below depend on that order.
    const std::vector<sweep::stored_run> runs = s.runs({});
    ASSERT_EQ(runs.size(), 2u);
    // The older run's seed went with its column, so the upgrade has nothing to fill in and leaves
    // it empty.
    EXPECT_FALSE(runs[0].run.seed);
    // The expected value follows the mode of the helper's run: an internal run becomes flushed in
    // the upgrade, and a run of another mode has no cache mode.
    EXPECT_EQ(runs[0].run.cache_mode, runs[0].run.key.mode == "internal" ? std::optional<std::string>("flushed")
                                                                           : std::nullopt);
    const sweep::stored_run& r = runs[1];
    EXPECT_EQ(r.run.seed, 4294967295);
    EXPECT_EQ(r.sweep.slurm.job_id, 41);
    EXPECT_EQ(r.sweep.slurm.array_task_id, 3);
    EXPECT_EQ(r.sweep.slurm.node, "node7");
    EXPECT_EQ(r.sweep.order_seed, 4611686018427387903);
    EXPECT_FALSE(runs[0].sweep.order_seed);
    // The same values once more, now through the detail view, where a missing value arrives as
    // std::monostate and not as 0 or an empty string.
    const sweep::table t = s.select_detail({"slurm_job_id", "slurm_array_task_id", "slurm_node", "seed"}, {});
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.rows[0][0]));
    EXPECT_EQ(t.rows[1], (std::vector<sweep::cell>{std::int64_t{41}, std::int64_t{3}, std::string("node7"),
                                                    std::int64_t{4294967295}}));
}

// An event the program did not count is NULL in the run and in its
// samples, also in files stored before that was so; the record keeps its 0.
TEST(SweepStore, EventsThatWereNotCountedAreNull)
{
    scoped_temp_dir dir;
    const std::string path = dir.file("r.db");
    sweep::run_row r = a_run("r1", "tamberel", 1000);
    // The three numbers are the value, the upper error and the lower error: {100, 5, 4} makes
    // instructions_err_minus 4 in the check below. A counted event has to keep all three, while
    // the zeros belong to events that were not counted.
    const sweep::counted zero{0, 0, 0}, some{100, 5, 4};
    r.record.l1_misses = some;
    r.record.instructions = some;
    // The pointers to members give the four uncounted events an explicit 0 in the record. Without
    // that they would be empty from the start, and the test could not show that the store turns 0
    // into NULL.
    for (auto field : {&sweep::record_fields::l2_misses, &sweep::record_fields::l3_misses,
                       &sweep::record_fields::tlb_misses, &sweep::record_fields::branch_mispredicts})
        r.record.*field = zero;
    sweep::run_samples samples;
    samples.counted = {true, true, false, false, false, false, true};  // page faults, l1, instructions
    // The last list runs parallel to the flags above: 3 page faults first, 100 L1 misses second
    // and 100 instructions last. The zeros between them belong to events flagged false, so they
    // must not be read as measured.
    samples.rows.push_back({1, 1, false, true, 250, {3, 100, 0, 0, 0, 0, 100}});
    r.samples = samples;
    {
        sweep::store s(path);
        s.insert_run(s.begin_sweep(s.machine_id(a_machine()), a_sweep("w")), r);
    }
    // Back to the file a version-7 build wrote: the uncounted events as 0.
    raw_exec(path, "DROP TRIGGER run_uncounted_events_are_null; DROP TRIGGER run_internal_cache_mode_flushed; "
                   "DROP TRIGGER run_events_source_from_counts; "
                   "DROP VIEW run_detail; DROP VIEW sample_detail; DROP TABLE distribution; "
                   "ALTER TABLE run DROP COLUMN data_file_name; ALTER TABLE run DROP COLUMN data_file_bytes; "
                   "ALTER TABLE run DROP COLUMN data_file_digest; ALTER TABLE run DROP COLUMN cache_mode; ALTER TABLE run DROP COLUMN stopped_by; ALTER TABLE run DROP COLUMN dropped_runs; ALTER TABLE run DROP COLUMN events_source; "
                   "ALTER TABLE machine DROP COLUMN copy_bytes_per_s; ALTER TABLE machine DROP COLUMN copy_bytes_per_s_all; "
                   "DROP TABLE build_commit; ALTER TABLE sweep DROP COLUMN order_seed; "
                   "ALTER TABLE run DROP COLUMN threads; ALTER TABLE run DROP COLUMN parallel; "
                   "CREATE VIEW run_detail AS SELECT 1; CREATE VIEW sample_detail AS SELECT 1; "
                   "UPDATE run SET l2_misses = 0, l3_misses = 0, tlb_misses = 0, branch_mispredicts = 0, "
                   "l3_misses_err_plus = 0; UPDATE schema_version SET version = 7");
    // The same data goes in a second time under a new uid. Run r1 gets its NULLs from the upgrade
    // and r2 from the normal write, so the loop below checks both ways against one expectation.
    r.uid = "r2";
    r.key.size_elements = 2000;
    sweep::store s(path);
    s.insert_run(s.begin_sweep(s.machine_id(a_machine()), a_sweep("w2")), r);
    // The columns mix values and error bounds on purpose: an uncounted event has to lose its
    // errors as well as its value, and a counted one has to keep them.
    const sweep::table t = s.select_detail({"l1_misses", "l2_misses", "l3_misses_err_plus", "tlb_misses",
                                            "branch_mispredicts", "instructions_err_minus", "page_faults"},
                                           {});
    ASSERT_EQ(t.rows.size(), 2u);
    // Both rows must agree: 100 L1 misses, NULL in the four uncounted columns, then the lower
    // error 4 of the instructions and 3 page faults.
    for (const auto& row : t.rows) {
        EXPECT_EQ(row[0], sweep::cell(std::int64_t(100)));
        for (int i : {1, 2, 3, 4})
            EXPECT_TRUE(std::holds_alternative<std::monostate>(row[i])) << t.columns[i];
        EXPECT_EQ(row[5], sweep::cell(std::int64_t(4)));
        EXPECT_EQ(row[6], sweep::cell(std::int64_t(3)));
    }
    // One sample per run makes two rows. The first belongs to r1, so its NULL shows that the
    // upgraded file hides the uncounted zeros of stored samples too.
    const sweep::table samples_out = s.select_detail({"l1_misses", "l2_misses"}, {}, sweep::store::detail::samples);
    ASSERT_EQ(samples_out.rows.size(), 2u);
    EXPECT_EQ(samples_out.rows[0][0], sweep::cell(std::int64_t(100)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(samples_out.rows[0][1]));
}

// The distribution's name stands beside its letter, and the time per
// element beside the median.
TEST(SweepStore, DetailNamesTheDistributionAndTheTimePerElement)
{
    scoped_temp_dir dir;
    sweep::store s(dir.file("r.db"));
    const std::int64_t w = s.begin_sweep(s.machine_id(a_machine()), a_sweep("w"));
    // The two runs differ only in the case of the distribution's letter, so a lookup that ignored
    // case would give both the same name.
    sweep::run_row lower = a_run("r1", "tamberel", 1000), upper = a_run("r2", "tamberel", 1000);
    lower.key.distribution = "m";
    upper.key.distribution = "M";
    s.insert_run(w, lower);
    s.insert_run(w, upper);
    const sweep::table t = s.select_detail({"distribution", "distribution_name", "time_per_element_ns"}, {});
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0][1], sweep::cell(std::string("missing-merge(log)")));
    EXPECT_EQ(t.rows[1][1], sweep::cell(std::string("Missing-Merge(sqrt)")));
    // A median of 0.25 s is 250,000,000 ns, and over 1000 elements that makes 250,000 ns each.
    // These values are exact in a double, so the cell can be compared without a tolerance.
    EXPECT_EQ(t.rows[0][2], sweep::cell(0.25 * 1e9 / 1000));
}

// Each case prepares a file of its own and expects the constructor to throw a store_error that
// names the file and the reason.
TEST(SweepStore, RefusesFilesItCannotUse)
{
    scoped_temp_dir dir;
    struct Case {
        const char* name;
        std::string sql;  // applied to a fresh file, after creating the schema when `create`
        bool create;
        sweep::store::access access;
        const char* message;
    } cases[] = {
        {"newer schema", "UPDATE schema_version SET version = 99", true, sweep::store::access::read_write,
         "newer"},
        {"foreign database", "CREATE TABLE t (x)", false, sweep::store::access::read_write, "not a sweep database"},
        {"missing file read-only", "", false, sweep::store::access::read_only, "cannot open"},
    };
    int n = 0;
    // The running number gives each case a fresh path, case0.db, case1.db and so on, so nothing
    // left by one case can affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case" + std::to_string(n++) + ".db");
        // The store lives only within this if statement, so its connection is closed before the
        // SQL below changes the file.
        if (c.create)
            sweep::store create(path);
        // The read-only case has no SQL and must skip this call: opening the path here would
        // create the very file that has to be missing.
        if (!c.sql.empty())
            raw_exec(path, c.sql);
        // The failure line is reached only when the constructor returns. An exception of another
        // type is not caught here, so it fails the test as well.
        try {
            sweep::store s(path, c.access);
            ADD_FAILURE() << "opened";
        } catch (const sweep::store_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(path), std::string::npos) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
}

// A reader is told how to read an older file, and an empty one is no
// database; a damaged file is named and refused before anything is written.
TEST(SweepStore, OldEmptyAndDamagedFilesAreNamedWithWhatToDo)
{
    scoped_temp_dir dir;
    const std::string old = dir.file("old.db"), empty = dir.file("empty.db"), damaged = dir.file("damaged.db");
    // Creates a file with the schema of version 1. It is opened read-only below, because opening
    // it for writing would upgrade it instead of giving the message.
    sweep::store::create_at_version(old, 1);
    testing_support::write_file(empty, "");
    {
        sweep::store s(damaged);
        // Fifty runs make the file large enough for the damage below, which reaches up to byte
        // 16384.
        const std::int64_t w = s.begin_sweep(s.machine_id(a_machine()), a_sweep("w"));
        for (int i = 0; i < 50; ++i)
            s.insert_run(w, a_run("r" + std::to_string(i), "tamberel", 1000 + i));
    }
    // Garbage over the second page onwards: the tables' pages.
    std::string bytes = testing_support::read_file(damaged);
    // Guards the fill below, which would write past the end of the string if the file were
    // shorter.
    ASSERT_GT(bytes.size(), 16384u);
    // The first 4096 bytes stay as they are, and with them the SQLite header, so the file still
    // looks like a database and the damage shows only when its contents are read. The 12288 bytes
    // after them are overwritten.
    std::fill(bytes.begin() + 4096, bytes.begin() + 16384, '\x5a');
    testing_support::write_file(damaged, bytes);

    // The damaged file is opened for writing on purpose. Only then does the comparison of its
    // bytes at the end show that a refused open changes nothing.
    const struct {
        std::string path;
        sweep::store::access access;
        std::string message;
    } cases[] = {
        {old, sweep::store::access::read_only, "schema version 1, this sweep reads version " +
                                                   std::to_string(sweep::store::current_schema_version()) +
                                                   "; upgrade it with `sweep upgrade " + old + "`"},
        {empty, sweep::store::access::read_only, "not a sweep database: the file is empty"},
        {damaged, sweep::store::access::read_write, "malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            sweep::store s(c.path, c.access);
            ADD_FAILURE() << "opened";
        } catch (const sweep::store_error& e) {
            // Searching backwards from position 0 can match only at the very start, so this checks
            // that the message begins with the path and a colon.
            EXPECT_EQ(std::string(e.what()).rfind(c.path + ": ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(testing_support::read_file(damaged), bytes) << "nothing written into it";
}

// Stores one good and one failed run with their sweep and machine and reads them back in two ways,
// through runs and through select_detail. Missing values matter as much as present ones: what was
// not measured must come back empty, not as 0.
TEST(SweepStore, RunRoundTripsWithItsSweepAndMachine)
{
    scoped_temp_dir dir;
    sweep::store s(dir.file("r.db"));
    const std::int64_t m = s.machine_id(a_machine());
    // Registering the same machine twice gives the same id, and another host name gives a new one.
    // Runs of one machine would otherwise be scattered over several rows.
    EXPECT_EQ(s.machine_id(a_machine()), m);
    EXPECT_NE(s.machine_id(a_machine("beta")), m);
    // Stores false, which is not the same as unknown. An empty optional does not equal false, so
    // the check below fails if the value is lost on the way.
    s.set_hardware_events_counted(m, false);
    const std::int64_t w = s.begin_sweep(m, a_sweep("s1"));
    s.insert_run(w, a_run("r1", "tamberel", 1000));
    s.insert_run(w, a_run("r2", "ostrine", 1000, false));
    s.end_sweep(w, "2026-12-22T08:00:00Z", "failures");

    const std::vector<sweep::stored_run> all = s.runs({});
    ASSERT_EQ(all.size(), 2u);
    const sweep::stored_run& a = all[0];
    EXPECT_EQ(a.run.key, (sweep::run_key{"tamberel", "int", "u", 1000, "internal", 1, ""}));
    EXPECT_TRUE(a.run.ok);
    EXPECT_EQ(a.run.program_digest, "d-tamberel");
    EXPECT_DOUBLE_EQ(*a.run.record.median_time_s, 0.25);
    EXPECT_DOUBLE_EQ(*a.run.record.time_err_plus_s, 0.01);
    // The upper error is present and the lower one is not, so each bound has to keep its own
    // missing state.
    EXPECT_FALSE(a.run.record.time_err_minus_s);
    EXPECT_EQ(a.run.record.page_faults.value, 3);
    // A measured 0 stays 0, while the L1 misses, which have no value, stay empty on the next line.
    EXPECT_EQ(a.run.record.page_faults.err_minus, 0);
    EXPECT_FALSE(a.run.record.l1_misses.value);
    EXPECT_EQ(a.run.record.settled, true);
    EXPECT_FALSE(a.run.record.preempted_runs);
    EXPECT_EQ(a.run.stderr_text, "a warning\n");
    // Tabs and line breaks have to survive unchanged, since the record is kept as the text it was.
    EXPECT_EQ(a.run.record_text, "\t<run>\n\t</run>\n");
    EXPECT_EQ(a.sweep.outcome, "failures");
    EXPECT_EQ(a.machine.host_name, "alpha");
    EXPECT_FALSE(a.machine.l2_cache_bytes);
    EXPECT_EQ(a.machine.hardware_events_counted, false);
    EXPECT_EQ(all[1].run.error_text, "no_file_exception");

    // A field left unset in the filter does not restrict the result, as the empty filter above
    // returned both runs. Setting ok to false leaves the failed one alone.
    sweep::run_filter failed;
    failed.ok = false;
    ASSERT_EQ(s.runs(failed).size(), 1u);
    EXPECT_EQ(s.runs(failed)[0].run.key.program, "ostrine");

    const sweep::table t = s.select_detail({"program", "median_time_s", "settled", "error_text"}, {});
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(std::get<std::string>(t.rows[0][0]), "tamberel");
    EXPECT_DOUBLE_EQ(std::get<double>(t.rows[0][1]), 0.25);
    // In a table a yes or no arrives as an integer, 1 for true, unlike the typed field that runs
    // returns.
    EXPECT_EQ(std::get<std::int64_t>(t.rows[0][2]), 1);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.rows[0][3]));
    // Column names are matched as a whole: text that merely starts with a valid name must throw.
    // SQL cannot bind a column name as a parameter, so the store has to decide here what it
    // accepts.
    EXPECT_THROW(s.select_detail({"program; DROP TABLE run"}, {}), sweep::store_error);
}

// Sizes serve as labels: 1000 is the plain good run, 2000 failed, 3000 ran on another machine and
// 4000 ran with a warm cache. Each later query changes one condition and must lose the runs that
// no longer fit.
TEST(SweepStore, StoredOkRunsAreThoseOfTheSameMachineBuildFloodAndCacheMode)
{
    scoped_temp_dir dir;
    sweep::store s(dir.file("r.db"));
    const std::int64_t m = s.machine_id(a_machine());
    const std::int64_t other = s.machine_id(a_machine("beta"));
    s.insert_run(s.begin_sweep(m, a_sweep("s1")), a_run("r1", "tamberel", 1000));
    s.insert_run(s.begin_sweep(m, a_sweep("s2")), a_run("r2", "tamberel", 2000, false));
    s.insert_run(s.begin_sweep(other, a_sweep("s3")), a_run("r3", "tamberel", 3000));
    sweep::run_row warm = a_run("r4", "tamberel", 4000);
    warm.cache_mode = "warm";
    warm.record.stopped_by = "interval";
    s.insert_run(s.begin_sweep(m, a_sweep("s4")), warm);

    // The machine is fixed to the first one, so size 3000 must not turn up in any result. Reducing
    // the keys to their sizes keeps the expectations short.
    const auto stored = [&](const char* program, const char* digest, std::optional<std::int64_t> flood,
                            std::optional<std::string> cache) {
        std::vector<std::int64_t> sizes;
        for (const sweep::run_key& k : s.stored_ok_runs(m, program, std::string(digest), flood, cache))
            sizes.push_back(k.size_elements);
        return sizes;
    };
    // An internal run stored without a cache mode is flushed, as every one
    // stored before there were modes.
    EXPECT_EQ(stored("tamberel", "d-tamberel", std::nullopt, "flushed"), std::vector<std::int64_t>{1000});
    EXPECT_EQ(stored("tamberel", "d-tamberel", std::nullopt, "warm"), std::vector<std::int64_t>{4000});
    // A missing cache mode is not a wildcard: it does not match internal runs, whose mode is
    // flushed or warm.
    EXPECT_TRUE(stored("tamberel", "d-tamberel", std::nullopt, std::nullopt).empty());
    // Another digest means a rebuilt program, so the earlier run no longer counts as done. The
    // next line does the same with a flood value that the stored runs do not have.
    EXPECT_TRUE(stored("tamberel", "rebuilt", std::nullopt, "flushed").empty());
    EXPECT_TRUE(stored("tamberel", "d-tamberel", 64, "flushed").empty());
    EXPECT_TRUE(stored("ostrine", "d-tamberel", std::nullopt, "flushed").empty());
    EXPECT_EQ(s.runs({}).back().run.cache_mode, "warm");
    EXPECT_EQ(s.runs({}).back().run.record.stopped_by, "interval");
}

// Merges two files that share the machine alpha, one of them twice. Three runs must come out: one
// from the first file and two from the second, not five.
TEST(SweepStore, MergeAddsWhatIsMissingOnceAndKeepsMachines)
{
    scoped_temp_dir dir;
    {
        sweep::store a(dir.file("a.db"));
        a.insert_run(a.begin_sweep(a.machine_id(a_machine("alpha")), a_sweep("sa")), a_run("ra", "tamberel", 1));
        sweep::store b(dir.file("b.db"));
        // The second file knows more about alpha than the first, which left this flag unset. The
        // merge must join both into one machine row and still bring the flag over, as the checks
        // on runs[0] and runs[1] show.
        sweep::machine_info known = a_machine("alpha");
        known.hardware_events_counted = true;
        sweep::sweep_info placed = a_sweep("sb");
        placed.slurm = {41, 2, std::string("node7")};
        const std::int64_t w = b.begin_sweep(b.machine_id(known), placed);
        b.insert_run(w, a_run("rb1", "ostrine", 1));
        b.insert_run(b.begin_sweep(b.machine_id(a_machine("beta")), a_sweep("sc")), a_run("rb2", "corvane", 1));
    }
    // The block above has closed both source files, so the merges read finished databases.
    sweep::store out(dir.file("out.db"));
    out.merge_from(dir.file("a.db"));
    out.merge_from(dir.file("b.db"));
    out.merge_from(dir.file("b.db"));  // again: nothing new
    const std::vector<sweep::stored_run> runs = out.runs({});
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].machine_id, runs[1].machine_id);  // both on alpha
    EXPECT_EQ(runs[1].machine.hardware_events_counted, true);
    EXPECT_EQ(runs[2].machine.host_name, "beta");
    EXPECT_EQ(runs[1].run.record_text, "\t<run>\n\t</run>\n");
    // Sweeps sa and sb are each the first of their own file, so their row ids there can coincide.
    // The merge has to give them separate ids, or their runs would end up under one sweep.
    EXPECT_NE(runs[0].sweep_id, runs[1].sweep_id);
    EXPECT_FALSE(runs[0].sweep.slurm.job_id);
    EXPECT_EQ(runs[1].sweep.slurm.job_id, 41);
    EXPECT_EQ(runs[1].sweep.slurm.array_task_id, 2);
    EXPECT_EQ(runs[1].sweep.slurm.node, "node7");
    EXPECT_TRUE(out.integrity_ok());

    // A database cannot be merged into itself, and a source that does not exist is an error rather
    // than an empty merge.
    EXPECT_THROW(out.merge_from(dir.file("out.db")), sweep::store_error);
    EXPECT_THROW(out.merge_from(dir.file("missing.db")), sweep::store_error);
}

// A sweep merged while it still measures gets its later runs and its end
// from a later merge.
TEST(SweepStore, ASweepMergedWhileMeasuringEndsWithALaterMerge)
{
    scoped_temp_dir dir;
    // The source stays open and in use while its file is merged, as it would be during a running
    // sweep.
    sweep::store source(dir.file("a.db"));
    const std::int64_t w = source.begin_sweep(source.machine_id(a_machine()), a_sweep("sa"));
    source.insert_run(w, a_run("r1", "tamberel", 1));
    sweep::store out(dir.file("out.db"));
    EXPECT_EQ(out.merge_from(dir.file("a.db")), 1u) << "one sweep has not ended";
    ASSERT_EQ(out.runs({}).size(), 1u);
    EXPECT_FALSE(out.runs({})[0].sweep.outcome);

    // Adds a run and the end to a sweep that the target already holds. A merge that skipped known
    // sweeps entirely would miss both.
    source.insert_run(w, a_run("r2", "tamberel", 2));
    source.end_sweep(w, "2026-12-22T08:00:00Z", "complete");
    // The return value counts sweeps that have not ended, so it falls from 1 to 0 once the end has
    // been carried over.
    EXPECT_EQ(out.merge_from(dir.file("a.db")), 0u);
    const std::vector<sweep::stored_run> runs = out.runs({});
    ASSERT_EQ(runs.size(), 2u);
    // The end is stored with the sweep and not with each run, so r1, copied by the first merge,
    // must show it too.
    for (const sweep::stored_run& r : runs) {
        EXPECT_EQ(r.sweep.outcome, "complete");
        EXPECT_EQ(r.sweep.ended_at_utc, "2026-12-22T08:00:00Z");
    }
}

// A run with three samples, of which the program counted page faults and
// instructions only.
sweep::run_samples three_samples()
{
    sweep::run_samples samples;
    // Only the first and last flags are set. The five zeros between them in each sample's counts
    // therefore mean not counted, and must be read back as NULL.
    samples.counted = {true, false, false, false, false, false, true};
    for (std::int64_t i = 1; i <= 3; ++i) {
        sweep::sample_row row;
        row.run = i;
        row.batch = 1;
        // Sample 2 alone is preempted and sample 3 alone is left out of the median, so swapping
        // the two columns would show in the checks.
        row.preempted = i == 2;
        row.in_median = i != 3;
        row.time_ns = 1000 * i;
        row.counts = {i, 0, 0, 0, 0, 0, 500 + i};
        samples.rows.push_back(row);
    }
    return samples;
}

// Sends the samples through an insert and two merges before reading them, so storing, copying and
// the rule for uncounted events are checked together.
TEST(SweepStore, SamplesAreStoredWithUncountedEventsAsNullAndMerged)
{
    scoped_temp_dir dir;
    {
        sweep::store a(dir.file("a.db"));
        sweep::run_row r = a_run("r1", "tamberel", 1000);
        r.samples = three_samples();
        const std::int64_t w = a.begin_sweep(a.machine_id(a_machine()), a_sweep("s1"));
        a.insert_run(w, r);
        a.insert_run(w, a_run("r2", "ostrine", 1000));  // a program that wrote no samples
    }
    sweep::store out(dir.file("out.db"));
    out.merge_from(dir.file("a.db"));
    out.merge_from(dir.file("a.db"));
    {
        sweep::store* s = &out;
        const sweep::table t = s->select_detail(
            {"program", "sample_index", "preempted", "in_median", "time_ns", "page_faults", "l1_misses", "instructions"},
            {}, sweep::store::detail::samples);
        // Three rows although the file was merged twice: samples that are already there must not
        // be added again, and the run without samples adds none.
        ASSERT_EQ(t.rows.size(), 3u);
        EXPECT_EQ(std::get<std::string>(t.rows[0][0]), "tamberel");
        // The sample index starts at 1, so the second row holds 2.
        EXPECT_EQ(std::get<std::int64_t>(t.rows[1][1]), 2);
        EXPECT_EQ(std::get<std::int64_t>(t.rows[1][2]), 1);
        EXPECT_EQ(std::get<std::int64_t>(t.rows[2][3]), 0);
        EXPECT_EQ(std::get<std::int64_t>(t.rows[2][4]), 3000);
        EXPECT_EQ(std::get<std::int64_t>(t.rows[2][5]), 3);
        // The L1 count was 0 in the row but flagged as not counted, so it is NULL, while the
        // counted instructions keep 500 + 3 = 503.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(t.rows[2][6]));
        EXPECT_EQ(std::get<std::int64_t>(t.rows[2][7]), 503);
        const std::vector<sweep::stored_run> runs = s->runs({});
        ASSERT_EQ(runs.size(), 2u);
        // Page faults are flagged as counted too, yet the list names only the instructions. A run
        // without samples has no list at all.
        EXPECT_EQ(runs[0].run.events_counted, "instructions");
        EXPECT_FALSE(runs[1].run.events_counted);
        // With true only the samples used for the median are returned, with false all three. The
        // map is keyed by run id and holds no entry for the run without samples, hence its size of
        // 1.
        const auto kept = s->sample_times({}, true), all = s->sample_times({}, false);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept.begin()->first, runs[0].run_id);
        // Times are stored in nanoseconds and returned in seconds, so 1000 and 2000 become 1e-6
        // and 2e-6. The third sample, 3000 ns, was not in the median.
        EXPECT_EQ(kept.begin()->second, (std::vector<double>{1e-6, 2e-6}));
        EXPECT_EQ(all.begin()->second.size(), 3u);
    }
}

// A file of version 1 keeps its runs and gains the samples' table.
TEST(SweepStore, MigratesAVersionOneFile)
{
    scoped_temp_dir dir;
    const std::string path = dir.file("old.db");
    sweep::store::create_at_version(path, 1);
    raw_exec(path,
             "INSERT INTO machine (host_name, kernel, cpu_model, cores, memory_bytes) VALUES ('h', 'k', 'c', 1, 1);"
             "INSERT INTO sweep (sweep_uid, machine_id, started_at_utc, command_line, suite_version, bin_dir, "
             "runs_planned) VALUES ('s', 1, 't', 'c', 'v', 'b', 1);"
             "INSERT INTO run (run_uid, sweep_id, program, element_type, distribution, size_elements, mode, "
             "repetition, started_at_utc, status, timed_out, wall_time_s, median_time_s, stderr_text) "
             "VALUES ('r', 1, 'tamberel', 'int', 'u', 10, 'internal', 1, 't', 'ok', 0, 1, 0.5, '')");
    // This has to come before the open for writing: a reader must refuse the old file and leave it
    // alone, and the next line upgrades it.
    EXPECT_THROW(sweep::store(path, sweep::store::access::read_only), sweep::store_error);
    sweep::store s(path);
    EXPECT_EQ(s.schema_version(), sweep::store::current_schema_version());
    const std::vector<sweep::stored_run> runs = s.runs({});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_DOUBLE_EQ(*runs[0].run.record.median_time_s, 0.5);
    EXPECT_FALSE(runs[0].run.events_counted);
    sweep::run_row r = a_run("r2", "tamberel", 10);
    r.samples = three_samples();
    // Adds a run with samples to the sweep that came from the old file, which shows that the
    // upgraded tables accept new data beside the old.
    s.insert_run(runs[0].sweep_id, r);
    EXPECT_EQ(s.select_detail({"time_ns"}, {}, sweep::store::detail::samples).rows.size(), 3u);
    EXPECT_EQ(s.select_detail({"events_counted"}, {}).rows.size(), 2u);
}

// Upgraded, older runs say whether their program is parallel by the program
// list, and their threads: 1 for a single-thread program, every allowed
// processor for a parallel one (unknown where its machine's are). A new run
// keeps what it was measured with.
TEST(SweepStore, UpgradedRunsGainTheirThreadsAndNewOnesKeepThem)
{
    scoped_temp_dir dir;
    const std::string path = dir.file("old.db");
    sweep::store::create_at_version(path, 17);  // the last version without them
    // Both machines have 8 cores, but the first allows 6 processors and the second does not say. A
    // parallel run must take the 6, not the 8, and stay unknown on the second machine. The ids 1
    // and 2 used below follow from the order of insertion into empty tables.
    raw_exec(path,
             "INSERT INTO machine (host_name, kernel, cpu_model, cores, memory_bytes, allowed_cpu_count) "
             "VALUES ('six', 'k', 'c', 8, 1, 6), ('unknown', 'k', 'c', 8, 1, NULL);"
             "INSERT INTO sweep (sweep_uid, machine_id, started_at_utc, command_line, suite_version, bin_dir, "
             "runs_planned) VALUES ('s', 1, 't', 'c', 'v', 'b', 1), ('s2', 2, 't', 'c', 'v', 'b', 1);"
             "INSERT INTO run (run_uid, sweep_id, program, element_type, distribution, size_elements, mode, "
             "repetition, started_at_utc, status, timed_out, wall_time_s, stderr_text) VALUES "
             "('par', 1, 'ips4o-par', 'int', 'u', 10, 'internal', 1, 't', 'ok', 0, 1, ''),"
             "('par-unknown', 2, 'ips4o-par', 'int', 'u', 10, 'internal', 1, 't', 'ok', 0, 1, ''),"
             "('single', 2, 'pdqsort', 'int', 'u', 10, 'internal', 1, 't', 'ok', 0, 1, ''),"
             "('unlisted', 1, 'mysort', 'int', 'u', 10, 'internal', 1, 't', 'ok', 0, 1, '')");
    sweep::store s(path);
    sweep::run_row given = a_run("given", "tbb-parallel-sort", 10);
    given.parallel = true;
    // Two threads on a machine that allows 6, so the check would notice if the default for older
    // runs replaced the measured number.
    given.threads = 2;
    s.insert_run(*s.sweep_id("s", 1), given);
    const sweep::table t = s.select_detail({"run_uid", "parallel", "threads"}, {});
    const sweep::cell none = std::monostate();
    const auto row = [](const char* uid, std::int64_t parallel, sweep::cell threads) {
        return std::vector<sweep::cell>{std::string(uid), parallel, threads};
    };
    // The run named single has 1 thread although its machine's processors are unknown, since a
    // single-thread program does not depend on them. A program missing from the list, mysort, is
    // treated as single-threaded.
    EXPECT_EQ(t.rows, (std::vector<std::vector<sweep::cell>>{
                          row("par", 1, std::int64_t(6)), row("par-unknown", 1, none), row("single", 0, std::int64_t(1)),
                          row("unlisted", 0, std::int64_t(1)), row("given", 1, std::int64_t(2))}));
    const std::vector<sweep::stored_run> runs = s.runs({});
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_TRUE(runs[4].run.parallel);
    EXPECT_EQ(runs[4].run.threads, 2);
    EXPECT_FALSE(runs[1].run.threads);
}

// Upgraded, the runs of a machine that counted no hardware event have no
// event counts instead of 0, and internal runs are flushed; so are the runs
// that an older sweep writes into the file afterwards, naming neither.
TEST(SweepStore, UpgradedAndOlderWritersRunsGetTheDefaults)
{
    scoped_temp_dir dir;
    const std::string path = dir.file("old.db");
    sweep::store::create_at_version(path, 1);
    // The column list is shared by the rows inserted before and after the upgrade. It leaves out
    // the cache mode and the source of the counts, as a writer that does not know them would.
    const std::string run_columns = "INSERT INTO run (run_uid, sweep_id, program, element_type, distribution, "
                                    "size_elements, mode, repetition, started_at_utc, status, timed_out, "
                                    "wall_time_s, median_time_s, stderr_text, l1_misses, instructions_err_plus) ";
    raw_exec(path,
             "INSERT INTO machine (host_name, kernel, cpu_model, cores, memory_bytes, hardware_events_counted) "
             "VALUES ('h', 'k', 'c', 1, 1, 0), ('counting', 'k', 'c', 1, 1, 1);"
             "INSERT INTO sweep (sweep_uid, machine_id, started_at_utc, command_line, suite_version, bin_dir, "
             "runs_planned) VALUES ('s', 1, 't', 'c', 'v', 'b', 1), ('s2', 2, 't', 'c', 'v', 'b', 1);" +
                 run_columns + "VALUES ('r', 1, 'tamberel', 'int', 'u', 10, 'internal', 1, 't', 'ok', 0, 1, 0.5, '', 0, 0),"
                               "('c', 2, 'tamberel', 'int', 'u', 10, 'external', 1, 't', 'ok', 0, 1, 0.5, '', 7, 0)");
    { sweep::store upgrade(path); }
    // Writes straight into the upgraded file without the store, so the defaults must come from the
    // database itself. No store code gets a chance to fill them in.
    raw_exec(path, run_columns + "VALUES ('late', 1, 'tamberel', 'int', 'u', 20, 'internal', 1, 't', 'ok', 0, 1, "
                                 "0.5, '', 0, 0)");
    // Opened read-only, so this open cannot repair the late row; what is read is what the upgrade
    // and the insert left.
    sweep::store s(path, sweep::store::access::read_only);
    const sweep::table t =
        s.select_detail({"run_uid", "l1_misses", "instructions_err_plus", "cache_mode", "events_source"}, {});
    ASSERT_EQ(t.rows.size(), 3u);
    const sweep::cell none = std::monostate();
    const sweep::cell hardware = std::string("hardware"), no_source = std::string("none");
    EXPECT_EQ(t.rows[0], (std::vector<sweep::cell>{std::string("r"), none, none, std::string("flushed"), no_source}));
    EXPECT_EQ(t.rows[1], (std::vector<sweep::cell>{std::string("c"), std::int64_t(7), std::int64_t(0), none, hardware}))
        << "a machine that counts keeps its counts; an external run has no cache mode";
    EXPECT_EQ(t.rows[2],
              (std::vector<sweep::cell>{std::string("late"), none, none, std::string("flushed"), no_source}));
}

// Each run keeps where its counts come from. Simulated counts stand on a
// machine whose counters count nothing, though its samples name no event;
// a simulation that failed leaves NULL, not 0; the counters' zeros of such
// a machine are NULL with the source none.
TEST(SweepStore, EachRunKeepsTheSourceOfItsCounts)
{
    scoped_temp_dir dir;
    sweep::store s(dir.file("r.db"));
    // The machine is marked as counting no hardware events, so a count of 0 from its counters says
    // nothing, whereas simulated counts do not depend on them.
    sweep::machine_info uncounting = a_machine();
    uncounting.hardware_events_counted = false;
    const std::int64_t w = s.begin_sweep(s.machine_id(uncounting), a_sweep("w"));
    sweep::run_samples none_counted = three_samples();
    // Only page faults remain flagged. The samples therefore name none of the events the simulated
    // record carries, and that must not erase the record's counts.
    none_counted.counted = {true, false, false, false, false, false, false};

    sweep::run_row simulated = a_run("sim", "tamberel", 1000);
    simulated.events_source = "simulated";
    simulated.record.events_source = "simulated";
    simulated.record.l1_misses = {120, 0, 0};
    simulated.record.instructions = {117700, 0, 0};
    simulated.samples = none_counted;
    // A failed run without counts still records that they were to be simulated, so its source
    // stays simulated while each count is NULL.
    sweep::run_row failed = a_run("failed", "tamberel", 2000, false);
    failed.events_source = "simulated";
    sweep::run_row hardware = a_run("hw", "tamberel", 3000);
    hardware.record.l1_misses = {0, 0, 0};
    hardware.samples = none_counted;
    sweep::run_row external = a_run("ext", "tamberel", 4000);
    external.key.mode = "external";
    sweep::run_row without_samples = simulated;  // as an older writer stores it
    without_samples.uid = "sim2";
    without_samples.samples.reset();
    // The order of this list fixes the row numbers used below: 0 is the simulated run, 1 the
    // failed one, 2 and 3 the runs without a source, 4 the one without samples.
    for (const sweep::run_row& r : {simulated, failed, hardware, external, without_samples})
        s.insert_run(w, r);

    const sweep::table t = s.select_detail({"run_uid", "events_source", "l1_misses", "l1_misses_err_plus",
                                            "instructions", "tlb_misses", "instructions_per_element"},
                                           {});
    ASSERT_EQ(t.rows.size(), 5u);
    const sweep::cell null = std::monostate();
    // 117700 instructions over 1000 elements make 117.7 per element. The error of 0 stays, as it
    // belongs to a simulated count, while the TLB misses, which the simulation did not give, are
    // NULL.
    EXPECT_EQ(t.rows[0], (std::vector<sweep::cell>{std::string("sim"), std::string("simulated"), std::int64_t(120),
                                                    std::int64_t(0), std::int64_t(117700), null, 117.7}));
    EXPECT_EQ(t.rows[1], (std::vector<sweep::cell>{std::string("failed"), std::string("simulated"), null, null, null,
                                                    null, null}));
    for (std::size_t i : {2u, 3u}) {
        EXPECT_EQ(t.rows[i][1], sweep::cell(std::string("none"))) << i;
        EXPECT_EQ(t.rows[i][2], null) << i;
    }
    EXPECT_EQ(t.rows[4][2], sweep::cell(std::int64_t(120))) << "no samples, yet simulated counts stand";
    EXPECT_EQ(s.runs({})[0].run.events_source, "simulated");
}

}  // namespace

// A history's builds come back in commit order; merging adds the other
// database's, and a build that one of them holds as built stays built.
TEST(SweepStore, CommitBuildsKeepTheirOrderAndMergeToBuilt)
{
    scoped_temp_dir dir;
    // A build that is not built carries an error text, so the merge has to settle two fields that
    // belong together: the flag and the error.
    const auto build = [](const std::string& name, std::int64_t position, bool built) {
        sweep::commit_build b;
        b.build = name;
        b.commit_hash = name + "000000";
        b.commit_time_utc = "2027-01-01T00:00:00Z";
        b.subject = "subject of " + name;
        b.position = position;
        b.built = built;
        if (!built)
            b.build_error = "exit status 2";
        return b;
    };
    {
        sweep::store a(dir.file("a.db")), b(dir.file("b.db"));
        // Stored before c1 although its position is later, so the order read back must come from
        // the position and not from the insertion.
        a.put_commit_build(build("c2", 2, false));
        a.put_commit_build(build("c1", 1, true));
        b.put_commit_build(build("c2", 2, true));
        b.put_commit_build(build("c3", 3, false));
        // The first merge gives a.db the built c2 and the new c3. The second then only has to
        // bring c1 to b.db, after which both files hold the same three builds and can share the
        // checks below.
        a.merge_from(dir.file("b.db"));
        b.merge_from(dir.file("a.db"));
    }
    for (const char* db : {"a.db", "b.db"}) {
        SCOPED_TRACE(db);
        const std::vector<sweep::commit_build> builds = sweep::store(dir.file(db)).commit_builds();
        ASSERT_EQ(builds.size(), 3u);
        EXPECT_EQ(builds[0].build, "c1");
        EXPECT_EQ(builds[1].build, "c2");
        EXPECT_TRUE(builds[1].built);
        // Taking over the built state also has to clear the error that a.db had stored for c2, or
        // the build would look both built and failed.
        EXPECT_FALSE(builds[1].build_error);
        EXPECT_FALSE(builds[2].built);
        EXPECT_EQ(builds[2].build_error, "exit status 2");
        EXPECT_EQ(builds[2].subject, "subject of c3");
    }
}
