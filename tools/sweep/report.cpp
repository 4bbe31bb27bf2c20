// `sweep report`: reads the store, draws the plots, writes the page.

#include "tools/sweep/report.h"

#include "catalogue.h"

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "benchmark_programs.h"
#include "tools/sweep/commands.h"
#include "tools/sweep/compare.h"
#include "tools/sweep/export.h"
#include "tools/sweep/stats.h"
#include "tools/sweep/gnuplot.h"
#include "tools/sweep/names.h"
#include "tools/sweep/page.h"
#include "tools/sweep/plan.h"
#include "tools/sweep/plots.h"

namespace sweep {

namespace fs = std::filesystem;

namespace {

// Above this, (plus error + minus error) / median makes a time doubtful.
constexpr double spread_limit = 0.20;
// A run switched out during more than this share of its timed runs was
// measured on a busy machine.
constexpr double preempted_limit = 0.10;

// A name that is not in `order` gets the rank order.size(), so unknown names sort after all known
// ones but share one rank among themselves.
int rank_in(const std::string& s, const std::vector<std::string>& order)
{
    return static_cast<int>(std::find(order.begin(), order.end(), s) - order.begin());
}

// Colour order: the build's programs, then the others by name.
std::vector<std::string> program_order(const std::vector<stored_run>& runs)
{
    std::set<std::string> present, others;
    for (const stored_run& r : runs)
        present.insert(r.run.key.program);
    // Each program of the build that has runs is erased from `present` as it is placed, so what is
    // left in the set afterwards is the others, already sorted by name.
    std::vector<std::string> order;
    for (const benchmark_program& p : benchmark_programs)
        if (present.erase(p.name))
            order.push_back(p.name);
    order.insert(order.end(), present.begin(), present.end());
    return order;
}

// Makes one point of all repetitions of a program at one mode, element type, distribution and
// size. The ranks at the front of the map key fix the order of the points: mode, type,
// distribution, program, then size. The distribution's name follows its rank because names outside
// the known order share a rank and would otherwise be merged.
std::vector<report_point> summarise(const std::vector<stored_run>& runs, const std::vector<std::string>& programs,
                                    const std::map<std::int64_t, std::vector<double>>& samples)
{
    static const std::vector<std::string> modes = {"internal", "external"};
    const std::vector<std::string>& types = type_order();
    const std::vector<std::string>& dists = distribution_order();
    using key = std::tuple<int, int, int, std::string, int, std::int64_t>;
    // The rows are pointers into `runs`, which therefore must not be resized while the points are
    // made. The same pointers serve in `run_ids` to get from a row back to its run id and so to
    // its samples.
    std::map<key, std::vector<const run_row*>> by_key;
    std::map<const run_row*, std::int64_t> run_ids;
    for (const stored_run& s : runs) {
        run_ids[&s.run] = s.run_id;
        const run_key& k = s.run.key;
        by_key[key{rank_in(k.mode, modes), rank_in(k.element_type, types), rank_in(k.distribution, dists),
                   k.distribution, rank_in(k.program, programs), k.size_elements}]
            .push_back(&s.run);
    }
    std::vector<report_point> points;
    for (const auto& [k, rows] : by_key) {
        report_point p;
        const run_key& first = rows.front()->key;
        p.program = first.program;
        p.element_type = first.element_type;
        p.distribution = first.distribution;
        p.mode = first.mode;
        p.size_elements = first.size_elements;
        std::vector<double> times, faults;
        process_samples processes;
        for (const run_row* r : rows) {
            ++p.runs;
            // A failed run, or one without a median, is counted but adds no time. When that holds
            // for every run of the group, the point is still made, with time_s and the interval
            // left empty.
            if (!r->ok || !r->record.median_time_s) {
                ++p.failed;
                continue;
            }
            if (r->record.settled == false)
                ++p.unsettled;
            const double t = *r->record.median_time_s;
            times.push_back(t);
            // Each run stands for one process. Where the store gave no single times for it, its
            // median takes their place as a single sample, so the process still counts in the
            // interval.
            const auto stored = samples.find(run_ids[r]);
            processes.push_back(stored != samples.end() ? stored->second : std::vector<double>{t});
            const double low = t - r->record.time_err_minus_s.value_or(0);
            const double high = t + r->record.time_err_plus_s.value_or(0);
            // The lowest low and the highest high over all the runs, not an average. Runs of 1.0 s
            // (-0.1, +0.1) and 1.2 s (-0.1, +0.2) give 0.9 to 1.4 s.
            p.low_s = p.low_s ? std::min(*p.low_s, low) : low;
            p.high_s = p.high_s ? std::max(*p.high_s, high) : high;
            if (r->record.page_faults.value)
                faults.push_back(static_cast<double>(*r->record.page_faults.value));
        }
        if (!times.empty())
            p.time_s = median(times);
        if (!processes.empty()) {
            const estimate e = figure_with_interval(processes);
            p.interval_low_s = e.low;
            p.interval_high_s = e.high;
        }
        // Moved out only after figure_with_interval has read it; write_answer_table and
        // trust_warnings use the times per process later.
        p.process_times = std::move(processes);
        if (!faults.empty())
            p.page_faults = median(faults);
        points.push_back(std::move(p));
    }
    return points;
}

}  // namespace

// Takes the highest one-thread and the highest all-thread bandwidth separately, so with several
// machines the two figures may come from different ones. Runs whose machine lacks either figure
// are passed over, and without any usable run the result is empty.
std::optional<copy_bandwidth> memory_floor_bandwidth(const report_model& m)
{
    std::optional<copy_bandwidth> best;
    for (const stored_run& r : m.runs)
        if (r.machine.copy_bytes_per_s && r.machine.copy_bytes_per_s_all) {
            if (!best)
                best = copy_bandwidth{};
            best->one_thread = std::max(best->one_thread, *r.machine.copy_bytes_per_s);
            best->all_threads = std::max(best->all_threads, *r.machine.copy_bytes_per_s_all);
        }
    return best;
}

std::string memory_passes(const report_model& m, const std::string& element_type, std::int64_t elements,
                          double seconds)
{
    const std::optional<copy_bandwidth> b = memory_floor_bandwidth(m);
    const catalogue::element_type* t = catalogue::find_element_type(element_type);
    if (!b || !t || elements <= 0 || b->one_thread <= 0 || b->all_threads <= 0)
        return "";
    const double n = static_cast<double>(elements), bytes = static_cast<double>(t->bytes);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f / %.1f", seconds / floor_seconds(n, bytes, b->one_thread),
                  seconds / floor_seconds(n, bytes, b->all_threads));
    return text;
}

// Groups the measured points by configuration, sorts each group by time and compares the two
// fastest. The cells hold pointers into m.points, so the model must stay unchanged while the table
// is written.
void write_answer_table(std::ostream& out, const report_model& m)
{
    // (mode, type, distribution, size): the points measured there.
    std::map<std::tuple<std::string, std::string, std::string, std::int64_t>, std::vector<const report_point*>> cells;
    for (const report_point& p : m.points)
        if (p.measured())
            cells[{p.mode, p.element_type, p.distribution, p.size_elements}].push_back(&p);
    out << "### The answer: fastest and runner-up\n\n"
           "Per configuration, the fastest program, the runner-up, the runner-up's time as a multiple of the "
           "fastest with its 95 % interval, and whether the two are distinguishable (U test p < 0.05, the "
           "interval excludes 1 and the ratio is more than 3 % from 1; see `sweep compare`), and the fastest's "
           "time in memory passes: how many times one read and one write of every element at the machine's copy "
           "bandwidth, one thread / all processors, fit into it.\n\n"
           "| type | distribution | size | mode | fastest | runner-up | ratio [95 % interval] | distinguishable "
           "| memory passes |\n"
           "|---|---|---:|---|---|---|---:|---|---:|\n";
    const auto marked = [](const report_point& p) {
        const std::string mark = cell_marks(p.unsettled > 0, *p.time_s, p.interval_low_s, p.interval_high_s);
        return p.program + (mark.empty() ? "" : " " + mark);
    };
    std::string marks;
    for (auto& [key, points] : cells) {
        // With a single program there is no runner-up, so the configuration gets no row.
        if (points.size() < 2)
            continue;
        std::sort(points.begin(), points.end(),
                  [](const report_point* a, const report_point* b) { return *a->time_s < *b->time_s; });
        const report_point& first = *points[0];
        const report_point& second = *points[1];
        // Both sides are given the same key, with the program left empty, so that two different
        // programs are compared as one configuration.
        const config_key k{"", first.element_type, first.distribution, first.size_elements, first.mode};
        const std::vector<comparison> c =
            compare_sides({{k, first.process_times}}, {{k, second.process_times}}, verdict_rule{});
        if (c.empty())
            continue;
        char ratio[96];
        // The interval may be missing; the ratio then stands alone in the cell.
        if (c[0].ratio.low && c[0].ratio.high)
            std::snprintf(ratio, sizeof ratio, "%.2f [%.2f, %.2f]", c[0].ratio.value, *c[0].ratio.low,
                          *c[0].ratio.high);
        else
            std::snprintf(ratio, sizeof ratio, "%.2f", c[0].ratio.value);
        const bool unsettled = first.unsettled > 0 || second.unsettled > 0;
        // Any verdict other than "no difference" counts as distinguishable, so a new verdict text
        // would show as "yes" here.
        out << "| " << first.element_type << " | " << first.distribution << " | " << first.size_elements << " | "
            << first.mode << " | " << marked(first) << " | " << marked(second) << " | " << ratio << " | "
            << (c[0].verdict == "no difference" ? "no" : "yes") << (unsettled ? " (a run did not settle)" : "")
            << " | " << memory_passes(m, first.element_type, first.size_elements, *first.time_s) << " |\n";
        // Collected over all the rows, so that one legend below the table can explain the marks
        // used in it.
        marks += marked(first) + marked(second);
    }
    const std::string legend = marks_legend(marks);
    out << (legend.empty() ? "" : "\n" + legend) << "\n";
}

namespace {

// One takes the singular and every other count, 0 included, the plural.
std::string count_of(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// How much a warning matters, worst first: what makes figures missing or
// meaningless, then what makes comparisons unfair, then what makes single
// figures rough, then what only qualifies them.
enum class weight {
    // The position in this list is the rank: worst_first compares the enumerators by value, so
    // moving one changes the order of the warnings on the page.
    failed,         // figures missing
    unoptimised,    // times say nothing about the algorithms
    mixed_machines, // one configuration's programs compared across machines
    unsettled,      // medians still moving
    wide,           // spreads above the limit
    busy,           // a loaded machine, or runs switched out
    one_process,    // variation between processes not captured
    governor,       // the clock may have changed
    machines,       // runs from several machines, kept apart in the tables
    events,         // only the event counts are lost
};

// Warnings gathered in any order and given back worst first; warnings of
// one weight keep their order.
class ranked_warnings {
public:
    void push(weight w, std::string text) { items_.emplace_back(w, std::move(text)); }
    // Moves the texts out of the items, so it is meant to be called once, after the last push.
    std::vector<std::string> worst_first()
    {
        // The sort has to be stable: two warnings of the same weight, such as the two of
        // weight::busy, compare as equal and would otherwise come out in an arbitrary order.
        std::stable_sort(items_.begin(), items_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> out;
        for (auto& item : items_)
            out.push_back(std::move(item.second));
        return out;
    }

private:
    std::vector<std::pair<weight, std::string>> items_;
};

// Where the data deserves less trust, one sentence each, worst first.
std::vector<std::string> trust_warnings(const report_model& m)
{
    // The first loop counts over the runs, later ones look at points, machines and hosts. Each
    // finding is pushed as soon as it is known, since ranked_warnings puts them in order at the
    // end.
    ranked_warnings w;
    std::size_t failed = 0, unsettled = 0, loaded = 0, preempted = 0, unoptimised = 0;
    for (const stored_run& s : m.runs) {
        const run_row& r = s.run;
        failed += !r.ok;
        unsettled += r.ok && r.record.settled == false;
        // Load and missing optimisation are recognised by the wording of the messages kept in the
        // run's standard error. If that wording changes where it is printed, these counts silently
        // stay at 0.
        loaded += r.stderr_text.find(": the one-minute load average is ") != std::string::npos;
        unoptimised += r.stderr_text.find(": built without optimisation") != std::string::npos;
        // The share must exceed the limit: with 100 timed runs, 10 switched out are accepted and
        // 11 are counted. Runs that lack either figure, or have no timed runs, are left out.
        if (r.record.preempted_runs && r.record.batch_runs && *r.record.batch_runs > 0 &&
            static_cast<double>(*r.record.preempted_runs) > preempted_limit * static_cast<double>(*r.record.batch_runs))
            ++preempted;
    }
    if (failed)
        w.push(weight::failed,
               count_of(failed, "run failed", "runs failed") + "; the list at the end gives each one's message.");
    if (unsettled)
        w.push(weight::unsettled, count_of(unsettled, "run", "runs") +
                    " did not settle: the times still varied after the last batch, so their medians are rough "
                    "(circled in the plots, listed at the end).");
    // Counts points, not runs: a point with one process has nothing to show how the time varies
    // from process to process, while the total gives the reader the proportion.
    std::size_t single = 0, measured = 0;
    for (const report_point& p : m.points)
        if (p.measured()) {
            ++measured;
            single += p.process_times.size() == 1;
        }
    if (single)
        w.push(weight::one_process,
               count_of(single, "configuration was", "configurations were") + " of " + std::to_string(measured) +
                    " measured in one process only: their 95 % intervals (the error bars) capture the variation "
                    "between sorts, not between processes, which is often larger (measure with --repeat).");
    std::vector<std::string> wide;
    // A point without a spread is skipped. The percentage is rounded by adding one half before the
    // cast, so 0.236 is shown as 24 %. For a data file, its file name stands in place of the
    // stored distribution text.
    for (const report_point& p : m.points)
        if (p.spread() && *p.spread() > spread_limit)
            wide.push_back(p.program + " " + p.element_type + " " +
                           (data_file_of(p.distribution).empty() ? p.distribution : data_file_of(p.distribution)) + " " +
                           std::to_string(p.size_elements) + " (" +
                           std::to_string(static_cast<int>(*p.spread() * 100 + 0.5)) + " %)");
    if (!wide.empty()) {
        // At most eight are named, to keep the warning readable; with 11 wide configurations the
        // list ends in "and 3 more".
        std::string list;
        for (std::size_t i = 0; i < wide.size() && i < 8; ++i)
            list += (i ? ", " : "") + wide[i];
        if (wide.size() > 8)
            list += ", and " + std::to_string(wide.size() - 8) + " more";
        w.push(weight::wide, count_of(wide.size(), "configuration has", "configurations have") +
                    " a spread (plus error + minus error) above 20 % of the median: " + list + ".");
    }
    if (loaded)
        w.push(weight::busy, count_of(loaded, "run was", "runs were") +
                    " measured on a busy machine: the load average was above half the cores.");
    if (preempted)
        w.push(weight::busy, count_of(preempted, "run was", "runs were") +
                    " switched out by other processes during more than a tenth of their timed runs.");
    if (unoptimised)
        w.push(weight::unoptimised, count_of(unoptimised, "run was", "runs were") +
                    " made by programs built without optimisation, so their times do not show the algorithms' speed.");
    // Emplace keeps the first entry for a machine id, so each machine is judged once, by the
    // information of its first run, however many runs it has.
    std::map<std::int64_t, const machine_info*> machines;
    for (const stored_run& s : m.runs)
        machines.emplace(s.machine_id, &s.machine);
    for (const auto& [id, mi] : machines) {
        if (mi->hardware_events_counted == false)
            w.push(weight::events, "Hardware events were not counted on " + mi->host_name +
                        ": its event counts read 0 and say nothing about the algorithms.");
        if (mi->governor && *mi->governor != "performance")
            w.push(weight::governor, "The frequency governor of " + mi->host_name + " was \"" + *mi->governor +
                        "\", not \"performance\", so its clock may have changed during the runs.");
    }
    if (machines.size() > 1)
        w.push(weight::machines, "The runs come from " + std::to_string(machines.size()) +
                    " machines; the plots combine them, the tables keep them apart.");
    // The programs of one configuration are compared with each other, which
    // is fair only on one machine; the shards of a plan keep them together.
    std::map<std::tuple<std::string, std::string, std::int64_t, std::string, std::int64_t>, std::set<std::string>>
        hosts;
    // The key leaves the program out and includes the repetition. Two programs of repetition 1 on
    // different hosts are therefore reported, whereas repetition 1 on one host and repetition 2 on
    // another are not. The node is added to the host name when it differs, so that nodes reporting
    // the same host name are told apart.
    for (const stored_run& s : m.runs) {
        const run_key& k = s.run.key;
        hosts[{k.element_type, k.distribution, k.size_elements, k.mode, k.repetition}].insert(
            s.machine.host_name + (s.sweep.slurm.node && *s.sweep.slurm.node != s.machine.host_name
                                       ? " (node " + *s.sweep.slurm.node + ")"
                                       : ""));
    }
    std::size_t mixed = 0;
    std::string example;
    for (const auto& [k, names] : hosts) {
        if (names.size() < 2)
            continue;
        // Every mixed configuration is counted, but only the first one is spelled out as the
        // example.
        if (mixed++ == 0) {
            example = std::get<0>(k) + " " + std::get<1>(k) + " " + std::to_string(std::get<2>(k)) + " " +
                      std::get<3>(k) + " #" + std::to_string(std::get<4>(k)) + " on ";
            std::size_t i = 0;
            for (const std::string& n : names)
                example += (i++ ? ", " : "") + n;
        }
    }
    if (mixed)
        w.push(weight::mixed_machines, count_of(mixed, "configuration had its", "configurations had their") +
                    " programs measured on different machines (for example " + example +
                    "), so their comparison mixes machines.");
    return w.worst_first();
}

// Closes the stream before testing it, because buffered text may reach the disk only then and a
// full disk would otherwise go unnoticed.
void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out)
        throw report_error("cannot write " + path.string() + ": " + std::strerror(errno));
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Tests the input stream and not `text`: copying an empty file sets the failure bit of `text`,
    // though the file was read correctly.
    if (!in)
        throw report_error("cannot read " + path.string());
    return text.str();
}

// What a report directory holds; an existing directory with anything else
// in it is not replaced.
bool replaceable(const fs::path& dir)
{
    // Only the names at the top level are compared; what lies inside "plots" is not looked at. An
    // empty directory passes. The caller makes sure that `dir` is a directory, since the iterator
    // throws on anything else.
    static const std::set<std::string> ours = {"index.html", "report.md", "plots"};
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (!ours.count(e.path().filename().string()))
            return false;
    return true;
}

// A new directory beside `out` that is removed again unless kept.
class temporary_dir {
public:
    explicit temporary_dir(const fs::path& out)
    {
        // Placed in the same parent directory as `out`, so that the later rename normally stays
        // within one file system. For "report" the template is ".report.tmp-XXXXXX", whose last
        // six characters mkdtemp replaces in place. The parent directory must exist already.
        std::string tmpl = (out.parent_path() / ("." + out.filename().string() + ".tmp-XXXXXX")).string();
        if (!mkdtemp(tmpl.data()))
            throw report_error("cannot create a directory beside " + out.string() + ": " + std::strerror(errno));
        path = tmpl;
        // As an ordinary new directory, not only for its owner.
        const mode_t mask = umask(0);
        umask(mask);
        fs::permissions(path, static_cast<fs::perms>(0777 & ~mask));
    }
    ~temporary_dir()
    {
        // An empty path means that the directory has moved to its final place. The error code
        // keeps remove_all from throwing, which in a destructor would end the program, for
        // instance while a report_error is on its way up.
        if (!path.empty()) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it.
    temporary_dir(const temporary_dir&) = delete;
    temporary_dir& operator=(const temporary_dir&) = delete;

    // Whatever this names is removed at the end; move_into_place changes or empties it to decide
    // what that is.
    fs::path path;
};

// Puts the finished directory at `out`: a rename, or an exchange with the
// earlier report, which is then removed.
void move_into_place(temporary_dir& tmp, const fs::path& out)
{
    if (fs::exists(out)) {
        // The exchange is one step, so `out` names a complete report at every moment, either the
        // earlier one or the new one.
        if (renameat2(AT_FDCWD, tmp.path.c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) == 0)
            return;  // tmp now holds the earlier report and removes it
        // Only these two errors are taken to mean that the exchange is not supported. Any other
        // one is reported, with the earlier report still in place and the new one removed by
        // `tmp`.
        if (errno != EINVAL && errno != ENOSYS)
            throw report_error("cannot replace " + out.string() + ": " + std::strerror(errno));
        // A file system without the exchange: the earlier report steps aside
        // first, and comes back when the new one cannot take its place.
        const fs::path old = tmp.path.string() + ".old";
        if (rename(out.c_str(), old.c_str()) != 0)
            throw report_error("cannot replace " + out.string() + ": " + std::strerror(errno));
        if (rename(tmp.path.c_str(), out.c_str()) != 0) {
            // Saved first, because the rename that brings the earlier report back may overwrite
            // errno and hide the real cause.
            const int e = errno;
            rename(old.c_str(), out.c_str());
            throw report_error("cannot replace " + out.string() + ": " + std::strerror(e));
        }
        // From here on the destructor removes the earlier report, as the directory it was made for
        // now stands at `out`.
        tmp.path = old;  // removed with tmp
        return;
    }
    if (rename(tmp.path.c_str(), out.c_str()) != 0)
        throw report_error("cannot rename " + tmp.path.string() + " to " + out.string() + ": " + std::strerror(errno));
    // Nothing is left under the temporary name, so the destructor has nothing to remove.
    tmp.path.clear();
}

}  // namespace

// The full width of the error bars relative to the median: 0.9 to 1.2 s around 1.0 s gives 0.3,
// which is above spread_limit. Empty when a figure is missing or the time is not positive.
std::optional<double> report_point::spread() const
{
    if (!time_s || !low_s || !high_s || *time_s <= 0)
        return std::nullopt;
    return (*high_s - *low_s) / *time_s;
}

// Loads the runs and derives the rest in a fixed order, as each step reads what the earlier ones
// stored: the program order, the samples, the points, and last the warnings, which need both runs
// and points. Throws report_error for a database without runs, so a returned model has at least
// one run and one program.
report_model read_model(store& db)
{
    report_model m;
    m.runs = db.runs({});
    if (m.runs.empty())
        throw report_error(db.path() + ": the database holds no runs; measure some with `sweep run` first");
    // Checked before anything is derived from the keys; a single run with an unusable name stops
    // the whole report, and its id is given so that it can be found.
    for (const stored_run& r : m.runs)
        if (const auto fault = unsafe_name(r.run.key))
            throw report_error(db.path() + ": run " + std::to_string(r.run_id) + ": " + *fault +
                               "; no report written");
    try {
        // Comes before program_order and summarise, which both take the program names from m.runs.
        tell_builds_apart(m.runs);
    } catch (const std::runtime_error& e) {
        throw report_error(db.path() + ": " + e.what() + "; no report written");
    }
    m.programs = program_order(m.runs);
    // Times are fetched for successful runs only; summarise skips the failed ones before it looks
    // for samples.
    run_filter ok;
    ok.ok = true;
    m.samples = db.sample_times(ok, true);
    m.points = summarise(m.runs, m.programs, m.samples);
    m.warnings = trust_warnings(m);
    return m;
}

namespace {

// A program's place in the order that fixes its colour and marker: the
// build's programs first, so that they keep their look from one report to
// the next, then the others of the database.
std::size_t style_index(const report_model& m, const std::string& program)
{
    // A program of the build has its position in benchmark_programs, whether or not the others
    // have runs. For any other program `i` has reached the length of that list, and its position
    // in m.programs is added, so it cannot share an index with one of the build's. With 20
    // programs in the build and 3 of them stored, the first of the others gets 20 + 3 = 23.
    std::size_t i = 0;
    for (const benchmark_program& p : benchmark_programs) {
        if (program == p.name)
            return i;
        ++i;
    }
    const auto at = std::find(m.programs.begin(), m.programs.end(), program);
    return i + static_cast<std::size_t>(at - m.programs.begin());
}

}  // namespace

std::string program_colour(const report_model& m, const std::string& program)
{
    // Eight colours that readers with any common colour-vision deficiency
    // can still tell apart, and that stay apart in greyscale print; black is
    // kept for the marks. Past eight, the marker tells programs apart.
    static const char* const palette[] = {"#0072b2", "#e69f00", "#009e73", "#cc79a7",
                                          "#56b4e9", "#d55e00", "#7a5195", "#8c8c00"};
    constexpr std::size_t n = sizeof palette / sizeof palette[0];
    // Indices 1 and 9 share the colour #e69f00, but program_marker gives them the point types 5
    // and 10. With 8 colours and 20 markers, a pair of both repeats only after 40 programs.
    return palette[style_index(m, program) % n];
}

std::string program_marker(const report_model& m, const std::string& program)
{
    // gnuplot point types: filled circle, square, triangle up and down,
    // diamond and pentagon, then their open forms and plus, cross, star;
    // after those fifteen, which are all that gnuplot draws, letters.
    static const char* const markers[] = {"7", "5", "9", "11", "13", "15", "6", "4", "8", "10", "12", "14",
                                          "1", "2", "3", "'A'", "'B'", "'C'", "'D'", "'E'"};
    constexpr std::size_t n = sizeof markers / sizeof markers[0];
    return markers[style_index(m, program) % n];
}

// A program that was asked for is returned unchecked; write_report has already refused one without
// runs. Otherwise the choice falls on std-sort if it was measured, then on the first measured
// program in colour order.
std::string baseline_program(const report_model& m, const std::optional<std::string>& asked)
{
    if (asked)
        return *asked;
    const auto measured = [&](const std::string& program) {
        return std::any_of(m.points.begin(), m.points.end(),
                           [&](const report_point& p) { return p.program == program && p.measured(); });
    };
    if (measured("std-sort"))
        return "std-sort";
    for (const std::string& p : m.programs)
        if (measured(p))
            return p;
    // Reached when no program has a measured point; read_model guarantees that the list is not
    // empty.
    return m.programs.front();
}

// Checks the options, the data, gnuplot and the target before it creates anything, then builds the
// whole report in a temporary directory and moves it into place as the last step. A failure on the
// way leaves an earlier report untouched, and the temporary directory is removed as the exception
// passes.
void write_report(const report_options& o)
{
    if (o.out.empty())
        throw report_error("no output directory; name it with --out DIR");
    fs::path out = fs::absolute(o.out).lexically_normal();
    // A path such as "/data/report/" has an empty file name after normalising; its parent path is
    // "/data/report", whose last part the temporary directory's name needs.
    if (out.filename().empty())  // a trailing slash
        out = out.parent_path();
    store db(o.db, store::access::read_only);
    const report_model m = read_model(db);
    if (o.baseline && std::find(m.programs.begin(), m.programs.end(), *o.baseline) == m.programs.end())
        throw report_error("no runs of the baseline program \"" + *o.baseline + "\" in " + o.db);
    // A size that no bar chart could show is a mistyped --size, not an empty chart.
    const auto internal = [](const report_point& p) { return p.mode == "internal"; };
    // Applies only when there are internal-mode points at all, so a database of external runs
    // alone accepts any --size.
    if (o.size && std::any_of(m.points.begin(), m.points.end(), internal) &&
        std::none_of(m.points.begin(), m.points.end(),
                     [&](const report_point& p) { return internal(p) && p.size_elements == *o.size; }))
        throw report_error("no internal-mode runs of " + std::to_string(*o.size) + " elements in " + o.db +
                           " for the bar charts; --size takes a measured size");
    // Looked for before the temporary directory is made, so a missing gnuplot is reported early.
    const std::string gnuplot = find_gnuplot(o.gnuplot);
    if (fs::exists(out) && (!fs::is_directory(out) || !replaceable(out)))
        throw report_error(out.string() + " exists and is not a report of sweep; remove it or choose another --out");

    temporary_dir tmp(out);
    const fs::path plot_dir = tmp.path / "plots";
    fs::create_directory(plot_dir);
    page_content c;
    // The page content only points to the model, so `m` has to live until the page has been
    // written.
    c.model = &m;
    c.baseline = baseline_program(m, o.baseline);
    // Uses the baseline chosen just above, so that the plots and the tables compare with the same
    // program.
    c.plots = make_plots(m, o.size, c.baseline, o.log_y);
    std::vector<std::string> scripts;
    for (const plot& p : c.plots) {
        write_file(plot_dir / (p.stem + ".gp"), p.script);
        write_file(plot_dir / (p.stem + ".dat"), p.data);
        scripts.push_back(p.stem + ".gp");
    }
    // The script names are relative to the plot directory. All the scripts and data files must be
    // written before this call, and the SVG files that the next loop reads exist only after it.
    run_gnuplot(gnuplot, plot_dir.string(), scripts);
    // Read in the order of c.plots, so the SVG at an index belongs to the plot at the same index.
    for (const plot& p : c.plots)
        c.svgs.push_back(read_file(plot_dir / (p.stem + ".svg")));

    std::ostringstream tables;
    write_answer_table(tables, m);
    write_markdown(tables, m.runs, c.baseline, m.samples);
    c.tables_markdown = tables.str();
    c.db_path = o.db;
    c.generated_at_utc = now_utc();
    if (o.format == "markdown")
        write_file(tmp.path / "report.md", markdown_report(c, "plots"));
    else
        write_file(tmp.path / "index.html", html_page(c));
    // Has to stay last: from here on `out` is the new report, so everything in it must be complete
    // and closed.
    move_into_place(tmp, out);
}

// Registers the subcommand and its options. Parsing only fills the option values and sets
// `chosen`; the report is written when the caller runs that action.
void add_report_command(CLI::App& app, action& chosen)
{
    // Shared pointers, because the options and callbacks use these values after this function has
    // returned; the lambdas hold copies that keep them alive.
    auto o = std::make_shared<report_options>();
    // Kept as text so that the same notation as for --sizes works, such as 1e6, which parse_sizes
    // turns into a number later.
    auto size = std::make_shared<std::string>();
    auto baseline = std::make_shared<std::string>();
    CLI::App* sub = app.add_subcommand("report", "draw the stored runs as plots on one page (or in a markdown report)");
    sub->add_option("DB", o->db, "the results database")->capture_default_str();
    sub->add_option("--out", o->out, "the directory to write (replaced when it holds an earlier report)")->required();
    sub->add_option("--format", o->format, "html (DIR/index.html, plots inline) or markdown (DIR/report.md)")
        ->check(CLI::IsMember({"html", "markdown"}))
        ->capture_default_str();
    sub->add_option("--size", *size, "size of the bar charts (default: the largest that every program measured)");
    sub->add_option("--baseline", *baseline, "program the bar charts and tables compare with (default: std-sort)");
    // Left unset when neither flag is given, which lets each plot choose its axis by the range of
    // its times; the two flags exclude each other.
    auto log_y = sub->add_flag_function(
        "--log-y", [o](std::int64_t) { o->log_y = true; }, "logarithmic time axes in every plot");
    sub->add_flag_function("--linear-y", [o](std::int64_t) { o->log_y = false; },
                           "linear time axes from 0 in every plot (default: logarithmic where the times of a plot "
                           "span more than a factor of ten)")
        ->excludes(log_y);
    sub->footer("Writes DIR/plots/ with a gnuplot script, its data, an SVG and a PNG of every plot.\n"
                "Examples:\n"
                "  sweep report results.db --out report\n"
                "  sweep report results.db --out report-md --format markdown --baseline tamberel --size 1e6\n"
                "README.md (Reports) tells what the page and the plots show.");
    sub->callback([&chosen, o, size, baseline] {
        chosen = [o, size, baseline] {
            if (!size->empty()) {
                std::vector<std::int64_t> sizes;
                // A text that cannot be parsed leaves `sizes` empty, so it ends in the same
                // message as one that names several sizes, such as 1e3..1e5 with its three.
                try {
                    sizes = parse_sizes({*size});
                } catch (const std::invalid_argument&) {
                }
                if (sizes.size() != 1)
                    throw std::invalid_argument("--size: \"" + *size + "\" is not one size, such as 1000000 or 1e6");
                o->size = sizes.front();
            }
            // An empty text means that the option was not given; o->baseline then stays unset and
            // baseline_program chooses.
            if (!baseline->empty())
                o->baseline = *baseline;
            write_report(*o);
            // Names the file by the same test of the format that write_report uses, so the two
            // have to change together.
            std::cerr << "sweep: wrote " << o->out << "/" << (o->format == "markdown" ? "report.md" : "index.html")
                      << std::endl;
            return 0;
        };
    });
}

}  // namespace sweep
