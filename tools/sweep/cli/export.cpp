// `sweep export`: stored runs as CSV, JSON or the markdown tables of a report.

#include <CLI/CLI.hpp>

#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>

#include "catalogue.h"
#include "tools/sweep/cli/commands.h"
#include "tools/sweep/model/nearest_name.h"
#include "tools/sweep/cli/json_output.h"
#include "tools/sweep/report/export.h"

namespace sweep {

namespace {

// Writes the stored runs that a filter selects, as CSV, JSON or markdown tables. The options first
// become a run filter; then the whole database is read once for its program and build names,
// against which the requested names are checked. Markdown shows runs under names that tell builds
// apart, while CSV and JSON are a selection of columns written as they come. The database is
// opened read-only, and a mistyped program is an error, not an empty result.
struct export_options {
    std::string db = "results.db";
    std::string format = "csv";
    std::vector<std::string> programs, types, dists, sizes, columns;
    std::string mode, status = "all";
    std::string baseline;
    bool samples = false;
};

int export_runs(const export_options& o)
{
    run_filter f;
    // Only a lone "all" lifts the filter; in a list such as all,x it counts as a program's name
    // and is looked up like the rest.
    if (o.programs != std::vector<std::string>{"all"})
        f.programs = o.programs;
    // The parser is called only when types were given; otherwise the loop has nothing to add and
    // the filter leaves element types open.
    for (char t : o.types.empty() ? std::vector<char>() : parse_types(o.types))
        f.element_types.push_back(element_type_name(t));
    // Letters, or the distribution of a data file's runs (file:NAME) as stored.
    std::vector<std::string> letters;
    // A name starting with file: is kept whole, as it is stored, while the rest is collected for
    // parse_dists. Both kinds end in the same filter list, so one call can mix them.
    for (const std::string& d : o.dists) {
        if (d.rfind("file:", 0) == 0)
            f.distributions.push_back(d);
        else
            letters.push_back(d);
    }
    // Builds a string of one character from each letter, the form the filter takes.
    for (char d : letters.empty() ? std::vector<char>() : parse_dists(letters))
        f.distributions.emplace_back(1, d);
    if (!o.sizes.empty())
        f.sizes = parse_sizes(o.sizes);
    if (!o.mode.empty())
        f.modes = {o.mode};
    // For "all" the field stays unset and both outcomes pass; "ok" sets it to true, and "failed"
    // to false, which selects the failed runs.
    if (o.status != "all")
        f.ok = o.status == "ok";

    store db(o.db, store::access::read_only);
    std::set<std::string> held;  // the programs' names
    std::vector<stored_run> all;  // every run's program and build
    // The empty filter reads all runs, whatever the options select. The indexes below follow the
    // order of this column list, so a change to one needs the other. run_id must hold an integer,
    // or std::get throws; the other three may be null and then keep their defaults.
    for (const auto& row : db.select_detail({"run_id", "program", "build", "program_digest"}, {}).rows) {
        stored_run r;
        r.run_id = std::get<std::int64_t>(row[0]);
        if (const auto* name = std::get_if<std::string>(&row[1]))
            r.run.key.program = *name;
        if (const auto* build = std::get_if<std::string>(&row[2]))
            r.run.key.build = *build;
        if (const auto* digest = std::get_if<std::string>(&row[3]))
            r.run.program_digest = *digest;
        // Taken before the run is moved away, and before tell_builds_apart can change the names,
        // so this set holds the programs' plain names.
        held.insert(r.run.key.program);
        all.push_back(std::move(r));
    }
    // Every run's program as the tables show it, each build apart (see
    // tell_builds_apart), by run id: named over the whole database, so that
    // a filter does not rename a build.
    std::map<std::int64_t, std::string> shown;
    // The shown names are needed only by the markdown tables and to look up a baseline; other
    // exports skip the work.
    if (o.format == "markdown" || !o.baseline.empty()) {
        tell_builds_apart(all);
        for (const stored_run& r : all)
            shown[r.run_id] = r.run.key.program;
    }
    // A name that the database does not hold selects nothing, which would
    // look like an empty result rather than a typing error.
    const auto refuse = [&](const char* option, const std::string& name, const std::set<std::string>& names) {
        std::string known;
        for (const std::string& p : names)
            known += (known.empty() ? "" : ", ") + p;
        throw std::invalid_argument(std::string(option) + ": " + o.db + " holds no runs of \"" + name + "\"" +
                                    did_you_mean(name, std::vector<std::string>(names.begin(), names.end())) +
                                    "; its programs are " + (known.empty() ? "none" : known));
    };
    // --programs takes plain names, not the shown ones with a build, so they are checked against
    // held.
    for (const std::string& p : f.programs)
        if (!held.count(p))
            refuse("--programs", p, held);
    // The baseline is a shown name, or a program's name where it has one build.
    std::optional<std::string> baseline;
    if (!o.baseline.empty()) {
        // Several runs share a shown name, and the set leaves each once, so a single build with
        // many runs is not taken for several matches.
        std::set<std::string> names;
        for (const auto& [id, name] : shown)
            names.insert(name);
        const std::vector<std::string> named =
            programs_named(std::vector<std::string>(names.begin(), names.end()), o.baseline);
        // refuse always throws, and so does the branch for several matches, so front() is reached
        // with exactly one name. A program with two builds is ambiguous by its plain name and has
        // to be given as one build.
        if (named.empty())
            refuse("--baseline", o.baseline, names);
        if (named.size() > 1)
            throw std::invalid_argument(several_builds(o.db, o.baseline, named));
        baseline = named.front();
    }
    if (o.samples && o.format == "markdown")
        throw std::invalid_argument("--samples: the samples are written as csv or json, not markdown");
    const store::detail view = o.samples ? store::detail::samples : store::detail::runs;
    if (o.format == "markdown") {
        // The stored runs carry plain program names; each is replaced by its shown name through
        // the run id, so the tables and the baseline use the same naming. at() throws if an id has
        // no entry, where [] would quietly give an empty name.
        std::vector<stored_run> runs = db.runs(f);
        for (stored_run& r : runs)
            r.run.key.program = shown.at(r.run_id);
        // A copy of the filter, narrowed to successful runs, picks the sample times, while the run
        // list above still follows --status.
        run_filter ok = f;
        ok.ok = true;
        write_markdown(std::cout, runs, baseline, db.sample_times(ok, true));
    } else {
        std::vector<std::string> columns = o.columns.empty() ? default_export_columns() : o.columns;
        // The default columns depend on the view, so the sample defaults replace the run defaults,
        // but only when no columns were asked for.
        if (o.samples && o.columns.empty())
            columns = default_sample_columns();
        // A lone "all" expands to the columns of the chosen view. Run rows get further columns on
        // top, which is why they are read through select_runs below, while sample rows come
        // straight from select_detail.
        if (columns == std::vector<std::string>{"all"}) {
            columns = db.detail_columns(view);
            if (view == store::detail::runs)
            {
                columns.insert(columns.end(), median_interval_columns().begin(), median_interval_columns().end());
                columns.insert(columns.end(), per_n_log2_n_columns().begin(), per_n_log2_n_columns().end());
            }
        }
        const table t = view == store::detail::runs ? select_runs(db, columns, f) : db.select_detail(columns, f, view);
        if (o.format == "csv")
            write_csv(std::cout, t);
        else
            write_json(std::cout, t);
    }
    // The flush brings out write errors still held in the buffer, so a cut-off export ends in an
    // error and not in status 0.
    std::cout << std::flush;
    if (!std::cout)
        throw std::runtime_error("cannot write to standard output");
    return 0;
}

}  // namespace

void add_export_command(CLI::App& app, action& chosen)
{
    auto o = std::make_shared<export_options>();
    CLI::App* sub = app.add_subcommand("export", "write the stored runs as CSV, JSON or markdown tables");
    sub->add_option("DB", o->db, "the results database")->capture_default_str();
    sub->add_option("--format", o->format, "csv, json, or markdown (one table per type and distribution)")
        ->check(CLI::IsMember({"csv", "json", "markdown"}))
        ->capture_default_str();
    // The comma splits the list, and allow_extra_args(false) limits the option to one word, so a
    // database path that follows is not taken for a program.
    sub->add_option("--programs", o->programs, "only these programs (all: every program)")->delimiter(',')->allow_extra_args(false);
    sub->add_option("--types", o->types, "only these element types (" + catalogue::letter_choice(catalogue::element_type_letters()) + ")")->delimiter(',')->allow_extra_args(false);
    sub->add_option("--dists", o->dists, "only these distributions (letters as for run, or file:NAME for a data file's runs)")->delimiter(',')->allow_extra_args(false);
    sub->add_option("--sizes", o->sizes, "only these sizes (as for run)")->delimiter(',')->allow_extra_args(false);
    sub->add_option("--mode", o->mode, "only this mode")->check(CLI::IsMember({"internal", "external"}));
    sub->add_option("--status", o->status, "ok, failed or all runs")
        ->check(CLI::IsMember({"ok", "failed", "all"}))
        ->capture_default_str();
    sub->add_option("--columns", o->columns, "csv and json: the columns, or all (see SCHEMA.md, view run_detail)")
        ->delimiter(',')->allow_extra_args(false);
    sub->add_option("--baseline", o->baseline,
                    "markdown: show each time's ratio to this program's, or to one of its builds': "
                    "'tamberel (after)'");
    sub->add_flag("--samples", o->samples,
                  "csv and json: one row per timed sort of the internal-mode runs, last the build (view "
                  "sample_detail)");
    sub->footer("Examples:\n"
                "  sweep export results.db --format markdown --baseline tamberel\n"
                "  sweep export results.db --format csv --types i --columns program,size_elements,median_time_s\n"
                "  sweep export results.db --samples --format json --programs tamberel --sizes 1e5");
    // Parsing only stores the work; the copy of the shared pointer keeps the options alive until
    // main runs it.
    sub->callback([&chosen, o] { chosen = [o] { return export_runs(*o); }; });
}

}  // namespace sweep
