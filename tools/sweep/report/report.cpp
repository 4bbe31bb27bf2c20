// `sweep report`: reads the store into the model, draws the plots, writes
// the page into a directory, replacing only the files of an earlier report.

#include "tools/sweep/report/report.h"


#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tools/sweep/report/changes.h"
#include "tools/sweep/report/gnuplot.h"
#include "tools/sweep/model/nearest_name.h"
#include "tools/sweep/report/page.h"
#include "tools/sweep/plan/plan.h"
#include "tools/sweep/report/plots.h"
#include "tools/sweep/report/report_dir.h"
#include "tools/sweep/report/scaling_plots.h"

namespace sweep {

namespace fs = std::filesystem;

namespace {

// Throws report_error naming the path when the file cannot be opened, written or flushed. An
// existing file is truncated.
void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closed before the test because buffered text may reach the disk only here; the destructor
    // would flush too, but drop the error.
    out.close();
    if (!out)
        throw report_error("cannot write " + path.string() + ": " + std::strerror(errno));
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The test is on `in`, not `text`: inserting an empty buffer sets the fail bit of `text`, so
    // an empty file gives an empty string while one that did not open throws.
    if (!in)
        throw report_error("cannot read " + path.string());
    return text.str();
}

}  // namespace

// Runs are read with a default filter, sample times only for runs marked ok.
report_model read_model(store& db)
{
    std::vector<stored_run> runs = db.runs({});
    run_filter ok;
    ok.ok = true;
    return model_of(db.path(), std::move(runs), db.sample_times(ok, true));
}

// Options, baseline and size are checked before the staging directory exists, and the page and
// plots are written below tmp.path() until the last statement moves them to `out`.
void write_report(const report_options& o)
{
    if (o.out.empty())
        throw report_error("no output directory; name it with --out DIR");
    // Works on the text of the path without resolving links: "a/../rep/" under /w becomes
    // "/w/rep/", whose file name is empty, and then "/w/rep".
    fs::path out = fs::absolute(o.out).lexically_normal();
    if (out.filename().empty())  // a trailing slash
        out = out.parent_path();
    store db(o.db, store::access::read_only);
    const report_model m = read_model(db);
    // A shown name ("std-sort (a)"), or a program's name where it has one build.
    std::optional<std::string> baseline;
    // The name must match exactly one program; from here on `baseline` holds the matched name, not
    // what the user typed.
    if (o.baseline) {
        const std::vector<std::string> named = programs_named(m.programs, *o.baseline);
        if (named.empty())
            throw report_error("no runs of the baseline program \"" + *o.baseline + "\" in " + o.db +
                               did_you_mean(*o.baseline, m.programs));
        if (named.size() > 1)
            throw report_error(several_builds(o.db, *o.baseline, named));
        baseline = named.front();
    }
    // A size that no bar chart could show is a mistyped --size, not an empty chart.
    const auto internal = [](const report_point& p) { return p.mode == "internal"; };
    // Applies only if the model has internal-mode points, so a store of external runs alone
    // accepts any size. With points at 1000 and 4000, a size of 2000 throws.
    if (o.size && std::any_of(m.points.begin(), m.points.end(), internal) &&
        std::none_of(m.points.begin(), m.points.end(),
                     [&](const report_point& p) { return internal(p) && p.size_elements == *o.size; }))
        throw report_error("no internal-mode runs of " + std::to_string(*o.size) + " elements in " + o.db +
                           " for the bar charts; --size takes a measured size");
    const std::string gnuplot = find_gnuplot(o.gnuplot);
    std::set<std::string> replaceable;
    // symlink_status does not follow links, so a dangling link at `out` still counts as existing
    // and goes through replaceable_files.
    if (fs::exists(fs::symlink_status(out)))
        replaceable = replaceable_files(out);

    report_staging tmp(out);
    const fs::path plot_dir = tmp.path() / "plots";
    fs::create_directory(plot_dir);
    page_content c;
    // The page content keeps pointers to `m` and, below, to `h`, so both must outlive `c`.
    c.model = &m;
    // A database of sweep history gets the history's section too, and its
    // oldest built commit is the baseline unless another is asked for.
    const history h = read_history(db);
    if (!baseline)
        for (const commit_build& b : h.builds)
            if (b.built) {
                // Builds the shown name by hand: plain name "std-sort" and build "a1b2" give
                // "std-sort (a1b2)". It is used only if the model has that exact name.
                const std::string oldest = plain_program(baseline_program(m, std::nullopt)) + " (" + b.build + ")";
                if (std::find(m.programs.begin(), m.programs.end(), oldest) != m.programs.end())
                    baseline = oldest;
                // Leaves at the first built commit even when its name was not found;
                // baseline_program then chooses with no name given.
                break;
            }
    c.baseline = baseline_program(m, baseline);
    c.plots = make_plots(m, o.size, c.baseline, o.log_y);
    c.scaling = scaling_of(m);
    c.scaling_plots = make_scaling_plots(m, c.scaling, o.log_y);
    c.why = make_why_plots(m);
    // A flat copy for the loop that writes the scripts; c.why keeps the grouping.
    std::vector<plot> why_plots;
    for (const why_group& w : c.why)
        why_plots.insert(why_plots.end(), w.plots.begin(), w.plots.end());
    if (!h.builds.empty()) {
        c.hist = &h;
        c.history_plots = make_history_plots(h);
    }
    // A database of builds (a before/after sweep) gets compare's verdicts
    // on its first two builds on top; a history has its own section.
    const std::vector<std::string> builds = build_order(m.runs);
    if (h.builds.empty() && builds.size() >= 2) {
        const auto side = [&](const std::string& build) {
            return gather_side(db, picked_runs(db, [&](const stored_run& s) { return s.run.key.build == build; }),
                               true, side_reading{});
        };
        const side_data before = side(builds[0]), after = side(builds[1]);
        // One rule serves the comparison, its notes and the printed rule text, so the three agree.
        const verdict_rule rule;
        const family_comparison f = compare_sides(before.processes, after.processes, rule);
        // With no rows, before_after and the two build names stay unset.
        if (!f.rows.empty()) {
            c.before_build = builds[0];
            c.after_build = builds[1];
            c.before_after = comparison_table(f, notes_of(before, after, f, rule, false));
            c.before_after->notes.insert(c.before_after->notes.begin(), comparison_rule_text(rule));
        }
    }
    std::vector<std::string> scripts;
    // All four lists share one directory, so a stem must be unique across them or the later plot
    // overwrites the earlier one's files.
    for (const std::vector<plot>* plots : {&c.plots, &c.scaling_plots, &c.history_plots, &why_plots})
        for (const plot& p : *plots) {
            write_file(plot_dir / (p.stem + ".gp"), p.script);
            write_file(plot_dir / (p.stem + ".dat"), p.data);
            scripts.push_back(p.stem + ".gp");
        }
    // Has to come after every script and data file is written and before the SVGs are read back,
    // since the scripts draw them.
    run_gnuplot(gnuplot, plot_dir.string(), scripts);
    // Kept in the order of the plots: c.svgs[i] is the drawing of c.plots[i], and likewise for the
    // scaling and history lists.
    for (const plot& p : c.plots)
        c.svgs.push_back(read_file(plot_dir / (p.stem + ".svg")));
    for (const plot& p : c.scaling_plots)
        c.scaling_svgs.push_back(read_file(plot_dir / (p.stem + ".svg")));
    for (const plot& p : c.history_plots)
        c.history_svgs.push_back(read_file(plot_dir / (p.stem + ".svg")));
    for (const why_group& w : c.why) {
        // Added even for a group without plots, so that why_svgs[g][i] matches why[g].plots[i].
        c.why_svgs.emplace_back();
        for (const plot& p : w.plots)
            c.why_svgs.back().push_back(read_file(plot_dir / (p.stem + ".svg")));
    }

    c.db_path = o.db;
    c.generated_at_utc = now_utc();
    // Any format other than "markdown" gives the HTML page.
    if (o.format == "markdown")
        write_file(tmp.path() / "report.md", markdown_report(c, "plots"));
    else
        write_file(tmp.path() / "index.html", html_page(c));
    tmp.move_into_place(out, replaceable);
}

}  // namespace sweep
