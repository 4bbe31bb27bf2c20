#include "tools/sweep/store/store.h"

#include <sys/stat.h>

#include <map>
#include <string>

#include "tools/sweep/model/names.h"
#include "tools/sweep/store/sqlite.h"
#include "tools/sweep/store/store_columns.h"

// Merging another database into this one.

namespace sweep {

std::size_t store::merge_from(const std::string& other)
{
    struct stat a {}, b {};
    if (stat(path_.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
        throw store_error(other + ": cannot merge a database into itself");
    {
        // Exists, has the current schema, and names nothing outside the safe sets.
        store check(other, access::read_only);
        // A data file's name stands for one content: runs of another content
        // under a name this database holds would share its cells.
        std::map<std::string, std::string> digests;  // by distribution (file:NAME)
        for (const stored_run& r : runs({}))
            if (r.run.data_file_digest)
                digests.emplace(r.run.key.distribution, *r.run.data_file_digest);
        for (const stored_run& r : check.runs({})) {
            if (const auto fault = unsafe_stored_names(r))
                throw store_error(other + ": run " + std::to_string(r.run_id) + ": " + *fault + "; nothing merged");
            const auto held = digests.find(r.run.key.distribution);
            if (r.run.data_file_digest && held != digests.end() && held->second != *r.run.data_file_digest)
                throw store_error(other + ": run " + std::to_string(r.run_id) + ": its data file '" +
                                  r.run.data_file_name.value_or(r.run.key.distribution) + "' has another content than the runs of " +
                                  path_ + " under that name; nothing merged");
        }
    }
    sql::statement attach(db, "ATTACH DATABASE :p AS src");
    attach.bind(":p", other).run();
    const auto run = [this](const std::string& sql) { exec(sql); };
    try {
        sql::transaction t(run);
        exec("CREATE TEMP TABLE IF NOT EXISTS machine_map (old INTEGER PRIMARY KEY, new INTEGER NOT NULL)");
        exec("CREATE TEMP TABLE IF NOT EXISTS sweep_map (old INTEGER PRIMARY KEY, new INTEGER NOT NULL)");
        exec("DELETE FROM machine_map");
        exec("DELETE FROM sweep_map");
        {
            std::vector<std::pair<std::int64_t, machine_info>> machines;
            sql::statement st(db, "SELECT machine.machine_id, " + columns::names(columns::machine(), "machine.") +
                                      " FROM src.machine");
            while (st.step()) {
                machine_info m;
                columns::read(columns::machine(), st, 1, m);
                machines.emplace_back(st.integer(0), m);
            }
            for (const auto& m : machines) {
                sql::statement map(db, "INSERT INTO machine_map (old, new) VALUES (:o, :n)");
                map.bind(":o", m.first).bind(":n", find_or_add_machine(m.second)).run();
            }
        }
        exec("INSERT OR IGNORE INTO main.sweep (machine_id, " + columns::names(columns::sweep()) + ") SELECT m.new, " +
             columns::names(columns::sweep(), "s.") +
             " FROM src.sweep s JOIN machine_map m ON m.old = s.machine_id ORDER BY s.sweep_id");
        exec("INSERT INTO sweep_map (old, new) SELECT s.sweep_id, d.sweep_id FROM src.sweep s "
             "JOIN main.sweep d ON d.sweep_uid = s.sweep_uid");
        // A sweep merged while it was still measuring ends with its source.
        exec("UPDATE main.sweep SET ended_at_utc = s.ended_at_utc, outcome = s.outcome FROM src.sweep s "
             "WHERE main.sweep.sweep_uid = s.sweep_uid AND main.sweep.outcome IS NULL AND s.outcome IS NOT NULL");
        exec("INSERT OR IGNORE INTO main.run (run_uid, sweep_id, " + columns::names(columns::run()) +
             ") SELECT r.run_uid, m.new, " + columns::names(columns::run(), "r.") +
             " FROM src.run r JOIN sweep_map m ON m.old = r.sweep_id ORDER BY r.run_id");
        exec("INSERT OR IGNORE INTO main.run_record (run_id, record_text) "
             "SELECT d.run_id, rr.record_text FROM src.run_record rr JOIN src.run r ON r.run_id = rr.run_id "
             "JOIN main.run d ON d.run_uid = r.run_uid");
        std::string sample_columns = "sample_index, batch, preempted, in_median, time_ns";
        for (const columns::counted_column& c : columns::counted_columns)
            sample_columns += std::string(", ") + c.column;
        std::string sample_selected = "s." + sample_columns;
        for (std::size_t at = 0; (at = sample_selected.find(", ", at)) != std::string::npos; at += 4)
            sample_selected.replace(at, 2, ", s.");
        exec("INSERT OR IGNORE INTO main.sample (run_id, " + sample_columns + ") SELECT d.run_id, " +
             sample_selected +
             " FROM src.sample s JOIN src.run r ON r.run_id = s.run_id JOIN main.run d ON d.run_uid = r.run_uid");
        // A history's builds: a build that one database holds as built stays built.
        exec("INSERT INTO main.build_commit SELECT * FROM src.build_commit WHERE true ON CONFLICT (build) DO UPDATE "
             "SET build_status = 'ok', build_error = NULL WHERE excluded.build_status = 'ok'");
        t.commit();
    } catch (const store_error& e) {
        exec("DETACH DATABASE src");
        throw store_error(other + ": " + e.what());
    }
    std::size_t open = 0;
    {
        sql::statement open_sweeps(db, "SELECT count(*) FROM src.sweep WHERE outcome IS NULL");
        open_sweeps.step();
        open = static_cast<std::size_t>(open_sweeps.integer(0));
    }
    exec("DETACH DATABASE src");
    return open;
}

}  // namespace sweep
