// What `sweep export` writes: the stored runs as CSV, with the columns computed
// from their samples beside the stored ones.

#include "tools/sweep/report/export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>

#include "catalogue.h"
#include "tools/sweep/analysis/stats.h"
#include "tools/sweep/model/program_types.h"

namespace sweep {

namespace {

// std::to_chars without a precision gives the shortest text that reads back as the same double,
// whatever the locale, so 0.1 is written as 0.1. It writes no terminating zero, hence the string
// is built from the range up to r.ptr.
std::string number_text(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A cell that holds no integer, double or string becomes an empty field, which keeps the later
// columns of its row in place.
std::string cell_text(const cell& c)
{
    if (const auto* i = std::get_if<std::int64_t>(&c))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&c))
        return number_text(*d);
    if (const auto* s = std::get_if<std::string>(&c))
        return *s;
    return "";
}

// A text that a spreadsheet would take for a formula ("=HYPERLINK(...)", a
// build named "-1-1") gets a leading apostrophe, which shows it as text.
// Numbers are written as numbers and never start one.
std::string inert_text(const std::string& s)
{
    if (!s.empty() && std::string("=+-@\t\r").find(s[0]) != std::string::npos)
        return "'" + s;
    return s;
}

// Quotes a field only when a comma, a quote or a line break in it would split it, and doubles the
// quotes inside: a "b", c becomes "a ""b"", c".
std::string csv_field(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string q = "\"";
    for (char c : s)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

}  // namespace

const std::vector<std::string>& default_export_columns()
{
    static const std::vector<std::string> columns = {
        "host_name",      "program",       "element_type",    "distribution", "distribution_name",
        "size_elements",  "mode",          "repetition",      "status",       "median_time_s",
        "time_per_element_ns", "time_err_plus_s", "time_err_minus_s", "page_faults", "batches",
        "settled",        "preempted_runs", "wall_time_s",    "error_text",
        "cache_mode",     "build",         "parallel",     "threads",
        "events_source",  "instructions_per_element", "branch_mispredicts_per_element",
        "l1_misses_per_element", "l2_misses_per_element", "l3_misses_per_element",
        "instructions_per_n_log2_n", "branch_mispredicts_per_n_log2_n", "l1_misses_per_n_log2_n",
        "l2_misses_per_n_log2_n", "l3_misses_per_n_log2_n",
    };
    return columns;
}

const std::vector<std::string>& per_n_log2_n_columns()
{
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> c;
        // Each name is an event followed by the suffix that select_runs cuts off again to find the
        // stored count, so an event added here needs a stored column ending in _per_element too.
        for (const char* event : {"instructions", "branch_mispredicts", "l1_misses", "l2_misses", "l3_misses",
                                  "tlb_misses"})
            c.push_back(std::string(event) + "_per_n_log2_n");
        return c;
    }();
    return columns;
}

const std::vector<std::string>& default_sample_columns()
{
    static const std::vector<std::string> columns = {
        "host_name", "program", "element_type", "distribution", "distribution_name", "size_elements", "mode", "repetition",
        "run_uid",   "sample_index", "batch",  "preempted",    "in_median",     "time_ns",
        "threads",   "build",
    };
    return columns;
}

void write_csv(std::ostream& out, const table& t)
{
    for (std::size_t i = 0; i < t.columns.size(); ++i)
        out << (i ? "," : "") << csv_field(t.columns[i]);
    out << "\r\n";
    for (const auto& row : t.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string text = cell_text(row[i]);
            // The type of the cell decides, not its text: the number -5 stays -5, the text -5 gets
            // the apostrophe. It is added before the quoting, so that it lands inside the quotes.
            out << (i ? "," : "") << csv_field(std::holds_alternative<std::string>(row[i]) ? inert_text(text) : text);
        }
        out << "\r\n";
    }
}

const std::vector<std::string>& median_interval_columns()
{
    static const std::vector<std::string> columns = {"median_low_s", "median_high_s"};
    return columns;
}

// Without a computed column the store answers the request alone. Otherwise a wider set of stored
// columns is read, and each row is put together again in the order of `columns`.
table select_runs(store& db, const std::vector<std::string>& columns, const run_filter& f)
{
    const std::vector<std::string>& interval_columns = median_interval_columns();
    const std::vector<std::string>& log_columns = per_n_log2_n_columns();
    const auto among = [](const std::vector<std::string>& in, const std::string& c) {
        return std::find(in.begin(), in.end(), c) != in.end();
    };
    const auto computed = [&](const std::string& c) { return among(interval_columns, c) || among(log_columns, c); };
    if (std::none_of(columns.begin(), columns.end(), computed))
        return db.select_detail(columns, f);
    // The run, its program and size, and the count per element of each
    // column per n log2 n, before the columns asked for.
    std::vector<std::string> stored = {"run_id", "program", "size_elements"};
    // All the counts are read, whichever were asked for, so that the count for log_columns[k] is
    // at 3 + k of a row: l1_misses_per_n_log2_n has k = 2 and reads l1_misses_per_element from
    // column 5.
    for (const std::string& c : log_columns)
        stored.push_back(c.substr(0, c.size() - std::string("_per_n_log2_n").size()) + "_per_element");
    // Three fixed columns and six counts put the first stored column asked for at 9.
    const std::size_t asked_from = stored.size();
    for (const std::string& c : columns)
        if (!computed(c))
            stored.push_back(c);
    const table from_store = db.select_detail(stored, f);
    const std::map<std::int64_t, std::vector<double>> samples = db.sample_times(f, true);
    table t;
    t.columns = columns;
    for (const std::vector<cell>& row : from_store.rows) {
        estimate median;
        // Samples are matched by run_id, the first column read. A run without samples keeps the
        // default estimate, whose bounds are absent, and its interval cells stay empty.
        if (const auto found = samples.find(std::get<std::int64_t>(row[0])); found != samples.end())
            median = median_with_interval(found->second);
        std::vector<cell> out(columns.size());
        // Steps only over the stored columns, in the order in which they were appended above. Both
        // loops must skip by the same `computed`, or values would shift into the wrong columns.
        std::size_t next = asked_from;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!computed(columns[i])) {
                out[i] = row[next++];
            } else if (among(log_columns, columns[i])) {
                const auto at = std::find(log_columns.begin(), log_columns.end(), columns[i]) - log_columns.begin();
                const auto* program = std::get_if<std::string>(&row[1]);
                const auto* n = std::get_if<std::int64_t>(&row[2]);
                const auto* per_element = std::get_if<double>(&row[3 + static_cast<std::size_t>(at)]);
                // log2 of 1 is 0, so sizes below 2 get no figure. At 1024 elements, where log2 is
                // 10, 40 instructions per element give 4.
                if (program && n && per_element && *n >= 2 && comparison_sort(*program) == true)
                    out[i] = *per_element / std::log2(static_cast<double>(*n));
            } else if (const std::optional<double>& bound = columns[i] == interval_columns[0] ? median.low : median.high) {
                out[i] = *bound;
            }
        }
        t.rows.push_back(std::move(out));
    }
    return t;
}

}  // namespace sweep
