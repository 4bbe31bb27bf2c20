/*
 * Renders one report model in two forms: html_page gives an HTML page that holds the plots' SVGs
 * and the style sheet, markdown_report a text that links to PNG images. Both condense the runs
 * with summary_line, gather them into text_table values, and write those out with html_table or
 * markdown_table. The tables of figures arrive as markdown: the HTML page converts them with
 * markdown_to_html, the markdown report copies them. Cells, warnings and titles stay plain text
 * until the HTML side escapes them, so a text is to be escaped once, where it enters the markup.
 */
#include "tools/sweep/page.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace sweep {

namespace {

// Reads the input once, character by character, so the ampersand of an entity just written is not
// escaped again: a<b gives a&lt;b.
std::string escape_html(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// A markdown table cell: pipes escaped, lines joined.
std::string markdown_cell(const std::string& s)
{
    std::string out;
    for (char c : s) {
        // A bare pipe would end the cell and a line break the row. A carriage return with a line
        // feed gives two spaces.
        if (c == '|')
            out += "\\|";
        else if (c == '\n' || c == '\r')
            out += ' ';
        else
            out += c;
    }
    return out;
}

std::string bytes_text(const std::optional<std::int64_t>& bytes)
{
    if (!bytes)
        return "unknown";
    static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(*bytes);
    int u = 0;
    // 49152 is divided once and reads 48 KiB. The bound of 4 is the last index of units, so larger
    // values stay in TiB.
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, u ? "%.3g %s" : "%.0f %s", v, units[u]);
    return buf;
}

std::string yes_no(const std::optional<bool>& b) { return b ? (*b ? "yes" : "no") : "unknown"; }

// A table as rows of cells, rendered as HTML or markdown.
struct text_table {
    std::vector<std::string> header;
    // Cells are plain text, which the renderers escape for their own format. Each row needs one
    // cell per header, in the same order, as neither renderer pads a short row.
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> code;  // columns shown as code
};

std::string html_table(const text_table& t, const std::string& css_class)
{
    std::string s = "<div class=\"scroll\"><table class=\"" + css_class + "\">\n<thead><tr>";
    for (const std::string& h : t.header)
        s += "<th>" + escape_html(h) + "</th>";
    s += "</tr></thead>\n<tbody>\n";
    for (const auto& row : t.rows) {
        s += "<tr>";
        for (std::size_t i = 0; i < row.size(); ++i) {
            const bool code = i < t.code.size() && t.code[i];
            s += "<td>" + std::string(code ? "<code>" : "") + escape_html(row[i]) + (code ? "</code>" : "") + "</td>";
        }
        s += "</tr>\n";
    }
    return s + "</tbody></table></div>\n";
}

std::string markdown_table(const text_table& t)
{
    std::string s = "|";
    for (const std::string& h : t.header)
        s += " " + markdown_cell(h) + " |";
    s += "\n|";
    for (std::size_t i = 0; i < t.header.size(); ++i)
        s += "---|";
    s += "\n";
    for (const auto& row : t.rows) {
        s += "|";
        for (std::size_t i = 0; i < row.size(); ++i) {
            // An empty cell gets no backticks: two of them with nothing between would show as
            // text, not as empty code.
            const bool code = i < t.code.size() && t.code[i] && !row[i].empty();
            s += " " + std::string(code ? "`" : "") + markdown_cell(row[i]) + (code ? "`" : "") + " |";
        }
        s += "\n";
    }
    return s;
}

// One row per machine that has a run in the model, in order of machine id. Slurm places belong to
// sweeps, so they are collected per machine over all its runs.
text_table machine_table(const report_model& m)
{
    text_table t;
    t.header = {"host",      "processor", "cores",  "allowed CPUs", "L1d cache", "L2 cache", "L3 cache",
                "memory",    "governor",  "hardware events counted", "kernel"};
    std::map<std::int64_t, const machine_info*> machines;
    // The Slurm nodes and jobs of each machine's sweeps, and each job's array tasks.
    std::map<std::int64_t, std::set<std::string>> nodes;
    std::map<std::int64_t, std::map<std::int64_t, std::set<std::int64_t>>> jobs;
    for (const stored_run& r : m.runs) {
        // emplace keeps the first run seen for a machine and ignores later ones. The pointer
        // refers into m.runs, so nothing is copied.
        machines.emplace(r.machine_id, &r.machine);
        const slurm_place& p = r.sweep.slurm;
        if (p.node)
            nodes[r.machine_id].insert(*p.node);
        if (p.job_id) {
            auto& tasks = jobs[r.machine_id][*p.job_id];
            if (p.array_task_id)
                tasks.insert(*p.array_task_id);
        }
    }
    const bool slurm = !jobs.empty();
    // The two columns appear when at least one run has a job id. They follow the host, and each
    // row below must insert its two cells at the same place, or its later columns shift against
    // the header.
    if (slurm)
        t.header.insert(t.header.begin() + 1, {"Slurm node", "Slurm jobs (array tasks)"});
    for (const auto& [id, mi] : machines) {
        const std::string allowed = mi->allowed_cpus ? std::to_string(mi->allowed_cpu_count.value_or(0)) + " (" +
                                                           *mi->allowed_cpus + ")"
                                                     : "not recorded";
        t.rows.push_back({mi->host_name, mi->cpu_model, std::to_string(mi->cores), allowed,
                          bytes_text(mi->l1d_cache_bytes),
                          bytes_text(mi->l2_cache_bytes), bytes_text(mi->l3_cache_bytes),
                          bytes_text(mi->memory_bytes), mi->governor.value_or("none reported"),
                          yes_no(mi->hardware_events_counted), mi->kernel});
        if (!slurm)
            continue;
        std::string node_list, job_list;
        for (const std::string& n : nodes[id])
            node_list += (node_list.empty() ? "" : ", ") + n;
        // The map and the set sort and drop duplicates: job 812 with tasks 1 and 2 and job 815
        // without tasks give "812 (1, 2); 815".
        for (const auto& [job, tasks] : jobs[id]) {
            job_list += (job_list.empty() ? "" : "; ") + std::to_string(job);
            std::string task_list;
            for (std::int64_t task : tasks)
                task_list += (task_list.empty() ? "" : ", ") + std::to_string(task);
            if (!task_list.empty())
                job_list += " (" + task_list + ")";
        }
        t.rows.back().insert(t.rows.back().begin() + 1,
                             {node_list.empty() ? "—" : node_list, job_list.empty() ? "—" : job_list});
    }
    return t;
}

// One row per sweep, in order of sweep id. Each run carries its sweep's data, so the first run of
// an id supplies the row; a sweep without a run in the model has none.
text_table sweep_table(const report_model& m)
{
    text_table t;
    t.header = {"started", "ended", "outcome", "host", "runs planned", "suite version", "command line"};
    t.code = {false, false, false, false, false, false, true};
    std::map<std::int64_t, const stored_run*> sweeps;
    for (const stored_run& r : m.runs)
        sweeps.emplace(r.sweep_id, &r);
    for (const auto& [id, r] : sweeps) {
        const sweep_info& w = r->sweep;
        t.rows.push_back({w.started_at_utc, w.ended_at_utc.value_or("—"),
                          w.outcome.value_or("did not end (still running or killed)"), r->machine.host_name,
                          std::to_string(w.runs_planned), w.suite_version, w.command_line});
    }
    return t;
}

// Every failed run and every run that did not settle, with why.
text_table problem_table(const report_model& m)
{
    text_table t;
    t.header = {"program", "type", "distribution", "size", "mode", "repetition", "host", "what happened"};
    for (const stored_run& r : m.runs) {
        const run_row& row = r.run;
        std::string what;
        // Failure is tested first, so a failed run is listed once, with its error, and not also as
        // unsettled. Successful runs not marked unsettled are skipped.
        if (!row.ok) {
            what = "failed: " + row.error_text.value_or("no message");
        } else if (row.record.settled == false) {
            what = "did not settle";
            if (row.record.batches)
                what += " after " + std::to_string(*row.record.batches) + " batches";
            if (row.record.batch_runs)
                what += " (" + std::to_string(*row.record.batch_runs) + " timed runs)";
        } else {
            continue;
        }
        const run_key& k = row.key;
        t.rows.push_back({k.program, k.element_type, distribution_label(k.distribution),
                          std::to_string(k.size_elements), k.mode, std::to_string(k.repetition),
                          r.machine.host_name, what});
    }
    return t;
}

std::string summary_line(const page_content& c)
{
    const report_model& m = *c.model;
    std::map<std::string, std::size_t> modes;
    for (const stored_run& r : m.runs)
        if (r.run.cache_mode)
            ++modes[*r.run.cache_mode];
    std::string cache;
    // The first mode brings the introduction, later ones a comma: two flushed runs and one warm
    // give "flushed (2 runs), warm (1 run)". Runs without a cache mode are left out, so these
    // counts may add up to less than the total.
    for (const auto& [mode, runs] : modes)
        cache += (cache.empty() ? " Caches when the sorts started: " : ", ") + mode + " (" + std::to_string(runs) +
                 (runs == 1 ? " run)" : " runs)");
    return std::to_string(m.runs.size()) + " runs of " + std::to_string(m.programs.size()) + " programs from " +
           c.db_path + ", written " + c.generated_at_utc + ". Ratios are to " + c.baseline + "." +
           (cache.empty() ? "" : cache + ".");
}

// The heading also decides the grouping: both reports start a new group when it differs from the
// previous plot's, so two kinds given the same words would share one group.
std::string type_heading(const std::string& type, plot::kind what)
{
    switch (what) {
    case plot::kind::time_per_element: return type + ": time per element against size";
    case plot::kind::ratio: return type + ": relative to the baseline";
    case plot::kind::samples: return type + ": the spread of the samples at one size";
    default: return type + ": external mode";
    }
}

// The class names must match those that html_page and html_table write, such as wide and scroll.
// The align selectors match the attribute cmark puts on cells of aligned markdown columns.
const char* const style_sheet = R"css(
:root { --ink: #1d2430; --muted: #5b6573; --line: #d9dee5; --accent: #2457a6; --warn-bg: #fff6e0; --warn-line: #e0a526; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.5 "DejaVu Sans", system-ui, sans-serif; color: var(--ink); background: #f5f7fa; }
main { max-width: 1180px; margin: 0 auto; padding: 24px 28px 48px; background: #fff; min-height: 100vh; }
h1 { font-size: 26px; margin: 0 0 4px; }
h2 { font-size: 20px; margin: 36px 0 10px; padding-bottom: 4px; border-bottom: 2px solid var(--line); }
h3 { font-size: 16px; margin: 22px 0 8px; }
p.lead { color: var(--muted); margin: 0 0 12px; }
nav { font-size: 14px; margin: 8px 0 0; }
nav a { color: var(--accent); text-decoration: none; margin-right: 14px; }
.warnings { background: var(--warn-bg); border-left: 4px solid var(--warn-line); padding: 10px 14px 10px 32px; margin: 0; border-radius: 3px; }
.warnings li { margin: 3px 0; }
.trusted { background: #eaf6ec; border-left: 4px solid #3c9a4e; padding: 10px 14px; border-radius: 3px; }
.plots { display: grid; grid-template-columns: repeat(auto-fill, minmax(460px, 1fr)); gap: 18px; }
figure { margin: 0; border: 1px solid var(--line); border-radius: 4px; padding: 6px; background: #fff; }
figure.wide { grid-column: 1 / -1; }
figure svg { display: block; width: 100%; height: auto; margin: 0 auto; }
figure:not(.wide) svg { max-width: 720px; }
figcaption { font-size: 13px; color: var(--muted); padding: 2px 4px; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; margin: 6px 0 14px; font-size: 13.5px; }
th, td { border: 1px solid var(--line); padding: 4px 9px; text-align: left; vertical-align: top; }
th { background: #eef1f5; }
tbody tr:nth-child(even) { background: #fafbfc; }
td[align="right"], th[align="right"] { text-align: right; font-variant-numeric: tabular-nums; }
code { font: 12.5px "DejaVu Sans Mono", monospace; word-break: break-all; }
#tables h3 { margin-top: 18px; }
#tables p { margin: 2px 0; color: var(--muted); font-size: 13.5px; }
footer { margin-top: 40px; font-size: 12.5px; color: var(--muted); }
)css";

}  // namespace

std::string markdown_to_html(const std::string& markdown)
{
    cmark_gfm_core_extensions_ensure_registered();
    std::unique_ptr<cmark_parser, void (*)(cmark_parser*)> parser(cmark_parser_new(CMARK_OPT_DEFAULT),
                                                                   cmark_parser_free);
    cmark_syntax_extension* tables = cmark_find_syntax_extension("table");
    // Attaching needs both pointers, hence the order of the tests. Without the extension, tables
    // would come out as plain paragraphs full of pipes.
    if (!parser || !tables || !cmark_parser_attach_syntax_extension(parser.get(), tables))
        throw std::runtime_error("the markdown renderer has no tables");
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    std::unique_ptr<cmark_node, void (*)(cmark_node*)> doc(cmark_parser_finish(parser.get()), cmark_node_free);
    // The renderer needs the parser's list of extensions to write table nodes. The parser owns
    // that list, so it has to live until rendering is done.
    char* html = cmark_render_html(doc.get(), CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser.get()));
    const std::string out = html ? html : "";
    // The text comes from cmark's default allocator, so that allocator frees it, once it is
    // copied.
    cmark_get_default_mem_allocator()->free(html);
    return out;
}

// Fits a standalone SVG into a page beside others. What stands before the svg tag, such as an XML
// declaration, is cut. Ids must be unique within a page, so ids and the references to them get the
// same prefix; renaming only one side would break the links between them.
std::string inline_svg(const std::string& svg, const std::string& id_prefix, const std::string& title)
{
    std::string s = svg;
    const std::size_t start = s.find("<svg");
    if (start != std::string::npos)
        s.erase(0, start);
    // gnuplot writes ids and references in both quote styles.
    const std::pair<std::string, std::string> renames[] = {
        {"id='", "id='" + id_prefix},       {"id=\"", "id=\"" + id_prefix},
        {"href='#", "href='#" + id_prefix}, {"href=\"#", "href=\"#" + id_prefix},
        {"url(#", "url(#" + id_prefix},
    };
    // Each replacement contains the text it replaces, so the search resumes behind it; resuming at
    // the match would never end. With the prefix "a-", url(#p) becomes url(#a-p).
    for (const auto& [from, to] : renames)
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    // The title goes in after the renames, so they cannot alter its words. Only the first pair of
    // tags is used, and 7 is the length of the opening one; without a pair nothing changes.
    const std::size_t t0 = s.find("<title>"), t1 = s.find("</title>");
    if (t0 != std::string::npos && t1 != std::string::npos && t0 < t1)
        s.replace(t0 + 7, t1 - t0 - 7, escape_html(title));
    return s;
}

// Needs a model that is not null and, in c.svgs, one SVG for each plot at the same index. The
// section ids are the targets of the links in nav.
std::string html_page(const page_content& c)
{
    const report_model& m = *c.model;
    std::string s = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                    "<title>Sorting benchmark report</title>\n<style>" +
                    std::string(style_sheet) + "</style>\n</head>\n<body>\n<main>\n";
    s += "<h1>Sorting benchmark report</h1>\n<p class=\"lead\">" + escape_html(summary_line(c)) + "</p>\n";
    s += "<nav><a href=\"#trust\">Trust</a><a href=\"#machine\">Machine and sweeps</a><a href=\"#plots\">Plots</a>"
         "<a href=\"#tables\">Tables</a><a href=\"#problems\">Failed and unsettled runs</a></nav>\n";

    s += "<section id=\"trust\">\n<h2>How far to trust these figures</h2>\n";
    if (m.warnings.empty()) {
        s += "<p class=\"trusted\">Every run settled, every spread is within 20 % of its median, and nothing "
             "suggests a busy machine or missing event counts.</p>\n";
    } else {
        s += "<ul class=\"warnings\">\n";
        for (const std::string& w : m.warnings)
            s += "<li>" + escape_html(w) + "</li>\n";
        s += "</ul>\n";
    }
    s += "</section>\n";

    s += "<section id=\"machine\">\n<h2>Machine and sweeps</h2>\n" + html_table(machine_table(m), "machine") +
         html_table(sweep_table(m), "sweeps") + "</section>\n";

    s += "<section id=\"plots\">\n<h2>Plots</h2>\n<p>Median time per element of each configuration, with error "
         "bars that are the 95 % interval of its median (from the fastest to the slowest run where no samples "
         "were stored); a circle marks a configuration with a run that did not "
         "settle, a cross on the size axis one with a failed run. A time axis is logarithmic where its times "
         "span more than a factor of ten. The bar charts compare each program with " +
         escape_html(c.baseline) + " at one size per distribution; their error bars are the ratio's 95 % bootstrap "
         "interval where the samples give one. The box plots show how each program's stored samples spread at "
         "the bar charts' size.</p>\n";
    std::string open_group;
    // Plots of one group have to be adjacent in c.plots: a heading that returns after another one
    // opens a second group of the same name.
    for (std::size_t i = 0; i < c.plots.size(); ++i) {
        const plot& p = c.plots[i];
        const std::string group = type_heading(p.element_type, p.what);
        if (group != open_group) {
            // An empty open_group means that no div is open yet, which works because type_heading
            // never returns an empty text. The first group thus closes nothing, and the last is
            // closed after the loop.
            s += std::string(open_group.empty() ? "" : "</div>\n") + "<h3>" + escape_html(group) +
                 "</h3>\n<div class=\"plots\">\n";
            open_group = group;
        }
        const bool wide = p.what == plot::kind::ratio || p.what == plot::kind::external;
        // The stem makes the figure's id, the prefix of the ids inside its SVG and the script's
        // name, so it has to differ from plot to plot.
        s += "<figure class=\"plot" + std::string(wide ? " wide" : "") + "\" id=\"plot-" + p.stem + "\">\n" +
             inline_svg(c.svgs[i], p.stem + "-", p.title) + "\n<figcaption>" + escape_html(p.title) +
             " (script: plots/" + escape_html(p.stem) + ".gp)</figcaption>\n</figure>\n";
    }
    if (!open_group.empty())
        s += "</div>\n";
    s += "</section>\n";

    s += "<section id=\"tables\">\n<h2>Tables</h2>\n" + markdown_to_html(c.tables_markdown) + "</section>\n";

    const text_table problems = problem_table(m);
    s += "<section id=\"problems\">\n<h2>Failed and unsettled runs</h2>\n";
    s += problems.rows.empty() ? "<p>None: every run succeeded and settled.</p>\n" : html_table(problems, "problems");
    s += "</section>\n";
    s += "<footer>Written by <code>sweep report</code>. Each plot's gnuplot script and data are in "
         "<code>plots/</code> beside this page, with an SVG and a PNG of it.</footer>\n";
    return s + "</main>\n</body>\n</html>\n";
}

std::string markdown_report(const page_content& c, const std::string& plot_dir)
{
    const report_model& m = *c.model;
    std::string s = "# Sorting benchmark report\n\n" + summary_line(c) + "\n\n## How far to trust these figures\n\n";
    if (m.warnings.empty())
        s += "No warnings: every run settled, every spread is within 20 % of its median.\n";
    for (const std::string& w : m.warnings)
        s += "- " + w + "\n";
    // The newline between the tables makes a blank line; without it the second table's header
    // would be read as another row of the first.
    s += "\n## Machine and sweeps\n\n" + markdown_table(machine_table(m)) + "\n" + markdown_table(sweep_table(m));
    s += "\n## Plots\n\n";
    std::string open_group;
    for (const plot& p : c.plots) {
        const std::string group = type_heading(p.element_type, p.what);
        if (group != open_group)
            s += "### " + group + "\n\n";
        open_group = group;
        s += "![" + p.title + "](" + plot_dir + "/" + p.stem + ".png)\n\n";
    }
    s += "## Tables\n\n" + c.tables_markdown;
    const text_table problems = problem_table(m);
    s += "\n## Failed and unsettled runs\n\n" + (problems.rows.empty() ? std::string("None.\n") : markdown_table(problems));
    return s;
}

}  // namespace sweep
