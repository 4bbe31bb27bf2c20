// `sweep export`: stored runs as CSV, JSON or markdown.

#include "tools/sweep/export.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <variant>

#include "catalogue.h"
#include "tools/sweep/commands.h"
#include "tools/sweep/stats.h"

namespace sweep {

namespace {

// Without a precision, to_chars writes the shortest text that reads back as the same double, with
// a decimal point in every locale: 0.1 comes out as 0.1. That form fits well within 64 characters,
// so the error code is not looked at.
std::string number_text(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Tries each alternative of the cell in turn. A cell that holds none of the three is an absent
// value and becomes an empty field, so in CSV an absent value and an empty string look the same;
// write_json keeps them apart with null.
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

// Quotes only where the text holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b". Other text goes out unchanged.
std::string csv_field(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string q = "\"";
    for (char c : s)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// The position of `s` in `order`, for sorting by that order instead of by the alphabet. A string
// that is not in the list gets order.size() and so sorts after those that are.
int rank_of(const std::string& s, const std::vector<std::string>& order)
{
    return static_cast<int>(std::find(order.begin(), order.end(), s) - order.begin());
}

}  // namespace

const std::vector<std::string>& default_export_columns()
{
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<std::string> columns = {
        "host_name",      "program",       "element_type",    "distribution", "distribution_name",
        "size_elements",  "mode",          "repetition",      "status",       "median_time_s",
        "time_per_element_ns", "time_err_plus_s", "time_err_minus_s", "page_faults", "batches",
        "settled",        "preempted_runs", "wall_time_s",    "error_text",
        "cache_mode",     "build",
    };
    return columns;
}

const std::vector<std::string>& default_sample_columns()
{
    static const std::vector<std::string> columns = {
        "host_name", "program", "element_type", "distribution", "distribution_name", "size_elements", "mode", "repetition",
        "run_uid",   "sample_index", "batch",  "preempted",    "in_median",     "time_ns",
    };
    return columns;
}

// Works in two passes, because the builds of a program must be counted under its stored name
// before the second pass changes any names. Call it once for a set of runs: a second call would
// append the build name again. When it throws, the runs ahead of the offending one are already
// renamed.
void tell_builds_apart(std::vector<stored_run>& runs)
{
    // A run without a digest counts with an empty one, so it differs from a run of the same
    // program that has a digest.
    std::map<std::string, std::set<std::pair<std::string, std::string>>> builds;  // program: (build, digest)
    for (const stored_run& s : runs)
        builds[s.run.key.program].insert({s.run.key.build, s.run.program_digest.value_or("")});
    for (stored_run& s : runs) {
        run_key& k = s.run.key;
        // The name becomes part of a row of the markdown table, where a '|' or a line break would
        // split the row. Names of more than 64 characters are refused as well.
        if (!k.build.empty()) {
            if (k.build.size() > 64 ||
                k.build.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
                    std::string::npos)
                throw std::runtime_error("run " + std::to_string(s.run_id) +
                                         ": the build name is not letters, digits, '.', '_' and '-'");
            k.program += " (" + k.build + ")";
        } else if (builds[k.program].size() > 1) {
            // A missing digest passes through the same check: "no digest" is cut to "no diges",
            // which is not hexadecimal, and so the run is labelled "other build".
            std::string digest = s.run.program_digest.value_or("no digest").substr(0, 8);
            if (digest.find_first_not_of("0123456789abcdef") != std::string::npos)
                digest = "other build";
            k.program += " (" + digest + ")";
        }
    }
}

// Takes a copy, so the caller's order survives the sort. An even count gives the mean of the two
// middle values: {4, 1, 3, 2} gives 2.5. `v` must not be empty; write_markdown checks that before
// each call.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void write_csv(std::ostream& out, const table& t)
{
    for (std::size_t i = 0; i < t.columns.size(); ++i)
        out << (i ? "," : "") << csv_field(t.columns[i]);
    // RFC 4180 ends its lines with CR LF, and the last row gets one too.
    out << "\r\n";
    for (const auto& row : t.rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            out << (i ? "," : "") << csv_field(cell_text(row[i]));
        out << "\r\n";
    }
}

// Builds the whole array in memory before it writes anything. The ordered variant of the JSON type
// keeps the keys in the order of the columns, where the plain one would sort them by name. dump
// throws on text that is not valid UTF-8.
void write_json(std::ostream& out, const table& t)
{
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& row : t.rows) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        // Cells pair with column names by position, so a row must not be longer than t.columns. A
        // column named twice gives one key, with the later value.
        for (std::size_t i = 0; i < row.size(); ++i)
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    // An absent value becomes null; the others keep their type, so numbers are
                    // written without quotes.
                    if constexpr (std::is_same_v<V, std::monostate>)
                        o[t.columns[i]] = nullptr;
                    else
                        o[t.columns[i]] = v;
                },
                row[i]);
        rows.push_back(std::move(o));
    }
    out << rows.dump(2) << "\n";
}

// Divides by the largest unit that the time reaches and prints three significant digits.
std::string time_text(double seconds)
{
    struct unit {
        double scale;
        const char* name;
    };
    // Must run from the largest to the smallest, as the search below stops at the first unit that
    // fits.
    static const unit units[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "µs"}, {1e-9, "ns"}};
    // Times below a nanosecond stay in ns, and zero reads "0.00 ns".
    const unit* u = &units[3];
    for (const unit& candidate : units)
        if (seconds >= candidate.scale * 0.9995) {
            u = &candidate;
            break;
        }
    // Three significant digits, trailing zeros kept ("5.00 ms"), no bare point ("563 µs").
    char buf[64];
    std::snprintf(buf, sizeof buf, "%#.3g", seconds / u->scale);
    std::string text = buf;
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text + " " + u->name;
}

// The interval counts only when both ends are known and the time is positive, which also guards
// the division. For a time of 0.100 s, an interval from 0.096 to 0.108 is 12 % wide and is marked;
// a width of exactly the limit is not.
std::string cell_marks(bool unsettled, double time, const std::optional<double>& low,
                       const std::optional<double>& high)
{
    std::string marks = unsettled ? "†" : "";
    if (low && high && time > 0 && (*high - *low) / time > wide_interval_limit)
        marks += "‡";
    return marks;
}

// Searches for each mark anywhere in the string, so one line explains it however many cells carry
// it. The percentage is derived from wide_interval_limit and follows a change of it.
std::string marks_legend(const std::string& marks)
{
    std::string legend;
    if (marks.find("†") != std::string::npos)
        legend += "† a run did not settle, so the time is rough.";
    if (marks.find("‡") != std::string::npos) {
        char limit[16];
        std::snprintf(limit, sizeof limit, "%.0f %%", wide_interval_limit * 100);
        legend += std::string(legend.empty() ? "" : " ") + "‡ the 95 % interval of the time is wider than " + limit +
                  " of it.";
    }
    return legend.empty() ? legend : legend + "\n";
}

// First groups the runs into tables and cells, then prints. The map's key sets the order of the
// tables, while rows follow the first appearance of each program in `runs`, so the caller's order
// decides them. Cells are keyed by program name alone, so builds must have been told apart by
// tell_builds_apart beforehand or their times are pooled.
void write_markdown(std::ostream& out, const std::vector<stored_run>& runs, const std::optional<std::string>& baseline,
                    const std::map<std::int64_t, std::vector<double>>& samples)
{
    using table_key = std::tuple<std::int64_t, int, int, int>;  // machine, mode, type, distribution
    // `times` gives the figure that is printed and `processes` the interval around it; each
    // successful run adds one entry to both.
    struct cell_runs {
        std::vector<double> times;
        process_samples processes;  // the samples of each successful run, its median alone where none are stored
        bool failed = false, unsettled = false;
    };
    struct md_table {
        std::string host, mode, type, dist;
        std::vector<std::string> programs;  // in order of appearance
        std::set<std::int64_t> sizes;
        std::map<std::pair<std::string, std::int64_t>, cell_runs> cells;
    };
    static const std::vector<std::string> modes = {"internal", "external"};
    const std::vector<std::string>& types = type_order();
    const std::vector<std::string>& dists = distribution_order();

    std::set<std::int64_t> machines;
    std::map<table_key, md_table> tables;
    for (const stored_run& s : runs) {
        const run_key& k = s.run.key;
        machines.insert(s.machine_id);
        // Ranks in the key, not names, put internal before external and the types and
        // distributions in their listed order.
        md_table& t = tables[table_key{s.machine_id, rank_of(k.mode, modes), rank_of(k.element_type, types),
                                       rank_of(k.distribution, dists)}];
        t.host = s.machine.host_name;
        t.mode = k.mode;
        t.type = k.element_type;
        t.dist = k.distribution;
        if (std::find(t.programs.begin(), t.programs.end(), k.program) == t.programs.end())
            t.programs.push_back(k.program);
        t.sizes.insert(k.size_elements);
        cell_runs& c = t.cells[{k.program, k.size_elements}];
        // A run that is ok but has no median has no time to show and counts as failed.
        if (s.run.ok && s.run.record.median_time_s) {
            c.times.push_back(*s.run.record.median_time_s);
            const auto stored = samples.find(s.run_id);
            c.processes.push_back(stored != samples.end() ? stored->second
                                                          : std::vector<double>{*s.run.record.median_time_s});
            c.unsettled = c.unsettled || s.run.record.settled == false;
        } else {
            c.failed = true;
        }
    }
    // Says so in words, as empty output could pass for an error.
    if (tables.empty()) {
        out << "No runs match.\n";
        return;
    }
    bool first = true;
    for (const auto& entry : tables) {
        const md_table& t = entry.second;
        out << (first ? "" : "\n") << "### " << t.type << ", " << distribution_title(t.dist) << " (" << t.mode << ")";
        // The host matters only when the runs come from several machines; with one, the headings
        // stay short.
        if (machines.size() > 1)
            out << " on " << t.host;
        out << "\n\nMedian time";
        // Asked for each table: where the baseline program has no runs, the times stand alone and
        // the heading does not promise a ratio.
        const bool with_ratio = baseline && std::find(t.programs.begin(), t.programs.end(), *baseline) != t.programs.end();
        if (with_ratio)
            out << " and its ratio to " << *baseline;
        out << " by size in elements.\n\n| program |";
        for (std::int64_t n : t.sizes)
            out << " " << n << " |";
        out << "\n|---|";
        for (std::size_t i = 0; i < t.sizes.size(); ++i)
            out << "---:|";
        out << "\n";
        std::string marks;  // of every cell of the table
        for (const std::string& p : t.programs) {
            out << "| " << p << " |";
            for (std::int64_t n : t.sizes) {
                // A program that was not run at this size has no entry, and its cell stays blank
                // instead of reading "failed".
                const auto c = t.cells.find({p, n});
                std::string text;
                if (c != t.cells.end() && !c->second.times.empty()) {
                    const double time = median(c->second.times);
                    const estimate e = figure_with_interval(c->second.processes);
                    const std::string mark = cell_marks(c->second.unsettled, time, e.low, e.high);
                    marks += mark;
                    text = time_text(time);
                    const auto b = with_ratio ? t.cells.find({*baseline, n}) : t.cells.end();
                    // The ratio is this time over the baseline's at the same size: 0.6 s against
                    // 0.3 s gives "(2.00×)", and the baseline's own row shows "(1.00×)". Without a
                    // positive baseline time at this size the ratio is left out.
                    if (b != t.cells.end() && !b->second.times.empty() && median(b->second.times) > 0) {
                        char buf[32];
                        std::snprintf(buf, sizeof buf, " (%.2f×)", time / median(b->second.times));
                        text += buf;
                    }
                    if (!mark.empty())
                        text += " " + mark;
                } else if (c != t.cells.end() && c->second.failed) {
                    // Reached only when no run of the cell gave a time; one success hides the
                    // failures beside it.
                    text = "failed";
                }
                out << " " << text << " |";
            }
            out << "\n";
        }
        const std::string legend = marks_legend(marks);
        if (!legend.empty())
            out << "\n" << legend;
        first = false;
    }
}

namespace {

// The defaults here are those that the command line help shows. An empty list or string sets no
// restriction.
struct export_options {
    std::string db = "results.db";
    std::string format = "csv";
    std::vector<std::string> programs, types, dists, sizes, columns;
    std::string mode, status = "all";
    std::string baseline;
    bool samples = false;
};

// Turns the options into a filter, checks the program names against the database, then writes to
// standard output in the chosen format. Bad option values throw std::invalid_argument.
int export_runs(const export_options& o)
{
    run_filter f;
    // Only "all" on its own means every program. In a longer list it is taken as a name and must
    // exist in the database.
    if (o.programs != std::vector<std::string>{"all"})
        f.programs = o.programs;
    for (char t : o.types.empty() ? std::vector<char>() : parse_types(o.types))
        f.element_types.push_back(type_name(t));
    for (char d : o.dists.empty() ? std::vector<char>() : parse_dists(o.dists))
        f.distributions.emplace_back(1, d);
    if (!o.sizes.empty())
        f.sizes = parse_sizes(o.sizes);
    if (!o.mode.empty())
        f.modes = {o.mode};
    // For "all" the filter's `ok` stays unset. The option admits only three values, so what is not
    // "ok" here is "failed".
    if (o.status != "all")
        f.ok = o.status == "ok";

    store db(o.db, store::access::read_only);
    // A name that the database does not hold selects nothing, which would
    // look like an empty result rather than a typing error.
    {
        std::set<std::string> held;
        // Reads the names without the filter, so a program that exists but has no runs of the
        // chosen types or sizes passes the check and gives an empty result.
        for (const auto& row : db.select_detail({"program"}, {}, store::detail::runs).rows)
            if (const auto* name = std::get_if<std::string>(&row[0]))
                held.insert(*name);
        std::string known;
        for (const std::string& p : held)
            known += (known.empty() ? "" : ", ") + p;
        const auto check = [&](const char* option, const std::string& name) {
            if (!held.count(name))
                throw std::invalid_argument(std::string(option) + ": " + o.db + " holds no runs of \"" + name +
                                            "\"; its programs are " + (known.empty() ? "none" : known));
        };
        for (const std::string& p : f.programs)
            check("--programs", p);
        if (!o.baseline.empty())
            check("--baseline", o.baseline);
    }
    if (o.samples && o.format == "markdown")
        throw std::invalid_argument("--samples: the samples are written as csv or json, not markdown");
    const store::detail view = o.samples ? store::detail::samples : store::detail::runs;
    if (o.format == "markdown") {
        std::vector<stored_run> runs = db.runs(f);
        // Comes after the selection, because the filter matches stored names. CSV and JSON keep
        // the stored names and offer the build as a column of its own.
        tell_builds_apart(runs);
        // write_markdown looks up samples only for successful runs, so the others are not fetched.
        run_filter ok = f;
        ok.ok = true;
        write_markdown(std::cout, runs, o.baseline.empty() ? std::nullopt : std::optional<std::string>(o.baseline),
                       db.sample_times(ok, true));
    } else {
        std::vector<std::string> columns = o.columns.empty() ? default_export_columns() : o.columns;
        if (o.samples && o.columns.empty())
            columns = default_sample_columns();
        // "all" stands for every column of the view in use, and only when it is the sole entry.
        if (columns == std::vector<std::string>{"all"})
            columns = db.detail_columns(view);
        const table t = db.select_detail(columns, f, view);
        if (o.format == "csv")
            write_csv(std::cout, t);
        else
            write_json(std::cout, t);
    }
    // Flushing first brings a late write error, such as a full disk, into the stream's state;
    // without it a truncated export could end with status 0.
    std::cout << std::flush;
    if (!std::cout)
        throw std::runtime_error("cannot write to standard output");
    return 0;
}

}  // namespace

// Parsing only fills the options and stores the work in `chosen`; the export runs when `chosen` is
// called. `chosen` is captured by reference and must outlive the parsing.
void add_export_command(CLI::App& app, action& chosen)
{
    // The options are bound by reference, so they must live on after this function returns; the
    // callback's copy of the pointer keeps them alive.
    auto o = std::make_shared<export_options>();
    CLI::App* sub = app.add_subcommand("export", "write the stored runs as CSV, JSON or markdown tables");
    sub->add_option("DB", o->db, "the results database")->capture_default_str();
    sub->add_option("--format", o->format, "csv, json, or markdown (one table per type and distribution)")
        ->check(CLI::IsMember({"csv", "json", "markdown"}))
        ->capture_default_str();
    // Takes one comma-separated word per use, so that in "--programs tamberel results.db" the
    // database is not swallowed as a second program.
    sub->add_option("--programs", o->programs, "only these programs (all: every program)")->delimiter(',')->allow_extra_args(false);
    sub->add_option("--types", o->types, "only these element types (i, p, r)")->delimiter(',')->allow_extra_args(false);
    sub->add_option("--dists", o->dists, "only these distributions")->delimiter(',')->allow_extra_args(false);
    sub->add_option("--sizes", o->sizes, "only these sizes (as for run)")->delimiter(',')->allow_extra_args(false);
    sub->add_option("--mode", o->mode, "only this mode")->check(CLI::IsMember({"internal", "external"}));
    sub->add_option("--status", o->status, "ok, failed or all runs")
        ->check(CLI::IsMember({"ok", "failed", "all"}))
        ->capture_default_str();
    sub->add_option("--columns", o->columns, "csv and json: the columns, or all (see SCHEMA.md, view run_detail)")
        ->delimiter(',')->allow_extra_args(false);
    sub->add_option("--baseline", o->baseline, "markdown: show each time's ratio to this program's");
    sub->add_flag("--samples", o->samples,
                  "csv and json: one row per timed sort of the internal-mode runs (view sample_detail)");
    sub->footer("Examples:\n"
                "  sweep export results.db --format markdown --baseline tamberel\n"
                "  sweep export results.db --format csv --types i --columns program,size_elements,median_time_s\n"
                "  sweep export results.db --samples --format json --programs tamberel --sizes 1e5");
    sub->callback([&chosen, o] { chosen = [o] { return export_runs(*o); }; });
}

}  // namespace sweep
