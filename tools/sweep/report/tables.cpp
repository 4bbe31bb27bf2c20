// The report's tables from its model, as markdown and as HTML.

#include "tools/sweep/report/tables.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "tools/sweep/analysis/noise.h"
#include "tools/sweep/analysis/scaling.h"
#include "tools/sweep/model/program_types.h"
#include "tools/sweep/plan/plan.h"

namespace sweep {

// Works in one pass, so the ampersand of a reference written here is not escaped again: "a<b"
// gives "a&lt;b". A second pass over the result would turn that into "a&amp;lt;b", so text must go
// through once. Each line break character becomes its own space, two for "\r\n".
std::string markdown_text(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '\n' || c == '\r')
            out += ' ';
        else
            out += c;
    }
    return out;
}

namespace {

// `quote_apostrophe`: also ' (the page's own texts); the section of tables
// leaves it as it is, as it always has.
std::string escaped(const std::string& s, bool quote_apostrophe)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += quote_apostrophe ? "&#39;" : "'"; break;
        default: out += c;
        }
    }
    return out;
}

// A markdown table cell: pipes escaped, lines joined.
// A code span's text: only the pipe, which would end the cell, and line
// breaks, which would end the row.
std::string code_cell(const std::string& s)
{
    // The result has no backticks around it and no character references, since markdown shows
    // references inside a code span literally. The caller adds the backticks and must first check
    // that the text holds none itself.
    std::string out;
    for (char c : s)
        out += c == '|' ? std::string("\\|") : c == '\n' || c == '\r' ? std::string(" ") : std::string(1, c);
    return out;
}

std::string markdown_cell(const std::string& s)
{
    // Line breaks are already spaces when markdown_text returns, so the pipe is the one character
    // left that could break the row: "a|b<c" becomes "a\|b&lt;c".
    std::string out;
    for (char c : markdown_text(s)) {
        if (c == '|')
            out += "\\|";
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
    // Each division by 1024 moves one unit up, so 1572864 ends as 1.5 with u at 2, "1.5 MiB". The
    // bound on u keeps the index inside the five units; larger amounts stay in TiB.
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char buf[32];
    // u is zero when nothing was divided, and the count of bytes is then printed whole, as in "512
    // bytes". Scaled values get three significant digits.
    std::snprintf(buf, sizeof buf, u ? "%.3g %s" : "%.0f %s", v, units[u]);
    return buf;
}

// Three answers, so that a value that was never recorded does not read as "no".
std::string yes_no(const std::optional<bool>& b) { return b ? (*b ? "yes" : "no") : "unknown"; }

// A part of a paragraph, as text or as code.
struct span {
    std::string text;
    bool code = false;
};

// The section of tables as blocks, so that its markdown and its HTML come
// from one description.
struct block {
    // Says which members count: `text` for a heading or a paragraph, `table` for a table. Both
    // renderers branch on it and ignore the other member, which the helpers below leave empty.
    enum class kind { heading, paragraph, table } what = kind::paragraph;
    std::vector<span> text;  // of a heading or a paragraph
    text_table table;
    // The element type of the group the block belongs to, for the page's
    // filter: the blocks of one table of times; empty for none.
    std::string group_type;
};

// The three helpers leave group_type empty; time_blocks fills it in once all blocks of a table
// exist.
block heading(const std::string& text) { return {block::kind::heading, {{text}}, {}, {}}; }
block paragraph(std::vector<span> text) { return {block::kind::paragraph, std::move(text), {}, {}}; }
block table_block(text_table t) { return {block::kind::table, {}, std::move(t), {}}; }

// The legend of `marks` as a paragraph, when it has any.
void add_legend(std::vector<block>& blocks, const std::string& marks)
{
    // `marks` holds the marks of all the cells of one table strung together, repeats included, so
    // this must be called after the last cell is built. The line end is dropped because the
    // renderers end the paragraph themselves.
    std::string legend = marks_legend(marks);
    if (legend.empty())
        return;
    legend.pop_back();  // its line end
    blocks.push_back(paragraph({{legend}}));
}

// A count per element in three significant digits: "117", "7.36", "0.0412".
std::string count_text(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
}

// The answer's line of why: "std-sort: 7.36 branch misses per element,
// pdqsort: 2.33 (simulation)", the runner-up first.
std::string why_text(const report_model& m, const answer_row& a)
{
    // An answer without a separating event leaves its cell empty rather than dropping the row.
    // `event` indexes why_events(), and both counts come from the one source named at the end.
    if (!a.why)
        return "";
    return m.points[a.runner_up].program + ": " + count_text(a.why->runner_up) + " " +
           why_events()[a.why->event].label + " per element, " + m.points[a.fastest].program + ": " +
           count_text(a.why->fastest) + " (" + events_source_label(a.why->source) + ")";
}

// The event counts per element of a table's programs and sizes, of the one
// source that most of its cells have, and against log2 n for the comparison
// sorts; absent where no cell has counts. `source` is set to that source.
std::optional<text_table> events_table(const time_table& t, std::string& source)
{
    // Pointers into the table's own cells, used just to choose the source; nothing is copied and
    // `t` must stay as it is meanwhile.
    std::vector<const report_point*> points;
    for (const auto& [cell, p] : t.cells)
        points.push_back(&p);
    const std::optional<std::string> shown = shown_events_source(points);
    if (!shown)
        return std::nullopt;
    // Set before any row is built, because the caller names the source in the paragraph it puts
    // above the table. When nullopt is returned it is left untouched.
    source = *shown;
    text_table e;
    e.header = {"program", "size"};
    for (const why_event& w : why_events())
        e.header.push_back(w.label);
    // The order of columns is program, size, one per entry of why_events(), then the two ratios.
    // The rows below are filled in the same order from event_figures, so the two must agree in
    // length and order.
    e.header.insert(e.header.end(), {"instructions / n log2 n", "branch misses / n log2 n"});
    e.right.assign(e.header.size(), true);
    e.right[0] = false;
    for (const std::string& p : t.programs)
        for (std::int64_t n : t.sizes) {
            const auto c = t.cells.find({p, n});
            // A cell that has counts from another source alone is left out, so figures of two
            // sources never stand in one table. The table can therefore have fewer rows than
            // programs times sizes.
            if (c == t.cells.end() || !c->second.events_per_element.count(source))
                continue;
            const event_figures& f = c->second.events_per_element.at(source);
            std::vector<std::string> row = {p, std::to_string(n)};
            for (const auto& v : f)
                row.push_back(v ? count_text(*v) : "");
            // Events 0 and 1 are the instructions and branch misses that the last two headers
            // name; reordering why_events() would put wrong figures under them. A missing count,
            // or a program for which per_log2_n gives nothing, leaves the cell empty.
            for (std::size_t event : {0u, 1u}) {
                const auto against = f[event] ? per_log2_n(c->second, *f[event]) : std::nullopt;
                row.push_back(against ? count_text(*against) : "");
            }
            e.rows.push_back(std::move(row));
            e.row_class.push_back(program_class(parallel_program(plain_program(p))));
        }
    return e;
}

// Builds one paragraph that explains the columns, then for each class of program a heading, a
// table and the legend of its marks. answer_markdown and answer_html both render these blocks, so
// a change here shows in both.
std::vector<block> answer_blocks(const report_model& m)
{
    char noise[32];
    // default_noise is a fraction, so it is scaled for the text: 0.05 would read "5 %".
    std::snprintf(noise, sizeof noise, "%g %%", default_noise * 100);
    std::vector<block> blocks = {
        paragraph({{"The fastest program of each configuration and the runner-up. Ratio: the runner-up's time over "
                    "the fastest's, with its 95 % interval. Verdict: "},
                   {"sweep compare", true},
                   {"'s on the runner-up (slower, no difference within " + std::string(noise) +
                    ", or cannot tell). × memory floor: the "
                    "fastest's time over one read and one write of every element at the machine's copy bandwidth, "
                    "one thread / all processors. Why: the event count per element that separates the two most "
                    "(of one source, where both have counts; the larger factor between them), the runner-up's "
                    "first."}}),
    };
    for (const bool parallel : {false, true}) {
        // A class without answers gets neither a heading nor an empty table.
        if (std::none_of(m.answers.begin(), m.answers.end(),
                         [&](const answer_row& a) { return a.parallel == parallel; }))
            continue;
        blocks.push_back(heading(parallel ? "Parallel programs" : "Single-thread programs"));
        text_table t;
        t.header = {"type",      "distribution",          "size",    "mode", "fastest",
                    "runner-up", "ratio [95 % interval]", "verdict", "× memory floor (1 thread / all)", "why"};
        // One flag per header above, by position: size, ratio and memory floor are aligned right.
        // A column added to one list must be added to the other and to the rows.
        t.right = {false, false, true, false, false, false, true, false, true, false};
        // The parallel programs answer at each thread count they ran on.
        const bool by_threads = parallel && has_thread_axis(m);
        if (by_threads) {
            // The threads column goes in at index 3, right after the size. The header, the
            // alignment flags and each row below use the same index and the same condition, or the
            // cells would shift against their headers.
            t.header.insert(t.header.begin() + 3, "threads");
            t.right.insert(t.right.begin() + 3, true);
        }
        std::string marks;
        // Besides returning the name with its marks, this appends the marks to `marks` for the
        // legend, so the rows must be built before add_legend runs. It reads time_s unchecked:
        // both programs of an answer must have a measured time.
        const auto marked = [&](const report_point& p) {
            const std::string mark = cell_marks(p.unsettled > 0, *p.time_s, p.interval_low_s, p.interval_high_s);
            marks += mark;
            return p.program + (mark.empty() ? "" : " " + mark);
        };
        for (const answer_row& a : m.answers) {
            if (a.parallel != parallel)
                continue;
            const report_point& first = m.points[a.fastest];
            const report_point& second = m.points[a.runner_up];
            const estimate& r = a.versus.ratio;
            char ratio[96];
            // The interval is printed when both of its ends are known, as in "1.32 [1.25, 1.40]";
            // otherwise the ratio stands alone.
            if (r.low && r.high)
                std::snprintf(ratio, sizeof ratio, "%.2f [%.2f, %.2f]", r.value, *r.low, *r.high);
            else
                std::snprintf(ratio, sizeof ratio, "%.2f", r.value);
            // One unsettled run on either side is enough to qualify the verdict, since the ratio
            // rests on both times.
            const bool unsettled = first.unsettled > 0 || second.unsettled > 0;
            t.rows.push_back({first.element_type, first.distribution, std::to_string(first.size_elements),
                              mode_label(first.mode, first.cache_mode), marked(first), marked(second), ratio,
                              std::string(verdict_text(a.versus.decision)) + (unsettled ? " (a run did not settle)" : ""),
                              memory_passes(m, first.element_type, first.size_elements, *first.time_s),
                              why_text(m, a)});
            if (by_threads)
                t.rows.back().insert(t.rows.back().begin() + 3,
                                     first.threads ? std::to_string(*first.threads) : std::string("?"));
            // Pushed once per row, so that the index of a row is also the index of its type and
            // class; filter_attributes looks them up that way.
            t.row_type.push_back(first.element_type);
            t.row_class.push_back(program_class(parallel));
        }
        blocks.push_back(table_block(std::move(t)));
        add_legend(blocks, marks);
    }
    return blocks;
}

// For each table: a heading, a paragraph, the times, the legend of their marks, and, where there
// are counts, a paragraph and a table of events. The markdown and the HTML of the times are both
// rendered from this list.
std::vector<block> time_blocks(const std::vector<time_table>& tables, const std::optional<std::string>& baseline)
{
    // Counted by machine id over all the tables, so the headings name the host as soon as two
    // machines appear and stay shorter when there is one.
    std::set<std::int64_t> machines;
    for (const time_table& t : tables)
        machines.insert(t.machine_id);
    std::vector<block> blocks;
    for (const time_table& t : tables) {
        // Where this table's blocks begin; the loop at the end tags everything from here on.
        const std::size_t first_block = blocks.size();
        blocks.push_back(heading(t.element_type + ", " + distribution_title(t.distribution) + " (" +
                                 mode_label(t.mode, t.cache_mode) + ")" +
                                 (machines.size() > 1 ? " on " + t.host : "")));
        // Decided per table: a baseline that is not among this table's programs gives plain times
        // and a paragraph that mentions no ratio.
        const bool with_ratio =
            baseline && std::find(t.programs.begin(), t.programs.end(), *baseline) != t.programs.end();
        blocks.push_back(paragraph(
            {{"Median time" + (with_ratio ? " and its ratio to " + *baseline : std::string()) + " by size in elements."}}));
        text_table cells;
        cells.header = {"program"};
        cells.right = {false};
        for (std::int64_t n : t.sizes) {
            cells.header.push_back(std::to_string(n));
            cells.right.push_back(true);
        }
        std::string marks;  // of every cell of the table
        for (const std::string& p : t.programs) {
            std::vector<std::string> row = {p};
            for (std::int64_t n : t.sizes) {
                // Cells are keyed by program and size, and a pair need not exist. A measured cell
                // shows its time, one marked as failed shows "failed", and anything else stays
                // empty, so each row keeps one cell per size.
                const auto c = t.cells.find({p, n});
                std::string text;
                if (c != t.cells.end() && c->second.measured()) {
                    const report_point& q = c->second;
                    const std::string mark = cell_marks(q.unsettled > 0, *q.time_s, q.interval_low_s, q.interval_high_s);
                    marks += mark;
                    text = time_text(*q.time_s);
                    const auto b = with_ratio ? t.cells.find({*baseline, n}) : t.cells.end();
                    // The ratio needs a measured baseline time above zero at the same size, which
                    // also guards the division. With 3 ms against 2 ms the cell gains " (1.50×)";
                    // the baseline's own row reads "(1.00×)".
                    if (b != t.cells.end() && b->second.measured() && *b->second.time_s > 0) {
                        char buf[32];
                        std::snprintf(buf, sizeof buf, " (%.2f×)", *q.time_s / *b->second.time_s);
                        text += buf;
                    }
                    if (!mark.empty())
                        text += " " + mark;
                } else if (c != t.cells.end() && c->second.failed) {
                    text = "failed";
                }
                row.push_back(text);
            }
            cells.rows.push_back(std::move(row));
            // A row's class from its runs: its name may carry its threads.
            const auto any = std::find_if(t.cells.begin(), t.cells.end(), [&](const auto& c) { return c.first.first == p; });
            cells.row_class.push_back(
                program_class(any != t.cells.end() ? any->second.parallel : parallel_program(plain_program(p))));
        }
        blocks.push_back(table_block(std::move(cells)));
        add_legend(blocks, marks);
        std::string source;
        // The call fills `source`, which the paragraph needs, so the table is made before the text
        // that introduces it.
        if (std::optional<text_table> events = events_table(t, source)) {
            blocks.push_back(paragraph(
                {{"Event counts per element, from " + events_source_label(source) +
                  (source == "simulated" ? " (one more sort of each run under valgrind's cache and branch "
                                           "simulation; no TLB)"
                                         : " (the medians of the timed runs)") +
                  "; the last two columns, for the comparison sorts, per n log2 n, which stays level where the work grows as n log2 n."}}));
            blocks.push_back(table_block(std::move(*events)));
        }
        // Runs after the last block of the table is added, so that the heading, legend and event
        // counts carry the same type as the times and the page can filter them together.
        for (std::size_t i = first_block; i < blocks.size(); ++i)
            blocks[i].group_type = t.element_type;
    }
    return blocks;
}

// Blocks one after the other, a blank line between two.
std::string blocks_markdown(const std::vector<block>& blocks)
{
    std::string s;
    for (const block& b : blocks) {
        // Each block ends with its own line end, so one more gives the blank line that markdown
        // needs before a table or a new paragraph. The first block gets none.
        if (!s.empty())
            s += "\n";
        if (b.what == block::kind::table) {
            s += markdown_table(b.table);
            continue;
        }
        s += b.what == block::kind::heading ? "### " : "";
        // A code span that holds a backtick would end early, so such text is written as ordinary
        // escaped text instead.
        for (const span& t : b.text)
            s += t.code && t.text.find('`') == std::string::npos ? "`" + code_cell(t.text) + "`" : markdown_text(t.text);
        s += "\n";
    }
    return s;
}

// A row's attributes for the page's filters.
std::string filter_attributes(const text_table& t, std::size_t row)
{
    std::string a;
    // The row lists may be empty or shorter than the rows; a row beyond their end, or with an
    // empty entry, gets no attribute.
    if (row < t.row_type.size() && !t.row_type[row].empty())
        a += " data-type=\"" + escaped(t.row_type[row], true) + "\"";
    if (row < t.row_class.size() && !t.row_class[row].empty())
        a += " data-class=\"" + escaped(t.row_class[row], true) + "\"";
    return a;
}

std::string blocks_html(const std::vector<block>& blocks)
{
    std::string s;
    std::string group;  // of the open group
    for (const block& b : blocks) {
        // A div opens when the type changes and stays open across neighbouring blocks of the same
        // type: tables of int, int and double give two divs. Blocks without a type, such as those
        // of the answer, stand outside any div.
        if (b.group_type != group) {
            if (!group.empty())
                s += "</div>\n";
            group = b.group_type;
            if (!group.empty())
                s += "<div class=\"group\" data-type=\"" + escaped(group, true) + "\">\n";
        }
        if (b.what != block::kind::table) {
            const char* tag = b.what == block::kind::heading ? "h3" : "p";
            s += std::string("<") + tag + ">";
            for (const span& t : b.text)
                s += t.code ? "<code>" + escaped(t.text, false) + "</code>" : escaped(t.text, false);
            s += std::string("</") + tag + ">\n";
            continue;
        }
        const text_table& t = b.table;
        const auto cell = [&](const char* tag, std::size_t column, const std::string& text) {
            // `right` may be shorter than the header; columns past its end keep the default
            // alignment.
            const bool right = column < t.right.size() && t.right[column];
            return std::string("<") + tag + (right ? " align=\"right\"" : "") + ">" + escaped(text, false) + "</" +
                   tag + ">\n";
        };
        s += "<table>\n<thead>\n<tr>\n";
        for (std::size_t i = 0; i < t.header.size(); ++i)
            s += cell("th", i, t.header[i]);
        s += "</tr>\n</thead>\n";
        // A table without rows gets its head but no tbody element.
        if (!t.rows.empty()) {
            s += "<tbody>\n";
            for (std::size_t r = 0; r < t.rows.size(); ++r) {
                const auto& row = t.rows[r];
                s += "<tr" + filter_attributes(t, r) + ">\n";
                for (std::size_t i = 0; i < row.size(); ++i)
                    s += cell("td", i, row[i]);
                s += "</tr>\n";
            }
            s += "</tbody>\n";
        }
        s += "</table>\n";
    }
    // The loop closes a group when the next one begins, so the last one is still open here.
    if (!group.empty())
        s += "</div>\n";
    return s;
}



}  // namespace

std::string escape_html(const std::string& s) { return escaped(s, true); }

// Writes the cells without the alignment and filter attributes that blocks_html gives. `css_class`
// goes into the attribute as it is, so it must be plain class names; headers and cells are
// escaped.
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
    // Markdown needs one alignment mark per header. Columns past the end of `right` get the plain
    // one, so a table may leave that list empty.
    for (std::size_t i = 0; i < t.header.size(); ++i)
        s += i < t.right.size() && t.right[i] ? "---:|" : "---|";
    s += "\n";
    for (const auto& row : t.rows) {
        s += "|";
        // An empty cell is not wrapped even in a code column, because two backticks with nothing
        // between them do not form a code span and would show.
        for (std::size_t i = 0; i < row.size(); ++i) {
            // A code span shows its text as it is, and a backtick would end it.
            const bool code = i < t.code.size() && t.code[i] && !row[i].empty() && row[i].find('`') == std::string::npos;
            const std::string text = code ? code_cell(row[i]) : markdown_cell(row[i]);
            s += " " + std::string(code ? "`" : "") + text + (code ? "`" : "") + " |";
        }
        s += "\n";
    }
    return s;
}

text_table machine_table(const report_model& m)
{
    text_table t;
    t.header = {"host",      "processor", "cores",  "allowed CPUs", "L1d cache", "L2 cache", "L3 cache",
                "memory",    "governor",  "hardware events counted", "kernel"};
    // The two Slurm columns appear when at least one machine has jobs. The decision holds for the
    // whole table, so a machine without jobs shows dashes there and its row keeps the full width.
    const bool slurm = std::any_of(m.machines.begin(), m.machines.end(),
                                   [](const report_machine& r) { return !r.jobs.empty(); });
    if (slurm)
        t.header.insert(t.header.begin() + 1, {"Slurm node", "Slurm jobs (array tasks)"});
    for (const report_machine& r : m.machines) {
        const machine_info* mi = &r.info;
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
        for (const std::string& n : r.nodes)
            node_list += (node_list.empty() ? "" : ", ") + n;
        // Jobs are parted by semicolons and array tasks by commas: job 812 with tasks 1 and 2
        // followed by job 813 without tasks reads "812 (1, 2); 813".
        for (const auto& [job, tasks] : r.jobs) {
            job_list += (job_list.empty() ? "" : "; ") + std::to_string(job);
            std::string task_list;
            for (std::int64_t task : tasks)
                task_list += (task_list.empty() ? "" : ", ") + std::to_string(task);
            if (!task_list.empty())
                job_list += " (" + task_list + ")";
        }
        // Goes in after the host name, at the index where the header got its two columns; the two
        // places must change together.
        t.rows.back().insert(t.rows.back().begin() + 1,
                             {node_list.empty() ? "—" : node_list, job_list.empty() ? "—" : job_list});
    }
    return t;
}

text_table sweep_table(const report_model& m)
{
    text_table t;
    t.header = {"started", "ended", "outcome", "host", "runs planned", "suite version", "command line"};
    // Flags match the header by position: the command line, the last column, is shown as code. A
    // new column needs its flag at the same place.
    t.code = {false, false, false, false, false, false, true};
    for (const report_sweep& r : m.sweeps) {
        const sweep_info& w = r.info;
        // An absent end or outcome belongs to a sweep that recorded none; the cells say so rather
        // than staying blank.
        t.rows.push_back({w.started_at_utc, w.ended_at_utc.value_or("—"),
                          w.outcome.value_or("did not end (still running or killed)"), r.host,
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
        // Failure is tested first, so a failed run is listed once, with its error. `settled` is
        // optional: a run that recorded nothing there does not equal false and is passed over like
        // a settled one.
        if (!row.ok) {
            what = "failed: " + row.error_text.value_or("no message");
        } else if (row.record.settled == false) {
            // The interval rule's budget ends a run that had not settled yet;
            // either rule ends one whose batches other processes mostly took.
            const std::optional<std::string>& by = row.record.stopped_by;
            what = by == std::optional<std::string>("contended") ? "contended: other processes took its processor"
                   : by == std::optional<std::string>("budget")  ? "did not settle within its time budget"
                                                                  : "did not settle";
            // The counts are added when recorded, for example "did not settle within its time
            // budget after 40 batches (320 timed runs)".
            if (row.record.batches)
                what += " after " + std::to_string(*row.record.batches) + " batches";
            if (row.record.batch_runs)
                what += " (" + std::to_string(*row.record.batch_runs) + " timed runs)";
        } else {
            continue;
        }
        const run_key& k = row.key;
        t.rows.push_back({k.program, k.element_type, distribution_label(k.distribution),
                          std::to_string(k.size_elements), mode_label(k.mode, distinct_cache_mode(row)),
                          std::to_string(k.repetition),
                          r.machine.host_name, what});
    }
    return t;
}

// These words become the data-class attributes of the rows, so the page's filter has to use the
// same spelling.
const char* program_class(bool parallel) { return parallel ? "parallel" : "single-thread"; }

std::string answer_markdown(const report_model& m) { return blocks_markdown(answer_blocks(m)); }
std::string answer_html(const report_model& m) { return blocks_html(answer_blocks(m)); }

std::string tables_markdown(const report_model& m, const std::optional<std::string>& baseline)
{
    return blocks_markdown(time_blocks(m.tables, baseline));
}

std::string tables_html(const report_model& m, const std::optional<std::string>& baseline)
{
    return blocks_html(time_blocks(m.tables, baseline));
}

void write_markdown(std::ostream& out, const std::vector<stored_run>& runs, const std::optional<std::string>& baseline,
                    const std::map<std::int64_t, std::vector<double>>& samples)
{
    // Summarises the given runs itself instead of taking a model's tables, then renders them
    // through the same blocks as tables_markdown. Without tables the blocks would give an empty
    // string, hence the message.
    const std::vector<time_table> tables = summarise_tables(runs, samples);
    out << (tables.empty() ? "No runs match.\n" : blocks_markdown(time_blocks(tables, baseline)));
}

}  // namespace sweep
