#include "tools/sweep/store/store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "catalogue.h"
#include "tools/sweep/model/shell_words.h"
#include "tools/sweep/store/schema.h"
#include "tools/sweep/store/sqlite.h"
#include "tools/sweep/store/store_columns.h"

// Opening a database, and every write but merging.

namespace sweep {

namespace {

// Those of `paths` that do not exist.
std::vector<std::string> missing_files(const std::vector<std::string>& paths)
{
    std::vector<std::string> missing;
    struct stat st;
    for (const std::string& p : paths)
        if (::lstat(p.c_str(), &st) == -1 && errno == ENOENT)
            missing.push_back(p);
    return missing;
}

}  // namespace

store::store(const std::string& path, access mode) : store(path, mode, schema::current_version()) {}

store::store(const std::string& path, access mode, int target_version) : path_(path)
{
    const int flags = mode == access::read_only ? SQLITE_OPEN_READONLY
                                                : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // A database this opening creates is removed again if it cannot be set
    // up (a full disk), with the log files it made: nothing is left half-made.
    // Only while it is still empty: a file that holds a database by then is
    // another sweep's, made at the same moment.
    const std::vector<std::string> created =
        mode == access::read_write ? missing_files({path, path + "-wal", path + "-shm"}) : std::vector<std::string>();
    const bool creates = !created.empty() && created.front() == path;
    const auto remove_created = [&] {
        struct stat st;
        if (creates && ::stat(path.c_str(), &st) == 0 && st.st_size == 0)
            for (const std::string& f : created)
                ::unlink(f.c_str());
    };
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        remove_created();
        throw store_error(path + ": cannot open the database: " + message);
    }
    try {
        sqlite3_busy_timeout(db, 10000);
        exec("PRAGMA foreign_keys = ON");
        if (mode == access::read_write) {
            // WAL keeps readers and the writer apart; FULL makes every
            // committed run durable, so that a power cut loses at most the
            // run being measured.
            // Switching a new file to WAL needs it to itself; a sweep that
            // starts at the same moment on the same file can hold it without
            // the busy handler being asked, so wait here.
            for (int tries = 0;; ++tries) {
                const int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
                if (rc == SQLITE_OK)
                    break;
                if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || tries == 200)
                    throw store_error(std::string("cannot switch to WAL mode: ") + sql::why_failed(db));
                sqlite3_sleep(50);
            }
            exec("PRAGMA synchronous = FULL");
            refuse_malformed();
            migrate(target_version);
            if (schema_version() >= 8)
                write_distribution_names();
        } else {
            int v = 0;
            try {
                v = schema_version();
            } catch (const store_error&) {
                if (!sql::disk_full(db))
                    throw;
                read_on_a_full_disk();
                v = schema_version();
            }
            if (v == 0)
                throw store_error("not a sweep database: the file is empty; `sweep run` measures into it");
            if (v < schema::current_version())
                throw store_error("schema version " + std::to_string(v) + ", this sweep reads version " +
                                  std::to_string(schema::current_version()) + "; upgrade it with `sweep upgrade " +
                                  shell_quote(path) + "`, which keeps every run");
            if (v != schema::current_version())
                throw store_error("schema version " + std::to_string(v) + ", this sweep reads version " +
                                  std::to_string(schema::current_version()) +
                                  "; read it with the newer sweep that wrote it");
        }
    } catch (const store_error& e) {
        sqlite3_close(db);
        db = nullptr;
        remove_created();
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
    if (::stat((path_ + "-wal").c_str(), &wal) == 0 && wal.st_size > 0)
        throw store_error("cannot read it while the disk that holds it is full: its write-ahead log " + path_ +
                          "-wal needs a shared-memory file beside it, which cannot be made; free some space");
    sqlite3_close(db);
    db = nullptr;
    if (sqlite3_open_v2(("file:" + sql::uri_path(path_) + "?immutable=1").c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
        throw store_error(std::string("cannot open the database: ") + (db ? sqlite3_errmsg(db) : "out of memory"));
    exec("PRAGMA foreign_keys = ON");
}

store::~store() { sqlite3_close(db); }

void store::write_distribution_names()
{
    // Written from the catalogue at every opening for writing, so that the
    // table follows the build that writes the runs.
    const auto run = [this](const std::string& sql) { exec(sql); };
    sql::transaction t(run);
    sql::statement st(db, "INSERT OR REPLACE INTO distribution (letter, name) VALUES (:l, :n)");
    for (const catalogue::distribution& d : catalogue::distributions) {
        st.reset();
        st.bind(":l", std::string(1, d.letter)).bind(":n", d.name).run();
    }
    t.commit();
}

int store::current_schema_version() { return schema::current_version(); }

void store::exec(const std::string& text) { sql::exec(db, text); }

int store::schema_version() { return schema::version(db); }

void store::migrate(int target) { schema::migrate(db, target); }

std::int64_t store::machine_id(const machine_info& m)
{
    // In one transaction, so that two sweeps starting at once on one file
    // cannot both add the machine.
    const auto run = [this](const std::string& sql) { exec(sql); };
    sql::transaction t(run);
    const std::int64_t id = find_or_add_machine(m);
    t.commit();
    return id;
}

std::int64_t store::find_or_add_machine(const machine_info& m)
{
    sql::statement find(db,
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
        if (find.is_null(1) && m.hardware_events_counted)
            set_hardware_events_counted(id, *m.hardware_events_counted);
        if (m.copy_bytes_per_s && m.copy_bytes_per_s_all && !machine_bandwidth(id))
            set_machine_bandwidth(id, {*m.copy_bytes_per_s, *m.copy_bytes_per_s_all});
        return id;
    }
    sql::statement add(db, "INSERT INTO machine (" + columns::names(columns::machine()) + ") VALUES (" +
                               columns::placeholders(columns::machine()) + ")");
    columns::bind(columns::machine(), add, 1, m);
    add.run();
    return sqlite3_last_insert_rowid(db);
}

std::optional<copy_bandwidth> store::machine_bandwidth(std::int64_t machine_id)
{
    sql::statement st(db, "SELECT copy_bytes_per_s, copy_bytes_per_s_all FROM machine WHERE machine_id = :id "
                     "AND copy_bytes_per_s IS NOT NULL AND copy_bytes_per_s_all IS NOT NULL");
    st.bind(":id", machine_id);
    if (!st.step())
        return std::nullopt;
    return copy_bandwidth{*st.opt_real(0), *st.opt_real(1)};
}

void store::set_machine_bandwidth(std::int64_t machine_id, const measured_bandwidth& b)
{
    sql::statement st(db, "UPDATE machine SET copy_bytes_per_s = :o, copy_bytes_per_s_all = :a WHERE machine_id = :id");
    st.bind(":o", b.one_thread).bind(":a", b.all_threads).bind(":id", machine_id).run();
}

void store::set_hardware_events_counted(std::int64_t machine_id, bool counted)
{
    sql::statement st(db, "UPDATE machine SET hardware_events_counted = :e WHERE machine_id = :id");
    st.bind(":e", counted).bind(":id", machine_id).run();
}

std::int64_t store::begin_sweep(std::int64_t machine_id, const sweep_info& s)
{
    sql::statement st(db, "INSERT INTO sweep (machine_id, " + columns::names(columns::sweep()) + ") VALUES (?, " +
                              columns::placeholders(columns::sweep()) + ")");
    st.bind(1, machine_id);
    columns::bind(columns::sweep(), st, 2, s);
    st.run();
    return sqlite3_last_insert_rowid(db);
}

void store::end_sweep(std::int64_t sweep_id, const std::string& ended_at_utc, const std::string& outcome)
{
    sql::statement st(db, "UPDATE sweep SET ended_at_utc = :e, outcome = :o WHERE sweep_id = :id");
    st.bind(":e", ended_at_utc).bind(":o", outcome).bind(":id", sweep_id).run();
}

void store::insert_samples(std::int64_t run_id, const run_samples& samples)
{
    std::string names = "run_id, sample_index, batch, preempted, in_median, time_ns",
                params = ":run_id, :sample_index, :batch, :preempted, :in_median, :time_ns";
    for (const columns::counted_column& c : columns::counted_columns) {
        names += std::string(", ") + c.column;
        params += std::string(", :") + c.column;
    }
    sql::statement st(db, "INSERT INTO sample (" + names + ") VALUES (" + params + ")");
    for (const sample_row& row : samples.rows) {
        st.reset();
        st.bind(":run_id", run_id).bind(":sample_index", row.run).bind(":batch", row.batch);
        st.bind(":preempted", row.preempted).bind(":in_median", row.in_median).bind(":time_ns", row.time_ns);
        for (std::size_t i = 0; i < sample_counts; ++i) {
            const std::string param = std::string(":") + columns::counted_columns[i].column;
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
    const auto run = [this](const std::string& sql) { exec(sql); };
    sql::transaction t(run);
    sql::statement st(db, "INSERT INTO run (run_uid, sweep_id, " + columns::names(columns::run()) + ") VALUES (?, ?, " +
                              columns::placeholders(columns::run()) + ")");
    st.bind(1, r.uid).bind(2, sweep_id);
    columns::bind(columns::run(), st, 3, r);
    st.run();
    const std::int64_t run_id = sqlite3_last_insert_rowid(db);
    if (r.record_text) {
        sql::statement rec(db, "INSERT INTO run_record (run_id, record_text) VALUES (:id, :t)");
        rec.bind(":id", run_id).bind(":t", *r.record_text);
        rec.run();
    }
    if (r.samples)
        insert_samples(run_id, *r.samples);
    t.commit();
}

void store::remove_runs(const std::vector<std::int64_t>& run_ids)
{
    const auto run = [this](const std::string& sql) { exec(sql); };
    sql::transaction t(run);
    for (const char* table : {"sample", "run_record", "run"}) {
        sql::statement st(db, std::string("DELETE FROM ") + table + " WHERE run_id = ?");
        for (const std::int64_t id : run_ids) {
            st.bind(1, id);
            st.run();
            st.reset();
        }
    }
    t.commit();
}

std::string now_utc()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

void store::create_at_version(const std::string& path, int version)
{
    store s(path, access::read_write, version);
}

// A damaged file is refused before anything is written into it: writes that
// miss the damaged pages would succeed, and the damage spread unnoticed.
void store::refuse_malformed()
{
    sql::statement st(db, "PRAGMA quick_check(1)");
    if (st.step() && st.text(0) != "ok") {
        std::string what = st.text(0);
        std::replace(what.begin(), what.end(), '\n', ' ');
        throw store_error("the database is malformed (" + what +
                          "); nothing is written into it: restore it from a copy, or save what it holds with the "
                          "sqlite3 shell's .recover");
    }
}

bool store::integrity_ok()
{
    sql::statement st(db, "PRAGMA integrity_check");
    return st.step() && st.text(0) == "ok" && !st.step();
}

}  // namespace sweep
