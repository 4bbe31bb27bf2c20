// The scaling plots: speedup and efficiency against threads at one size,
// and time per element against threads at one share of elements a thread.

#include "tools/sweep/report/scaling_plots.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "tools/sweep/analysis/scaling.h"
#include "tools/sweep/report/figures.h"
#include "tools/sweep/report/gnuplot.h"
#include "tools/sweep/report/plot_parts.h"
#include "tools/sweep/model/labels.h"

namespace sweep {

namespace {

std::string threads_text(std::int64_t n) { return std::to_string(n) + (n == 1 ? " thread" : " threads"); }

// A threads axis in powers of two, a tick at every thread count measured.
std::string threads_axis(const scaling_group& g)
{
    // Sorted and without duplicates, so the first and last entries are the ends of the axis. The
    // group must have at least one step, or there is no first entry to read.
    std::set<std::int64_t> threads;
    for (const scaling_curve& c : g.curves)
        for (const scaling_step& s : c.steps)
            threads.insert(s.threads);
    std::string tics;
    // Each tick is a label followed by its position, so a count that is no power of two, such as
    // 12, gets a tick as well.
    for (const std::int64_t n : threads)
        tics += (tics.empty() ? "" : ", ") + gnuplot_string(std::to_string(n)) + " " + std::to_string(n);
    // On a logarithmic axis the same factor at both ends gives equal margins: counts from 1 to 8
    // give a range of 0.8 to 10.
    return "    set xlabel 'threads'\n    set logscale x 2\n"
           "    set xrange [" + number(static_cast<double>(*threads.begin()) / 1.25) + ":" +
           number(static_cast<double>(*threads.rbegin()) * 1.25) + "]\n"
           "    set xtics (" + tics + ")\n";
}

// Looks only at the last step of each curve, so it relies on the steps being in rising order of
// threads and on no curve being empty. The result is at least 1.
std::int64_t most_threads_of(const scaling_group& g)
{
    std::int64_t most = 1;
    for (const scaling_curve& c : g.curves)
        most = std::max(most, c.steps.back().threads);
    return most;
}

// "int, uniform (u), 10M elements" or "int, uniform (u), 1M elements a thread",
// with a cache mode other than the default.
std::string subject_of(const scaling_group& g)
{
    return g.element_type + ", " + distribution_label(g.distribution) + title_of_cache(g.cache_mode) +
           ", " + size_label(g.size_elements) + (g.weak ? " elements a thread" : " elements");
}

// Builds the name that a plot's data file and script share, and records it in `stems`. Two groups
// can come out with the same text, and their files would then overwrite each other.
std::string stem_of(const std::string& prefix, const scaling_group& g, std::set<std::string>& stems)
{
    const std::string stem = prefix + "-" + g.element_type + "-" + distribution_slug(g.distribution) + "-" +
                             std::to_string(g.size_elements) + stem_of_cache(g.cache_mode);
    std::string s = stem;
    // The insertion is itself the test: it fails while the name is taken. A second equal stem ends
    // in "-2" and a third in "-3", and the name returned is already recorded.
    for (int n = 2; !stems.insert(s).second; ++n)
        s = stem + "-" + std::to_string(n);
    return s;
}

// The reference of a strong group's speedups as its plots name it: the one
// program, where every curve divides the same; else none.
std::optional<std::string> one_reference(const report_model& m, const scaling_group& g)
{
    // A curve that is its own reference goes in as the empty string. Alone it fails the test for
    // an empty name, and beside a program's name it makes two entries, so in both cases no single
    // reference is named. Curves without a reference do not count.
    std::set<std::string> names;
    for (const scaling_curve& c : g.curves)
        if (c.reference)
            names.insert(c.own_reference ? "" : m.points[*c.reference].program);
    if (names.size() == 1 && !names.begin()->empty())
        return *names.begin();
    return std::nullopt;
}

// What the speedups divide, for the caption: each distinct reference once.
std::string reference_text(const report_model& m, const scaling_group& g)
{
    // A vector searched by hand instead of a set, so that the references appear in the order of
    // the curves.
    std::vector<std::string> parts;
    const auto add = [&](const std::string& s) {
        if (std::find(parts.begin(), parts.end(), s) == parts.end())
            parts.push_back(s);
    };
    // Duplicates are found by comparing whole sentences, so curves that share a reference give one
    // entry while each curve without one, or with its own, is named. A shared reference must have
    // a time, which is read without a check.
    for (const scaling_curve& c : g.curves) {
        if (!c.reference)
            add("no single-thread program was measured at this size and " + c.program + " has no run on one thread, "
                "so it has no speedup");
        else if (c.own_reference)
            add(c.program + " on one thread, its own reference since no single-thread program of its build was "
                "measured at this size");
        else
            add(m.points[*c.reference].program + ", the fastest single-thread program" +
                (plain_program(c.program) != c.program ? " of its build" : "") + " at this size (" +
                time_text(*m.points[*c.reference].time_s) + ")");
    }
    std::string s;
    for (const std::string& p : parts)
        s += (s.empty() ? "" : "; ") + p;
    return s;
}

// The floors' speedups of a group's curves, each once.
std::vector<double> floor_speedups(const scaling_group& g)
{
    // Values are compared exactly, so two floors that differ only in the last digit are both kept,
    // and each gets its own line in the plots.
    std::vector<double> floors;
    for (const scaling_curve& c : g.curves)
        if (c.floor_speedup && std::find(floors.begin(), floors.end(), *c.floor_speedup) == floors.end())
            floors.push_back(*c.floor_speedup);
    return floors;
}

// Three significant digits each, so 12.345 is written as 12.3.
std::string floor_numbers(const std::vector<double>& floors)
{
    std::string s;
    for (const double f : floors) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3g", f);
        s += (s.empty() ? "" : ", ") + std::string(text);
    }
    return s;
}

// How the floor's line is derived, for the captions.
std::string floor_derivation(const scaling_group& g)
{
    // Reads the group's floor without a check, so call it only for a group that has one;
    // speedup_plot does so only when some curve has a floor speedup. A floor of 1 ns per element
    // at 10M elements comes to 10 ms.
    char text[200];
    std::snprintf(text, sizeof text,
                  "one read and one write of every element at the all-processor copy bandwidth (%.1f GB/s), %s at "
                  "this size",
                  g.all_threads_bytes_per_s / 1e9,
                  time_text(*g.floor_s_per_element * static_cast<double>(g.size_elements)).c_str());
    return text;
}

// Grows the plot with its key, by 20 for each line, from a minimum of 380: 12 lines need 370 and
// get 380, 13 lines get 390.
int key_height(std::size_t key_lines) { return std::max(380, 130 + 20 * static_cast<int>(key_lines)); }

// Writes one data block for each curve with a speedup and one plot clause that picks the block by
// its index, then adds the linear line and the memory floors. The axis is settled between the two,
// because its upper end decides which floors can be drawn.
plot speedup_plot(const report_model& m, const scaling_group& g, const std::optional<bool>& log_y,
                  std::set<std::string>& stems)
{
    plot p;
    p.what = plot::kind::speedup;
    p.element_type = g.element_type;
    p.program_class = "parallel";
    p.stem = stem_of("speedup", g, stems);
    const std::optional<std::string> ref = one_reference(m, g);
    p.title = subject_of(g) + ": speedup" + (ref ? " over " + *ref : std::string());
    const std::string data = p.stem + ".dat";
    std::vector<std::string> clauses;
    // A `lo` of 0 means that no value has been seen yet; the first low end replaces it whatever
    // its size.
    double lo = 0, hi = 0;
    int index = 0;
    for (const scaling_curve& c : g.curves) {
        std::string block;
        for (const scaling_step& s : c.steps) {
            if (!s.speedup)
                continue;
            const estimate& e = *s.speedup;
            // Without an interval both ends fall on the value, which gives an error bar of no
            // length and keeps four columns in the row.
            const double low = e.low.value_or(e.value), high = e.high.value_or(e.value);
            block += std::to_string(s.threads) + " " + number(e.value) + " " + number(low) + " " + number(high) + "\n";
            lo = lo > 0 ? std::min(lo, low) : low;
            hi = std::max(hi, high);
        }
        // A curve without speedups writes no block and must not use up an index, or the clauses
        // after it would draw the wrong program's data.
        if (block.empty())
            continue;
        // The block ends in a newline, so the two added here leave two blank lines, which is what
        // gnuplot needs to start a new index.
        p.data += "# " + script_text(c.program) + ": threads speedup low high\n" + block + "\n\n";
        clauses.push_back(line_clause(m, data, index++, "1:2:3:4", "yerrorlines", c.program));
    }
    const std::int64_t most = most_threads_of(g);
    const std::vector<double> floors = floor_speedups(g);
    // The highest thing that could be shown: an interval's end, the linear line at the most
    // threads, or a floor.
    double top = std::max(hi, static_cast<double>(most));
    for (const double f : floors)
        top = std::max(top, f);
    // A logarithmic axis reaches the floor however far above the speedups it
    // lies; a linear one that would squash them names it instead.
    const bool log_axis = logarithmic(lo, top, log_y);
    // With intervals up to 6, 8 threads and a floor at 40, a logarithmic axis ends at 64 and shows
    // the floor. A linear one ends at 8 * 1.15 = 9.2, and the floor is only named in the caption.
    const double axis_hi = log_axis ? top * 1.6 : std::max(hi, static_cast<double>(most)) * 1.15;
    std::string body = "    set title " + gnuplot_string(p.title) + " noenhanced\n" + threads_axis(g);
    // Without a curve `lo` is still 0, which cannot bound a logarithmic axis, so the range is left
    // unset. Otherwise the logarithmic range starts at 1 / 1.5 or lower, which keeps a speedup of
    // 1 in view.
    if (!clauses.empty())
        body += (log_axis ? "    set ylabel 'speedup (logarithmic)'\n    set logscale y\n"
                            "    set yrange [" + number(std::min(lo, 1.0) / 1.5) + ":" + number(axis_hi) + "]\n"
                          : "    set ylabel 'speedup'\n    set yrange [0:" + number(axis_hi) + "]\n") +
                "    set bars small\n";
    std::string note = "Speedup: the time of " + reference_text(m, g) +
                       ", divided by each program's time, with its 95 % bootstrap interval. Dotted: linear speedup "
                       "(speedup = threads).";
    // A group without speedups still yields a plot, with a message in place of the curves.
    if (clauses.empty()) {
        body += empty_plot("no reference time to divide by");
    } else {
        clauses.push_back("x with lines dt 3 lw 1.5 lc rgb '#666666' title 'linear speedup'");
        // Only a linear axis can leave a floor above: the logarithmic one ends at 1.6 times a top
        // that already includes every floor.
        std::vector<double> drawn, above;
        for (const double f : floors)
            (f <= axis_hi ? drawn : above).push_back(f);
        // Each label needs its own number, since gnuplot replaces a label whose number is set
        // again. Its place is a share of the plot's width across and the floor's own value
        // upwards, so it stays with its line.
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            clauses.push_back(number(drawn[i]) + " with lines lw 2 lc rgb '#000000' notitle");
            body += "    set label " + std::to_string(10 + i) + " 'memory floor, all processors' at graph 0.02, first " +
                    number(drawn[i]) + " offset 0, char -0.7 front noenhanced font ',10' tc rgb '#000000'\n";
        }
        // The caption gives the number of every floor, drawn or not, so a floor outside the axis
        // is not lost to the reader.
        if (!floors.empty())
            note += std::string(drawn.empty() ? " Above the plot" : " Solid black") +
                    ": the all-processor memory floor, " + floor_derivation(g) + "; no sort is faster, so no speedup "
                    "passes the reference's time over it, " + floor_numbers(floors) + ".";
        body += join_clauses(clauses);
    }
    p.note = note;
    p.script = script_for(p.stem, p.title, body, 600, key_height(clauses.size()));
    return p;
}

// Built like speedup_plot, with blocks and indices kept in step in the same way, but it takes no
// choice of axis: efficiency is drawn linearly from 0. Its caption relies on the speedup plot of
// the same group for the derivation of the floor.
plot efficiency_plot(const report_model& m, const scaling_group& g, std::set<std::string>& stems)
{
    plot p;
    p.what = plot::kind::efficiency;
    p.element_type = g.element_type;
    p.program_class = "parallel";
    p.stem = stem_of("efficiency", g, stems);
    const std::optional<std::string> ref = one_reference(m, g);
    p.title = subject_of(g) + ": efficiency" + (ref ? " over " + *ref : std::string());
    const std::string data = p.stem + ".dat";
    std::vector<std::string> clauses;
    double hi = 0;
    int index = 0;
    for (const scaling_curve& c : g.curves) {
        std::string block;
        for (const scaling_step& s : c.steps) {
            if (!s.efficiency)
                continue;
            const estimate& e = *s.efficiency;
            const double high = e.high.value_or(e.value);
            block += std::to_string(s.threads) + " " + number(e.value) + " " + number(e.low.value_or(e.value)) + " " +
                     number(high) + "\n";
            hi = std::max(hi, high);
        }
        // Skipped before the index is used, so that the indices go on counting only the blocks
        // written.
        if (block.empty())
            continue;
        p.data += "# " + script_text(c.program) + ": threads efficiency low high\n" + block + "\n\n";
        clauses.push_back(line_clause(m, data, index++, "1:2:3:4", "yerrorlines", c.program));
    }
    // At least 1.15, so the line at 1 is inside even when all programs stay far below it. An
    // interval reaching 1.3, better than linear, raises the end to 1.495.
    const double axis_hi = std::max(1.0, hi) * 1.15;
    const double most = static_cast<double>(most_threads_of(g));
    std::string body = "    set title " + gnuplot_string(p.title) + " noenhanced\n" + threads_axis(g) +
                       "    set ylabel 'efficiency (speedup ÷ threads)'\n    set yrange [0:" + number(axis_hi) + "]\n"
                       "    set bars small\n";
    std::string note = "Efficiency: the speedup over " + reference_text(m, g) +
                       ", divided by the threads; 1 (dotted) is linear speedup.";
    if (clauses.empty()) {
        body += empty_plot("no reference time to divide by");
    } else {
        clauses.push_back("1 with lines dt 3 lw 1.5 lc rgb '#666666' title 'linear speedup'");
        // The floor's speedup spread over the threads: a curve falling as
        // 1 / threads, inside the axis only where it comes down into it.
        const std::vector<double> floors = floor_speedups(g);
        bool any_drawn = false;
        // The bound f / x is lowest at the most threads, so that one value tells whether the curve
        // enters the plot. With the axis ending at 1.15, a floor speedup of 12 gives 0.75 at 16
        // threads and is drawn; at 8 threads it gives 1.5 and is not.
        for (const double f : floors)
            if (f / most <= axis_hi) {
                clauses.push_back(number(f) + " / x with lines lw 2 lc rgb '#000000' notitle");
                any_drawn = true;
            }
        if (!floors.empty()) {
            // Used only when no bound was drawn, to say how far above the plot the first floor
            // still is at its lowest: 12 over 8 threads reads "1.5 at 8 threads".
            char at_most[64];
            std::snprintf(at_most, sizeof at_most, "%.3g at %s", floors.front() / most,
                          threads_text(static_cast<std::int64_t>(most)).c_str());
            note += any_drawn ? " Solid black: the all-processor memory floor's bound, " + floor_numbers(floors) +
                                    " ÷ threads (see the speedup plot)."
                              : " The all-processor memory floor's bound, " + floor_numbers(floors) +
                                    " ÷ threads, lies above the plot (" + at_most + ").";
        }
        body += join_clauses(clauses);
    }
    p.note = note;
    p.script = script_for(p.stem, p.title, body, 600, key_height(clauses.size()));
    return p;
}

// Plots measured times and not ratios, so no reference is needed and every curve gets a block and
// a clause. The number of elements differs from step to step, so each time is divided by the size
// of its own point.
plot weak_plot(const report_model& m, const scaling_group& g, const std::optional<bool>& log_y,
               std::set<std::string>& stems)
{
    plot p;
    p.what = plot::kind::weak_scaling;
    p.element_type = g.element_type;
    p.program_class = "parallel";
    p.stem = stem_of("weak", g, stems);
    p.title = subject_of(g) + ": time per element";
    const std::string data = p.stem + ".dat";
    std::vector<std::string> clauses;
    double lo = 0, hi = 0;
    int index = 0;
    for (const scaling_curve& c : g.curves) {
        std::string block;
        for (const scaling_step& s : c.steps) {
            const report_point& q = m.points[s.point];
            const double n = static_cast<double>(q.size_elements);
            // Takes the interval's end when there is one, else the low time, else the time itself.
            // The time must be set in any case, because the fallback is evaluated even when it is
            // not used. A run of 0.05 s over 10M elements gives 5 ns.
            const double low = q.interval_low_s.value_or(q.low_s.value_or(*q.time_s)) / n * 1e9;
            const double high = q.interval_high_s.value_or(q.high_s.value_or(*q.time_s)) / n * 1e9;
            // The fifth column, the size, is not drawn: the clause below uses only the first four.
            // It is there for readers of the data file.
            block += std::to_string(s.threads) + " " + number(*q.time_s / n * 1e9) + " " + number(low) + " " +
                     number(high) + " " + std::to_string(q.size_elements) + "\n";
            lo = lo > 0 ? std::min(lo, low) : low;
            hi = std::max(hi, high);
        }
        p.data += "# " + script_text(c.program) + ": threads ns_per_element low_ns high_ns size_elements\n" + block +
                  "\n\n";
        clauses.push_back(line_clause(m, data, index++, "1:2:3:4", "yerrorlines", c.program));
    }
    std::string note = "Each thread count sorts " + size_label(g.size_elements) +
                       " elements a thread, so a flat line scales perfectly and a rising one loses time to sharing.";
    std::string floor_line;
    // Handled before the axis is chosen, because the floor can lower `lo` and so change both the
    // choice and the range. The label is kept apart until the script's body is put together.
    if (g.floor_s_per_element) {
        const double floor_ns = *g.floor_s_per_element * 1e9;
        lo = std::min(lo, floor_ns);
        char text[200];
        std::snprintf(text, sizeof text,
                      " Solid black: the all-processor memory floor, one read and one write of an element at the "
                      "all-processor copy bandwidth (%.1f GB/s), %.3g ns per element, which no sort passes.",
                      g.all_threads_bytes_per_s / 1e9, floor_ns);
        note += text;
        clauses.push_back(number(floor_ns) + " with lines lw 2 lc rgb '#000000' notitle");
        floor_line = "    set label 10 'memory floor, all processors' at graph 0.02, first " + number(floor_ns) +
                     " offset 0, char 0.6 front noenhanced font ',10' tc rgb '#000000'\n";
    }
    // With values from 2 to 12 ns and a floor of 0.5 ns, a logarithmic range runs from 0.333 to
    // 18, which leaves the floor's line inside; a linear one runs from 0 to 13.8.
    const bool log_axis = logarithmic(lo, hi, log_y);
    const std::string body =
        "    set title " + gnuplot_string(p.title) + " noenhanced\n" + threads_axis(g) +
        (log_axis ? "    set ylabel 'time per element (ns, logarithmic)'\n    set logscale y\n"
                    "    set yrange [" + number(lo / 1.5) + ":" + number(hi * 1.5) + "]\n"
                  : "    set ylabel 'time per element (ns)'\n    set yrange [0:" + number(hi * 1.15) + "]\n") +
        "    set bars small\n" + floor_line + join_clauses(clauses);
    p.note = note;
    p.script = script_for(p.stem, p.title, body, 600, key_height(clauses.size()));
    return p;
}

}  // namespace

// Returns the plots in the order of the groups: one for a weak group, and two for a strong one,
// the speedup plot first.
std::vector<plot> make_scaling_plots(const report_model& m, const std::vector<scaling_group>& groups,
                                     const std::optional<bool>& log_y)
{
    std::vector<plot> out;
    // Shared by all groups of the call, since stems have to differ across the whole result and not
    // just within one group.
    std::set<std::string> stems;
    for (const scaling_group& g : groups) {
        if (g.weak) {
            out.push_back(weak_plot(m, g, log_y, stems));
            continue;
        }
        out.push_back(speedup_plot(m, g, log_y, stems));
        out.push_back(efficiency_plot(m, g, stems));
    }
    return out;
}

}  // namespace sweep
