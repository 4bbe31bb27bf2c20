/*
 * Turns a history of built commits into the change report, as plain text or markdown. The history
 * comes from one read of the store, handed with the rule to the analysis. Both writers then lay
 * out the same table, one row per change point, between a sentence stating the rule and a line of
 * totals; with no change points the table is left out and the other two remain. The text writer
 * pads its columns itself, while the markdown one hands the table on.
 */
#include "tools/sweep/report/changes.h"

#include <algorithm>
#include <cstdio>

#include "tools/sweep/report/tables.h"

namespace sweep {

namespace {

// Three fixed decimals, so a p below 0.0005 reads "0.000".
std::string p_text(double p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", p);
    return buf;
}

std::size_t built_count(const history& h)
{
    return static_cast<std::size_t>(
        std::count_if(h.builds.begin(), h.builds.end(), [](const commit_build& b) { return b.built; }));
}

// Configurations whose commits share fewer than two repetitions, which no test can judge.
std::size_t unjudged(const history& h)
{
    // A configuration with fewer than two entries in its times is left out of this count, so the
    // summary does not blame missing repetitions for it.
    return static_cast<std::size_t>(std::count_if(h.configs.begin(), h.configs.end(), [](const history_config& c) {
        return c.series.times.size() >= 2 && shared_repetitions(c.series).size() < 2;
    }));
}

// Counts characters by skipping UTF-8 continuation bytes (binary 10xxxxxx): "µs" is three bytes
// but two wide. Padding by size() would shift the columns after it.
std::size_t width_of(const std::string& s)
{
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

}  // namespace

history read_history(store& db, const change_rule& rule)
{
    // The same filter goes to the runs and the samples, so both cover successful runs only; the
    // builds are read unfiltered.
    run_filter ok;
    ok.ok = true;
    return summarise_history(db.commit_builds(), db.runs(ok), db.sample_times(ok, true), rule);
}

text_table change_table(const history& h)
{
    text_table t;
    t.header = {"configuration", "commit", "ratio [95 % interval]", "p", "direction", "subject"};
    // These flags go by column position, so a column added or moved in the header needs them
    // changed with it.
    t.code = {false, true};
    t.right = {false, false, true, true};
    for (const history_config& c : h.configs)
        for (const change_point& p : c.changes) {
            // Two lookups: p.commit indexes the configuration's own list of commits, whose entry
            // indexes h.builds. With commits {0, 2, 5}, a change at 1 belongs to builds[2].
            const commit_build& b = h.builds[c.commits[p.commit]];
            t.rows.push_back({config_text(c.key), b.build, ratio_text(p.across.ratio), p_text(p.p), p.direction, b.subject});
        }
    return t;
}

std::string change_rule_text(const change_rule& rule)
{
    // snprintf cuts a text that outgrows the buffer without any error, so enlarge it along with
    // the wording. The noise is a fraction: 0.02 prints as "2 %".
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "change points by E-divisive means over the log times, each significant in a permutation test "
                  "(p < %g, %d shufflings of the commits within each repetition); ratio of the commits after to "
                  "those before, paired by repetition as sweep compare pairs runs, its 95 %% interval wholly "
                  "beyond %g %% of 1",
                  rule.significance, rule.permutations, rule.noise * 100);
    return buf;
}

std::string ratio_text(const estimate& r)
{
    char buf[96];
    if (r.low && r.high)
        std::snprintf(buf, sizeof buf, "%.3f [%.3f, %.3f]", r.value, *r.low, *r.high);
    else
        std::snprintf(buf, sizeof buf, "%.3f", r.value);
    return buf;
}

std::string changes_summary(const history& h)
{
    // Whatever is not "slower" counts as faster, so the two always add up to the number of change
    // points.
    std::size_t slower = 0, faster = 0;
    for (const history_config& c : h.configs)
        for (const change_point& p : c.changes)
            (p.direction == "slower" ? slower : faster) += 1;
    std::string s = std::to_string(h.configs.size()) + (h.configs.size() == 1 ? " configuration" : " configurations") +
                    " over " + std::to_string(built_count(h)) + " built commits: " +
                    std::to_string(slower + faster) + (slower + faster == 1 ? " change point" : " change points") +
                    ", " + std::to_string(slower) + " slower, " + std::to_string(faster) + " faster";
    if (const std::size_t n = unjudged(h))
        s += "; " + std::to_string(n) + (n == 1 ? " configuration has" : " configurations have") +
             " fewer than two repetitions on every commit and cannot show a change";
    return s;
}

void write_changes_text(std::ostream& out, const history& h, const std::string& db, const change_rule& rule)
{
    out << "history: " << h.builds.size() << " commits in " << db << ", " << built_count(h) << " built\n"
        << change_rule_text(rule) << "\n\n";
    const text_table t = change_table(h);
    const std::vector<std::vector<std::string>>& rows = t.rows;
    const std::vector<std::string>& head = t.header;
    std::vector<std::size_t> widths;
    // Each row is read at every header index, so a row needs at least as many cells as the header.
    for (std::size_t i = 0; i < head.size(); ++i) {
        std::size_t w = width_of(head[i]);
        for (const auto& r : rows)
            w = std::max(w, width_of(r[i]));
        widths.push_back(w);
    }
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string s;
        // The last cell gets no padding, which avoids trailing spaces. Others fill their column
        // plus two: 9 characters in a column of 13 are followed by 6 spaces.
        for (std::size_t i = 0; i < cells.size(); ++i)
            s += i + 1 == cells.size() ? cells[i] : cells[i] + std::string(widths[i] - width_of(cells[i]) + 2, ' ');
        out << s << "\n";
    };
    if (!rows.empty()) {
        line(head);
        for (const auto& r : rows)
            line(r);
        out << "\n";
    }
    out << changes_summary(h) << "\n";
}

void write_changes_markdown(std::ostream& out, const history& h, const std::string& db, const change_rule& rule)
{
    out << "History: " << h.builds.size() << " commits in " << db << ", " << built_count(h) << " built; "
        << change_rule_text(rule) << ".\n\n";
    const text_table t = change_table(h);
    if (!t.rows.empty())
        out << markdown_table(t) << "\n";
    out << changes_summary(h) << ".\n";
}

}  // namespace sweep
