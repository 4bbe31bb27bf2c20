/*
 * Draws, for each combination of element type, distribution and cache mode, three gnuplot plots of
 * event counts per element against size: instructions, branch misses and cache misses.
 * make_why_plots gathers the model's internal-mode points into groups, skips those without counts,
 * and settles one event source and one unique slug per group before it calls count_plot for each
 * plot. count_plot builds the data blocks and the line clauses in step, because gnuplot finds a
 * line's data by the block's index. Groups hold pointers into the model's points, so the model
 * must stay unchanged meanwhile.
 */
#include "tools/sweep/report/why_plots.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "tools/sweep/analysis/scaling.h"
#include "tools/sweep/model/labels.h"
#include "tools/sweep/report/gnuplot.h"
#include "tools/sweep/report/plot_parts.h"

namespace sweep {

namespace {

using group = std::vector<const report_point*>;

// One count's lines: for each program, each size at which it has the count.
// `second`, where given, adds a dashed line of that count for each program;
// the lines are then titled "PROGRAM, NAME" with the names of `names`.
plot count_plot(const report_model& m, const group& g, const std::string& source, const std::string& stem,
                const std::string& title, std::size_t event, const std::optional<std::size_t>& second,
                const std::pair<std::string, std::string>& names, const std::string& y_label)
{
    plot p;
    p.what = plot::kind::time_per_element;
    p.element_type = g.front()->element_type;
    p.stem = stem;
    p.title = title;
    const std::string data = stem + ".dat";
    std::vector<std::string> programs;
    // Follows the model's order of programs rather than the order of the points, and keeps those
    // that occur in the group.
    for (const std::string& name : m.programs)
        if (std::any_of(g.begin(), g.end(), [&](const report_point* q) { return q->program == name; }))
            programs.push_back(name);
    std::set<std::int64_t> sizes;
    std::vector<std::string> clauses;
    // `lo` is the smallest count above zero, and 0 until one is found, because a logarithmic axis
    // cannot show zero. `hi` takes in all the counts drawn.
    double lo = 0, hi = 0;
    int index = 0;
    std::vector<std::size_t> events = {event};
    if (second)
        events.push_back(*second);
    for (const std::size_t e : events)
        for (const std::string& program : programs) {
            std::string block;
            for (const report_point* q : g) {
                // Noted before the test below, so the axis covers the sizes of the whole group,
                // including those that lack this count.
                sizes.insert(q->size_elements);
                const auto f = q->events_per_element.find(source);
                if (q->program != program || f == q->events_per_element.end() || !f->second[e])
                    continue;
                const double v = *f->second[e];
                block += std::to_string(q->size_elements) + " " + number(v) + "\n";
                if (v > 0)
                    lo = lo > 0 ? std::min(lo, v) : v;
                hi = std::max(hi, v);
            }
            // A line without data must leave no trace: `index` advances with each clause, and a
            // clause without its block would make the later lines read the wrong data.
            if (block.empty())
                continue;
            const bool dashed = e != events.front();
            // The block ends with a line end, and the two added here make the two blank lines by
            // which gnuplot parts one indexed data set from the next.
            p.data += "# " + script_text(program) + ": size_elements " + why_events()[e].column + "_per_element\n" +
                      block + "\n\n";
            std::string clause = line_clause(m, data, index++, "1:2", dashed ? "linespoints dt 2" : "linespoints",
                                             program);
            // Cuts the clause from its last " title " to the end and writes a new title, so
            // line_clause must put the title last. With two counts a program has two lines, which
            // its name alone could not tell apart.
            if (second)
                clause.replace(clause.rfind(" title "), std::string::npos,
                               " title " + gnuplot_string(program + ", " + (dashed ? names.second : names.first)) +
                                   " noenhanced");
            clauses.push_back(clause);
        }
    const bool log_axis = logarithmic(lo, hi, std::nullopt);
    // A logarithmic axis runs from half the smallest positive count to one and a half times the
    // largest, so 2 to 40 gives [1:60]; a linear one starts at zero.
    std::string body = "    set title " + gnuplot_string(title) + " noenhanced\n" + size_axis(sizes) +
                       (log_axis ? "    set ylabel " + gnuplot_string(y_label + " (logarithmic)") +
                                       "\n    set logscale y\n    set yrange [" + number(lo / 2) + ":" +
                                       number(hi * 1.5) + "]\n"
                                 : "    set ylabel " + gnuplot_string(y_label) + "\n    set yrange [0:*]\n");
    body += clauses.empty() ? empty_plot("no counts") : join_clauses(clauses);
    // Grows with the number of lines: up to 12 fit the minimum of 380, and 13 give 130 + 260 =
    // 390.
    const int height = std::max(380, 130 + 20 * static_cast<int>(clauses.size()));
    p.script = script_for(p.stem, p.title, body, 600, height);
    return p;
}

}  // namespace

std::vector<why_group> make_why_plots(const report_model& m)
{
    // (type, distribution, cache mode) in the model's order.
    std::vector<group> groups;
    // Compares each point with the last group alone, so points of one combination must stand next
    // to each other in the model; one that came back later would start a second group.
    for (const report_point& p : m.points) {
        if (p.mode != "internal" || !most_threads(m, p))
            continue;
        if (groups.empty() || groups.back().front()->element_type != p.element_type ||
            groups.back().front()->distribution != p.distribution || groups.back().front()->cache_mode != p.cache_mode)
            groups.emplace_back();
        groups.back().push_back(&p);
    }
    std::vector<why_group> out;
    std::set<std::string> stems;
    for (const group& g : groups) {
        const std::optional<std::string> source = shown_events_source(g);
        if (!source)
            continue;
        const report_point& first = *g.front();
        why_group w;
        w.element_type = first.element_type;
        w.source = *source;
        w.subject = first.element_type + ", " + distribution_label(first.distribution) + title_of_cache(first.cache_mode);
        // A slug that another group has already (see plot_of_group) gets "-2", "-3", ...
        const std::string base =
            first.element_type + "-" + distribution_slug(first.distribution) + stem_of_cache(first.cache_mode);
        std::string slug = base;
        // Suffixed slugs are checked against the set too, so a group whose own slug already ends
        // in "-2" cannot share a stem with a numbered one.
        for (int n = 2; !stems.insert(slug).second; ++n)
            slug = base + "-" + std::to_string(n);
        const std::string from = " (" + events_source_label(*source) + ")";
        w.plots.push_back(count_plot(m, g, *source, "why-instructions-" + slug,
                                     w.subject + ": instructions per element" + from, 0, std::nullopt, {},
                                     "instructions per element"));
        w.plots.push_back(count_plot(m, g, *source, "why-branches-" + slug,
                                     w.subject + ": branch misses per element" + from, 1, std::nullopt, {},
                                     "branch misses per element"));
        // The numbers index why_events(): 2 is drawn solid as "L1" and 4 dashed as "last level".
        // They must follow any change in the order of that list, as must the 0 and 1 above.
        w.plots.push_back(count_plot(m, g, *source, "why-cache-" + slug,
                                     w.subject + ": cache misses per element" + from, 2, 4, {"L1", "last level"},
                                     "misses per element"));
        out.push_back(std::move(w));
    }
    return out;
}

}  // namespace sweep
