#include "tools/sweep/report/plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "catalogue.h"
#include "tools/sweep/analysis/scaling.h"
#include "tools/sweep/report/gnuplot.h"
#include "tools/sweep/report/plot_parts.h"
#include "tools/sweep/plan/plan.h"

namespace sweep {

std::string number(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// "1k", "2.5M": sizes as tick labels.
std::string size_label(std::int64_t n)
{
    static const struct {
        double scale;
        const char* suffix;
    } units[] = {{1e9, "G"}, {1e6, "M"}, {1e3, "k"}};
    for (const auto& u : units)
        if (n >= u.scale) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g%s", static_cast<double>(n) / u.scale, u.suffix);
            return buf;
        }
    return std::to_string(n);
}

// A file-name form of the distribution's record name: "missing-merge-log".
std::string distribution_slug(const std::string& letter)
{
    std::string slug;
    for (const char c : distribution_title(letter)) {
        if (c == '(')
            slug += '-';
        else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-')
            slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return slug;
}

// Both pictures of a plot from one body of commands. `reset` at the top of
// the body keeps one picture's settings out of the next.
std::string script_for(const std::string& stem, const std::string& title, const std::string& body, int width,
                       int height)
{
    // The SVG is drawn at about the size the page shows it; the PNG, for
    // documents that link it, somewhat larger.
    const std::string size = std::to_string(width) + "," + std::to_string(height);
    const std::string png_size = std::to_string(width * 5 / 4) + "," + std::to_string(height * 5 / 4);
    return "# " + script_text(title) + "\n"
           "# Draws " + script_text(stem) + ".svg and " + script_text(stem) + ".png from " + script_text(stem) +
           ".dat; edit it and run\n"
           "# `gnuplot " + script_text(stem) + ".gp` in this directory to restyle the plot.\n"
           "set encoding utf8\n"
           "do for [format in 'svg png'] {\n"
           "    if (format eq 'svg') {\n"
           "        set terminal svg size " + size + " dynamic enhanced font 'DejaVu Sans,13' background '#ffffff'\n"
           "    } else {\n"
           "        set terminal pngcairo size " + png_size + " enhanced font 'DejaVu Sans,12' background '#ffffff'\n"
           "    }\n"
           "    set output " + gnuplot_string(stem + ".") + " . format\n"
           "    reset\n"
           "    set datafile missing '-'\n"
           "    set grid xtics ytics lc rgb '#dddddd' lt 1\n"
           "    set border 3 lc rgb '#555555'\n"
           "    set tics nomirror\n"
           "    set key outside right top vertical Left reverse noenhanced samplen 2\n"
           + body +
           "    set output\n"
           "}\n";
}

// Explicit tick marks at the measured sizes when they are few, else powers
// of ten. A size too close to the last labelled one on the logarithmic axis
// (90k beside 100k) keeps its tick without a label, so that labels never
// overlap. `axis_fraction` is the least distance between labels as a
// fraction of the axis.
std::string size_axis(const std::set<std::int64_t>& sizes, double axis_fraction)
{
    // A margin of a few per cent of the axis on either side, so that the
    // outermost points and their error bars stay clear of the border.
    const double lo = static_cast<double>(*sizes.begin()), hi = static_cast<double>(*sizes.rbegin());
    const double margin = std::max(1.15, std::pow(hi / lo, 0.05));
    std::string s = "    set xlabel 'size (elements)'\n    set logscale x\n"
                    "    set xrange [" + number(lo / margin) + ":" + number(hi * margin) + "]\n"
                    "    set offsets 0, 0, graph 0.06, 0\n";
    if (sizes.size() <= 12) {
        const double span = std::log(hi * margin) - std::log(lo / margin);
        s += "    set xtics (";
        bool first = true;
        double last_labelled = -1;
        for (std::int64_t n : sizes) {
            const double at = static_cast<double>(n);
            const bool labelled = last_labelled < 0 || (std::log(at) - std::log(last_labelled)) / span >= axis_fraction;
            if (labelled)
                last_labelled = at;
            s += (first ? "" : ", ") + gnuplot_string(labelled ? size_label(n) : "") + " " + std::to_string(n);
            first = false;
        }
        s += ")\n";
    } else {
        s += "    set format x '10^{%L}'\n";
    }
    return s;
}

// Whether a time axis over values from `lo` to `hi` is logarithmic: as asked,
// else when they span more than a factor of ten.
bool logarithmic(double lo, double hi, const std::optional<bool>& asked)
{
    if (asked)
        return *asked && lo > 0;
    return lo > 0 && hi / lo > 10;
}

// The ends of a point's error bar: its 95 % interval where the samples give
// one, else the fastest and slowest run.
namespace {
double error_low(const report_point& q) { return q.interval_low_s ? *q.interval_low_s : *q.low_s; }
double error_high(const report_point& q) { return q.interval_high_s ? *q.interval_high_s : *q.high_s; }
}  // namespace

// The line-plot clause of one program.
std::string line_clause(const report_model& m, const std::string& data, int index, const std::string& using_,
                        const std::string& style, const std::string& program)
{
    return gnuplot_string(data) + " index " + std::to_string(index) + " using " + using_ + " with " + style +
           " lw 2 pt " + program_marker(m, program) + " ps 1 lc rgb " +
           gnuplot_string(program_colour(m, program)) + " title " + gnuplot_string(program) + " noenhanced";
}

// A frame with a message instead of data: a line outside the y range, since
// gnuplot refuses a plot without a single defined point.
std::string empty_plot(const std::string& message)
{
    return "    set label 1 " + gnuplot_string(message) + " at graph 0.5, graph 0.5 center\n"
           "    set yrange [0:1]\n"
           "    plot 2 with lines notitle\n";
}

std::string join_clauses(const std::vector<std::string>& clauses)
{
    std::string s = "    plot ";
    for (std::size_t i = 0; i < clauses.size(); ++i)
        s += (i ? ", \\\n         " : "") + clauses[i];
    return s + "\n";
}

std::string stem_of_cache(const std::string& cache_mode) { return cache_mode.empty() ? "" : "-" + cache_mode; }
std::string title_of_cache(const std::string& cache_mode)
{
    return cache_mode.empty() ? "" : ", cache mode " + cache_mode;
}

namespace {

using group = std::vector<const report_point*>;

// Points of one mode grouped by type, distribution and cache mode, in the
// model's order; a parallel program that ran on several thread counts at
// its most threads (the scaling plots show the others).
std::vector<group> groups_of(const report_model& m, const std::string& mode)
{
    std::vector<group> out;
    for (const report_point& p : m.points) {
        if (p.mode != mode || !most_threads(m, p))
            continue;
        if (out.empty() || out.back().front()->element_type != p.element_type ||
            out.back().front()->distribution != p.distribution || out.back().front()->cache_mode != p.cache_mode)
            out.emplace_back();
        out.back().push_back(&p);
    }
    return out;
}

// The programs of a group in colour order.
std::vector<std::string> programs_of(const report_model& m, const group& g)
{
    std::vector<std::string> out;
    for (const std::string& p : m.programs)
        if (std::any_of(g.begin(), g.end(), [&](const report_point* q) { return q->program == p; }))
            out.push_back(p);
    return out;
}

// A plot of one type, distribution and cache mode: "PREFIX-TYPE-DISTRIBUTION"
// (and "-CACHE"), titled "TYPE, DISTRIBUTION: WHAT" (", cache mode CACHE"
// before the colon). A stem already in `stems` (data files "x" in cache mode
// warm and "x-warm", or "a.b" and "ab", share one) gets "-2", "-3", ...,
// so that no plot's files replace another's.
plot plot_of_group(plot::kind what, const group& g, const std::string& prefix, const std::string& subject,
                   std::set<std::string>& stems)
{
    const std::string type = g.front()->element_type, dist = g.front()->distribution, cache = g.front()->cache_mode;
    plot p;
    p.what = what;
    p.element_type = type;
    const std::string stem = prefix + "-" + type + "-" + distribution_slug(dist) + stem_of_cache(cache);
    p.stem = stem;
    for (int n = 2; !stems.insert(p.stem).second; ++n)
        p.stem = stem + "-" + std::to_string(n);
    p.title = type + ", " + distribution_label(dist) + title_of_cache(cache) + ": " + subject;
    return p;
}

plot time_plot(const report_model& m, const group& g, const std::optional<bool>& log_y, std::set<std::string>& stems)
{
    plot p = plot_of_group(plot::kind::time_per_element, g, "time", "time per element", stems);
    const std::string data = p.stem + ".dat";

    std::set<std::int64_t> sizes;
    std::vector<std::string> clauses;
    int index = 0;
    for (const std::string& program : programs_of(m, g)) {
        std::string block;
        for (const report_point* q : g) {
            sizes.insert(q->size_elements);
            if (q->program != program || !q->measured())
                continue;
            const double n = static_cast<double>(q->size_elements);
            block += std::to_string(q->size_elements) + " " + number(*q->time_s / n * 1e9) + " " +
                     number(error_low(*q) / n * 1e9) + " " + number(error_high(*q) / n * 1e9) + "\n";
        }
        if (block.empty())
            continue;
        p.data += "# " + script_text(program) + ": size_elements ns_per_element low_ns high_ns\n" + block + "\n\n";
        clauses.push_back(line_clause(m, data, index++, "1:2:3:4", "yerrorlines", program));
    }
    double lo = 0, hi = 0;
    for (const report_point* q : g)
        if (q->measured()) {
            const double n = static_cast<double>(q->size_elements);
            const double low = error_low(*q) / n * 1e9, high = error_high(*q) / n * 1e9;
            lo = lo > 0 ? std::min(lo, low) : low;
            hi = std::max(hi, high);
        }
    // The memory floor: one read and one write of each element at the
    // machine's copy bandwidth, one thread and all processors, as level lines.
    std::vector<std::pair<double, std::string>> floors;
    const std::optional<copy_bandwidth> bandwidth = memory_floor_bandwidth(m);
    const catalogue::element_type* type = catalogue::find_element_type(g.front()->element_type);
    if (bandwidth && type && !clauses.empty() && bandwidth->one_thread > 0 && bandwidth->all_threads > 0) {
        const double bytes = static_cast<double>(type->bytes);
        char label[160];
        std::snprintf(label, sizeof label, "memory floor, one thread (%.1f GB/s copy)", bandwidth->one_thread / 1e9);
        floors.emplace_back(floor_seconds(1, bytes, bandwidth->one_thread) * 1e9, label);
        std::snprintf(label, sizeof label, "memory floor, all processors (%.1f GB/s copy)",
                      bandwidth->all_threads / 1e9);
        floors.emplace_back(floor_seconds(1, bytes, bandwidth->all_threads) * 1e9, label);
    }
    const bool log_axis = logarithmic(lo, hi, log_y);
    // The axis follows the programs: a floor far below them would squash
    // their lines into a band. A floor inside the axis is drawn, one below it
    // named under the plot.
    const double axis_lo = log_axis ? lo / 2 : 0, axis_hi = hi * 1.5;
    std::string below;
    for (auto f = floors.begin(); f != floors.end();) {
        if (f->first >= axis_lo && f->first <= axis_hi) {
            ++f;
            continue;
        }
        char text[200];
        std::snprintf(text, sizeof text, "%s at %.3g ns per element", f->second.c_str(), f->first);
        below += (below.empty() ? "" : "; ") + std::string(text);
        f = floors.erase(f);
    }
    if (!below.empty())
        p.note = "Below the plot: " + below;
    // The floors are named on their lines rather than in the key, whose
    // column would otherwise be as wide as their long names.
    std::string floor_labels;
    for (std::size_t i = 0; i < floors.size(); ++i) {
        clauses.push_back(number(floors[i].first) + " with lines dt " + (i ? "3" : "2") +
                          " lw 1.5 lc rgb '#000000' notitle");
        floor_labels += "    set label " + std::to_string(10 + i) + " " + gnuplot_string(floors[i].second) +
                        " at graph 0.02, first " + number(floors[i].first) +
                        " offset 0, char 0.6 front noenhanced font ',10' tc rgb '#000000'\n";
    }
    // Marks over the lines: configurations with a run that did not settle,
    // and configurations with a failed run, on the size axis (at the foot of
    // a logarithmic one, which has no 0).
    const std::string foot = log_axis ? number(lo / 1.5) : "0";
    std::string unsettled, failed;
    for (const report_point* q : g) {
        if (q->unsettled && q->measured())
            unsettled += std::to_string(q->size_elements) + " " +
                         number(*q->time_s / static_cast<double>(q->size_elements) * 1e9) + "\n";
        if (q->failed)
            failed += std::to_string(q->size_elements) + " " + foot + "\n";
    }
    if (!unsettled.empty()) {
        p.data += "# did not settle: size_elements ns_per_element\n" + unsettled + "\n\n";
        clauses.push_back(gnuplot_string(data) + " index " + std::to_string(index++) +
                          " using 1:2 with points pt 6 ps 2.2 lw 1.5 lc rgb '#000000' title 'did not settle'");
    }
    if (!failed.empty()) {
        p.data += "# failed: size_elements\n" + failed + "\n\n";
        clauses.push_back(gnuplot_string(data) + " index " + std::to_string(index++) +
                          " using 1:2 with points pt 2 ps 1.8 lw 2 lc rgb '#000000' title 'failed'");
    }
    std::string body = "    set title " + gnuplot_string(p.title) + " noenhanced\n" + size_axis(sizes) +
                       (log_axis ? "    set ylabel 'time per element (ns, logarithmic)'\n"
                                   "    set logscale y\n"
                                   "    set yrange [" + number(axis_lo) + ":" + number(axis_hi) + "]\n"
                                 : "    set ylabel 'time per element (ns)'\n"
                                   "    set yrange [0:*]\n") +
                       "    set bars small\n" + floor_labels;
    if (clauses.empty())
        body += empty_plot("no successful run");
    else
        body += join_clauses(clauses);
    // The key stands beside the plot, a line for each program and mark; the
    // plot grows with it, since gnuplot leaves out the titles that do not fit.
    const int key_lines = static_cast<int>(clauses.size() - floors.size());
    const int height = std::max(380, 130 + 20 * key_lines);
    p.script = script_for(p.stem, p.title, body, 600, height);
    return p;
}

// The bar chart of one type and cache mode for the single-thread programs
// or the parallel ones, each against the baseline: a panel a distribution,
// the program names on the axis, the fastest on top.
plot ratio_plot(const report_model& m, const std::string& type, const std::string& cache,
                const std::optional<std::int64_t>& asked, const std::optional<std::string>& baseline_asked,
                bool parallel)
{
    const std::string baseline = baseline_program(m, baseline_asked);
    plot p;
    p.what = plot::kind::ratio;
    p.element_type = type;
    p.program_class = parallel ? "parallel" : "single-thread";
    p.stem = "ratio-" + type + (parallel ? "-parallel" : "") + stem_of_cache(cache);
    const std::string data = p.stem + ".dat";
    // Which points a bar may show, found once: the lookups below ask often.
    std::vector<bool> shown;
    for (const report_point& q : m.points)
        shown.push_back(q.mode == "internal" && q.element_type == type && q.cache_mode == cache && most_threads(m, q));
    const auto in_chart = [&](const report_point& q) { return shown[static_cast<std::size_t>(&q - m.points.data())]; };

    // Each distribution at the size asked for, else at the largest size
    // that every program measuring it measured.
    std::vector<std::string> dists;
    for (const report_point& q : m.points)
        if (in_chart(q) && q.measured() && std::find(dists.begin(), dists.end(), q.distribution) == dists.end())
            dists.push_back(q.distribution);
    std::map<std::string, std::int64_t> size_of;
    std::vector<std::string> missing;  // not measured at the size asked for
    for (const std::string& d : dists) {
        const std::int64_t size = asked ? *asked : bar_chart_size(m, type, d, cache);
        const bool measured = std::any_of(m.points.begin(), m.points.end(), [&](const report_point& q) {
            return in_chart(q) && q.distribution == d && q.size_elements == size && q.measured();
        });
        if (measured)
            size_of[d] = size;
        else
            missing.push_back(distribution_label(d));
    }
    dists.erase(std::remove_if(dists.begin(), dists.end(), [&](const std::string& d) { return !size_of.count(d); }),
                dists.end());
    std::set<std::int64_t> sizes;
    for (const auto& [d, n] : size_of)
        sizes.insert(n);
    const bool one_size = sizes.size() <= 1;
    const std::int64_t common =
        asked ? *asked : sizes.empty() ? bar_chart_size(m, type, asked, cache) : *sizes.begin();
    const std::string subject = type + title_of_cache(cache);
    const std::string which = parallel ? ", parallel programs" : ", single-thread programs";
    p.title = one_size ? subject + which + " at " + size_label(common) + " elements: time relative to " + baseline
                       : subject + which + " at the largest size every program measured: time relative to " + baseline;
    // A distribution's label names its size when the sizes differ.
    const auto label = [&](const std::string& d) {
        return distribution_label(d) + (one_size ? "" : " at " + size_label(size_of.at(d)));
    };

    std::map<std::pair<std::string, std::string>, const report_point*> time;  // (distribution, program)
    for (const report_point& q : m.points) {
        const auto size = size_of.find(q.distribution);
        if (!in_chart(q) || size == size_of.end() || q.size_elements != size->second || !q.measured())
            continue;
        time[{q.distribution, q.program}] = &q;
    }
    // A program with no ratio at all (where the baseline has no run of
    // this type) would be a column gnuplot cannot plot.
    const auto ratio_known = [&](const std::string& d, const std::string& program) {
        const auto base = time.find({d, baseline});
        return time.count({d, program}) && base != time.end() && *base->second->time_s > 0;
    };
    // The programs of the chart's class; the baseline in its own class's
    // chart, where the dashed line at 1 marks it in the other.
    const auto in_class = [&](const std::string& program) {
        return std::any_of(time.begin(), time.end(), [&](const auto& t) {
            return t.first.second == program && t.second->parallel == parallel;
        });
    };
    std::vector<std::string> programs;
    for (const std::string& program : m.programs)
        if (in_class(program) &&
            std::any_of(dists.begin(), dists.end(), [&](const std::string& d) { return ratio_known(d, program); }))
            programs.push_back(program);

    // One panel a distribution, its bars sorted fastest first.
    p.data = "# one block a distribution: rank, the median time of the program at " +
             (one_size ? std::to_string(common) + " elements" : std::string("the size in the panel's title")) +
             " divided by that of " + baseline +
             ", the low and the high end of the ratio's 95 % interval, the program, its colour as 0xRRGGBB\n";
    double widest = 1;
    std::vector<std::size_t> bars;  // of each panel
    for (std::size_t i = 0; i < dists.size(); ++i) {
        const std::string& d = dists[i];
        std::vector<std::pair<estimate, std::string>> rows;
        for (const std::string& program : programs)
            if (ratio_known(d, program))
                rows.emplace_back(ratio_to(*time.at({d, program}), *time.at({d, baseline})), program);
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& x, const auto& y) { return x.first.value < y.first.value; });
        p.data += "# " + script_text(label(d)) + "\n";
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const estimate& e = rows[r].first;
            widest = std::max(widest, e.high.value_or(e.value));
            p.data += std::to_string(r + 1) + " " + number(e.value) + " " + number(e.low.value_or(e.value)) + " " +
                      number(e.high.value_or(e.value)) + " \"" + rows[r].second + "\" " +
                      std::to_string(std::stoi(program_colour(m, rows[r].second).substr(1), nullptr, 16)) + "\n";
        }
        // gnuplot's index counts blocks apart by two blank lines.
        p.data += "\n\n";
        bars.push_back(rows.size());
    }
    if (!missing.empty()) {
        p.data += "# not measured at " + std::to_string(common) + " elements:";
        for (const std::string& d : missing)
            p.data += " " + script_text(d);
        p.data += "\n";
    }
    const std::size_t most = bars.empty() ? 0 : *std::max_element(bars.begin(), bars.end());
    const std::size_t columns = std::min<std::size_t>(3, std::max<std::size_t>(1, dists.size()));
    const std::size_t rows_of_panels = std::max<std::size_t>(1, (dists.size() + columns - 1) / columns);
    // About four labelled ticks, at 1, 2 or 5 times a power of ten.
    const double rough = widest * 1.08 / 4, power = std::pow(10, std::floor(std::log10(rough)));
    const double step = rough / power < 1.5 ? power : rough / power < 3.5 ? 2 * power : 5 * power;
    std::string body = "    set style fill solid 0.85 border lc rgb '#333333'\n"
                       "    set xrange [0:" + number(widest * 1.08) + "]\n"
                       "    set xtics " + number(step) + "\n"
                       "    set xlabel " + gnuplot_string("time ÷ " + baseline + "'s (lower is faster)") +
                       " noenhanced\n"
                       "    set ytics scale 0 noenhanced\n"
                       "    set grid xtics noytics\n"
                       "    set key off\n"
                       "    set arrow 1 from first 1, graph 0 to first 1, graph 1 nohead dt 2 lw 1.5 lc rgb '#444444' front\n";
    if (!missing.empty()) {
        std::string names;
        for (const std::string& d : missing)
            names += (names.empty() ? "" : ", ") + d;
        body += "    set label 2 " + gnuplot_string("not measured at " + size_label(common) + ": " + names) +
                " at screen 0.01, screen 0.02 left noenhanced tc rgb '#8a5a00'\n";
    }
    if (most == 0) {
        body += "    set title " + gnuplot_string(p.title) + " noenhanced\n";
        body += !time.empty() && programs.empty() && !in_class(baseline) && parallel
                    ? empty_plot("no parallel program measured at this size")
                : !time.empty() ? empty_plot(baseline + " has no successful run of " + subject + " at this size to divide by")
                                : empty_plot("no program measured at this size");
    } else {
        body += "    set multiplot layout " + std::to_string(rows_of_panels) + "," + std::to_string(columns) +
                " title " + gnuplot_string(p.title) + " noenhanced\n";
        for (std::size_t i = 0; i < dists.size(); ++i) {
            // The fastest on top.
            body += "    set title " + gnuplot_string(label(dists[i])) + " noenhanced\n" +
                    "    set yrange [" + number(static_cast<double>(most) + 0.6) + ":0.4]\n";
            if (bars[i] == 0) {
                body += "    plot 2 with lines notitle\n";
                continue;
            }
            const std::string index = " index " + std::to_string(i);
            body += "    plot " + gnuplot_string(data) + index +
                    " using ($2/2):1:($2/2):(0.34):6:ytic(5) with boxxyerror lc rgb variable notitle, \\\n"
                    "         ''" + index + " using 2:1:3:4 with xerrorbars pt 7 ps 0.01 lw 1.2 lc rgb '#333333' notitle\n";
        }
        body += "    unset multiplot\n";
    }
    const int height = static_cast<int>(std::max<std::size_t>(260, 110 + 26 * most) * rows_of_panels) +
                       (missing.empty() ? 0 : 24);
    p.script = script_for(p.stem, p.title, body, 1100, height);
    return p;
}

plot external_plot(const report_model& m, const group& g, const std::optional<bool>& log_y,
                   std::set<std::string>& stems)
{
    plot p = plot_of_group(plot::kind::external, g, "external", "sorting a file (external mode)", stems);
    const std::string data = p.stem + ".dat";

    std::set<std::int64_t> sizes;
    std::vector<std::string> times, faults;
    int index = 0;
    for (const std::string& program : programs_of(m, g)) {
        std::string block;
        for (const report_point* q : g) {
            sizes.insert(q->size_elements);
            if (q->program == program && q->measured())
                block += std::to_string(q->size_elements) + " " + number(*q->time_s) + " " +
                         (q->page_faults ? number(*q->page_faults) : std::string("-")) + "\n";
        }
        if (block.empty())
            continue;
        p.data += "# " + script_text(program) + ": size_elements time_s page_faults\n" + block + "\n\n";
        times.push_back(line_clause(m, data, index, "1:2", "linespoints", program));
        faults.push_back(line_clause(m, data, index, "1:3", "linespoints", program));
        ++index;
    }
    double lo = 0, hi = 0;
    bool any_fault = false;
    for (const report_point* q : g)
        if (q->measured()) {
            lo = lo > 0 ? std::min(lo, *q->time_s) : *q->time_s;
            hi = std::max(hi, *q->time_s);
            any_fault = any_fault || q->page_faults.value_or(0) > 0;
        }
    const bool log_axis = logarithmic(lo, hi, log_y);
    std::string body = "    set multiplot layout 1,2 title " + gnuplot_string(p.title) + " noenhanced\n" +
                       "    set key inside left top vertical Left reverse noenhanced samplen 2 opaque\n" +
                       size_axis(sizes, 0.12);
    if (times.empty()) {
        body += empty_plot("no successful run");
    } else {
        body += (log_axis ? "    set logscale y\n    set yrange [" + number(lo / 2) + ":" + number(hi * 1.5) +
                                "]\n    set title 'time'\n    set ylabel 'time (s, logarithmic)'\n"
                          : std::string("    set yrange [0:*]\n    set title 'time'\n    set ylabel 'time (s)'\n")) +
                join_clauses(times) + "    unset logscale y\n    set yrange [0:*]\n";
        // No run read a page from disk: the file came from the page cache,
        // where seedloom had just written it.
        if (!any_fault)
            body += "    set label 3 \"no page faults: the page cache held the file, so no run read\\nfrom disk;"
                    " sweep run --flood MB evicts it first\" at graph 0.5, graph 0.55 center noenhanced"
                    " tc rgb '#8a5a00'\n";
        body += "    set title 'page faults'\n    set ylabel 'page faults (count)'\n" + join_clauses(faults);
    }
    body += "    unset multiplot\n";
    p.script = script_for(p.stem, p.title, body, 1100, 420);
    return p;
}

// The spread of each program's samples at one size: a box from the first to
// the third quartile with the median, whiskers to 1.5 times the box, and the
// samples beyond them as points. Programs that stored no samples (one figure
// per run) are left out; without any, there is no plot.
std::optional<plot> samples_plot(const report_model& m, const group& g, const std::optional<std::int64_t>& asked,
                                 const std::optional<bool>& log_y, std::set<std::string>& stems)
{
    const std::string type = g.front()->element_type;
    const std::int64_t size = asked ? *asked : bar_chart_size(m, type, g.front()->distribution, g.front()->cache_mode);
    const double n = static_cast<double>(size);
    plot p = plot_of_group(plot::kind::samples, g, "samples", "the samples at " + size_label(size) + " elements",
                           stems);
    const std::string data = p.stem + ".dat";
    std::vector<std::string> clauses, tics;
    double lo = 0, hi = 0;
    int index = 0;
    for (const std::string& program : programs_of(m, g)) {
        const auto q = std::find_if(g.begin(), g.end(), [&](const report_point* r) {
            return r->program == program && r->size_elements == size && r->measured();
        });
        if (q == g.end())
            continue;
        std::size_t count = 0;
        for (const std::vector<double>& process : (*q)->process_times)
            count += process.size();
        if (count <= (*q)->process_times.size())
            continue;  // only each run's median
        std::string block;
        for (const std::vector<double>& process : (*q)->process_times)
            for (const double t : process) {
                const double ns = t / n * 1e9;
                block += number(ns) + "\n";
                lo = lo > 0 ? std::min(lo, ns) : ns;
                hi = std::max(hi, ns);
            }
        p.data += "# " + script_text(program) + ": ns_per_element of each sample\n" + block + "\n\n";
        ++index;
        tics.push_back(gnuplot_string(program) + " " + std::to_string(index));
        clauses.push_back(gnuplot_string(data) + " index " + std::to_string(index - 1) + " using (" +
                          std::to_string(index) + "):1 with boxplot lw 1.5 lc rgb " +
                          gnuplot_string(program_colour(m, program)) + " notitle");
    }
    if (clauses.empty())
        return std::nullopt;
    std::string tic_list;
    for (std::size_t i = 0; i < tics.size(); ++i)
        tic_list += (i ? ", " : "") + tics[i];
    const bool log_axis = logarithmic(lo, hi, log_y);
    const std::string body =
        "    set title " + gnuplot_string(p.title) + " noenhanced\n" +
        (log_axis ? "    set ylabel 'time per element (ns, logarithmic)'\n    set logscale y\n"
                  : "    set ylabel 'time per element (ns)'\n    set yrange [0:*]\n") +
        "    set xlabel 'program'\n"
        "    set key off\n"
        "    set grid noxtics\n"
        "    set style fill solid 0.35 border\n"
        "    set style boxplot outliers pointtype 7\n"
        "    set pointsize 0.4\n"
        "    set boxwidth 0.5\n"
        "    set xrange [0.4:" + number(static_cast<double>(tics.size()) + 0.6) + "]\n" +
        "    set xtics (" + tic_list + ") scale 0 noenhanced" + (tics.size() > 5 ? " rotate by -30" : "") + "\n" +
        join_clauses(clauses);
    // Many programs take the page's width, so that their names stay apart.
    p.wide = tics.size() > 6;
    p.script = script_for(p.stem, p.title, body, p.wide ? 1100 : 600, p.wide ? 420 : 380);
    return p;
}

}  // namespace

std::vector<plot> make_plots(const report_model& m, const std::optional<std::int64_t>& size,
                             const std::optional<std::string>& baseline, const std::optional<bool>& log_y)
{
    std::vector<plot> out;
    std::set<std::string> stems;  // of the plots of groups, each once
    std::vector<std::pair<std::string, std::string>> charts;  // (type, cache mode) of each bar chart
    for (const group& g : groups_of(m, "internal")) {
        out.push_back(time_plot(m, g, log_y, stems));
        const std::pair<std::string, std::string> chart(g.front()->element_type, g.front()->cache_mode);
        if (std::find(charts.begin(), charts.end(), chart) == charts.end())
            charts.push_back(chart);
    }
    const bool any_parallel =
        std::any_of(m.points.begin(), m.points.end(), [](const report_point& q) { return q.parallel; });
    for (const auto& [type, cache] : charts) {
        out.push_back(ratio_plot(m, type, cache, size, baseline, false));
        if (any_parallel)
            out.push_back(ratio_plot(m, type, cache, size, baseline, true));
    }
    for (const group& g : groups_of(m, "internal"))
        if (std::optional<plot> p = samples_plot(m, g, size, log_y, stems))
            out.push_back(std::move(*p));
    for (const group& g : groups_of(m, "external"))
        out.push_back(external_plot(m, g, log_y, stems));
    return out;
}

std::vector<plot> make_history_plots(const history& h)
{
    std::vector<plot> out;
    std::set<std::string> stems;
    // The commits along the axis, 1 the oldest, each labelled by its build's name.
    std::string tics;
    for (std::size_t i = 0; i < h.builds.size(); ++i)
        tics += (i ? ", " : "") + gnuplot_string(h.builds[i].build) + " " + std::to_string(i + 1);
    for (const history_config& c : h.configs) {
        const config_key& k = c.key;
        plot p;
        p.what = plot::kind::history;
        p.element_type = k.element_type;
        const std::string stem = "history-" + k.program + "-" + k.element_type + "-" + distribution_slug(k.distribution) +
                                 "-" + std::to_string(k.size_elements) + (k.mode == "internal" ? "" : "-" + k.mode) +
                                 stem_of_cache(k.cache_mode == "flushed" ? "" : k.cache_mode);
        p.stem = stem;
        for (int n = 2; !stems.insert(p.stem).second; ++n)
            p.stem = stem + "-" + std::to_string(n);
        p.title = k.program + ", " + k.element_type + ", " + distribution_label(k.distribution) + ", " +
                  std::to_string(k.size_elements) + (k.mode == "internal" ? "" : " " + k.mode) +
                  title_of_cache(k.cache_mode == "flushed" ? "" : k.cache_mode) + ": median time by commit";
        const std::string data = p.stem + ".dat";
        p.data = "# commit (1 the oldest) median_ms low_ms high_ms build\n";
        double lo = 0, hi = 0;
        for (std::size_t i = 0; i < c.commits.size(); ++i) {
            const estimate& e = c.figures[i];
            const double low = e.low.value_or(e.value), high = e.high.value_or(e.value);
            p.data += std::to_string(c.commits[i] + 1) + " " + number(e.value * 1e3) + " " + number(low * 1e3) + " " +
                      number(high * 1e3) + " " + script_text(h.builds[c.commits[i]].build) + "\n";
            lo = lo > 0 ? std::min(lo, low) : low;
            hi = std::max(hi, high);
        }
        std::vector<std::string> clauses = {gnuplot_string(data) +
                                            " index 0 using 1:2:3:4 with yerrorlines lw 2 pt 7 ps 0.9 lc rgb '#2457a6' "
                                            "title 'median, 95 % interval'"};
        std::string failed;
        for (std::size_t i = 0; i < h.builds.size(); ++i)
            if (!h.builds[i].built)
                failed += std::to_string(i + 1) + " " + number(lo * 1e3 * 0.9) + "\n";
        if (!failed.empty()) {
            p.data += "\n\n# did not build: commit\n" + failed;
            clauses.push_back(gnuplot_string(data) +
                              " index 1 using 1:2 with points pt 2 ps 1.8 lw 2 lc rgb '#000000' title 'did not build'");
        }
        // Each change point as a dashed line just before its first commit.
        std::string marks;
        int label = 20;
        for (const change_point& cp : c.changes) {
            const double x = static_cast<double>(c.commits[cp.commit]) + 0.5;  // between it and the commit before
            char text[64];
            std::snprintf(text, sizeof text, "%s %.3f", cp.direction.c_str(), cp.across.ratio.value);
            marks += "    set arrow from " + number(x) + ", graph 0 to " + number(x) +
                     ", graph 1 nohead dt 2 lw 1.5 lc rgb '#c0392b' front\n"
                     "    set label " + std::to_string(label++) + " " + gnuplot_string(text) + " at " + number(x) +
                     ", graph 0.96 offset char 0.5, 0 left front noenhanced font ',11' tc rgb '#c0392b'\n";
        }
        const std::string body =
            "    set title " + gnuplot_string(p.title) + " noenhanced\n"
            "    set xtics (" + tics + ") rotate by -40 noenhanced font ',10'\n"
            "    set xrange [0.5:" + number(static_cast<double>(h.builds.size()) + 0.5) + "]\n"
            "    set xlabel 'commit, oldest first'\n"
            "    set ylabel 'median time (ms)'\n"
            "    set yrange [" + number(lo * 1e3 * 0.8) + ":" + number(hi * 1e3 * 1.15) + "]\n"
            "    set key inside left top Left reverse noenhanced samplen 2\n"
            "    set bars small\n" + marks + join_clauses(clauses);
        p.script = script_for(p.stem, p.title, body, 820, 400);
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace sweep
