// `sweep compare`: the command line of a comparison of two sides.

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <stdexcept>

#include "tools/sweep/cli/commands.h"
#include "tools/sweep/cli/json_output.h"
#include "tools/sweep/report/comparison.h"
#include "tools/sweep/store/store.h"

namespace sweep {

namespace {

struct compare_options {
    std::vector<std::string> dbs;
    std::vector<std::string> programs, builds, labels;
    std::string format = "text";
    double noise = 0.03;
    bool fail_on_slower = false;
};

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
        before = gather_side(a, picked_runs(a, everything), true);
        after = gather_side(b, picked_runs(b, everything), true);
        before_name = o.dbs[0];
        after_name = o.dbs[1];
    } else {
        store db(o.dbs[0], store::access::read_only);
        const std::vector<std::string>& names = !o.programs.empty() ? o.programs : !o.builds.empty() ? o.builds : o.labels;
        const auto side_of = [&](const std::string& name) {
            if (!o.programs.empty())
                return program_side(db, name);
            if (!o.builds.empty())
                return gather_side(db, picked_runs(db, [&](const stored_run& s) { return s.run.key.build == name; }), true);
            return gather_side(db, picked_runs(db, [&](const stored_run& s) { return s.sweep.label == name; }), true);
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
