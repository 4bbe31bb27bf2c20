// `sweep compare`: is one side faster than the other, and how sure is that?

#include "tools/sweep/compare.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>

#include "tools/sweep/commands.h"
#include "tools/sweep/figures.h"
#include "tools/sweep/store.h"

namespace sweep {

namespace {

// Both bounds have to be present for the interval to be printed; with either one missing the ratio
// stands alone, as "0.750" instead of "0.750 [0.700, 0.810]".
std::string ratio_text(const estimate& r)
{
    char buf[96];
    if (r.low && r.high)
        std::snprintf(buf, sizeof buf, "%.3f [%.3f, %.3f]", r.value, *r.low, *r.high);
    else
        std::snprintf(buf, sizeof buf, "%.3f", r.value);
    return buf;
}

// Below 0.001 three decimals would lose the value or show it as 0.000, so the format switches to
// an exponent: 0.00004 prints as 4.0e-05, while 0.0312 prints as 0.031.
std::string p_text(double p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, p < 0.001 ? "%.1e" : "%.3f", p);
    return buf;
}

// States the test that compare_sides applies, so its three conditions and the code there must
// change together. The noise is kept as a fraction and shown in percent: 0.03 reads "more than 3
// %".
std::string rule_text(const verdict_rule& rule)
{
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "ratio after/before, 95 %% bootstrap interval; faster or slower when p < %g, the interval "
                  "excludes 1 and the ratio is more than %g %% from 1",
                  rule.significance, rule.noise * 100);
    return buf;
}

// Counts by the exact verdict strings that compare_sides sets. Whatever is neither "faster" nor
// "slower" falls into the remainder, so a new or respelled verdict would be reported as no
// difference. Of 10 rows with 2 faster and 1 slower, 7 are left.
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

// An empty program, as in keys from a comparison of two programs, leaves no leading space, and the
// mode is shown only when it is not "internal". A key of "", "int", "random", 1000 and "internal"
// gives "int random 1000".
std::string config_text(const config_key& k)
{
    const auto& [program, type, dist, size, mode] = k;
    std::string text = program.empty() ? "" : program + " ";
    text += type + " " + dist + " " + std::to_string(size);
    if (mode != "internal")
        text += " " + mode;
    return text;
}

// Pairs the sides by key and gives one row per configuration they share, in the order of `before`.
// Each side holds, per key, one vector of samples for each process.
std::vector<comparison> compare_sides(const side_samples& before, const side_samples& after, const verdict_rule& rule)
{
    std::vector<comparison> rows;
    for (const auto& [key, a] : before) {
        // A configuration found on one side only is dropped without a message, so the rows and the
        // summary count shared configurations alone.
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
        // With a single process on each side, medians would leave the test one value against one,
        // so the samples inside the two processes are compared instead.
        if (a.size() == 1 && b->second.size() == 1) {
            x = a[0];
            y = b->second[0];
        } else {
            // Otherwise each process contributes one value. Samples of one process share its
            // conditions and are not independent: three processes of ten samples enter as 3
            // values, not 30, which would make p look far smaller than the evidence allows.
            for (const auto& s : a)
                x.push_back(median_of(s));
            for (const auto& s : b->second)
                y.push_back(median_of(s));
        }
        c.p = mann_whitney_p(x, y);
        // A missing bound counts as not excluding 1, so such a row can't be called faster or
        // slower. [1.02, 1.10] and [0.90, 0.97] exclude 1; [0.98, 1.10] does not.
        const bool excludes_one = c.ratio.low && c.ratio.high && (*c.ratio.low > 1 || *c.ratio.high < 1);
        const bool beyond_noise = std::fabs(c.ratio.value - 1) > rule.noise;
        // All three conditions must hold. With noise at 0.03 and a small p, 1.02 [1.01, 1.03] is
        // still no difference, being within the noise, while 1.08 [1.05, 1.11] is slower.
        if (c.p < rule.significance && excludes_one && beyond_noise)
            c.verdict = c.ratio.value > 1 ? "slower" : "faster";
        else
            c.verdict = "no difference";
        rows.push_back(std::move(c));
    }
    return rows;
}

void write_comparison_text(std::ostream& out, const std::vector<comparison>& rows, const std::string& before,
                           const std::string& after, const verdict_rule& rule)
{
    out << "before: " << before << "\nafter:  " << after << "\n" << rule_text(rule) << "\n\n";
    // The first column is as wide as its longest configuration and never narrower than its
    // heading, so the rows have to be scanned once before anything is printed.
    std::size_t width = std::string("configuration").size();
    for (const comparison& c : rows)
        width = std::max(width, config_text(c.key).size());
    // Pads on the right and never cuts: a value longer than its column pushes the rest of its row
    // along rather than losing digits.
    const auto pad = [](std::string s, std::size_t w) { return s.size() < w ? s + std::string(w - s.size(), ' ') : s; };
    out << pad("configuration", width) << "  " << pad("before", 10) << "  " << pad("after", 10) << "  "
        << pad("ratio [95 % interval]", 23) << "  " << pad("p", 8) << "  verdict\n";
    for (const comparison& c : rows)
        out << pad(config_text(c.key), width) << "  " << pad(time_text(c.before), 10) << "  "
            << pad(time_text(c.after), 10) << "  " << pad(ratio_text(c.ratio), 23) << "  " << pad(p_text(c.p), 8)
            << "  " << c.verdict << "\n";
    out << "\n" << summary(rows) << "\n";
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
}

void write_comparison_json(std::ostream& out, const std::vector<comparison>& rows, const std::string& before,
                           const std::string& after, const verdict_rule& rule)
{
    // ordered_json keeps the keys in the order they are inserted, so the output is stable and the
    // configurations, added last, follow the settings they were judged by.
    nlohmann::ordered_json doc = {{"before", before}, {"after", after}, {"noise_threshold", rule.noise},
                                  {"significance", rule.significance}};
    // Made an array explicitly, so that no rows would print as [] and not as null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const comparison& c : rows) {
        const auto& [program, type, dist, size, mode] = c.key;
        nlohmann::ordered_json o;
        // Left out, not written empty, when the two sides are themselves programs; readers must
        // treat this key as optional.
        if (!program.empty())
            o["program"] = program;
        o["element_type"] = type;
        o["distribution"] = dist;
        o["size_elements"] = size;
        o["mode"] = mode;
        o["before_median_time_s"] = c.before;
        o["after_median_time_s"] = c.after;
        o["ratio"] = c.ratio.value;
        // The interval's keys are present in every row, with null for a bound that could not be
        // given.
        o["ratio_low"] = c.ratio.low ? nlohmann::ordered_json(*c.ratio.low) : nlohmann::ordered_json(nullptr);
        o["ratio_high"] = c.ratio.high ? nlohmann::ordered_json(*c.ratio.high) : nlohmann::ordered_json(nullptr);
        o["p_value"] = c.p;
        o["before_processes"] = c.before_processes;
        o["after_processes"] = c.after_processes;
        o["verdict"] = c.verdict;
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

// A side's samples: each successful run is a process, its samples those its
// median was taken from (its median alone when it has none stored).
template <class Pick>
side_samples gather(store& db, bool with_program, Pick pick)
{
    // Pools the chosen runs by configuration. The key holds neither build, label nor database, so
    // runs that differ only in those land under one key as separate processes, and the two sides
    // can meet.
    run_filter ok;
    ok.ok = true;
    const std::map<std::int64_t, std::vector<double>> times = db.sample_times(ok, true);
    side_samples side;
    for (const stored_run& s : db.runs(ok)) {
        if (!s.run.record.median_time_s || !pick(s))
            continue;
        const run_key& k = s.run.key;
        // Comparing two programs blanks this field; otherwise their keys would differ and the
        // sides would share nothing. The fields must keep the order in which config_text and the
        // JSON writer unpack them.
        const config_key key{with_program ? k.program : "", k.element_type, k.distribution, k.size_elements, k.mode};
        const auto t = times.find(s.run_id);
        side[key].push_back(t != times.end() ? t->second : std::vector<double>{*s.run.record.median_time_s});
    }
    return side;
}

int compare(const compare_options& o)
{
    // Each non-empty list adds 1, so the sum tells how many ways of choosing sides were given; 0
    // means two whole databases.
    const int chosen = !o.programs.empty() + !o.builds.empty() + !o.labels.empty();
    if (chosen > 1)
        throw std::invalid_argument("choose one of --programs, --builds and --labels");
    for (const auto* pair : {&o.programs, &o.builds, &o.labels})
        if (!pair->empty() && pair->size() != 2)
            throw std::invalid_argument("--programs, --builds and --labels each take two names, before,after");
    // The parser accepts one or two databases in either case; which number is right depends on the
    // options, so it is settled here.
    if (chosen == 0 && o.dbs.size() != 2)
        throw std::invalid_argument("give two databases, or one with --programs, --builds or --labels");
    if (chosen == 1 && o.dbs.size() != 1)
        throw std::invalid_argument("--programs, --builds and --labels compare within one database");

    side_samples before, after;
    std::string before_name, after_name;
    if (chosen == 0) {
        store a(o.dbs[0], store::access::read_only), b(o.dbs[1], store::access::read_only);
        before = gather(a, true, [](const stored_run&) { return true; });
        after = gather(b, true, [](const stored_run&) { return true; });
        before_name = o.dbs[0];
        after_name = o.dbs[1];
    } else {
        store db(o.dbs[0], store::access::read_only);
        // The checks above leave exactly one list non-empty, and it holds two names: before, then
        // after.
        const std::vector<std::string>& names = !o.programs.empty() ? o.programs : !o.builds.empty() ? o.builds : o.labels;
        const auto side_of = [&](const std::string& name) {
            if (!o.programs.empty())
                return gather(db, false, [&](const stored_run& s) { return s.run.key.program == name; });
            if (!o.builds.empty())
                return gather(db, true, [&](const stored_run& s) { return s.run.key.build == name; });
            return gather(db, true, [&](const stored_run& s) { return s.sweep.label == name; });
        };
        before = side_of(names[0]);
        after = side_of(names[1]);
        before_name = names[0];
        after_name = names[1];
    }
    verdict_rule rule;
    rule.noise = o.noise;
    const std::vector<comparison> rows = compare_sides(before, after, rule);
    // Sharing nothing is an error, not an empty table, since --fail-on-slower would otherwise pass
    // without having compared anything. The counts help tell a mistyped name, with 0
    // configurations, from sides that measured different things.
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
    // Flushed before the check, because a full disk or closed pipe may show only when the buffer
    // is written out.
    std::cout << std::flush;
    if (!std::cout)
        throw std::runtime_error("cannot write to standard output");
    // Comes after the output, so the report is complete even when the status is 1.
    if (o.fail_on_slower)
        for (const comparison& c : rows)
            if (c.verdict == "slower")
                return 1;
    return 0;
}

}  // namespace

void add_compare_command(CLI::App& app, action& chosen)
{
    // Shared with the callbacks because parsing fills the options, and the action reads them,
    // after this function has returned.
    auto o = std::make_shared<compare_options>();
    CLI::App* sub = app.add_subcommand("compare", "compare two programs, builds, labels or databases configuration by configuration");
    sub->add_option("DB", o->dbs, "one database (with --programs, --builds or --labels), or two: before and after")
        ->required()
        ->expected(1, 2);
    // A comma splits the names, and allow_extra_args(false) keeps the option from taking the words
    // after it: in `--programs a,b results.db` the last word stays the database.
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
    // Parsing only stores the action; the comparison runs when the caller invokes it. `chosen` is
    // held by reference and must outlive the parse.
    sub->callback([&chosen, o] { chosen = [o] { return compare(*o); }; });
}

}  // namespace sweep
