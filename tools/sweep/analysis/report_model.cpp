// The report's model: the stored runs read once and summarised once into
// configurations, tables, answers and warnings.

#include "tools/sweep/analysis/report_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "benchmark_programs.h"
#include "catalogue.h"
#include "tools/sweep/analysis/scaling.h"
#include "tools/sweep/model/names.h"
#include "tools/sweep/model/program_types.h"
#include "tools/sweep/model/labels.h"
#include "velmo/setup_warning_kinds.h"

namespace sweep {

namespace {

// The successful runs of machine `id` (of every machine when absent) whose
// event counts come from simulation.
std::size_t simulated_runs(const report_model& m, const std::optional<std::int64_t>& id)
{
    // An absent events_source compares unequal to the string, so a run that recorded no source is
    // not counted.
    return static_cast<std::size_t>(std::count_if(m.runs.begin(), m.runs.end(), [&](const stored_run& r) {
        return r.run.ok && r.run.events_source == "simulated" && (!id || r.machine_id == *id);
    }));
}

// A run switched out during more than this share of its timed runs was
// measured on a busy machine.
constexpr double preempted_limit = 0.10;

// A name missing from `order` gets order.size(), one past the last rank. Unknown names therefore
// sort after the known ones and share one rank, so a caller that must keep them apart has to put
// the name itself into its key as well.
int rank_in(const std::string& s, const std::vector<std::string>& order)
{
    return static_cast<int>(std::find(order.begin(), order.end(), s) - order.begin());
}

// Colour order: the build's programs, then the others by name; the builds
// of one program in the order they were given, so that the first is the
// before of a before/after sweep.
std::vector<std::string> program_order(const std::vector<stored_run>& runs)
{
    const std::vector<std::string> builds = build_order(runs);
    // Shown name to (plain name, build).
    std::map<std::string, std::pair<std::string, std::string>> present;
    for (const stored_run& r : runs)
        present.emplace(r.run.key.program, std::make_pair(plain_program(r.run.key.program), r.run.key.build));
    // Starts with the compiled-in programs in their own order and appends the plain names found
    // only in the runs, so that every program present has a rank of its own.
    std::vector<std::string> plain;
    for (const benchmark_program& p : benchmark_programs)
        plain.push_back(p.name);
    for (const auto& [shown, key] : present)
        if (std::find(plain.begin(), plain.end(), key.first) == plain.end())
            plain.push_back(key.first);  // by name, as the map holds them
    std::vector<std::string> order;
    for (const auto& [shown, key] : present)
        order.push_back(shown);
    const auto rank = [](const std::vector<std::string>& in, const std::string& s) {
        return std::find(in.begin(), in.end(), s) - in.begin();
    };
    // Sorts by the plain name's rank, then by the build's. With builds given as before, after,
    // "tamberel (before)" gets (r, 0) and "tamberel (after)" (r, 1), although the map held "after"
    // first. An empty build name is not in `builds`, so it ranks behind the named ones.
    std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
        const auto& ka = present.at(a);
        const auto& kb = present.at(b);
        return std::make_pair(rank(plain, ka.first), rank(builds, ka.second)) <
               std::make_pair(rank(plain, kb.first), rank(builds, kb.second));
    });
    return order;
}

// One configuration over `runs`, its stored repetitions.
report_point summary_of(const std::vector<const stored_run*>& runs,
                        const std::map<std::int64_t, std::vector<double>>& samples)
{
    // `runs` must not be empty and must all belong to one configuration, because the identifying
    // fields are taken from the first run alone.
    report_point p;
    const run_key& first = runs.front()->run.key;
    p.program = first.program;
    p.element_type = first.element_type;
    p.distribution = first.distribution;
    p.mode = first.mode;
    p.cache_mode = distinct_cache_mode(runs.front()->run);
    p.size_elements = first.size_elements;
    p.parallel = runs.front()->run.parallel;
    p.threads = runs.front()->run.threads;
    std::vector<double> times, faults;
    std::map<std::string, std::array<std::vector<double>, why_event_count>> events;
    process_samples processes;
    for (const stored_run* s : runs) {
        const run_row* r = &s->run;
        ++p.runs;
        // A run that ended well but has no median counts as failed too, so p.runs - p.failed is
        // the number of entries in `times` and `processes`.
        if (!r->ok || !r->record.median_time_s) {
            ++p.failed;
            continue;
        }
        // `settled` is optional: only a stored false counts here, and a record that says nothing
        // about settling does not.
        if (r->record.settled == false)
            ++p.unsettled;
        const double t = *r->record.median_time_s;
        times.push_back(t);
        // A run without stored samples enters with its median as its single sample, so each
        // successful run gives exactly one process and `processes` stays as long as `times`.
        const auto stored = samples.find(s->run_id);
        processes.push_back(stored != samples.end() ? stored->second : std::vector<double>{t});
        // The slot is the sweep's uid and the repetition. Two programs measured in the same sweep
        // and repetition get equal slots, by which compare_configuration pairs their processes;
        // the same repetition number in another sweep gives a different slot.
        p.processes.push_back({t, processes.back(), s->sweep.uid + " " + std::to_string(s->run.key.repetition)});
        const double low = t - r->record.time_err_minus_s.value_or(0);
        const double high = t + r->record.time_err_plus_s.value_or(0);
        // These bounds are the extremes over the runs, each widened by its own error. Medians of
        // 1.0 s and 1.2 s with lower errors of 0.1 s and 0.05 s give 0.9 s. They are not the
        // interval of the median, which is set further down.
        p.low_s = p.low_s ? std::min(*p.low_s, low) : low;
        p.high_s = p.high_s ? std::max(*p.high_s, high) : high;
        if (r->record.page_faults.value)
            faults.push_back(static_cast<double>(*r->record.page_faults.value));
        // A run without a recorded source counts as hardware. Counts are gathered per source, so
        // simulated and hardware figures do not mix in one median. Each is divided by the size:
        // 5,000,000 instructions for 100,000 elements are 50 per element, and size 0 is skipped to
        // avoid dividing by it.
        const std::string source = r->events_source.value_or("hardware");
        if (source != "none" && p.size_elements > 0)
            for (std::size_t e = 0; e < why_event_count; ++e)
                if (const auto& v = (r->record.*why_events()[e].field).value)
                    events[source][e].push_back(static_cast<double>(*v) / static_cast<double>(p.size_elements));
    }
    // Each event has its own median over the runs that counted it. An event that no run counted
    // stays absent rather than becoming 0.
    for (const auto& [source, per_event] : events)
        for (std::size_t e = 0; e < why_event_count; ++e)
            if (!per_event[e].empty())
                p.events_per_element[source][e] = median_of(per_event[e]);
    if (!times.empty())
        p.time_s = median_of(times);
    if (!processes.empty()) {
        // Must run before `processes` is moved into p.process_times below, which leaves the local
        // vector without its contents.
        const estimate e = figure_with_interval(processes);
        p.interval_low_s = e.low;
        p.interval_high_s = e.high;
    }
    p.process_times = std::move(processes);
    if (!faults.empty())
        p.page_faults = median_of(faults);
    return p;
}

const std::vector<std::string>& mode_order()
{
    // The position in this list is the mode's rank in the sort keys: internal 0, external 1, and
    // any other mode 2.
    static const std::vector<std::string> modes = {"internal", "external"};
    return modes;
}

std::vector<report_point> summarise(const std::vector<stored_run>& runs, const std::vector<std::string>& programs,
                                    const std::map<std::int64_t, std::vector<double>>& samples)
{
    const std::vector<std::string>& types = type_order();
    const std::vector<std::string>& dists = distribution_order();
    using key = std::tuple<int, int, int, std::string, std::string, int, std::int64_t, std::int64_t>;
    // The map's key order becomes the order of the points. The distribution's name follows its
    // rank because data files share one rank and would otherwise merge. The machine is not part of
    // the key, so runs of one configuration from several machines fall into one point, unlike in
    // summarise_tables. The pointers refer to `runs`, which must outlive the map.
    std::map<key, std::vector<const stored_run*>> by_key;
    for (const stored_run& s : runs) {
        const run_key& k = s.run.key;
        by_key[key{rank_in(k.mode, mode_order()), rank_in(k.element_type, types), rank_in(k.distribution, dists),
                   k.distribution, distinct_cache_mode(s.run), rank_in(k.program, programs), k.size_elements,
                   s.run.threads.value_or(0)}]
            .push_back(&s);
    }
    std::vector<report_point> points;
    for (const auto& [k, rows] : by_key)
        points.push_back(summary_of(rows, samples));
    return points;
}

// Per configuration the fastest program and the runner-up, where two or
// more programs measured it: among the single-thread programs, then among
// the parallel ones, which a single-thread user cannot choose, at each
// thread count they ran on.
std::vector<answer_row> answers_of(const std::vector<report_point>& points)
{
    // (parallel, mode, type, distribution, cache mode, size, threads of a
    // parallel program): the points measured there.
    std::map<std::tuple<bool, std::string, std::string, std::string, std::string, std::int64_t, std::int64_t>,
             std::vector<std::size_t>>
        cells;
    // Cells hold indices into `points`, and the answer rows keep them, so `points` must not be
    // reordered or shortened once the answers exist.
    for (std::size_t i = 0; i < points.size(); ++i) {
        const report_point& p = points[i];
        if (p.measured())
            cells[{p.parallel, p.mode, p.element_type, p.distribution, p.cache_mode, p.size_elements,
                   p.parallel ? p.threads.value_or(0) : 0}]
                .push_back(i);
    }
    std::vector<answer_row> rows;
    for (auto& [key, measured] : cells) {
        // A lone program has no runner-up, so its cell yields no answer.
        if (measured.size() < 2)
            continue;
        // Dereferencing time_s is allowed because only measured points were put into the cells.
        std::sort(measured.begin(), measured.end(),
                  [&](std::size_t a, std::size_t b) { return *points[a].time_s < *points[b].time_s; });
        const report_point& first = points[measured[0]];
        const report_point& second = points[measured[1]];
        // The fastest is the before side and the runner-up the after side, so the ratio is
        // runner-up over fastest: 1.0 s against 1.2 s gives about 1.2. The verdict `slower` then
        // means that the lead stands out from the noise. Each row is a family of one, so its
        // p-value is not adjusted for the other rows.
        comparison c = compare_configuration(first.processes, second.processes, verdict_rule{});
        // The two sides are different programs, so the key's program stays empty, as config_key
        // defines it for such a comparison.
        c.key = config_key{"", first.element_type, first.distribution, first.size_elements, first.mode, ""};
        rows.push_back({std::get<0>(key), measured[0], measured[1], c, separating_count_of(second, first)});
    }
    return rows;
}

std::vector<report_machine> machines_of(const std::vector<stored_run>& runs)
{
    std::map<std::int64_t, report_machine> machines;
    for (const stored_run& r : runs) {
        // emplace inserts only at the first run of a machine id and otherwise returns the existing
        // entry. The machine's description thus comes from its first run, while nodes and jobs
        // accumulate over all of its runs.
        report_machine& m = machines.emplace(r.machine_id, report_machine{r.machine_id, r.machine, {}, {}})
                                .first->second;
        const slurm_place& p = r.sweep.slurm;
        if (p.node)
            m.nodes.insert(*p.node);
        if (p.job_id) {
            // The subscript records the job even when the run has no array task, which leaves that
            // job with an empty task set.
            auto& tasks = m.jobs[*p.job_id];
            if (p.array_task_id)
                tasks.insert(*p.array_task_id);
        }
    }
    std::vector<report_machine> out;
    for (auto& [id, m] : machines)
        out.push_back(std::move(m));
    return out;
}

std::vector<report_sweep> sweeps_of(const std::vector<stored_run>& runs)
{
    // Keyed by sweep id, so the result is in id order. emplace keeps the first entry, which makes
    // the later runs of a sweep change nothing.
    std::map<std::int64_t, report_sweep> sweeps;
    for (const stored_run& r : runs)
        sweeps.emplace(r.sweep_id, report_sweep{r.sweep, r.machine.host_name});
    std::vector<report_sweep> out;
    for (auto& [id, s] : sweeps)
        out.push_back(std::move(s));
    return out;
}

}  // namespace

const std::array<why_event, why_event_count>& why_events()
{
    // The position in this array is the event's index wherever events are stored: summary_of fills
    // events_per_element by it and separating_count_of returns it. Reordering the entries here
    // therefore changes what a stored index refers to.
    static const std::array<why_event, why_event_count> events = {{
        {"instructions", "instructions", &record_fields::instructions},
        {"branch_mispredicts", "branch misses", &record_fields::branch_mispredicts},
        {"l1_misses", "L1 misses", &record_fields::l1_misses},
        {"l2_misses", "L2 misses", &record_fields::l2_misses},
        {"l3_misses", "last-level misses", &record_fields::l3_misses},
    }};
    return events;
}

std::string events_source_label(const std::string& source)
{
    // Any source other than "simulated" takes the second wording.
    return source == "simulated" ? "simulation" : "the processor's counters";
}

std::optional<std::string> shown_events_source(const std::vector<const report_point*>& points)
{
    // Counts, for each source, the points that hold at least one figure from it; a point measured
    // with both sources counts for both.
    std::map<std::string, int> held;
    for (const report_point* p : points)
        for (const auto& [source, figures] : p->events_per_element)
            held[source] += std::any_of(figures.begin(), figures.end(), [](const auto& f) { return f.has_value(); });
    std::optional<std::string> best;
    // The source held by more points wins. Hardware is tried first and the comparison is strict,
    // so it also wins a tie: one point of each gives hardware, one hardware and two simulated give
    // simulated. With no figures at all the result is empty.
    for (const char* source : {"hardware", "simulated"}) {
        const auto h = held.find(source);
        if (h != held.end() && h->second > 0 && (!best || h->second > held[*best]))
            best = source;
    }
    return best;
}

std::optional<double> per_log2_n(const report_point& p, double per_element)
{
    // Sizes below 2 are excluded because log2(1) is 0 and would be divided by. The build's label
    // is stripped before the lookup, and a program not positively known as a comparison sort gets
    // no figure either. Example: 30 per element at 1024 elements is 30 / 10 = 3.
    if (p.size_elements < 2 || comparison_sort(plain_program(p.program)) != true)
        return std::nullopt;
    return per_element / std::log2(static_cast<double>(p.size_elements));
}

std::optional<separating_count> separating_count_of(const report_point& runner_up, const report_point& fastest)
{
    // Both points must hold the chosen source, since a hardware count is not compared with a
    // simulated one. If one point has only hardware figures and the other only simulated ones, the
    // tie picks hardware, the second point lacks it and there is no result.
    const std::optional<std::string> source = shown_events_source({&runner_up, &fastest});
    if (!source || !runner_up.events_per_element.count(*source) || !fastest.events_per_element.count(*source))
        return std::nullopt;
    const event_figures& a = runner_up.events_per_element.at(*source);
    const event_figures& b = fastest.events_per_element.at(*source);
    std::optional<separating_count> best;
    double best_factor = 0;
    for (std::size_t e = 0; e < why_event_count; ++e) {
        // An event is skipped when either side lacks it or when even the larger figure is under
        // the floor, because a large factor between two tiny counts would otherwise win.
        if (!a[e] || !b[e] || std::max(*a[e], *b[e]) < separating_floor)
            continue;
        const double low = std::min(*a[e], *b[e]), high = std::max(*a[e], *b[e]);
        // The factor is larger over smaller, so it is at least 1 whichever program has more: 8
        // against 2 gives 4. A zero on one side gives infinity and beats each finite factor. On
        // equal factors the earlier event stays.
        const double factor = low > 0 ? high / low : HUGE_VAL;
        if (!best || factor > best_factor) {
            best = separating_count{*source, e, *a[e], *b[e]};
            best_factor = factor;
        }
    }
    return best;
}

std::vector<time_table> summarise_tables(const std::vector<stored_run>& runs,
                                         const std::map<std::int64_t, std::vector<double>>& samples)
{
    const std::vector<std::string>& types = type_order();
    const std::vector<std::string>& dists = distribution_order();
    // machine, mode, type, distribution (data files, which share a rank, by
    // name), cache mode
    using table_key = std::tuple<std::int64_t, int, int, int, std::string, std::string>;
    struct gathered {
        time_table table;
        // By (program, threads of a parallel program or 0, size).
        std::map<std::tuple<std::string, std::int64_t, std::int64_t>, std::vector<const stored_run*>> cells;
    };
    // The machine id leads the key, so the tables come out machine by machine, and figures from
    // different machines are not summarised together.
    std::map<table_key, gathered> tables;
    for (const stored_run& s : runs) {
        const run_key& k = s.run.key;
        const std::string cache = distinct_cache_mode(s.run);
        gathered& g = tables[table_key{s.machine_id, rank_in(k.mode, mode_order()), rank_in(k.element_type, types),
                                       rank_in(k.distribution, dists), k.distribution, cache}];
        time_table& t = g.table;
        t.machine_id = s.machine_id;
        t.host = s.machine.host_name;
        t.mode = k.mode;
        t.cache_mode = cache;
        t.element_type = k.element_type;
        t.distribution = k.distribution;
        t.sizes.insert(k.size_elements);
        // Threads enter the key only for parallel programs; for the others they are 0, so runs of
        // a single-thread program share a cell whatever thread count was recorded.
        g.cells[{k.program, s.run.parallel ? s.run.threads.value_or(0) : 0, k.size_elements}].push_back(&s);
    }
    // Rows in the program list's order, not the order the runs were stored
    // in, which a sweep draws afresh for every repetition; a parallel program
    // that ran on several thread counts has a row for each, fewest first.
    const std::vector<std::string> order = program_order(runs);
    std::vector<time_table> out;
    for (auto& [key, g] : tables) {
        std::map<std::string, std::set<std::int64_t>> threads;  // of each program
        for (const auto& [cell, rows] : g.cells)
            threads[std::get<0>(cell)].insert(std::get<1>(cell));
        // The thread count appears in a row's name only where the program has several in this
        // table. A program measured at 4 alone keeps its bare name; at 1 and 4 it becomes "name, 1
        // thread" and "name, 4 threads". Row names and cell keys both come from here, so that they
        // match.
        const auto row_of = [&](const std::string& program, std::int64_t n) {
            return threads[program].size() < 2 ? program
                                                : program + ", " + std::to_string(n) + (n == 1 ? " thread" : " threads");
        };
        std::vector<std::pair<std::string, std::int64_t>> rows;
        for (const auto& [program, counts] : threads)
            for (const std::int64_t n : counts)
                rows.emplace_back(program, n);
        // The pairs start out sorted by name and then by ascending thread count. Sorting by the
        // program's rank alone must be stable, or the thread counts of one program would lose
        // their order.
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            return rank_in(a.first, order) < rank_in(b.first, order);
        });
        for (const auto& [program, n] : rows)
            g.table.programs.push_back(row_of(program, n));
        for (const auto& [cell, runs_of_cell] : g.cells)
            g.table.cells.emplace(std::make_pair(row_of(std::get<0>(cell), std::get<1>(cell)), std::get<2>(cell)),
                                  summary_of(runs_of_cell, samples));
        out.push_back(std::move(g.table));
    }
    return out;
}

std::optional<copy_bandwidth> memory_floor_bandwidth(const report_model& m)
{
    std::optional<copy_bandwidth> best;
    for (const stored_run& r : m.runs)
        if (r.machine.copy_bytes_per_s && r.machine.copy_bytes_per_s_all) {
            if (!best)
                best = copy_bandwidth{};
            // The two maxima are taken independently over all runs, so with several machines the
            // one-thread and the all-thread figure may come from different machines. Runs lacking
            // either figure are left out, and the result is absent when none has both.
            best->one_thread = std::max(best->one_thread, *r.machine.copy_bytes_per_s);
            best->all_threads = std::max(best->all_threads, *r.machine.copy_bytes_per_s_all);
        }
    return best;
}

std::string memory_passes(const report_model& m, const std::string& element_type, std::int64_t elements,
                          double seconds)
{
    // The text is the time as a multiple of the memory floor, first at the one-thread and then at
    // the all-thread bandwidth. It is empty when the bandwidth or the element type is unknown, or
    // when a size or bandwidth of zero or less would make the division meaningless.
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

estimate ratio_to(const report_point& p, const report_point& base)
{
    // Both points must have a time, and the base's must not be 0. The ratio is p over the base, so
    // 1.5 s against 1.0 s is 1.5.
    const double ratio = *p.time_s / *base.time_s;
    estimate e{ratio, ratio, ratio};
    // The base against itself is exact and keeps an interval of zero width. So does a point where
    // either side has no interval; otherwise the bounds come from a bootstrap, and a bound it does
    // not give falls back to the ratio.
    if (p.program != base.program && p.interval_low_s && base.interval_low_s) {
        const estimate b = bootstrap_ratio(p.process_times, base.process_times);
        e.low = b.low.value_or(ratio);
        e.high = b.high.value_or(ratio);
    }
    return e;
}

namespace {

std::string count_of(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// How much a warning matters, worst first: what makes figures missing or
// meaningless, then what makes comparisons unfair, then what makes single
// figures rough, then what only qualifies them.
enum class weight {
    // worst_first sorts by declaration order, so the place of an enumerator in this list decides
    // where its warnings appear.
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
    std::vector<std::string> worst_first()
    {
        // The sort must be stable to keep the order of pushing within one weight. The texts are
        // moved out afterwards, so the list can be taken only once.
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
    ranked_warnings w;
    std::size_t failed = 0, unsettled = 0, contended = 0, loaded = 0, preempted = 0, unoptimised = 0;
    for (const stored_run& s : m.runs) {
        const run_row& r = s.run;
        failed += !r.ok;
        // Comparing with an optional makes an absent stopped_by simply unequal, without
        // dereferencing it.
        const bool was_contended = r.record.stopped_by == std::optional<std::string>("contended");
        contended += r.ok && was_contended;
        // A contended run that did not settle counts as contended only, so it does not appear in
        // both warnings.
        unsettled += r.ok && r.record.settled == false && !was_contended;
        // These two warnings are found in the text the program wrote to stderr. They are counted
        // for failed runs too, so one run can add to several warnings.
        const velmo::setup_warning_set warned = velmo::setup_warnings_in(r.stderr_text);
        loaded += warned.test(static_cast<std::size_t>(velmo::setup_warning::busy));
        unoptimised += warned.test(static_cast<std::size_t>(velmo::setup_warning::unoptimised));
        // The share needs both counts and a positive number of runs. With 200 timed runs the limit
        // is 20, so 21 preempted ones count and 15 do not.
        if (r.record.preempted_runs && r.record.batch_runs && *r.record.batch_runs > 0 &&
            static_cast<double>(*r.record.preempted_runs) > preempted_limit * static_cast<double>(*r.record.batch_runs))
            ++preempted;
    }
    if (failed)
        w.push(weight::failed,
               count_of(failed, "run failed", "runs failed") + "; the list at the end gives each one's message.");
    if (contended)
        w.push(weight::unsettled, count_of(contended, "run was", "runs were") +
                    " contended: other processes took the processor during most of their batches, so their times "
                    "are not the sort's alone (circled in the plots, listed at the end).");
    if (unsettled)
        w.push(weight::unsettled, count_of(unsettled, "run", "runs") +
                    " did not settle: the times still varied after the last batch, so their medians are rough "
                    "(circled in the plots, listed at the end).");
    std::size_t single = 0, measured = 0;
    for (const report_point& p : m.points)
        if (p.measured()) {
            // The one-process figure is given out of the measured configurations only; those
            // without a successful run are covered by the failure warning.
            ++measured;
            single += p.process_times.size() == 1;
        }
    if (single)
        w.push(weight::one_process,
               std::to_string(single) + " of " + count_of(measured, "configuration was", "configurations were") +
                    " measured in one process only: their 95 % intervals (the error bars) capture the variation "
                    "between sorts, not between processes, which is often larger (measure with --repeat).");
    // A width just above the limit keeps a decimal, so that it never reads as
    // the limit itself ("wider than 10 %: ... (10 %)").
    const auto wide_percent = [](double width) {
        char text[32];
        // With a limit of 10 %, a width of 0.104 rounds to 10 and is shown as "10.4 %", while
        // 0.126 rounds to 13 and is shown as "13 %".
        const bool near_limit = std::round(width * 100) <= std::round(wide_interval_limit * 100);
        std::snprintf(text, sizeof text, near_limit ? "%.1f %%" : "%.0f %%", width * 100);
        return std::string(text);
    };
    // Judged by the interval of the median, as the tables mark it, not by
    // the fastest and slowest run, which one outlier sets.
    std::vector<std::string> wide;
    const bool thread_axis = has_thread_axis(m);  // a parallel program's points then differ by their threads
    for (const report_point& p : m.points)
        if (p.interval_width() && *p.interval_width() > wide_interval_limit)
            wide.push_back(p.program + " " + p.element_type + " " +
                           (data_file_of(p.distribution).empty() ? p.distribution : data_file_of(p.distribution)) + " " +
                           std::to_string(p.size_elements) + (p.cache_mode.empty() ? "" : " " + p.cache_mode) +
                           (thread_axis && p.parallel && p.threads
                                ? " on " + std::to_string(*p.threads) + (*p.threads == 1 ? " thread" : " threads")
                                : "") +
                           " (" + wide_percent(*p.interval_width()) + ")");
    if (!wide.empty()) {
        std::string list;
        // Names the first eight and only counts the rest: eleven wide configurations give eight
        // names and "and 3 more".
        for (std::size_t i = 0; i < wide.size() && i < 8; ++i)
            list += (i ? ", " : "") + wide[i];
        if (wide.size() > 8)
            list += ", and " + std::to_string(wide.size() - 8) + " more";
        w.push(weight::wide, count_of(wide.size(), "configuration has", "configurations have") +
                    " a 95 % interval of " + (wide.size() == 1 ? "its" : "their") + " median wider than " +
                    std::to_string(static_cast<int>(wide_interval_limit * 100 + 0.5)) + " % of it: " + list + ".");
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
    for (const report_machine& machine : m.machines) {
        const machine_info* mi = &machine.info;
        const std::size_t simulated = simulated_runs(m, machine.id);
        // The flag is optional and only a stored false warns; a machine that recorded nothing
        // about its counters stays silent. Simulated runs change the wording, because then some
        // event counts do exist.
        if (mi->hardware_events_counted == false)
            w.push(weight::events, "Hardware events were not counted on " + mi->host_name +
                                       (simulated ? ": the event counts of its " +
                                                        count_of(simulated, "simulated run", "simulated runs") +
                                                        " come from valgrind's simulation of one more sort each; "
                                                        "its other runs have none."
                                                  : ": its runs have no event counts (sweep run --events "
                                                    "simulated counts them by simulation)."));
        if (mi->governor && *mi->governor != "performance")
            w.push(weight::governor, "The frequency governor of " + mi->host_name + " was \"" + *mi->governor +
                        "\", not \"performance\", so its clock may have changed during the runs.");
    }
    if (m.machines.size() > 1)
        w.push(weight::machines, "The runs come from " + std::to_string(m.machines.size()) +
                    " machines; the plots combine them, the tables keep them apart.");
    // The programs of one configuration are compared with each other, which
    // is fair only on one machine; the shards of a plan keep them together.
    std::map<std::tuple<std::string, std::string, std::int64_t, std::string, std::int64_t>, std::set<std::string>>
        hosts;
    // Collects the hosts for each configuration and repetition. The program is left out of the key
    // on purpose: two programs with the same key on different hosts are exactly the case looked
    // for. A Slurm node is added to the name only where it differs from the host's.
    for (const stored_run& s : m.runs) {
        const run_key& k = s.run.key;
        const std::string mode = mode_label(k.mode, distinct_cache_mode(s.run));
        hosts[{k.element_type, k.distribution, k.size_elements, mode, k.repetition}].insert(
            s.machine.host_name + (s.sweep.slurm.node && *s.sweep.slurm.node != s.machine.host_name
                                       ? " (node " + *s.sweep.slurm.node + ")"
                                       : ""));
    }
    std::size_t mixed = 0;
    std::string example;
    for (const auto& [k, names] : hosts) {
        if (names.size() < 2)
            continue;
        // Only the first mixed entry in key order supplies the example; the others just raise the
        // count.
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

// The trust box's first line: how many runs settled, how many medians are
// narrow, whether the hardware events were counted.
std::string trust_line(const report_model& m)
{
    std::size_t ok = 0, settled = 0, contended = 0;
    for (const stored_run& s : m.runs)
        if (s.run.ok) {
            // Failed runs are left out of the settled share and reported separately. A run with no
            // settled value counts as settled, in line with trust_warnings, which reports only a
            // stored false.
            ++ok;
            settled += s.run.record.settled != false;
            contended += s.run.record.stopped_by == std::optional<std::string>("contended");
        }
    std::string line = std::to_string(settled) + " of " + count_of(ok, "successful run", "successful runs") +
                       " settled";
    if (contended)
        line += " (" + std::to_string(contended) + " contended)";
    if (ok < m.runs.size())
        line += " (" + count_of(m.runs.size() - ok, "run", "runs") + " failed)";
    std::size_t with_interval = 0, narrow = 0;
    for (const report_point& p : m.points)
        if (const std::optional<double> w = p.interval_width()) {
            // The share covers only points with an interval. A width equal to the limit counts as
            // narrow here and is not listed as wide in trust_warnings, so the two texts agree.
            ++with_interval;
            narrow += *w <= wide_interval_limit;
        }
    if (with_interval)
        line += "; 95 % intervals within " + std::to_string(static_cast<int>(wide_interval_limit * 100 + 0.5)) +
                " % of the median for " + std::to_string(narrow) + " of " +
                count_of(with_interval, "configuration", "configurations");
    std::size_t counted = 0, not_counted = 0;
    for (const report_machine& machine : m.machines) {
        // Machines that recorded neither true nor false add to neither counter. The number of
        // machines without events is given only when others had them; if none had, the plain
        // statement is enough.
        counted += machine.info.hardware_events_counted == true;
        not_counted += machine.info.hardware_events_counted == false;
    }
    if (not_counted)
        line += counted ? "; hardware events not counted on " + count_of(not_counted, "machine", "machines")
                        : "; hardware events not counted";
    else if (counted)
        line += "; hardware events counted";
    if (const std::size_t simulated = simulated_runs(m, std::nullopt))
        line += "; the event counts of " + count_of(simulated, "run", "runs") + " simulated";
    return line + ".";
}

}  // namespace

std::string distinct_cache_mode(const run_row& r)
{
    // The empty string stands for the default, so flushed runs and runs without a recorded cache
    // mode share keys and get no extra label. External runs get it too, whatever cache mode they
    // carry.
    if (r.key.mode != "internal" || !r.cache_mode || *r.cache_mode == "flushed")
        return "";
    return *r.cache_mode;
}

std::string mode_label(const std::string& mode, const std::string& cache_mode)
{
    return cache_mode.empty() ? mode : mode + ", cache mode " + cache_mode;
}

std::optional<double> report_point::interval_width() const
{
    // The width is relative to the median: bounds of 0.98 s and 1.06 s around 1.0 s give 0.08. It
    // is absent without a time or an interval, and also for a time of zero, which cannot be
    // divided by.
    if (!time_s || !interval_low_s || !interval_high_s || *time_s <= 0)
        return std::nullopt;
    return (*interval_high_s - *interval_low_s) / *time_s;
}

report_model model_of(const std::string& db_path, std::vector<stored_run> runs,
                      std::map<std::int64_t, std::vector<double>> samples)
{
    report_model m;
    m.runs = std::move(runs);
    // Everything below relies on at least one run; baseline_program, for one, falls back to the
    // first program of the list.
    if (m.runs.empty())
        throw report_error(db_path + ": the database holds no runs; measure some with `sweep run` first");
    // Each run's names are checked before any of them is put to use, and one fault stops the whole
    // report. The message carries the run's id so that the entry can be found.
    for (const stored_run& r : m.runs) {
        if (const auto fault = unsafe_stored_names(r))
            throw report_error(db_path + ": run " + std::to_string(r.run_id) + ": " + *fault +
                               "; no report written");
    }
    // Has to come before the programs are ordered and the points built, because those copy the
    // program names and tell builds of one program apart by them. Its error is rethrown with the
    // database's path added.
    try {
        tell_builds_apart(m.runs);
    } catch (const std::runtime_error& e) {
        throw report_error(db_path + ": " + e.what() + "; no report written");
    }
    m.programs = program_order(m.runs);
    m.samples = std::move(samples);
    // The steps build on each other: the points need the program order and the samples, the
    // answers index the points, and the trust line and the warnings at the end read runs, points
    // and machines. Moving a step ahead of what it reads would give it empty input.
    m.points = summarise(m.runs, m.programs, m.samples);
    m.tables = summarise_tables(m.runs, m.samples);
    m.answers = answers_of(m.points);
    m.machines = machines_of(m.runs);
    m.sweeps = sweeps_of(m.runs);
    for (const stored_run& r : m.runs)
        if (r.run.cache_mode)
            ++m.cache_modes[*r.run.cache_mode];
    m.trust_summary = trust_line(m);
    m.warnings = trust_warnings(m);
    return m;
}

namespace {

// A program's place in the order that fixes its colour and marker: the
// build's programs first, so that they keep their look from one report to
// the next, then the others of the database.
std::size_t style_index(const report_model& m, const std::string& program)
{
    // Compiled-in programs are matched by their bare name and take the first places. Any other
    // name, including one with a build label, follows at their number plus its place in
    // m.programs: with 14 compiled-in programs, place 2 gives 16.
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

namespace {

// Colours for the programs of a full build and then some: the first eight
// stay apart for readers with a common colour-vision deficiency and in
// greyscale; the rest are darker and lighter companions, each far from the
// others in hue or lightness. A program of a full build has its own colour,
// and its own marker besides, so that no two share the pair even where
// colours are hard to tell. Black is kept for the marks and the floors.
const char* const palette[] = {
    "#0072b2", "#e69f00", "#009e73", "#cc79a7", "#56b4e9", "#d55e00", "#7a5195", "#8c8c00",
    "#1b2a6b", "#a6611a", "#66c2a5", "#e7298a", "#7f7f7f", "#b8e186", "#f1c40f", "#8b0000",
    "#40e0d0", "#c51b7d", "#4d9221", "#bf812d",
};

// gnuplot point types: filled circle, square, triangle up and down, diamond
// and pentagon, then their open forms and plus, cross, star; after those
// fifteen, which are all that gnuplot draws, letters.
const char* const markers[] = {"7", "5", "9", "11", "13", "15", "6", "4", "8", "10", "12", "14",
                               "1", "2", "3", "'A'", "'B'", "'C'", "'D'", "'E'"};

}  // namespace

std::string program_colour(const report_model& m, const std::string& program)
{
    // The index wraps round, so programs beyond program_styles reuse earlier colours. The palette
    // needs at least program_styles entries for this lookup to stay within it.
    return palette[style_index(m, program) % program_styles];
}

std::string program_marker(const report_model& m, const std::string& program)
{
    // Uses the same index as program_colour, so a program's colour and marker belong together, and
    // both wrap at the same point. A change to the number of styles has to cover both arrays.
    return markers[style_index(m, program) % program_styles];
}

std::string baseline_program(const report_model& m, const std::optional<std::string>& asked)
{
    // A name that was asked for is returned unchanged, without looking whether it was measured.
    if (asked)
        return *asked;
    const auto measured = [&](const std::string& program) {
        return std::any_of(m.points.begin(), m.points.end(),
                           [&](const report_point& p) { return p.program == program && p.measured(); });
    };
    // Prefers std-sort, or the first of its builds with a measured point, then the first measured
    // program in colour order. If nothing was measured the first program is returned, which needs
    // a non-empty list.
    for (const std::string& p : programs_named(m.programs, "std-sort"))
        if (measured(p))
            return p;
    for (const std::string& p : m.programs)
        if (measured(p))
            return p;
    return m.programs.front();
}

std::string plain_program(const std::string& shown)
{
    // Cuts at the last " (" only when the name also ends in ")": "tamberel (before)" becomes
    // "tamberel", and a name without a label is returned whole. An empty name has no " (", so
    // back() is not reached for it.
    const std::size_t at = shown.rfind(" (");
    return at != std::string::npos && shown.back() == ')' ? shown.substr(0, at) : shown;
}

std::vector<std::string> programs_named(const std::vector<std::string>& shown, const std::string& asked)
{
    // An exact match wins and is returned alone. Otherwise the plain name stands for all of its
    // builds: "tamberel" gives "tamberel (before)" and "tamberel (after)" in the order shown. The
    // result is empty when nothing matches.
    if (std::find(shown.begin(), shown.end(), asked) != shown.end())
        return {asked};
    std::vector<std::string> builds;
    for (const std::string& s : shown)
        if (plain_program(s) == asked)
            builds.push_back(s);
    return builds;
}

std::string several_builds(const std::string& db, const std::string& asked, const std::vector<std::string>& named)
{
    // `named` must hold at least one entry, since the first serves as the example in the message.
    std::string list;
    for (const std::string& n : named)
        list += (list.empty() ? "" : ", ") + n;
    return "--baseline: " + db + " holds " + std::to_string(named.size()) + " builds of " + quoted_for_message(asked) +
           ": " + list + "; name one, as in --baseline '" + named.front() + "'";
}


std::int64_t bar_chart_size(const report_model& m, const std::string& element_type,
                            const std::optional<std::int64_t>& asked, const std::string& cache_mode)
{
    if (asked)
        return *asked;
    // The empty distribution selects the other overload and makes it consider the measured points
    // of all distributions.
    return bar_chart_size(m, element_type, std::string(), cache_mode);
}

std::int64_t bar_chart_size(const report_model& m, const std::string& element_type, const std::string& distribution,
                            const std::string& cache_mode)
{
    std::map<std::string, std::set<std::int64_t>> sizes;  // of each program
    for (const report_point& q : m.points)
        // Within one distribution a failed configuration counts as measured,
        // so that its chart shows the failure as a missing bar.
        if (q.mode == "internal" && q.element_type == element_type && q.cache_mode == cache_mode &&
            (distribution.empty() ? q.measured() : q.distribution == distribution && q.runs > 0))
            sizes[q.program].insert(q.size_elements);
    std::int64_t best = 0, largest = 0;
    // A size common to all programs must be among the first program's, so checking those is
    // enough. With {1000, 10000, 100000} and {1000, 10000} the result is 10000. Without any
    // matching point both values stay 0, and 0 is returned.
    for (const auto& candidate : sizes.empty() ? std::set<std::int64_t>() : sizes.begin()->second) {
        largest = std::max(largest, candidate);
        if (std::all_of(sizes.begin(), sizes.end(), [&](const auto& s) { return s.second.count(candidate); }))
            best = std::max(best, candidate);
    }
    // No size that every program measured: the largest of the first program.
    return best ? best : largest;
}

std::vector<std::string> build_order(const std::vector<stored_run>& runs)
{
    std::vector<std::string> order;
    // Keeps the first appearance of each name and drops empty ones, so the position in the list is
    // the build's rank.
    const auto add = [&](const std::string& name) {
        if (!name.empty() && std::find(order.begin(), order.end(), name) == order.end())
            order.push_back(name);
    };
    std::set<std::int64_t> sweeps;
    for (const stored_run& r : runs) {
        // The runs of a sweep share its command line, so it is searched once for each sweep id.
        if (!sweeps.insert(r.sweep_id).second)
            continue;
        // Build names are letters, digits, '.', '_' and '-', which no quoting changes.
        const std::string& line = r.sweep.command_line;
        // The order on the command line is the order the user gave: "--build before=./a --build
        // after=./b" yields before, then after. Each search restarts one character past the last
        // hit, so it finds every occurrence.
        for (std::size_t at = line.find("--build"); at != std::string::npos; at = line.find("--build", at + 1)) {
            std::size_t b = at + 7;
            // Skips longer words that merely begin with the option's name; the option has to be
            // followed by '=' or a space.
            if (b >= line.size() || (line[b] != '=' && line[b] != ' '))
                continue;
            ++b;
            if (b < line.size() && line[b] == '\'')
                ++b;
            // The name ends at the next '=', after an opening quote has been stepped over: both
            // "--build=before=./a" and "--build 'before=./my dir'" give "before".
            const std::size_t e = line.find('=', b);
            if (e != std::string::npos)
                add(line.substr(b, e - b));
        }
    }
    // Adds the builds that no command line named, in the order of their runs, so that each
    // non-empty build name in the runs has a rank.
    for (const stored_run& r : runs)
        add(r.run.key.build);
    return order;
}

}  // namespace sweep
