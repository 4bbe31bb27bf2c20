// The comparison of two sides as the user reads it: the sides' runs read
// from the store, and the table of verdicts as text or markdown.

#include "tools/sweep/report/comparison.h"
#include "tools/sweep/report/changes.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

#include "tools/sweep/model/names.h"
#include "tools/sweep/report/figures.h"

namespace sweep {

namespace {

// Small values switch to an exponent so that they never round to zero: 0.00042 gives "4.2e-04",
// 0.0314 gives "0.031".
std::string p_text(double p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, p < 0.001 ? "%.1e" : "%.3f", p);
    return buf;
}

// Takes a fraction and keeps three significant digits: 0.0234 gives "2.34 %", 0.05 gives "5 %".
std::string percent_text(double fraction)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g %%", fraction * 100);
    return buf;
}

// Only the two thresholds come from the rule; the rest is fixed wording, so a change in how
// verdicts are reached has to be repeated here. It ends without a full stop because the markdown
// writer adds one.
std::string rule_text(const verdict_rule& rule)
{
    const std::string noise = percent_text(rule.noise);
    char sig[32];
    std::snprintf(sig, sizeof sig, "%g", rule.significance);
    return "ratio after/before with its 95 % interval: paired t on the log ratios of the runs measured in one sweep "
           "and repetition (a bootstrap over the pairs where they are many and skewed), else a bootstrap over "
           "processes with the U test. faster or slower: the whole interval beyond 1 -+ " + noise +
           " and Holm's p over the family below " + sig + "; no difference: the whole interval within 1 +- " + noise +
           "; cannot tell: anything else, and always with one process a side";
}

// The before side comes first: "5/4" is five processes before and four after.
std::string processes_text(const comparison& c)
{
    return std::to_string(c.before_processes) + "/" + std::to_string(c.after_processes);
}

std::string method_column(const comparison& c)
{
    if (!c.paired)
        return method_text(c.method);
    return std::string(method_text(c.method)) + ", " + std::to_string(c.pairs) + (c.pairs == 1 ? " pair" : " pairs");
}

// The detectable change is optional; a dash keeps the column filled.
std::string detectable_text(const comparison& c) { return c.detectable ? percent_text(*c.detectable) : "-"; }

// The verdict, and for `cannot tell` why, with the repetitions that would
// show a change of the noise threshold.
std::string verdict_column(const comparison& c, const comparison_notes& n)
{
    std::string text = verdict_text(c.decision);
    if (c.decision != verdict::cannot_tell)
        return text;
    // The bracket opened here is closed at the return, so each addition between them starts with
    // its own "; ".
    text += " (" + c.reason;
    if (n.chosen_repetitions.count(c.key))
        text += "; left undecided by --until-decided's budget";
    // What the comparison already has: its pairs, or unpaired the smaller side. The hint appears
    // only when more is needed: with 5 and 3 processes, a need of 12 prints "about 12
    // repetitions", a need of 3 prints nothing.
    const std::size_t now = c.paired ? c.pairs : std::min(c.before_processes, c.after_processes);
    if (c.repetitions_needed && static_cast<std::size_t>(*c.repetitions_needed) > now)
        text += "; about " + std::to_string(*c.repetitions_needed) + " repetitions";
    return text + ")";
}

std::string summary(const family_comparison& f)
{
    return std::to_string(f.size()) + (f.size() == 1 ? " configuration" : " configurations") + ", one family: " +
           std::to_string(f.count(verdict::faster)) + " faster, " + std::to_string(f.count(verdict::slower)) +
           " slower, " + std::to_string(f.count(verdict::no_difference)) + " no difference, " +
           std::to_string(f.count(verdict::cannot_tell)) + " cannot tell";
}

// The lines below the table, each without its end.
std::vector<std::string> note_lines(const family_comparison& f, const comparison_notes& n)
{
    // The totals and the geometric mean are present for every family; the lines on preemption and
    // drift follow only when their counts are above zero.
    std::vector<std::string> lines = {summary(f)};
    lines.push_back("geometric mean of the ratios: " + ratio_text(f.geometric_mean) +
                    (f.geometric_mean.low ? "" : " (no interval: a configuration has one process on a side)"));
    // The count covers preempted samples whether or not they were dropped, so the ending has to
    // say which of the two happened.
    if (n.preempted > 0)
        lines.push_back(std::to_string(n.preempted) + " samples of the median sets were preempted" +
                        (n.dropped ? ", and are left out" : "; --drop-preempted leaves them out"));
    if (n.unpaired > 0) {
        std::string drift = std::to_string(n.unpaired) + (n.unpaired == 1 ? " configuration" : " configurations") +
                            " compared unpaired, the sides measured in different sweeps: drift between sweeps is "
                            "not in the intervals";
        // The estimate comes from comparing configurations whose executable is the same on both
        // sides, where a ratio away from 1 cannot come from a change of program.
        if (n.drift && n.drift->size() > 0)
            drift += "; the same executables on both sides (" + std::to_string(n.drift->size()) +
                     (n.drift->size() == 1 ? " configuration" : " configurations") + ") read " +
                     ratio_text(n.drift->geometric_mean) + " after/before, a drift of about that size";
        else
            drift += "; no executable is on both sides to estimate it";
        lines.push_back(drift);
    }
    return lines;
}

}  // namespace

comparison_rows comparison_table(const family_comparison& f, const comparison_notes& notes)
{
    comparison_rows t;
    t.header = {"configuration", "before", "after", "runs", "ratio [95 % interval]",
                "method", "p", "Holm p", "detectable", "verdict"};
    // The markdown writer builds the same ten columns by hand from the same helpers, so a column
    // added, moved or removed here must be changed there and in its header too.
    for (const comparison& c : f.rows)
        t.rows.push_back({config_text(c.key), time_text(c.before.value), time_text(c.after.value), processes_text(c),
                          ratio_text(c.ratio), method_column(c), p_text(c.p), p_text(c.adjusted_p),
                          detectable_text(c), verdict_column(c, notes)});
    t.notes = note_lines(f, notes);
    return t;
}

std::string comparison_rule_text(const verdict_rule& rule) { return rule_text(rule); }

void write_comparison_text(std::ostream& out, const family_comparison& f, const std::string& before,
                           const std::string& after, const verdict_rule& rule, const comparison_notes& notes)
{
    out << "before: " << before << "\nafter:  " << after << "\n" << rule_text(rule) << "\n\n";
    // Widths in characters: "µ" is two bytes of UTF-8.
    const auto width_of = [](const std::string& s) {
        return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xc0) != 0x80; }));
    };
    const comparison_rows table = comparison_table(f, notes);
    const std::vector<std::string>& heads = table.header;
    const std::vector<std::vector<std::string>>& cells = table.rows;
    std::vector<std::size_t> widths;
    for (const std::string& h : heads)
        widths.push_back(width_of(h));
    // The widths start from the heads, so a row with more cells than the header would index past
    // their end.
    for (const auto& row : cells)
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], width_of(row[i]));
    const auto line = [&](const std::vector<std::string>& row) {
        // The subtraction is unsigned and cannot wrap, because each width is at least that of
        // every cell in its column. The last cell takes the line end instead of padding.
        for (std::size_t i = 0; i < row.size(); ++i)
            out << row[i] << (i + 1 < row.size() ? std::string(widths[i] - width_of(row[i]) + 2, ' ') : "\n");
    };
    line(heads);
    for (const auto& row : cells)
        line(row);
    out << "\n";
    for (const std::string& l : table.notes)
        out << l << "\n";
}

void write_comparison_markdown(std::ostream& out, const family_comparison& f, const std::string& before,
                               const std::string& after, const verdict_rule& rule, const comparison_notes& notes)
{
    out << "Before: " << before << "; after: " << after << ". " << rule_text(rule) << ".\n\n";
    out << "| configuration | before | after | runs | ratio [95 % interval] | method | p | Holm p | detectable | verdict |\n"
           "|---|---:|---:|---:|---:|---|---:|---:|---:|---|\n";
    for (const comparison& c : f.rows)
        out << "| " << config_text(c.key) << " | " << time_text(c.before.value) << " | " << time_text(c.after.value)
            << " | " << processes_text(c) << " | " << ratio_text(c.ratio) << " | " << method_column(c) << " | "
            << p_text(c.p) << " | " << p_text(c.adjusted_p) << " | " << detectable_text(c) << " | "
            << verdict_column(c, notes) << " |\n";
    // The blank line before each note makes it a paragraph of its own; the first one also ends the
    // table.
    for (const std::string& l : note_lines(f, notes))
        out << "\n" << l << ".\n";
}

// Returns the successful runs with a median time that the predicate accepts. A program whose
// picked runs show more than one build gets the distinguishing names; one with a single build
// keeps its stored name.
std::vector<stored_run> picked_runs(store& db, const std::function<bool(const stored_run&)>& pick)
{
    run_filter ok;
    ok.ok = true;
    std::vector<stored_run> runs;
    for (stored_run& s : db.runs(ok))
        if (s.run.record.median_time_s && pick(s))
            runs.push_back(std::move(s));
    // The names are told apart on a copy because the stored ones are still needed as the keys of
    // the map below. Both vectors are read by the same index, so their order must stay equal.
    std::vector<stored_run> shown = runs;
    tell_builds_apart(shown);
    std::map<std::string, std::set<std::string>> builds;  // program: its shown names
    for (std::size_t i = 0; i < runs.size(); ++i)
        builds[runs[i].run.key.program].insert(shown[i].run.key.program);
    // This needs its own pass: the number of builds is known only after all runs are seen, and
    // renaming earlier would spoil the lookup by stored name.
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (builds[runs[i].run.key.program].size() > 1)
            runs[i].run.key.program = shown[i].run.key.program;
    return runs;
}

// Groups one side's runs by configuration. Each run must have a median time, since it is
// dereferenced unchecked; picked_runs and program_runs both ensure this. Without with_program the
// key's program stays empty, so runs under different program names can share a configuration.
side_data gather_side(store& db, const std::vector<stored_run>& runs, bool with_program, const side_reading& how)
{
    run_filter ok;
    ok.ok = true;
    const std::map<std::int64_t, store::median_set> sets = db.median_sets(ok);
    side_data side;
    // A run without a stored cache mode counts as "flushed" in internal mode and as empty in any
    // other, so it groups with runs that state that value.
    const auto key_of = [with_program](const stored_run& s, std::int64_t threads) {
        const run_key& k = s.run.key;
        return config_key{with_program ? k.program : "", k.element_type, k.distribution, k.size_elements, k.mode,
                          s.run.cache_mode.value_or(k.mode == "internal" ? "flushed" : ""), threads};
    };
    // A configuration that the side measured at several thread counts is
    // one configuration per count; at one count it is compared as any other.
    std::map<config_key, std::set<std::int64_t>> counts;
    // This pass must finish before any final key is made. Runs at 1 and 8 threads give two keys,
    // with threads 1 and 8; runs at 8 alone give one key with threads 0.
    for (const stored_run& s : runs)
        counts[key_of(s, 0)].insert(s.run.key.threads);
    for (const stored_run& s : runs) {
        const config_key key = key_of(s, counts[key_of(s, 0)].size() > 1 ? s.run.key.threads : 0);
        process_figure p;
        p.median_s = *s.run.record.median_time_s;
        // Sweep and repetition together, because repetition numbers alone would coincide between
        // sweeps.
        p.slot = s.sweep.uid + " " + std::to_string(s.run.key.repetition);
        if (const auto found = sets.find(s.run_id); found != sets.end()) {
            const store::median_set& m = found->second;
            std::vector<double> kept;
            for (std::size_t i = 0; i < m.times_s.size(); ++i) {
                // Counted before the choice to drop, so the note can report the number either way.
                // The flags are read by the same index as the times.
                side.preempted += m.preempted[i];
                if (!(how.drop_preempted && m.preempted[i]))
                    kept.push_back(m.times_s[i]);
            }
            // A process whose every sample was preempted keeps them all.
            if (kept.empty())
                kept = m.times_s;
            else if (kept.size() < m.times_s.size())
                p.median_s = median_of(kept);
            // The median is recomputed only when some samples, but not all, were dropped, so that
            // it matches the samples kept. Otherwise the stored median stands, as it does for a
            // run without a sample set.
            p.samples_s = std::move(kept);
        }
        side.processes[key].push_back(std::move(p));
        // A missing digest is recorded as an empty string rather than skipped, so that notes_of
        // does not take the configuration for one with a single known executable.
        side.digests[key].insert(s.run.program_digest.value_or(""));
        // The spaces around the option make it match as a whole word with something after it. One
        // such run is enough to mark the configuration.
        if (s.sweep.command_line.find(" --until-decided ") != std::string::npos)
            side.chosen_repetitions.insert(key);
    }
    return side;
}

// Finds a side by its stored name or by the name that tells its builds apart. A stored name shared
// by several builds throws and lists the names to choose from; a name that matches nothing gives
// an empty side. The runs returned keep their stored names.
std::vector<stored_run> program_runs(store& db, const std::string& name)
{
    run_filter ok;
    ok.ok = true;
    std::vector<stored_run> all = db.runs(ok);
    std::vector<stored_run> shown = all;
    tell_builds_apart(shown);
    std::vector<stored_run> side;
    std::set<std::string> builds;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].run.record.median_time_s && (shown[i].run.key.program == name || all[i].run.key.program == name)) {
            builds.insert(shown[i].run.key.program);
            side.push_back(all[i]);
        }
    // Builds are counted over the matched runs only, so another build without a usable median does
    // not make the name ambiguous.
    if (builds.size() > 1) {
        std::string names;
        for (const std::string& n : builds)
            names += (names.empty() ? "" : ", ") + quoted_for_message(n);
        throw std::invalid_argument(quoted_for_message(name) + " has runs of " + std::to_string(builds.size()) +
                                    " builds here, which are never one side: name one of " + names);
    }
    return side;
}

comparison_notes notes_of(const side_data& before, const side_data& after, const family_comparison& f,
                          const verdict_rule& rule, bool dropped)
{
    comparison_notes n;
    n.preempted = before.preempted + after.preempted;
    // Kept only when both sides chose their repetitions that way; one side alone does not bring
    // the budget remark into the verdict.
    for (const config_key& k : before.chosen_repetitions)
        if (after.chosen_repetitions.count(k))
            n.chosen_repetitions.insert(k);
    n.dropped = dropped;
    side_samples same_before, same_after;
    for (const comparison& c : f.rows) {
        if (c.paired)
            continue;
        ++n.unpaired;
        // Same executable means exactly one digest on each side, equal and not empty. {"a"}
        // against {"a"} counts; {"a", "b"} on both sides does not, nor does {""}, where the digest
        // is unknown.
        const auto a = before.digests.find(c.key), b = after.digests.find(c.key);
        if (a != before.digests.end() && b != after.digests.end() && a->second.size() == 1 &&
            a->second == b->second && !a->second.begin()->empty()) {
            // at() finds the key because gather_side fills the digests and the processes together
            // for every run.
            same_before[c.key] = before.processes.at(c.key);
            same_after[c.key] = after.processes.at(c.key);
        }
    }
    // Runs the ordinary comparison over just these configurations, under the same rule. With none,
    // drift stays unset and the note says that no executable is on both sides.
    if (!same_before.empty())
        n.drift = compare_sides(same_before, same_after, rule);
    return n;
}

}  // namespace sweep
