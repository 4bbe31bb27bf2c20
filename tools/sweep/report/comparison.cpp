// The comparison of two sides as the user reads it: the sides' runs read
// from the store, and the table of verdicts as text or markdown.

#include "tools/sweep/report/comparison.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

#include "tools/sweep/model/names.h"
#include "tools/sweep/report/figures.h"

namespace sweep {

namespace {

std::string ratio_text(const estimate& r)
{
    char buf[96];
    if (r.low && r.high)
        std::snprintf(buf, sizeof buf, "%.3f [%.3f, %.3f]", r.value, *r.low, *r.high);
    else
        std::snprintf(buf, sizeof buf, "%.3f", r.value);
    return buf;
}

std::string p_text(double p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, p < 0.001 ? "%.1e" : "%.3f", p);
    return buf;
}

std::string rule_text(const verdict_rule& rule)
{
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "ratio after/before, 95 %% bootstrap interval; faster or slower when p < %g, the interval "
                  "excludes 1 and the ratio is more than %g %% from 1",
                  rule.significance, rule.noise * 100);
    return buf;
}

// What the verdicts cannot say: how many configurations have too few
// processes on a side for the U test ever to reach the significance, with
// the first of them as the example. Empty when there are none.
std::string undecidable_note(const std::vector<comparison>& rows, const verdict_rule& rule)
{
    std::size_t n = 0;
    const comparison* first = nullptr;
    for (const comparison& c : rows)
        if (!c.can_differ && n++ == 0)
            first = &c;
    if (n == 0)
        return "";
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "the U test's p is never below %.3g, above the significance %g",
                  smallest_p(first->before_processes, first->after_processes), rule.significance);
    return std::to_string(n) + (n == 1 ? " configuration cannot" : " configurations cannot") +
           " show a difference: with " + std::to_string(first->before_processes) + " and " +
           std::to_string(first->after_processes) + " processes (" + config_text(first->key) + ") " + numbers +
           "; measure at least 4 processes a side";
}

std::string summary(const std::vector<comparison>& rows)
{
    int faster = 0, slower = 0;
    for (const comparison& c : rows) {
        faster += c.verdict == "faster";
        slower += c.verdict == "slower";
    }
    return std::to_string(rows.size()) + " configurations: " + std::to_string(faster) + " faster, " +
           std::to_string(slower) + " slower, " + std::to_string(rows.size() - faster - slower) + " no difference";
}

}  // namespace

void write_comparison_text(std::ostream& out, const std::vector<comparison>& rows, const std::string& before,
                           const std::string& after, const verdict_rule& rule)
{
    out << "before: " << before << "\nafter:  " << after << "\n" << rule_text(rule) << "\n\n";
    // Widths in characters: "µ" is two bytes of UTF-8.
    const auto width_of = [](const std::string& s) {
        return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xc0) != 0x80; }));
    };
    std::size_t width = std::string("configuration").size();
    for (const comparison& c : rows)
        width = std::max(width, width_of(config_text(c.key)));
    const auto pad = [&](std::string s, std::size_t w) {
        const std::size_t n = width_of(s);
        return n < w ? s + std::string(w - n, ' ') : s;
    };
    out << pad("configuration", width) << "  " << pad("before", 10) << "  " << pad("after", 10) << "  "
        << pad("ratio [95 % interval]", 23) << "  " << pad("p", 8) << "  verdict\n";
    for (const comparison& c : rows)
        out << pad(config_text(c.key), width) << "  " << pad(time_text(c.before), 10) << "  "
            << pad(time_text(c.after), 10) << "  " << pad(ratio_text(c.ratio), 23) << "  " << pad(p_text(c.p), 8)
            << "  " << c.verdict << "\n";
    out << "\n" << summary(rows) << "\n";
    if (const std::string note = undecidable_note(rows, rule); !note.empty())
        out << note << "\n";
}

void write_comparison_markdown(std::ostream& out, const std::vector<comparison>& rows, const std::string& before,
                               const std::string& after, const verdict_rule& rule)
{
    out << "Before: " << before << "; after: " << after << ". " << rule_text(rule) << ".\n\n";
    out << "| configuration | before | after | ratio [95 % interval] | p | verdict |\n|---|---:|---:|---:|---:|---|\n";
    for (const comparison& c : rows)
        out << "| " << config_text(c.key) << " | " << time_text(c.before) << " | " << time_text(c.after) << " | "
            << ratio_text(c.ratio) << " | " << p_text(c.p) << " | " << c.verdict << " |\n";
    out << "\n" << summary(rows) << ".\n";
    if (const std::string note = undecidable_note(rows, rule); !note.empty())
        out << "\n" << note << ".\n";
}

std::vector<stored_run> picked_runs(store& db, const std::function<bool(const stored_run&)>& pick)
{
    run_filter ok;
    ok.ok = true;
    std::vector<stored_run> runs;
    for (stored_run& s : db.runs(ok))
        if (s.run.record.median_time_s && pick(s))
            runs.push_back(std::move(s));
    std::vector<stored_run> shown = runs;
    tell_builds_apart(shown);
    std::map<std::string, std::set<std::string>> builds;  // program: its shown names
    for (std::size_t i = 0; i < runs.size(); ++i)
        builds[runs[i].run.key.program].insert(shown[i].run.key.program);
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (builds[runs[i].run.key.program].size() > 1)
            runs[i].run.key.program = shown[i].run.key.program;
    return runs;
}

side_samples gather_side(store& db, const std::vector<stored_run>& runs, bool with_program)
{
    run_filter ok;
    ok.ok = true;
    const std::map<std::int64_t, std::vector<double>> times = db.sample_times(ok, true);
    side_samples side;
    for (const stored_run& s : runs) {
        const run_key& k = s.run.key;
        const config_key key{with_program ? k.program : "", k.element_type, k.distribution, k.size_elements, k.mode,
                             s.run.cache_mode.value_or(k.mode == "internal" ? "flushed" : "")};
        const auto t = times.find(s.run_id);
        side[key].push_back(t != times.end() ? t->second : std::vector<double>{*s.run.record.median_time_s});
    }
    return side;
}

side_samples program_side(store& db, const std::string& name)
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
    if (builds.size() > 1) {
        std::string names;
        for (const std::string& n : builds)
            names += (names.empty() ? "" : ", ") + quoted_for_message(n);
        throw std::invalid_argument(quoted_for_message(name) + " has runs of " + std::to_string(builds.size()) +
                                    " builds here, which are never one side: name one of " + names);
    }
    return gather_side(db, side, false);
}

}  // namespace sweep
