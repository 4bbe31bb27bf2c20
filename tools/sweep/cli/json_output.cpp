// The JSON forms of `sweep export`, `sweep compare` and `sweep changes`.

#include "tools/sweep/cli/json_output.h"

#include <nlohmann/json.hpp>

#include <variant>

namespace sweep {

// The ordered type keeps keys in the order of insertion, so each object lists its fields in the
// order of the table's columns. A row may not have more cells than there are columns, since the
// cell's index picks the name. No rows give [].
void write_json(std::ostream& out, const table& t)
{
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& row : t.rows) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        for (std::size_t i = 0; i < row.size(); ++i)
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    // An empty cell keeps its key with the value null. Numbers and texts keep
                    // their own JSON type, because the visitor assigns the alternative that the
                    // variant actually holds.
                    if constexpr (std::is_same_v<V, std::monostate>)
                        o[t.columns[i]] = nullptr;
                    else
                        o[t.columns[i]] = v;
                },
                row[i]);
        rows.push_back(std::move(o));
    }
    out << rows.dump(2) << "\n";
}

namespace {

// Absent becomes null, so the key stays in the object. The library's dump also prints a non-finite
// number as null, so a reader cannot tell the two apart.
nlohmann::ordered_json optional_number(const std::optional<double>& v)
{
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json estimate_json(const estimate& e)
{
    return {{"value", e.value}, {"low", optional_number(e.low)}, {"high", optional_number(e.high)}};
}

}  // namespace

// Builds the whole document in memory and writes it once at the end: first the rule and the totals
// of the family, then one object per configuration in the order of f.rows.
void write_comparison_json(std::ostream& out, const family_comparison& f, const std::string& before,
                           const std::string& after, const verdict_rule& rule, const comparison_notes& notes)
{
    nlohmann::ordered_json doc = {{"before", before},
                                  {"after", after},
                                  {"noise_threshold", rule.noise},
                                  {"significance", rule.significance},
                                  {"family_size", f.size()},
                                  {"geometric_mean_ratio", estimate_json(f.geometric_mean)}};
    // The first subscript creates the counts object. Naming the verdicts here, rather than
    // collecting them from the rows, gives a verdict that no row has its own entry of 0.
    for (const verdict v : {verdict::faster, verdict::slower, verdict::no_difference, verdict::cannot_tell})
        doc["counts"][verdict_text(v)] = f.count(v);
    doc["preempted_samples"] = notes.preempted;
    doc["preempted_dropped"] = notes.dropped;
    doc["unpaired_configurations"] = notes.unpaired;
    // Null means that there is no drift comparison, which differs from an object whose
    // configurations is 0.
    doc["drift"] = notes.drift ? nlohmann::ordered_json{{"configurations", notes.drift->size()},
                                                        {"ratio", estimate_json(notes.drift->geometric_mean)}}
                               : nlohmann::ordered_json(nullptr);
    // Starts as an array, so a family without rows is written as [] and not as null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const comparison& c : f.rows) {
        const config_key& k = c.key;
        nlohmann::ordered_json o;
        // The program, the cache mode and the thread count are left out when empty or 0, so a
        // reader must test for these keys, while an absent bound of an estimate keeps its key with
        // null.
        if (!k.program.empty())
            o["program"] = k.program;
        o["element_type"] = k.element_type;
        o["distribution"] = k.distribution;
        o["size_elements"] = k.size_elements;
        o["mode"] = k.mode;
        if (!k.cache_mode.empty())
            o["cache_mode"] = k.cache_mode;
        if (k.threads)
            o["threads"] = k.threads;
        o["before_median_time_s"] = c.before.value;
        o["before_low_s"] = optional_number(c.before.low);
        o["before_high_s"] = optional_number(c.before.high);
        o["after_median_time_s"] = c.after.value;
        o["after_low_s"] = optional_number(c.after.low);
        o["after_high_s"] = optional_number(c.after.high);
        o["before_processes"] = c.before_processes;
        o["after_processes"] = c.after_processes;
        o["route"] = c.paired ? "paired" : "unpaired";
        o["pairs"] = c.pairs;
        o["method"] = method_text(c.method);
        o["ratio"] = c.ratio.value;
        o["ratio_low"] = optional_number(c.ratio.low);
        o["ratio_high"] = optional_number(c.ratio.high);
        o["p_value"] = c.p;
        o["adjusted_p_value"] = c.adjusted_p;
        o["detectable_change"] = optional_number(c.detectable);
        // optional_number would make a whole count a double, printed as 12.0 rather than 12.
        o["repetitions_needed"] =
            c.repetitions_needed ? nlohmann::ordered_json(*c.repetitions_needed) : nlohmann::ordered_json(nullptr);
        o["verdict"] = verdict_text(c.decision);
        o["reason"] = c.reason;
        // Two things must hold: the verdict is still open and the configuration has an entry in
        // chosen_repetitions. An undecided one without an entry gives false.
        o["left_undecided_by_budget"] =
            c.decision == verdict::cannot_tell && notes.chosen_repetitions.count(c.key) > 0;
        list.push_back(std::move(o));
    }
    doc["configurations"] = std::move(list);
    out << doc.dump(2) << "\n";
}

void write_changes_json(std::ostream& out, const history& h, const std::string& db, const change_rule& rule)
{
    using json = nlohmann::ordered_json;
    const auto optional = [](const std::optional<double>& v) { return v ? json(*v) : json(nullptr); };
    json doc = {{"database", db}, {"significance", rule.significance}, {"noise_threshold", rule.noise},
                {"permutations", rule.permutations}};
    json commits = json::array();
    // Entries that did not build are listed as well; build_error is null where there is none.
    for (const commit_build& b : h.builds)
        commits.push_back({{"build", b.build},
                           {"commit_hash", b.commit_hash},
                           {"commit_time_utc", b.commit_time_utc},
                           {"subject", b.subject},
                           {"built", b.built},
                           {"build_error", b.build_error ? json(*b.build_error) : json(nullptr)}});
    doc["commits"] = std::move(commits);
    json configs = json::array();
    for (const history_config& c : h.configs) {
        const config_key& k = c.key;
        json o = {{"program", k.program}, {"element_type", k.element_type}, {"distribution", k.distribution},
                  {"size_elements", k.size_elements}, {"mode", k.mode}};
        if (!k.cache_mode.empty())
            o["cache_mode"] = k.cache_mode;
        o["commits_measured"] = c.commits.size();
        o["repetitions_shared"] = shared_repetitions(c.series).size();
        json changes = json::array();
        for (const change_point& p : c.changes) {
            // Two steps of indexing: a change point counts within the commits measured for this
            // configuration, and c.commits maps that to h.builds. With c.commits = {0, 2, 3} and
            // p.commit = 1, the build is h.builds[2].
            const commit_build& b = h.builds[c.commits[p.commit]];
            // `to` is one past the last commit, hence the - 1: with the same list, from = 1 and to
            // = 3 name h.builds[2] and h.builds[3]. The ratio and its method come from `across`,
            // while p_value is the change point's own.
            changes.push_back({{"build", b.build},
                               {"commit_hash", b.commit_hash},
                               {"subject", b.subject},
                               {"before_from", h.builds[c.commits[p.from]].build},
                               {"after_to", h.builds[c.commits[p.to - 1]].build},
                               {"ratio", p.across.ratio.value},
                               {"ratio_low", optional(p.across.ratio.low)},
                               {"ratio_high", optional(p.across.ratio.high)},
                               {"pairs", p.across.pairs},
                               {"method", method_text(p.across.method)},
                               {"p_value", p.p},
                               {"direction", p.direction}});
        }
        o["change_points"] = std::move(changes);
        configs.push_back(std::move(o));
    }
    doc["configurations"] = std::move(configs);
    out << doc.dump(2) << "\n";
}

}  // namespace sweep
