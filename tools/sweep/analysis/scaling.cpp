// The parallel programs' scaling over threads, from the report's points.

#include "tools/sweep/analysis/scaling.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "catalogue.h"

namespace sweep {

namespace {

// A mode, type, distribution and cache mode: where the points of one curve belong.
using place = std::tuple<std::string, std::string, std::string, std::string>;

place place_of(const report_point& p) { return {p.mode, p.element_type, p.distribution, p.cache_mode}; }

// The build each shown name was measured in ("" for the unnamed build).
std::map<std::string, std::string> builds_of(const report_model& m)
{
    std::map<std::string, std::string> builds;
    // emplace keeps the build of the first run of a program; later runs under the same name change
    // nothing.
    for (const stored_run& r : m.runs)
        builds.emplace(r.run.key.program, r.run.key.build);
    return builds;
}

// `over`'s time divided by `p`'s: the speedup of `p` over `over`, with the
// bootstrap interval where both stored samples.
estimate time_ratio(const report_point& over, const report_point& p)
{
    // Both times must be present and `p`'s above zero; scaling_of checks the divisor before it
    // calls. With 8 s over 2.5 s the ratio is 3.2.
    const double ratio = *over.time_s / *p.time_s;
    estimate e{ratio, ratio, ratio};
    // The address test catches a curve that is its own reference: its one-thread point then stays
    // at exactly 1, where two separate resamplings of the same samples would put an interval
    // around it.
    if (&over != &p && over.interval_low_s && p.interval_low_s) {
        const estimate b = bootstrap_ratio(over.process_times, p.process_times);
        // bootstrap_ratio leaves the bounds empty when fewer than two resamples gave a usable
        // ratio; the interval then collapses onto the value. The value itself stays the ratio of
        // the stored times, not the bootstrap's own figure.
        e.low = b.low.value_or(ratio);
        e.high = b.high.value_or(ratio);
    }
    return e;
}

// The measured parallel points of one program at one place that have a
// thread count, by index into the model's points.
struct program_points {
    std::string program;
    std::vector<std::size_t> points;
};

}  // namespace

bool most_threads(const report_model& m, const report_point& p)
{
    // Points without a thread axis have no rival to lose against, so they pass before the scan
    // over the points.
    if (!p.parallel || !p.threads)
        return true;
    return std::none_of(m.points.begin(), m.points.end(), [&](const report_point& q) {
        return q.parallel && q.threads && *q.threads > *p.threads && q.program == p.program &&
               q.size_elements == p.size_elements && place_of(q) == place_of(p);
    });
}

bool has_thread_axis(const report_model& m)
{
    // The size is part of the key, so a program run on 1 thread at 1000 elements and on 2 threads
    // at 2000 makes two sets of one count and does not qualify, while 1 and 2 threads at 1000 make
    // one set of two.
    std::map<std::tuple<place, std::string, std::int64_t>, std::set<std::int64_t>> threads;
    for (const report_point& p : m.points)
        if (p.parallel && p.threads && p.runs > 0)
            threads[{place_of(p), p.program, p.size_elements}].insert(*p.threads);
    return std::any_of(threads.begin(), threads.end(), [](const auto& t) { return t.second.size() > 1; });
}

// Works in two passes: the points are first sorted into places and programs, then every place
// turns its programs' points into strong and weak curves, and the strong ones are set against a
// reference. Curves hold indices into the model's points, so the result is meaningful only beside
// the same, unchanged model.
std::vector<scaling_group> scaling_of(const report_model& m)
{
    const std::map<std::string, std::string> builds = builds_of(m);
    const auto build_of = [&](const std::string& program) {
        const auto b = builds.find(program);
        return b == builds.end() ? std::string() : b->second;
    };
    // The places in the points' order, each with its parallel programs' points.
    std::vector<place> places;
    std::map<place, std::vector<program_points>> parallel;
    for (std::size_t i = 0; i < m.points.size(); ++i) {
        const report_point& p = m.points[i];
        if (p.mode != "internal")
            continue;
        const place at = place_of(p);
        // The vector keeps the order of first appearance, which the map beside it would lose. A
        // place is noted before the parallel filter below, so one with sequential points alone
        // gets an empty program list and yields no group.
        if (std::find(places.begin(), places.end(), at) == places.end())
            places.push_back(at);
        // The later code dereferences the thread counts of the collected points without a check
        // and relies on this filter.
        if (!p.parallel || !p.threads || !p.measured())
            continue;
        std::vector<program_points>& programs = parallel[at];
        auto own = std::find_if(programs.begin(), programs.end(),
                                [&](const program_points& q) { return q.program == p.program; });
        // Inserting may move the vector's storage, so `own` is taken again from what insert
        // returns.
        if (own == programs.end())
            own = programs.insert(programs.end(), program_points{p.program, {}});
        own->points.push_back(i);
    }
    // The programs in colour order, as the plots draw them.
    const auto colour_rank = [&](const std::string& program) {
        // A program that is not in the model's list ranks after all that are; the stable sort
        // keeps such programs in the points' order.
        return std::find(m.programs.begin(), m.programs.end(), program) - m.programs.begin();
    };
    const std::optional<copy_bandwidth> bandwidth = memory_floor_bandwidth(m);

    std::vector<scaling_group> out;
    for (const place& at : places) {
        std::vector<program_points>& programs = parallel[at];
        std::stable_sort(programs.begin(), programs.end(), [&](const program_points& a, const program_points& b) {
            return colour_rank(a.program) < colour_rank(b.program);
        });
        // Strong: (size) -> curves; weak: (elements a thread) -> curves.
        std::map<std::int64_t, std::vector<scaling_curve>> strong, weak;
        for (const program_points& pp : programs) {
            std::map<std::int64_t, std::vector<std::size_t>> by_size;
            for (const std::size_t i : pp.points)
                by_size[m.points[i].size_elements].push_back(i);
            std::map<std::int64_t, std::vector<std::size_t>> by_share;  // elements a thread
            for (const auto& [size, points] : by_size) {
                const auto by_threads = [&](std::size_t a, std::size_t b) {
                    return *m.points[a].threads < *m.points[b].threads;
                };
                // Several points at one size make a strong curve, and that size then takes no part
                // in weak scaling. Runs of 1000 elements on 1, 2 and 4 threads are one strong
                // curve; 1000 on 1, 2000 on 2 and 4000 on 4 are three single points that meet
                // under the share 1000.
                if (points.size() > 1) {
                    scaling_curve c;
                    c.program = pp.program;
                    std::vector<std::size_t> sorted = points;
                    // The fallback reference below looks at the first step alone for a one-thread
                    // run, so the fewest threads must come first.
                    std::sort(sorted.begin(), sorted.end(), by_threads);
                    for (const std::size_t i : sorted)
                        c.steps.push_back({*m.points[i].threads, i, std::nullopt, std::nullopt});
                    strong[size].push_back(std::move(c));
                    continue;
                }
                const report_point& p = m.points[points.front()];
                // A size that its threads do not divide evenly has no whole share and is dropped:
                // 1000 on 3 threads leaves 1. The test for zero comes first because it guards the
                // modulo.
                if (*p.threads > 0 && size % *p.threads == 0)
                    by_share[size / *p.threads].push_back(points.front());
            }
            for (const auto& [share, points] : by_share) {
                if (points.size() < 2)
                    continue;
                scaling_curve c;
                c.program = pp.program;
                for (const std::size_t i : points)  // by size, so by threads
                    c.steps.push_back({*m.points[i].threads, i, std::nullopt, std::nullopt});
                weak[share].push_back(std::move(c));
            }
        }
        const catalogue::element_type* type = catalogue::find_element_type(std::get<1>(at));
        const bool floor_known = bandwidth && type && bandwidth->all_threads > 0;
        // Weak groups are finished when this returns, so their curves carry no reference, speedup
        // or floor speedup.
        const auto group_of = [&](bool is_weak, std::int64_t size, std::vector<scaling_curve> curves) {
            scaling_group g;
            g.weak = is_weak;
            std::tie(g.mode, g.element_type, g.distribution, g.cache_mode) = at;
            g.size_elements = size;
            g.curves = std::move(curves);
            if (floor_known) {
                g.all_threads_bytes_per_s = bandwidth->all_threads;
                g.floor_s_per_element = floor_seconds(1, static_cast<double>(type->bytes), bandwidth->all_threads);
            }
            return g;
        };
        for (auto& [size, curves] : strong) {
            scaling_group g = group_of(false, size, std::move(curves));
            for (scaling_curve& c : g.curves) {
                // The fastest single-thread program of the curve's build here.
                std::optional<std::size_t> best;
                // Matching the place also restricts the search to internal mode, since the places
                // were gathered from such points. The strict comparison keeps the earlier point on
                // a tie.
                for (std::size_t i = 0; i < m.points.size(); ++i) {
                    const report_point& q = m.points[i];
                    if (q.parallel || !q.measured() || q.size_elements != size || place_of(q) != at ||
                        build_of(q.program) != build_of(c.program))
                        continue;
                    if (!best || *q.time_s < *m.points[*best].time_s)
                        best = i;
                }
                // The program's own one-thread point stands in just when no sequential program
                // qualifies, even if it would be faster than the one found.
                if (!best && c.steps.front().threads == 1) {
                    best = c.steps.front().point;
                    c.own_reference = true;
                }
                c.reference = best;
                if (!best)
                    continue;
                const report_point& ref = m.points[*best];
                // With a reference of 0.8 s, a floor of 1e-9 s an element and 1e8 elements, the
                // floor takes 0.1 s and the bound is 8.
                if (g.floor_s_per_element && *ref.time_s > 0)
                    c.floor_speedup = *ref.time_s / (*g.floor_s_per_element * static_cast<double>(size));
                for (scaling_step& s : c.steps) {
                    const report_point& p = m.points[s.point];
                    // Skipping leaves the step in the curve without a speedup and keeps the
                    // division in time_ratio away from zero.
                    if (*p.time_s <= 0)
                        continue;
                    s.speedup = time_ratio(ref, p);
                    const double t = static_cast<double>(s.threads);
                    // The bounds shrink by the same factor as the value: a speedup of 3.2 on 4
                    // threads is an efficiency of 0.8.
                    s.efficiency = estimate{s.speedup->value / t, s.speedup->low.value_or(s.speedup->value) / t,
                                            s.speedup->high.value_or(s.speedup->value) / t};
                }
            }
            out.push_back(std::move(g));
        }
        for (auto& [share, curves] : weak)
            out.push_back(group_of(true, share, std::move(curves)));
    }
    return out;
}

}  // namespace sweep
