// `sweep compare`: is one side faster than the other, and how sure is that?

#include "tools/sweep/analysis/compare.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include "tools/sweep/cli/commands.h"
#include "tools/sweep/report/figures.h"
#include "tools/sweep/model/names.h"
#include "tools/sweep/store/store.h"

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

// The U test's smallest two-sided p-value for samples of n1 and n2 without
// ties: the most extreme of the C(n1 + n2, n1) equally likely orders, at
// either end.
double smallest_p(std::size_t n1, std::size_t n2)
{
    double orders = 1;
    for (std::size_t i = 1; i <= n1; ++i)
        orders = orders * static_cast<double>(n2 + i) / static_cast<double>(i);
    return std::min(1.0, 2 / orders);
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

std::string config_text(const config_key& k)
{
    std::string text = k.program.empty() ? "" : k.program + " ";
    text += k.element_type + " " + k.distribution + " " + std::to_string(k.size_elements);
    if (k.mode != "internal")
        text += " " + k.mode;
    if (!k.cache_mode.empty() && k.cache_mode != "flushed")
        text += " " + k.cache_mode;
    return text;
}

std::vector<comparison> compare_sides(const side_samples& before, const side_samples& after, const verdict_rule& rule)
{
    std::vector<comparison> rows;
    for (const auto& [key, a] : before) {
        const auto b = after.find(key);
        if (b == after.end() || a.empty() || b->second.empty())
            continue;
        comparison c;
        c.key = key;
        c.before = median_of_medians(a);
        c.after = median_of_medians(b->second);
        c.before_processes = a.size();
        c.after_processes = b->second.size();
        // The seed depends on nothing but the data's order: the same database, the same interval.
        c.ratio = bootstrap_ratio(b->second, a, 1);
        std::vector<double> x, y;
        if (a.size() == 1 && b->second.size() == 1) {
            x = a[0];
            y = b->second[0];
        } else {
            for (const auto& s : a)
                x.push_back(median_of(s));
            for (const auto& s : b->second)
                y.push_back(median_of(s));
        }
        c.p = mann_whitney_p(x, y);
        const bool excludes_one = c.ratio.low && c.ratio.high && (*c.ratio.low > 1 || *c.ratio.high < 1);
        const bool beyond_noise = std::fabs(c.ratio.value - 1) > rule.noise;
        if (c.p < rule.significance && excludes_one && beyond_noise)
            c.verdict = c.ratio.value > 1 ? "slower" : "faster";
        else
            c.verdict = "no difference";
        c.can_differ = c.verdict != "no difference" || smallest_p(x.size(), y.size()) < rule.significance;
        rows.push_back(std::move(c));
    }
    return rows;
}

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

void write_comparison_json(std::ostream& out, const std::vector<comparison>& rows, const std::string& before,
                           const std::string& after, const verdict_rule& rule)
{
    nlohmann::ordered_json doc = {{"before", before}, {"after", after}, {"noise_threshold", rule.noise},
                                  {"significance", rule.significance}};
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const comparison& c : rows) {
        const config_key& k = c.key;
        nlohmann::ordered_json o;
        if (!k.program.empty())
            o["program"] = k.program;
        o["element_type"] = k.element_type;
        o["distribution"] = k.distribution;
        o["size_elements"] = k.size_elements;
        o["mode"] = k.mode;
        if (!k.cache_mode.empty())
            o["cache_mode"] = k.cache_mode;
        o["before_median_time_s"] = c.before;
        o["after_median_time_s"] = c.after;
        o["ratio"] = c.ratio.value;
        o["ratio_low"] = c.ratio.low ? nlohmann::ordered_json(*c.ratio.low) : nlohmann::ordered_json(nullptr);
        o["ratio_high"] = c.ratio.high ? nlohmann::ordered_json(*c.ratio.high) : nlohmann::ordered_json(nullptr);
        o["p_value"] = c.p;
        o["before_processes"] = c.before_processes;
        o["after_processes"] = c.after_processes;
        o["verdict"] = c.verdict;
        o["can_differ"] = c.can_differ;
        list.push_back(std::move(o));
    }
    doc["configurations"] = std::move(list);
    out << doc.dump(2) << "\n";
}

namespace {

struct compare_options {
    std::vector<std::string> dbs;
    std::vector<std::string> programs, builds, labels;
    std::string format = "text";
    double noise = 0.03;
    bool fail_on_slower = false;
};

// The successful runs of a database that `pick` takes (by the run as
// stored). A program of which they hold several builds is named by build, as
// the page names it ("tamberel (before)"); one of a single build keeps its
// name, so that the sides of two databases or labels meet.
template <class Pick>
std::vector<stored_run> picked_runs(store& db, Pick pick)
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

// A side's samples: each run is a process, its samples those its median was
// taken from (its median alone when it has none stored).
side_samples gather(store& db, const std::vector<stored_run>& runs, bool with_program)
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

// The side of one program: the runs of the build that `name` shows
// ("tamberel (before)"), or of the program `name` when it has one build.
// Two builds are never one side.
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
    return gather(db, side, false);
}

int compare(const compare_options& o)
{
    const int chosen = !o.programs.empty() + !o.builds.empty() + !o.labels.empty();
    if (chosen > 1)
        throw std::invalid_argument("choose one of --programs, --builds and --labels");
    for (const auto* pair : {&o.programs, &o.builds, &o.labels})
        if (!pair->empty() && pair->size() != 2)
            throw std::invalid_argument("--programs, --builds and --labels each take two names, before,after");
    if (chosen == 0 && o.dbs.size() != 2)
        throw std::invalid_argument("give two databases, or one with --programs, --builds or --labels");
    if (chosen == 1 && o.dbs.size() != 1)
        throw std::invalid_argument("--programs, --builds and --labels compare within one database");

    side_samples before, after;
    std::string before_name, after_name;
    const auto everything = [](const stored_run&) { return true; };
    if (chosen == 0) {
        store a(o.dbs[0], store::access::read_only), b(o.dbs[1], store::access::read_only);
        before = gather(a, picked_runs(a, everything), true);
        after = gather(b, picked_runs(b, everything), true);
        before_name = o.dbs[0];
        after_name = o.dbs[1];
    } else {
        store db(o.dbs[0], store::access::read_only);
        const std::vector<std::string>& names = !o.programs.empty() ? o.programs : !o.builds.empty() ? o.builds : o.labels;
        const auto side_of = [&](const std::string& name) {
            if (!o.programs.empty())
                return program_side(db, name);
            if (!o.builds.empty())
                return gather(db, picked_runs(db, [&](const stored_run& s) { return s.run.key.build == name; }), true);
            return gather(db, picked_runs(db, [&](const stored_run& s) { return s.sweep.label == name; }), true);
        };
        before = side_of(names[0]);
        after = side_of(names[1]);
        before_name = names[0];
        after_name = names[1];
    }
    verdict_rule rule;
    rule.noise = o.noise;
    const std::vector<comparison> rows = compare_sides(before, after, rule);
    if (rows.empty())
        throw std::runtime_error("the two sides share no configuration: " + before_name + " has " +
                                 std::to_string(before.size()) + " successful configurations, " + after_name + " " +
                                 std::to_string(after.size()));
    if (o.format == "markdown")
        write_comparison_markdown(std::cout, rows, before_name, after_name, rule);
    else if (o.format == "json")
        write_comparison_json(std::cout, rows, before_name, after_name, rule);
    else
        write_comparison_text(std::cout, rows, before_name, after_name, rule);
    std::cout << std::flush;
    if (!std::cout)
        throw std::runtime_error("cannot write to standard output");
    if (o.fail_on_slower)
        for (const comparison& c : rows)
            if (c.verdict == "slower")
                return 1;
    return 0;
}

}  // namespace

void add_compare_command(CLI::App& app, action& chosen)
{
    auto o = std::make_shared<compare_options>();
    CLI::App* sub = app.add_subcommand("compare", "compare two programs, builds, labels or databases configuration by configuration");
    sub->add_option("DB", o->dbs, "one database (with --programs, --builds or --labels), or two: before and after")
        ->required()
        ->expected(1, 2);
    sub->add_option("--programs", o->programs, "before,after: two programs of one database")->delimiter(',')->allow_extra_args(false);
    sub->add_option("--builds", o->builds, "before,after: two builds named with sweep run --build")->delimiter(',')->allow_extra_args(false);
    sub->add_option("--labels", o->labels, "before,after: the sweeps of two labels (sweep run --label)")->delimiter(',')->allow_extra_args(false);
    sub->add_option("--format", o->format, "text, markdown or json")
        ->check(CLI::IsMember({"text", "markdown", "json"}))
        ->capture_default_str();
    sub->add_option("--noise", o->noise, "ratios within this fraction of 1 count as no difference")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    sub->add_flag("--fail-on-slower", o->fail_on_slower,
                  "exit with status 1 when a configuration of the after side is slower");
    sub->footer("Examples:\n"
                "  sweep compare results.db --builds before,after --fail-on-slower\n"
                "  sweep compare results.db --programs std-sort,pdqsort --format markdown\n"
                "  sweep compare old.db new.db --format json");
    sub->callback([&chosen, o] { chosen = [o] { return compare(*o); }; });
}

}  // namespace sweep
