/*
 * Puts a finished report model, its plots and their SVGs together as one HTML page, or as a
 * markdown document that links the plots as PNG files. The HTML form collects sections as strings
 * and writes both the navigation and the body from that one list, so that links and anchors agree.
 * Each section builder only reads the content it is given and returns markup. Plots and their SVGs
 * are in separate vectors matched by index, so whoever fills the content must keep them in the
 * same order. Plain text is escaped where it is put into the markup, while the HTML that the table
 * helpers return is inserted as it is.
 */
#include "tools/sweep/report/page.h"

#include <algorithm>

#include "tools/sweep/model/labels.h"
#include "tools/sweep/report/changes.h"
#include "tools/sweep/report/plot_parts.h"
#include "tools/sweep/report/tables.h"

namespace sweep {

namespace {

// Returns plain text without any escaping; html_page and markdown_report each escape the whole
// line for their own format. `c.model` must be set.
std::string summary_line(const page_content& c)
{
    const report_model& m = *c.model;
    // The first mode brings the sentence's opening and later ones a comma, so two modes x and y
    // with 1 and 12 runs give "x (1 run), y (12 runs)". Without modes it stays empty and the
    // sentence is left out at the end.
    std::string cache;
    for (const auto& [mode, runs] : m.cache_modes)
        cache += (cache.empty() ? " Caches when the sorts started: " : ", ") + mode + " (" + std::to_string(runs) +
                 (runs == 1 ? " run)" : " runs)");
    // Which build of its program the baseline is, where it has several.
    const std::string program = plain_program(c.baseline);
    // The builds are listed only when there are several, since with one the baseline's name
    // already says which it is.
    const std::vector<std::string> builds = programs_named(m.programs, program);
    std::string which;
    if (builds.size() > 1) {
        for (const std::string& b : builds)
            which += (which.empty() ? "" : ", ") + b;
        which = " (" + program + " has " + std::to_string(builds.size()) + " builds: " + which +
                "; --baseline chooses another)";
    }
    return std::to_string(m.runs.size()) + " runs of " + std::to_string(m.programs.size()) + " programs from " +
           c.db_path + ", written " + c.generated_at_utc + ". Ratios are to " + c.baseline + which + "." +
           (cache.empty() ? "" : cache + ".");
}

// The heading is also the key by which plots_section and markdown_report group the plots: a new
// group starts where this text changes, so two kinds with the same text would run together.
std::string type_heading(const std::string& type, plot::kind what)
{
    switch (what) {
    case plot::kind::time_per_element: return type + ": time per element against size";
    case plot::kind::ratio: return type + ": relative to the baseline";
    case plot::kind::samples: return type + ": the spread of the samples at one size";
    default: return type + ": external mode";
    }
}

// The history's section: its change points, each linked to its
// configuration's plot and named by its commit's subject, the builds that
// failed, and the plots.
std::string history_html(const page_content& c)
{
    // Dereferenced without a check: the caller tests that there is a history with at least one
    // build.
    const history& h = *c.hist;
    std::string s = "<section id=\"history\">\n<h2>History</h2>\n<p>" +
                    escape_html(std::to_string(h.builds.size()) + " commits, oldest first; " + changes_summary(h) +
                                ". The " + change_rule_text(change_rule{})) +
                    ".</p>\n";
    const text_table t = change_table(h);
    if (!t.rows.empty()) {
        s += "<div class=\"scroll\"><table class=\"changes\">\n<thead><tr>";
        for (const std::string& head : t.header)
            s += "<th>" + escape_html(head) + "</th>";
        s += "</tr></thead>\n<tbody>\n";
        // The table's rows do not say which configuration they belong to, so `row` counts on
        // through both loops. With 2, 0 and 1 changes in three configurations, rows 0 and 1 link
        // to history_plots[0] and row 2 to history_plots[2]. This needs change_table to give one
        // row per change in this same order, and history_plots to hold one plot per configuration.
        std::size_t row = 0;
        for (std::size_t i = 0; i < h.configs.size(); ++i)
            for (std::size_t k = 0; k < h.configs[i].changes.size(); ++k, ++row) {
                // Written cell by cell instead of by html_table because the first cell is a link;
                // the six cells must match the header of change_table.
                const std::vector<std::string>& r = t.rows[row];
                s += "<tr><td><a href=\"#plot-" + escape_html(c.history_plots[i].stem) + "\">" + escape_html(r[0]) +
                     "</a></td><td><code>" + escape_html(r[1]) + "</code></td><td align=\"right\">" +
                     escape_html(r[2]) + "</td><td align=\"right\">" + escape_html(r[3]) + "</td><td>" +
                     escape_html(r[4]) + "</td><td>" + escape_html(r[5]) + "</td></tr>\n";
            }
        s += "</tbody></table></div>\n";
    }
    text_table failed;
    failed.header = {"commit", "subject", "why it did not build"};
    failed.code = {true};
    for (const commit_build& b : h.builds)
        if (!b.built) {
            // Only the first line of the error is shown. Where it has no line break, find returns
            // npos and substr takes the whole text; a build without an error text gets an empty
            // cell.
            const std::string why = b.build_error.value_or("");
            failed.rows.push_back({b.build, b.subject, why.substr(0, why.find('\n'))});
        }
    if (!failed.rows.empty())
        s += "<h3>Commits that did not build</h3>\n" + html_table(failed, "failed-builds");
    s += "<div class=\"plots\">\n";
    for (std::size_t i = 0; i < c.history_plots.size(); ++i) {
        const plot& p = c.history_plots[i];
        // This id is the target of the links in the table of changes above, which are built from
        // the same stem.
        s += "<figure class=\"plot wide\" id=\"plot-" + p.stem + "\">\n" +
             inline_svg(c.history_svgs[i], p.stem + "-", p.title) + "\n<figcaption>" + escape_html(p.title) +
             " (script: plots/" + escape_html(p.stem) + ".gp)</figcaption>\n</figure>\n";
    }
    return s + "</div>\n</section>\n";
}

// Embedded in the page, which therefore needs no separate style file. The rule for [hidden] has to
// be !important: the filter script hides elements by that attribute, and the display: grid of
// .plots would otherwise keep a hidden group visible.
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
[hidden] { display: none !important; }
.filters { font-size: 14px; margin: 10px 0 0; color: var(--muted); }
.filters select { margin: 0 10px 0 4px; font: inherit; }
.trust-line { font-weight: 600; margin: 0 0 6px; }
.warnings { background: var(--warn-bg); border-left: 4px solid var(--warn-line); padding: 8px 14px; margin: 0; border-radius: 3px; }
.warnings summary { cursor: pointer; color: var(--muted); }
.warnings ul { padding-left: 20px; margin: 6px 0 0; }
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
p code { word-break: normal; }
#tables h3 { margin-top: 18px; }
#tables p { margin: 2px 0; color: var(--muted); font-size: 13.5px; }
footer { margin-top: 40px; font-size: 12.5px; color: var(--muted); }
)css";

}  // namespace

// Makes a standalone SVG fit to stand inside an HTML page beside others. What comes before the svg
// element, such as an XML declaration, is cut off, and each id and each reference to one gets the
// prefix. Without it two plots with the same ids would share the first one's markers and clip
// paths. With the prefix a-, id="m" becomes id="a-m" and url(#m) becomes url(#a-m). The prefix
// must therefore differ for each SVG of the page.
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
    // The search goes on behind the inserted text, because each replacement begins with the very
    // text that was searched for; starting again at `at` would find it forever.
    for (const auto& [from, to] : renames)
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    // Replaces the text of the first title element, which browsers show as a tooltip. The 7 is the
    // length of the opening tag: with t0 = 100 and t1 = 114, the 7 characters from 107 on are
    // replaced. An SVG without a complete title is left as it is.
    const std::size_t t0 = s.find("<title>"), t1 = s.find("</title>");
    if (t0 != std::string::npos && t1 != std::string::npos && t0 < t1)
        s.replace(t0 + 7, t1 - t0 - 7, escape_html(title));
    return s;
}

namespace {

// The element types of the measured configurations, in the catalogue's order.
std::vector<std::string> measured_types(const report_model& m)
{
    // Keeps each type at its first appearance in m.points, so the order of the choices is the
    // order of the points; nothing is sorted here.
    std::vector<std::string> types;
    for (const report_point& p : m.points)
        if (std::find(types.begin(), types.end(), p.element_type) == types.end())
            types.push_back(p.element_type);
    return types;
}

// The filters: a choice of element type and of class of program, hidden
// until the script below shows them, so that a page read without script
// shows every row and plot and offers no control that does nothing.
std::string filters_html(const report_model& m)
{
    // An option without a value attribute has its text as its value, so the script compares these
    // texts with data-type and data-class directly. The class names must therefore be spelled as
    // the figures carry them in data-class. The empty value of "all" counts as false in the script
    // and switches that filter off.
    std::string s = "<form id=\"filters\" class=\"filters\" hidden>Show <label>element type <select name=\"type\">"
                    "<option value=\"\">all</option>";
    for (const std::string& t : measured_types(m))
        s += "<option>" + escape_html(t) + "</option>";
    s += "</select></label> <label>programs <select name=\"class\"><option value=\"\">all</option>"
         "<option>single-thread</option><option>parallel</option></select></label></form>\n";
    return s;
}

// Hides what the filters leave out: every element whose data-type or
// data-class differs from the one chosen.
const char* const filter_script = R"js(<script>
(function () {
  var form = document.getElementById('filters');
  form.hidden = false;
  form.addEventListener('change', function () {
    var type = form.elements['type'].value, cls = form.elements['class'].value;
    document.querySelectorAll('[data-type], [data-class]').forEach(function (e) {
      var t = e.getAttribute('data-type'), c = e.getAttribute('data-class');
      e.hidden = Boolean((type && t && t !== type) || (cls && c && c !== cls));
    });
  });
})();
</script>
)js";

// A section of the page: its id, its name in the navigation, its HTML.
struct page_section {
    // The id serves as the link's target and as the section's id, so it must be unique on the
    // page. The name is plain text and escaped when written; the HTML is written as it is, and is
    // wrapped in a section element unless it starts with one.
    std::string id, name, html;
};

// The before/after summary: sweep compare's table of the first two builds.
std::string before_after_section(const page_content& c)
{
    // Needs before_after to be set, which html_page checks before it calls.
    const comparison_rows& r = *c.before_after;
    text_table t;
    t.header = r.header;
    t.rows = r.rows;
    std::string s = "<h2>Before and after: " + escape_html(c.after_build) + " against " +
                    escape_html(c.before_build) + "</h2>\n<p>What <code>sweep compare DB --builds " +
                    escape_html(c.before_build + "," + c.after_build) + "</code> says, configuration by "
                    "configuration; ratios are after / before.</p>\n" + html_table(t, "before-after");
    // The notes come without a full stop, which is added here and likewise in markdown_report.
    for (const std::string& line : r.notes)
        s += "<p>" + escape_html(line) + ".</p>\n";
    return s;
}

std::string answer_section(const report_model& m)
{
    // answer_html returns finished markup, so it must not be escaped again.
    return "<h2>The answer: fastest and runner-up</h2>\n" + answer_html(m);
}

std::string trust_section(const report_model& m)
{
    // The summary is shown whether or not there are warnings; only what follows it depends on
    // them.
    std::string s = "<h2>How far to trust these figures</h2>\n<p class=\"trust-line\">" +
                    escape_html(m.trust_summary) + "</p>\n";
    if (m.warnings.empty())
        return s + "<p class=\"trusted\">Nothing else suggests a busy machine, a rough median or missing "
                   "figures.</p>\n";
    // A details element without the open attribute starts folded, so a long list does not push the
    // plots down the page. The count takes the singular at exactly one: "1 note", "2 notes".
    s += "<details class=\"warnings\"><summary>" +
         escape_html(std::to_string(m.warnings.size()) + (m.warnings.size() == 1 ? " note" : " notes") +
                     ", the worst first") +
         "</summary>\n<ul>\n";
    // The summary line promises the worst first, but the order is the one m.warnings arrives in;
    // this loop does not sort.
    for (const std::string& w : m.warnings)
        s += "<li>" + escape_html(w) + "</li>\n";
    return s + "</ul>\n</details>\n";
}

std::string plots_section(const page_content& c)
{
    // The text explains the marks and error bars as the plots are drawn elsewhere, so a change to
    // the drawing has to be followed here. The sentence on thread counts is added only when the
    // page has a scaling section to refer to.
    std::string s = "<h2>Plots</h2>\n<p>Median time per element of each configuration, with error "
                    "bars that are the 95 % interval of its median (from the fastest to the slowest run where no "
                    "samples were stored); a circle marks a configuration with a run that did not "
                    "settle, a cross on the size axis one with a failed run. A time axis is logarithmic where its "
                    "times span more than a factor of ten. The bar charts compare each program with " +
                    escape_html(c.baseline) +
                    " at one size per distribution, the single-thread and the parallel programs apart, each "
                    "panel sorted fastest first; their error bars are the ratio's 95 % bootstrap interval where "
                    "the samples give one. The box plots show how each program's stored samples spread at the "
                    "bar charts' size. A program has one colour and one marker in every plot." +
                    (c.scaling.empty() ? std::string()
                                       : " A parallel program that ran on several thread counts is shown here at its "
                                         "most threads; the section on scaling shows the others.") +
                    "</p>\n";
    // The heading of the group whose div is open, empty while none is. A change of heading closes
    // the old div and opens the next, so plots of one type and kind must be adjacent: headings A,
    // A, B give two groups, but A, B, A would give three.
    std::string open_group;
    for (std::size_t i = 0; i < c.plots.size(); ++i) {
        const plot& p = c.plots[i];
        const std::string group = type_heading(p.element_type, p.what);
        if (group != open_group) {
            // Both the heading and the div carry data-type, so that the filter hides them together
            // and leaves no heading over an empty place.
            s += std::string(open_group.empty() ? "" : "</div>\n") + "<h3 data-type=\"" +
                 escape_html(p.element_type) + "\">" + escape_html(group) + "</h3>\n<div class=\"plots\" data-type=\"" +
                 escape_html(p.element_type) + "\">\n";
            open_group = group;
        }
        // A wide figure takes a whole row of the grid. Ratio and external plots do so by their
        // kind, the others only when the plot itself asks for it.
        const bool wide = p.what == plot::kind::ratio || p.what == plot::kind::external || p.wide;
        // A plot without a class gets no data-class, and the script then leaves it visible
        // whichever class is chosen.
        s += "<figure class=\"plot" + std::string(wide ? " wide" : "") + "\" id=\"plot-" + p.stem + "\"" +
             (p.program_class.empty() ? "" : " data-class=\"" + escape_html(p.program_class) + "\"") + ">\n" +
             inline_svg(c.svgs[i], p.stem + "-", p.title) + "\n<figcaption>" + escape_html(p.title) +
             (p.note.empty() ? "" : ". " + escape_html(p.note)) + " (script: plots/" + escape_html(p.stem) +
             ".gp)</figcaption>\n</figure>\n";
    }
    // Closes the last group. Without plots no div was opened, and none may be closed.
    if (!open_group.empty())
        s += "</div>\n";
    return s;
}

// The scaling over threads: each group's plots under a heading of their
// own, the strong groups' speedup and efficiency side by side.
std::string scaling_section(const page_content& c)
{
    std::string s = "<h2>Scaling over threads</h2>\n<p>Where a parallel program ran on several thread counts. At "
                    "one size: its speedup, the time of the fastest single-thread program of its build at that "
                    "size (named under each plot) divided by its own, and its efficiency, the speedup divided by "
                    "the threads. Where the size grew with the threads: its time per element. The line no sort "
                    "can pass is the all-processor memory floor, derived under each plot. A program has the "
                    "colour and the marker it has in every plot.</p>\n";
    // Runs on over all groups, as scaling_plots is one flat list in the order of the groups. A
    // strong group takes two plots (speedup, then efficiency) and a weak one takes one: for
    // strong, weak, strong that is 0 and 1, then 2, then 3 and 4. A group that adds or lacks a
    // plot would shift those of every later group.
    std::size_t at = 0;
    for (const scaling_group& g : c.scaling) {
        const std::string type = escape_html(g.element_type);
        // The size means elements per thread in a weak group and the whole input in a strong one,
        // which the words after it tell apart. The cache mode is named only where the group has
        // one.
        s += "<h3 data-type=\"" + type + "\">" +
             escape_html(g.element_type + ", " + distribution_label(g.distribution) +
                         (g.cache_mode.empty() ? "" : ", cache mode " + g.cache_mode) +
                         ": " + size_label(g.size_elements) +
                         (g.weak ? " elements a thread (weak scaling)" : " elements (strong scaling)")) +
             "</h3>\n<div class=\"plots\" data-type=\"" + type + "\">\n";
        // The bound on `at` ends the loop when the list runs out of plots, so that a group may be
        // left with a heading alone. Each figure is marked parallel, so choosing the single-thread
        // class hides it.
        for (std::size_t k = 0; k < (g.weak ? 1u : 2u) && at < c.scaling_plots.size(); ++k, ++at) {
            const plot& p = c.scaling_plots[at];
            s += "<figure class=\"plot\" id=\"plot-" + p.stem + "\" data-class=\"parallel\">\n" +
                 inline_svg(c.scaling_svgs[at], p.stem + "-", p.title) + "\n<figcaption>" + escape_html(p.title) +
                 ". " + escape_html(p.note) + " (script: plots/" + escape_html(p.stem) + ".gp)</figcaption>\n</figure>\n";
        }
        s += "</div>\n";
    }
    return s;
}

// Why one sort is faster: for each type and distribution with event counts,
// its time plot again beside the counts per element of every program.
std::string why_section(const page_content& c)
{
    // This text promises the time plot beside the counts; the loop below finds it by its title
    // among the page's ordinary plots.
    std::string s = "<h2>Why: event counts per element</h2>\n<p>For each type and distribution whose runs have "
                    "event counts: the time per element beside the instructions, the branch misses and the L1 and "
                    "last-level cache misses per element, against size, each of one source, named in its title "
                    "(simulation: one more sort of each run under valgrind's cache and branch simulation, with "
                    "this machine's caches; the processor's counters: the medians of the timed runs). A count "
                    "that grows with the time per element is a reason for it. The answer's why column names "
                    "the count that separates the runner-up from the fastest most, and the tables give every "
                    "count, also per n log2 n for the comparison sorts.</p>\n";
    for (std::size_t i = 0; i < c.why.size(); ++i) {
        const why_group& w = c.why[i];
        const std::string type = escape_html(w.element_type);
        s += "<h3 data-type=\"" + type + "\">" + escape_html(w.subject + ": why") + "</h3>\n<div class=\"plots\" data-type=\"" +
             type + "\">\n";
        // Must match the title of the time plot letter for letter, as that is the only link
        // between a group and its plot. Where no title matches, the group shows just its counts.
        const std::string time_title = w.subject + ": time per element";
        // The plot is already on the page in the plots section, so this copy gets ids that start
        // with why- and its figure gets no id at all; otherwise the page would hold the same ids
        // twice.
        for (std::size_t k = 0; k < c.plots.size(); ++k)
            if (c.plots[k].what == plot::kind::time_per_element && c.plots[k].title == time_title)
                s += "<figure class=\"plot\">\n" + inline_svg(c.svgs[k], "why-" + c.plots[k].stem + "-", time_title) +
                     "\n<figcaption>" + escape_html(time_title) + " (script: plots/" + escape_html(c.plots[k].stem) +
                     ".gp)</figcaption>\n</figure>\n";
        // The SVGs of group i are in why_svgs[i], matched to w.plots by position. The loop stops
        // at the shorter of the two, but why_svgs itself must have an entry for each group.
        for (std::size_t k = 0; k < w.plots.size() && k < c.why_svgs[i].size(); ++k) {
            const plot& p = w.plots[k];
            s += "<figure class=\"plot\" id=\"plot-" + p.stem + "\">\n" + inline_svg(c.why_svgs[i][k], p.stem + "-", p.title) +
                 "\n<figcaption>" + escape_html(p.title) + " (script: plots/" + escape_html(p.stem) +
                 ".gp)</figcaption>\n</figure>\n";
        }
        s += "</div>\n";
    }
    return s;
}

}  // namespace

// Builds all sections first and writes the page after that, because the navigation at the top has
// to know which sections exist. A section left out here is thereby missing from the navigation
// too.
std::string html_page(const page_content& c)
{
    const report_model& m = *c.model;
    // The answer to the question the database was measured for first: a
    // history's change points, else the fastest programs.
    std::vector<page_section> sections;
    // A history without builds is treated like none. This id must stay the one that history_html
    // writes into its own section element, since the navigation links to it.
    if (c.hist && !c.hist->builds.empty())
        sections.push_back({"history", "History", history_html(c)});
    if (c.before_after)
        sections.push_back({"before-after", "Before and after", before_after_section(c)});
    sections.push_back({"answer", "Answer", answer_section(m)});
    sections.push_back({"trust", "Trust", trust_section(m)});
    sections.push_back({"plots", "Plots", plots_section(c)});
    if (!c.why.empty())
        sections.push_back({"why", "Why", why_section(c)});
    if (!c.scaling.empty())
        sections.push_back({"scaling", "Scaling", scaling_section(c)});
    sections.push_back({"tables", "Tables", "<h2>Tables</h2>\n" + tables_html(m, c.baseline)});
    sections.push_back({"machine", "Machine and sweeps",
                        "<h2>Machine and sweeps</h2>\n" + html_table(machine_table(m), "machine") +
                            html_table(sweep_table(m), "sweeps")});
    // Built before its section because its rows decide between the table and the sentence that
    // there are none.
    const text_table problems = problem_table(m);
    sections.push_back({"problems", "Failed and unsettled runs",
                        "<h2>Failed and unsettled runs</h2>\n" +
                            (problems.rows.empty() ? std::string("<p>None: every run succeeded and settled.</p>\n")
                                                   : html_table(problems, "problems"))});

    std::string s = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                    "<title>Sorting benchmark report</title>\n<style>" +
                    std::string(style_sheet) + "</style>\n</head>\n<body>\n<main>\n";
    // The summary is escaped as a whole, since it contains the database's path and the names of
    // programs, in which & or < may occur.
    s += "<h1>Sorting benchmark report</h1>\n<p class=\"lead\">" + escape_html(summary_line(c)) + "</p>\n<nav>";
    for (const page_section& section : sections)
        s += "<a href=\"#" + section.id + "\">" + escape_html(section.name) + "</a>";
    s += "</nav>\n" + filters_html(m);
    // rfind with position 0 tests only the start of the text, so a section element further inside
    // does not count. The history brings its own element and is written as it is; wrapping it
    // again would put its id on the page twice.
    for (const page_section& section : sections)
        s += section.html.rfind("<section", 0) == 0
                 ? section.html
                 : "<section id=\"" + section.id + "\">\n" + section.html + "</section>\n";
    s += "<footer>Written by <code>sweep report</code>. Each plot's gnuplot script and data are in "
         "<code>plots/</code> beside this page, with an SVG and a PNG of it.</footer>\n";
    // The script comes last, after the form and all the figures: it runs as soon as the browser
    // reads it and looks up the form at once, which would not be found if the script stood before
    // it.
    return s + "</main>\n" + filter_script + "</body>\n</html>\n";
}

// Follows the page in content but not in order: before and after comes first, then the answer,
// then the history. `plot_dir` is put before each image name with a slash between, so it is given
// without one at its end, and must lead to the PNG files from where the markdown is kept.
std::string markdown_report(const page_content& c, const std::string& plot_dir)
{
    const report_model& m = *c.model;
    std::string s = "# Sorting benchmark report\n\n" + markdown_text(summary_line(c)) + "\n\n";
    if (c.before_after) {
        text_table t;
        t.header = c.before_after->header;
        t.rows = c.before_after->rows;
        s += "## Before and after: " + c.after_build + " against " + c.before_build + "\n\n" + markdown_table(t);
        for (const std::string& line : c.before_after->notes)
            s += "\n" + markdown_text(line) + ".\n";
        s += "\n";
    }
    s += "## The answer: fastest and runner-up\n\n" + answer_markdown(m) + "\n";
    if (c.hist && !c.hist->builds.empty()) {
        const history& h = *c.hist;
        s += "## History\n\n" + std::to_string(h.builds.size()) + " commits, oldest first; " + markdown_text(changes_summary(h)) +
             ". The " + change_rule_text(change_rule{}) + ".\n\n";
        // Here the table is written as it stands, without links to the plots, so rows need not be
        // matched to configurations. Commits that did not build are not listed in this form.
        const text_table t = change_table(h);
        if (!t.rows.empty())
            s += markdown_table(t) + "\n";
        for (const plot& p : c.history_plots)
            s += "![" + p.title + "](" + plot_dir + "/" + p.stem + ".png)\n\n";
    }
    s += "## How far to trust these figures\n\n" + markdown_text(m.trust_summary) + "\n\n";
    for (const std::string& w : m.warnings)
        s += "- " + markdown_text(w) + "\n";
    s += "\n## Machine and sweeps\n\n" + markdown_table(machine_table(m)) + "\n" + markdown_table(sweep_table(m));
    s += "\n## Plots\n\n";
    // Markdown has no group element to close, so a change of heading only writes the next heading.
    // As on the page, the plots must come sorted by type and kind.
    std::string open_group;
    for (const plot& p : c.plots) {
        const std::string group = type_heading(p.element_type, p.what);
        if (group != open_group)
            s += "### " + group + "\n\n";
        open_group = group;
        s += "![" + p.title + "](" + plot_dir + "/" + p.stem + ".png)\n\n";
    }
    if (!c.why.empty()) {
        s += "## Why: event counts per element\n\n";
        // Lists the count plots alone; the time plot that the page repeats in each group is found
        // here under Plots.
        for (const why_group& w : c.why) {
            s += "### " + markdown_text(w.subject) + ": why\n\n";
            for (const plot& p : w.plots)
                s += "![" + p.title + "](" + plot_dir + "/" + p.stem + ".png)\n\n";
        }
    }
    // Depends on the plots, not on the groups as the page does, and writes no heading for each
    // group; the note under each image has to say what it shows.
    if (!c.scaling_plots.empty()) {
        s += "## Scaling over threads\n\n";
        for (const plot& p : c.scaling_plots)
            s += "![" + p.title + "](" + plot_dir + "/" + p.stem + ".png)\n\n" + markdown_text(p.note) + "\n\n";
    }
    s += "## Tables\n\n" + tables_markdown(m, c.baseline);
    // Same test as on the page: an empty table is replaced by a word, so that the heading does not
    // stand over a bare header row.
    const text_table problems = problem_table(m);
    s += "\n## Failed and unsettled runs\n\n" + (problems.rows.empty() ? std::string("None.\n") : markdown_table(problems));
    return s;
}

}  // namespace sweep
