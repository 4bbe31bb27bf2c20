#include "tools/sweep/store/store.h"

#include <algorithm>

#include "tools/sweep/store/sqlite.h"
#include "tools/sweep/store/store_columns.h"

// The reads of the store: resume keys, stored runs, and the detail views
// that the exports select from.

namespace sweep {

namespace {

// Appends "AND column IN (?, ...)" for a non-empty list, remembering the values.
template <class T>
void add_in(std::string& where, std::vector<cell>& args, const char* column, const std::vector<T>& values)
{
    if (values.empty())
        return;
    where += std::string(" AND ") + column + " IN (";
    for (std::size_t i = 0; i < values.size(); ++i) {
        where += i ? ", ?" : "?";
        args.emplace_back(std::in_place_type<T>, values[i]);
    }
    where += ")";
}

// The WHERE clause of a filter over run_detail (or a join with the same column names).
std::string filter_clause(const run_filter& f, std::vector<cell>& args, const std::string& prefix)
{
    std::string where = " WHERE 1";
    add_in(where, args, (prefix + "program").c_str(), f.programs);
    add_in(where, args, (prefix + "element_type").c_str(), f.element_types);
    add_in(where, args, (prefix + "distribution").c_str(), f.distributions);
    add_in(where, args, (prefix + "mode").c_str(), f.modes);
    add_in(where, args, (prefix + "size_elements").c_str(), f.sizes);
    add_in(where, args, "host_name", f.host_names);
    if (f.ok)
        where += " AND " + prefix + "status = '" + (*f.ok ? "ok" : "failed") + "'";
    return where;
}

void bind_all(sql::statement& st, const std::vector<cell>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const int at = static_cast<int>(i + 1);
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::monostate>)
                    st.bind(at, std::nullopt);
                else
                    st.bind(at, v);
            },
            args[i]);
    }
}

// Run keys from rows of program, element type, distribution, size, mode, repetition, build and threads.
std::set<run_key> read_keys(sql::statement& st)
{
    std::set<run_key> keys;
    while (st.step())
        keys.insert(run_key{st.text(0), st.text(1), st.text(2), st.integer(3), st.text(4), st.integer(5),
                            st.opt_text(6).value_or(""), st.opt_integer(7).value_or(0)});
    return keys;
}

}  // namespace

std::set<run_key> store::stored_ok_runs(std::int64_t machine_id, const std::string& program,
                                        const std::optional<std::string>& program_digest,
                                        const std::optional<std::int64_t>& flood_mb,
                                        const std::optional<std::string>& cache_mode, bool simulated_events)
{
    sql::statement st(db,
                 "SELECT run.program, run.element_type, run.distribution, run.size_elements, run.mode, "
                 "run.repetition, run.build, run.threads FROM run JOIN sweep ON sweep.sweep_id = run.sweep_id "
                 "WHERE sweep.machine_id = :m AND run.status = 'ok' AND run.program = :p "
                 "AND run.program_digest IS :d AND run.flood_mb IS :f AND run.cache_mode IS :c "
                 "AND (run.events_source IS 'simulated') = :s");
    st.bind(":m", machine_id).bind(":p", program).bind(":d", program_digest).bind(":f", flood_mb);
    st.bind(":c", cache_mode).bind(":s", simulated_events);
    return read_keys(st);
}

std::optional<std::int64_t> store::sweep_id(const std::string& uid, std::int64_t machine_id)
{
    sql::statement st(db, "SELECT sweep_id FROM sweep WHERE sweep_uid = :u AND machine_id = :m");
    st.bind(":u", uid).bind(":m", machine_id);
    return st.step() ? std::optional<std::int64_t>(st.integer(0)) : std::nullopt;
}

std::set<run_key> store::stored_ok_runs(std::int64_t sweep_id)
{
    sql::statement st(db,
                 "SELECT program, element_type, distribution, size_elements, mode, repetition, build, threads FROM run "
                 "WHERE sweep_id = :s AND status = 'ok'");
    st.bind(":s", sweep_id);
    return read_keys(st);
}

std::vector<stored_run> store::runs(const run_filter& f)
{
    std::string sql = "SELECT run.run_id, run.sweep_id, machine.machine_id, run.run_uid, " +
                      columns::names(columns::run(), "run.");
    sql += ", run_record.record_text, " + columns::names(columns::sweep(), "sweep.") + ", " +
           columns::names(columns::machine(), "machine.");
    sql += " FROM run JOIN sweep ON sweep.sweep_id = run.sweep_id "
           "JOIN machine ON machine.machine_id = sweep.machine_id "
           "LEFT JOIN run_record ON run_record.run_id = run.run_id";
    std::vector<cell> args;
    sql += filter_clause(f, args, "run.") + " ORDER BY run.run_id";
    sql::statement st(db, sql);
    bind_all(st, args);

    std::vector<stored_run> out;
    while (st.step()) {
        stored_run s;
        int i = 0;
        s.run_id = st.integer(i++);
        s.sweep_id = st.integer(i++);
        s.machine_id = st.integer(i++);
        run_row& r = s.run;
        r.uid = st.text(i++);
        i = columns::read(columns::run(), st, i, r);
        r.record_text = st.opt_text(i++);
        i = columns::read(columns::sweep(), st, i, s.sweep);
        columns::read(columns::machine(), st, i, s.machine);
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::string> store::detail_columns(detail view)
{
    sql::statement st(db, std::string("SELECT name FROM pragma_table_info('") +
                         (view == detail::runs ? "run_detail" : "sample_detail") + "')");
    std::vector<std::string> names;
    while (st.step())
        names.push_back(st.text(0));
    return names;
}

table store::select_detail(const std::vector<std::string>& columns, const run_filter& f, detail view)
{
    const std::vector<std::string> known = detail_columns(view);
    for (const std::string& c : columns)
        if (std::find(known.begin(), known.end(), c) == known.end())
            throw store_error("unknown column \"" + c + "\"; the columns are: " + sql::join(known, ", "));
    std::vector<cell> args;
    sql::statement st(db, "SELECT " + sql::join(columns, ", ") +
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
    sql::statement st(db, "SELECT run_id, time_ns FROM sample_detail" + filter_clause(f, args, "") +
                         (median_set ? " AND in_median = 1" : "") + " ORDER BY run_id, sample_index");
    bind_all(st, args);
    std::map<std::int64_t, std::vector<double>> times;
    while (st.step())
        times[st.integer(0)].push_back(static_cast<double>(st.integer(1)) / 1e9);
    return times;
}

std::map<std::int64_t, store::median_set> store::median_sets(const run_filter& f)
{
    std::vector<cell> args;
    sql::statement st(db, "SELECT run_id, time_ns, preempted FROM sample_detail" + filter_clause(f, args, "") +
                              " AND in_median = 1 ORDER BY run_id, sample_index");
    bind_all(st, args);
    std::map<std::int64_t, median_set> sets;
    while (st.step()) {
        median_set& m = sets[st.integer(0)];
        m.times_s.push_back(static_cast<double>(st.integer(1)) / 1e9);
        m.preempted.push_back(st.integer(2) != 0);
    }
    return sets;
}

}  // namespace sweep
