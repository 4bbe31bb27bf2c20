// `sweep changes`: the change points of a history database.

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <stdexcept>

#include "tools/sweep/analysis/noise.h"
#include "tools/sweep/cli/commands.h"
#include "tools/sweep/cli/json_output.h"
#include "tools/sweep/report/changes.h"
#include "tools/sweep/store/store.h"

namespace sweep {

namespace {

// Registers a subcommand that reads the change points of one database, prints them in one of three
// formats and turns them into an exit status. The parser fills one shared options object, and the
// chosen action reads it later, when main runs the action. The database is opened read-only, and
// the report is written and flushed before the status is decided, so a failing gate still leaves
// its full output.
struct changes_options {
    std::string db;
    std::string format = "text";
    double noise = default_noise;
    bool fail_on_slower = false;
};

int changes(const changes_options& o)
{
    store db(o.db, store::access::read_only);
    change_rule rule;
    rule.noise = o.noise;
    const history h = read_history(db, rule);
    // No builds at all and builds without one configuration are told apart, since the first means
    // nothing was measured and the second that no run succeeded.
    if (h.builds.empty())
        throw std::runtime_error(o.db + " holds no history; sweep history measures one");
    if (h.configs.empty())
        throw std::runtime_error(o.db + " holds no successful run of the history's " + std::to_string(h.builds.size()) +
                                 " commits");
    if (o.format == "markdown")
        write_changes_markdown(std::cout, h, o.db, rule);
    else if (o.format == "json")
        write_changes_json(std::cout, h, o.db, rule);
    else
        write_changes_text(std::cout, h, o.db, rule);
    // Output is buffered, so a full disk or closed pipe may show only at the flush; testing the
    // stream before it could report success for a lost report.
    std::cout << std::flush;
    if (!std::cout)
        throw std::runtime_error("cannot write to standard output");
    // One slower point in one configuration is enough for status 1, even when a later commit made
    // up for it.
    if (o.fail_on_slower)
        for (const history_config& c : h.configs)
            for (const change_point& p : c.changes)
                if (p.direction == "slower")
                    return 1;
    return 0;
}

}  // namespace

void add_changes_command(CLI::App& app, action& chosen)
{
    auto o = std::make_shared<changes_options>();
    CLI::App* sub = app.add_subcommand("changes", "find the commits of a history where a configuration got faster or slower");
    sub->add_option("DB", o->db, "a database of sweep history")->required();
    sub->add_option("--format", o->format, "text, markdown or json")
        ->check(CLI::IsMember({"text", "markdown", "json"}))
        ->capture_default_str();
    sub->add_option("--noise", o->noise, "a change must lie wholly beyond this fraction of 1")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    sub->add_flag("--fail-on-slower", o->fail_on_slower, "exit with status 1 when a change point is slower");
    sub->footer("For each configuration, the commits (in commit order) where its time changed: the first commit\n"
                "after the change, the ratio of the commits after it to those before with its 95 % interval, and\n"
                "the direction. The same database always gives the same answer.\n\n"
                "Examples:\n"
                "  sweep changes history.db\n"
                "  sweep changes history.db --format json --fail-on-slower\n\n"
                "The guide's page \"A sort's history\" (docs/guide/history.md, from the README) explains the method.");
    // The lambda holds the shared pointer by value, so the options outlive this function; chosen
    // is held by reference and must still exist when the command line is parsed.
    sub->callback([&chosen, o] { chosen = [o] { return changes(*o); }; });
}

}  // namespace sweep
