/*
 * Maps the rows of the sweep, machine and run tables to C++ structs through lists of columns, each
 * a name with one function that binds it from a row and one that reads it back. The store builds
 * its INSERT text from the names in a list and binds the values from the same list, so the list's
 * order ties names to parameters. Most columns come from a pointer to member; the few whose stored
 * form differs from the member have their own pair of functions. Each list is built on first use
 * and then shared by reference.
 */
#include "tools/sweep/store/store_columns.h"

namespace sweep::columns {

// The index here is the index of an event throughout: insert_samples pairs entry i with counted[i]
// and counts[i] of the samples, and event_part looks up the record's member by it. A reordering of
// counted_fields has to be matched by those arrays.
const std::array<counted_column, sample_counts> counted_columns = [] {
    std::array<counted_column, sample_counts> c{};
    for (int i = 0; i < sample_counts; ++i) {
        const record_format::field f = record_format::counted_fields[i];
        // Name and member come from the same f, so a column cannot be paired with another event's
        // count.
        c[static_cast<std::size_t>(i)] = {record_format::measured_fields[f].column, record_format::member_of(f)};
    }
    return c;
}();

std::string events_counted_text(const run_samples& s)
{
    std::string text;
    // Starts at 1: the event at index 0 is left out of the text even when it was counted. With 1
    // and 3 counted the result is the two names with one space between; with none it is an empty
    // string, not NULL.
    for (std::size_t i = 1; i < sample_counts; ++i)
        if (s.counted[i])
            text += (text.empty() ? "" : " ") + std::string(counted_columns[i].column);
    return text;
}

std::optional<std::string> stored_events_source(const run_row& r)
{
    // The record's own source wins and is returned whatever it says. The row's source is the
    // fallback, which also serves a row read from the database, as the events_source column is
    // read into the row and not into the record.
    if (r.record.events_source)
        return r.record.events_source;
    if (r.events_source && *r.events_source != "hardware")
        return r.events_source;
    // A row's "hardware" ends here as well, so it is stored as NULL, the same as no source at all.
    return std::nullopt;
}

namespace {

// The overload is picked by the member's exact type, since a non-const reference takes no
// conversion: an int member would not compile. For the four plain types a NULL becomes an empty
// string, 0, 0.0 or false.
void get(sql::statement& st, int i, std::string& v) { v = st.text(i); }
void get(sql::statement& st, int i, std::int64_t& v) { v = st.integer(i); }
void get(sql::statement& st, int i, double& v) { v = st.real(i); }
void get(sql::statement& st, int i, bool& v) { v = st.integer(i) != 0; }
// The optional overloads keep NULL apart from zero and from empty text, so a member that may be
// absent has to be an optional to survive a write and a read.
void get(sql::statement& st, int i, std::optional<std::string>& v) { v = st.opt_text(i); }
void get(sql::statement& st, int i, std::optional<std::int64_t>& v) { v = st.opt_integer(i); }
void get(sql::statement& st, int i, std::optional<double>& v) { v = st.opt_real(i); }
void get(sql::statement& st, int i, std::optional<bool>& v) { v = st.opt_bool(i); }

// A column that holds a member of the row as it is.
template <class Row, class T>
column<Row> field(const char* name, T Row::*m)
{
    return {name, [m](sql::statement& st, int i, const Row& r) { st.bind(i, r.*m); },
            [m](sql::statement& st, int i, Row& r) { get(st, i, r.*m); }};
}

// A column that holds a member of a part of the row (its key, its record);
// the member may be one of a base of the part (the key's configuration).
template <class Row, class Part, class Owner, class T>
column<Row> field(const char* name, Part Row::*p, T Owner::*m)
{
    // Owner is deduced apart from Part because a pointer to an inherited member has the base's
    // type, even when it is written &run_key::program.
    return {name, [p, m](sql::statement& st, int i, const Row& r) { st.bind(i, (r.*p).*m); },
            [p, m](sql::statement& st, int i, Row& r) { get(st, i, (r.*p).*m); }};
}

// One part of an event count; NULL when the run's samples say that the
// program did not count the event (its record says 0). Simulated counts are
// not the counters' and stand as the record has them.
column<run_row> event_part(const std::string& name, std::size_t event, std::optional<std::int64_t> counted::*part)
{
    const auto field = counted_columns[event].field;
    return {name,
            [event, field, part](sql::statement& st, int i, const run_row& r) {
                // An absent source compares unequal to "simulated", so it counts as not simulated.
                // A record's 0 for an uncounted event becomes NULL then, but stays 0 when the
                // source is "simulated" or the row has no samples to ask.
                if (r.samples && !r.samples->counted[event] && stored_events_source(r) != "simulated")
                    st.bind(i, std::nullopt);
                else
                    st.bind(i, (r.record.*field).*part);
            },
            [field, part](sql::statement& st, int i, run_row& r) { (r.record.*field).*part = st.opt_integer(i); }};
}

// run_uid and sweep_id are not in this list: insert_run puts them first and binds the list from
// parameter 3.
std::vector<column<run_row>> make_run_columns()
{
    using r = run_row;
    // The status column stores a bool as text; on reading, anything but "ok" gives false.
    std::vector<column<run_row>> c = {
        field("program", &r::key, &run_key::program),
        field("program_digest", &r::program_digest),
        field("element_type", &r::key, &run_key::element_type),
        field("distribution", &r::key, &run_key::distribution),
        field("size_elements", &r::key, &run_key::size_elements),
        field("mode", &r::key, &run_key::mode),
        field("repetition", &r::key, &run_key::repetition),
        field("flood_mb", &r::flood_mb),
        field("started_at_utc", &r::started_at_utc),
        {"status", [](sql::statement& st, int i, const r& row) { st.bind(i, row.ok ? "ok" : "failed"); },
         [](sql::statement& st, int i, r& row) { row.ok = st.text(i) == "ok"; }},
        field("error_text", &r::error_text),
        field("exit_status", &r::exit_status),
        field("term_signal", &r::term_signal),
        field("timed_out", &r::timed_out),
        field("wall_time_s", &r::wall_time_s),
        field("user_time_s", &r::user_time_s),
        field("system_time_s", &r::system_time_s),
        field("max_rss_kib", &r::max_rss_kib),
        field("record_size_elements", &r::record, &record_fields::size_elements),
        field(record_format::measured_fields[record_format::time].column, &r::record, &record_fields::median_time_s),
        field("time_err_plus_s", &r::record, &record_fields::time_err_plus_s),
        field("time_err_minus_s", &r::record, &record_fields::time_err_minus_s),
    };
    // Three columns for each event, the one at index 0 included: the value under the plain name,
    // then the same name with _err_plus and _err_minus.
    for (std::size_t e = 0; e < sample_counts; ++e) {
        const std::string base = counted_columns[e].column;
        c.push_back(event_part(base, e, &counted::value));
        c.push_back(event_part(base + "_err_plus", e, &counted::err_plus));
        c.push_back(event_part(base + "_err_minus", e, &counted::err_minus));
    }
    const std::vector<column<run_row>> rest = {
        field("batches", &r::record, &record_fields::batches),
        field("batch_runs", &r::record, &record_fields::batch_runs),
        field("preempted_runs", &r::record, &record_fields::preempted_runs),
        field("settled", &r::record, &record_fields::settled),
        field("stderr_text", &r::stderr_text),
        field("seed", &r::seed),
        // Written from the samples file, read back as text.
        {"events_counted",
         [](sql::statement& st, int i, const r& row) {
             // NULL means that the row has no samples, while an empty text means samples in which
             // no event after index 0 was counted.
             st.bind(i, row.samples ? std::optional<std::string>(events_counted_text(*row.samples)) : std::nullopt);
         },
         [](sql::statement& st, int i, r& row) { row.events_counted = st.opt_text(i); }},
        // The unnamed build is NULL.
        {"build",
         [](sql::statement& st, int i, const r& row) {
             // The reader turns NULL back into an empty name, so the key is the same after a write
             // and a read.
             st.bind(i, row.key.build.empty() ? std::nullopt : std::optional<std::string>(row.key.build));
         },
         [](sql::statement& st, int i, r& row) { row.key.build = st.opt_text(i).value_or(""); }},
        field("data_file_name", &r::data_file_name),
        field("data_file_bytes", &r::data_file_bytes),
        field("data_file_digest", &r::data_file_digest),
        field("cache_mode", &r::cache_mode),
        field("stopped_by", &r::record, &record_fields::stopped_by),
        field("dropped_runs", &r::record, &record_fields::dropped_runs),
        {"events_source", [](sql::statement& st, int i, const r& row) { st.bind(i, stored_events_source(row)); },
         [](sql::statement& st, int i, r& row) { row.events_source = st.opt_text(i); }},
        // Read into the key too, which tells the thread counts' runs apart.
        {"threads",
         [](sql::statement& st, int i, const r& row) {
             // The row's own count comes first, then the key's if it is not 0. With no count in
             // the row and 8 in the key, 8 is stored; with 0 in the key, NULL.
             st.bind(i, row.threads ? row.threads
                        : row.key.threads ? std::optional<std::int64_t>(row.key.threads) : std::nullopt);
         },
         [](sql::statement& st, int i, r& row) {
             row.threads = st.opt_integer(i);
             // In the key, 0 stands for no stored thread count.
             row.key.threads = row.threads.value_or(0);
         }},
        field("parallel", &r::parallel),
    };
    c.insert(c.end(), rest.begin(), rest.end());
    return c;
}

std::vector<column<sweep_info>> make_sweep_columns()
{
    using s = sweep_info;
    // machine_id is left out, as begin_sweep binds it as parameter 1 and this list from 2. The end
    // time and the outcome can be filled in later by end_sweep.
    return {
        field("sweep_uid", &s::uid),
        field("started_at_utc", &s::started_at_utc),
        field("ended_at_utc", &s::ended_at_utc),
        field("outcome", &s::outcome),
        field("command_line", &s::command_line),
        field("suite_version", &s::suite_version),
        field("bin_dir", &s::bin_dir),
        field("shard", &s::shard),
        field("timeout_s", &s::timeout_s),
        field("runs_planned", &s::runs_planned),
        field("slurm_job_id", &s::slurm, &slurm_place::job_id),
        field("slurm_array_task_id", &s::slurm, &slurm_place::array_task_id),
        field("slurm_node", &s::slurm, &slurm_place::node),
        field("label", &s::label),
        field("order_seed", &s::order_seed),
    };
}

std::vector<column<machine_info>> make_machine_columns()
{
    using m = machine_info;
    // find_or_add_machine inserts from this list but looks a machine up with a query written out
    // by hand. A new column that tells machines apart needs a condition there too, or differing
    // machines would share a row.
    return {
        field("host_name", &m::host_name),
        field("kernel", &m::kernel),
        field("cpu_model", &m::cpu_model),
        field("cores", &m::cores),
        field("l1d_cache_bytes", &m::l1d_cache_bytes),
        field("l2_cache_bytes", &m::l2_cache_bytes),
        field("l3_cache_bytes", &m::l3_cache_bytes),
        field("memory_bytes", &m::memory_bytes),
        field("governor", &m::governor),
        field("hardware_events_counted", &m::hardware_events_counted),
        field("allowed_cpus", &m::allowed_cpus),
        field("allowed_cpu_count", &m::allowed_cpu_count),
        field("copy_bytes_per_s", &m::copy_bytes_per_s),
        field("copy_bytes_per_s_all", &m::copy_bytes_per_s_all),
    };
}

}  // namespace

const std::vector<column<sweep_info>>& sweep()
{
    // A local static is initialised once, even when threads make the first call together, and the
    // returned reference stays good until the program's statics are destroyed.
    static const std::vector<column<sweep_info>> c = make_sweep_columns();
    return c;
}

const std::vector<column<machine_info>>& machine()
{
    static const std::vector<column<machine_info>> c = make_machine_columns();
    return c;
}

const std::vector<column<run_row>>& run()
{
    // Building this list reads counted_columns, so that array has to be initialised before the
    // first call.
    static const std::vector<column<run_row>> c = make_run_columns();
    return c;
}

}  // namespace sweep::columns
