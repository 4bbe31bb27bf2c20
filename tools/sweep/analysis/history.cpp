/*
 * Groups the successful runs of a history by configuration, commit and repetition, then turns each
 * group into a time series with a median and interval per commit and searches that series for
 * change points. A name index maps each run to its commit's position, and runs whose build is not
 * in the list are skipped. Nested maps do the grouping, so their key order becomes the order of
 * the result.
 */
#include "tools/sweep/analysis/history.h"

#include <map>

namespace sweep {

history summarise_history(std::vector<commit_build> builds, const std::vector<stored_run>& runs,
                          const std::map<std::int64_t, std::vector<double>>& samples, const change_rule& rule)
{
    history h;
    h.builds = std::move(builds);
    std::map<std::string, std::size_t> index;  // by build name
    for (std::size_t i = 0; i < h.builds.size(); ++i)
        index[h.builds[i].build] = i;

    // By configuration, commit and repetition: the median and the samples of its last run.
    struct process {
        double median = 0;
        std::vector<double> samples;
    };
    // The middle key is the position in h.builds, not the build's name, so iterating gives commit
    // order. The inner key is the repetition, so a later entry of `runs` overwrites an earlier
    // one.
    std::map<config_key, std::map<std::size_t, std::map<std::int64_t, process>>> found;
    for (const stored_run& s : runs) {
        const run_key& k = s.run.key;
        const auto at = index.find(k.build);
        if (at == index.end() || !s.run.ok || !s.run.record.median_time_s)
            continue;
        const config_key key{k.program, k.element_type, k.distribution, k.size_elements, k.mode,
                             s.run.cache_mode.value_or(k.mode == "internal" ? "flushed" : "")};
        process& p = found[key][at->second][k.repetition];
        p.median = *s.run.record.median_time_s;
        const auto t = samples.find(s.run_id);
        p.samples = t != samples.end() ? t->second : std::vector<double>{p.median};
    }
    for (const auto& [key, commits] : found) {
        history_config c;
        c.key = key;
        for (const auto& [i, reps] : commits) {
            c.commits.push_back(i);
            c.series.commits.push_back(h.builds[i].build);
            std::map<std::int64_t, double> times;
            process_samples processes;
            for (const auto& [rep, p] : reps) {
                times[rep] = p.median;
                processes.push_back(p.samples);
            }
            c.series.times.push_back(std::move(times));
            c.figures.push_back(figure_with_interval(processes));
        }
        c.changes = find_change_points(c.series, rule);
        h.configs.push_back(std::move(c));
    }
    return h;
}

}  // namespace sweep
