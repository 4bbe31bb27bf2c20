// `sweep compare`: the command line of a comparison of two sides.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>

#include "tools/sweep/cli/commands.h"
#include "tools/sweep/model/nearest_name.h"
#include "tools/sweep/cli/json_output.h"
#include "tools/sweep/cli/options.h"
#include "tools/sweep/model/names.h"
#include "tools/sweep/report/comparison.h"
#include "tools/sweep/store/store.h"

namespace sweep {

namespace {

// Compares two sides, before and after, configuration by configuration, and can act as a gate
// through its exit status. The sides are two databases, or two programs, builds or labels within
// one. Whichever way they are chosen, each becomes a list of runs and the data gathered from it,
// and from there one path judges, warns and prints. Warnings go to standard error and the report
// to standard output, so JSON stays parseable. The arguments are checked before a database is
// opened.
struct compare_options {
    std::vector<std::string> dbs;
    std::vector<std::string> programs, builds, labels;
    std::string format = "text";
    double noise = default_noise;
    bool fail_on_slower = false, allow_inconclusive = false, drop_preempted = false;
};

// The names of a kind (builds, labels) that a database holds, for the
// message that refuses one it does not.
void check_names_present(const std::vector<stored_run>& runs, const std::vector<std::string>& names, const char* kind,
                         std::string (*name_of)(const stored_run&))
{
    // A set drops the repeats of runs that share a name and gives the message its names in sorted
    // order.
    std::set<std::string> present;
    for (const stored_run& s : runs)
        present.insert(name_of(s));
    // Runs without a name come through name_of as an empty string, which is not a name to offer;
    // erasing it also means that an empty name on the command line is refused.
    present.erase("");
    // The first absent name throws, so when both are missing only the before name is reported.
    for (const std::string& n : names)
        if (!present.count(n)) {
            std::string list;
            for (const std::string& p : present)
                list += (list.empty() ? "" : ", ") + quoted_for_message(p);
            throw std::invalid_argument("no " + std::string(kind) + " " + quoted_for_message(n) + " here" +
                                        did_you_mean(n, std::vector<std::string>(present.begin(), present.end())) +
                                        "; " + (present.empty() ? "the database names none" : "it holds " + list));
        }
}

// Times of two machines differ by the machines as much as by the programs:
// said before the table, with the host names of each side.
void warn_of_other_machines(const std::vector<stored_run>& before, const std::vector<stored_run>& after,
                            const std::string& before_name, const std::string& after_name)
{
    // Each side is reduced to its distinct host names, however many runs each host made.
    const auto hosts = [](const std::vector<stored_run>& runs) {
        std::set<std::string> names;
        for (const stored_run& s : runs)
            names.insert(s.machine.host_name);
        return names;
    };
    const std::set<std::string> a = hosts(before), b = hosts(after);
    // A side without runs gives nothing to compare. The sets must match exactly to stay silent: a
    // side from m1 against a side from m1 and m2 still warns, as part of one side ran elsewhere.
    if (a.empty() || b.empty() || a == b)
        return;
    const auto list = [](const std::set<std::string>& names) {
        std::string text;
        for (const std::string& n : names)
            text += (text.empty() ? "" : ", ") + quoted_for_message(n);
        return text;
    };
    std::cerr << "sweep: warning: the two sides were measured on different machines (" << before_name << ": "
              << list(a) << "; " << after_name << ": " << list(b)
              << "): each ratio holds the machines' difference as well as the programs'\n";
}

// The configurations that only one side measured have no verdict; they are
// named rather than left out without a word.
void list_one_sided(const side_data& before, const side_data& after, const std::string& before_name,
                    const std::string& after_name)
{
    // Keys of one side with no counterpart in the other; it is called once in each direction, so a
    // configuration lands in at most one of the two lists.
    const auto only = [](const side_samples& mine, const side_samples& other) {
        std::vector<std::string> keys;
        for (const auto& [k, processes] : mine)
            if (!other.count(k))
                keys.push_back(config_text(k));
        return keys;
    };
    // Each list is paired with the name of the side that did measure it, before first.
    for (const auto& [name, keys] : {std::make_pair(before_name, only(before.processes, after.processes)),
                                     std::make_pair(after_name, only(after.processes, before.processes))}) {
        if (keys.empty())
            continue;
        std::string text;
        // At most ten are spelled out, to keep the message readable: 13 keys print ten and then
        // "and 3 more", while the count in front still says 13.
        const std::size_t shown = std::min<std::size_t>(keys.size(), 10);
        for (std::size_t i = 0; i < shown; ++i)
            text += (i ? ", " : "") + keys[i];
        if (keys.size() > shown)
            text += " and " + std::to_string(keys.size() - shown) + " more";
        std::cerr << "sweep: " << keys.size() << (keys.size() == 1 ? " configuration" : " configurations")
                  << " measured by " << name << " only, not compared: " << text << "\n";
    }
}

int compare(const compare_options& o)
{
    // Each bool adds 0 or 1, so this is the number of selecting options given: 0 means two
    // databases, 1 means one database, and more is ambiguous.
    const int chosen = !o.programs.empty() + !o.builds.empty() + !o.labels.empty();
    if (chosen > 1)
        throw std::invalid_argument("choose one of --programs, --builds and --labels");
    // An option left out is empty and passes; one that is given must hold exactly two names. The
    // code below indexes names[0] and names[1] on the strength of this check.
    for (const auto* pair : {&o.programs, &o.builds, &o.labels})
        if (!pair->empty() && pair->size() != 2)
            throw std::invalid_argument("--programs, --builds and --labels each take two names, before,after");
    // With no selecting option the databases are themselves the sides, so both are needed; with
    // one, a second database would have no role and is refused rather than ignored.
    if (chosen == 0 && o.dbs.size() != 2)
        throw std::invalid_argument("give two databases, or one with --programs, --builds or --labels");
    if (chosen == 1 && o.dbs.size() != 1)
        throw std::invalid_argument("--programs, --builds and --labels compare within one database");

    const side_reading how{o.drop_preempted};
    side_data before, after;
    std::string before_name, after_name;
    const auto everything = [](const stored_run&) { return true; };
    std::vector<stored_run> before_runs, after_runs;
    // Both stores stay open until both sides are gathered, since gather_side reads from the store
    // its runs came from. The paths serve as the names of the sides.
    if (chosen == 0) {
        store a(o.dbs[0], store::access::read_only), b(o.dbs[1], store::access::read_only);
        before_runs = picked_runs(a, everything);
        after_runs = picked_runs(b, everything);
        before = gather_side(a, before_runs, true, how);
        after = gather_side(b, after_runs, true, how);
        before_name = o.dbs[0];
        after_name = o.dbs[1];
    } else {
        store db(o.dbs[0], store::access::read_only);
        // Exactly one of the three lists is filled here, so the chain finds the one that was
        // given.
        const std::vector<std::string>& names = !o.programs.empty() ? o.programs : !o.builds.empty() ? o.builds : o.labels;
        // Build and label names are checked against successful runs only, so a name whose runs all
        // failed is refused like an unknown one. Program names skip this check and go straight to
        // program_runs.
        if (!o.builds.empty() || !o.labels.empty()) {
            run_filter ok;
            ok.ok = true;
            if (!o.builds.empty())
                check_names_present(db.runs(ok), names, "build", [](const stored_run& s) { return s.run.key.build; });
            else
                check_names_present(db.runs(ok), names, "label",
                                    [](const stored_run& s) { return s.sweep.label.value_or(""); });
        }
        const auto runs_of = [&](const std::string& name) {
            if (!o.programs.empty())
                return program_runs(db, name);
            if (!o.builds.empty())
                return picked_runs(db, [&](const stored_run& s) { return s.run.key.build == name; });
            // The label is optional, and an unset one compares unequal to any string, so
            // unlabelled sweeps are left out.
            return picked_runs(db, [&](const stored_run& s) { return s.sweep.label == name; });
        };
        // The order on the command line decides the roles: with --builds a,b the first is before
        // and the second after, and swapping them turns slower into faster.
        before_runs = runs_of(names[0]);
        after_runs = runs_of(names[1]);
        // The third argument is false only for --programs, where the program itself is what
        // differs between the sides; the other choices pass true, as the two-database case does.
        before = gather_side(db, before_runs, o.programs.empty(), how);
        after = gather_side(db, after_runs, o.programs.empty(), how);
        before_name = names[0];
        after_name = names[1];
    }
    // This has to come before compare_sides and list_one_sided, which read the same two maps; a
    // later call would leave the verdicts built on unmatched thread counts.
    match_thread_counts(before.processes, after.processes);
    // The same rule goes to the comparison, the notes and the writers, so the noise a report
    // states is the noise its verdicts used.
    verdict_rule rule;
    rule.noise = o.noise;
    const family_comparison f = compare_sides(before.processes, after.processes, rule);
    // Without a shared configuration there is no verdict, and a gate would find nothing slower and
    // pass; an error keeps that from looking like success. The counts show whether one side is
    // simply empty.
    if (f.rows.empty())
        throw std::runtime_error("the two sides share no configuration: " + before_name + " has " +
                                 std::to_string(before.processes.size()) + " successful configurations, " +
                                 after_name + " " + std::to_string(after.processes.size()));
    warn_of_other_machines(before_runs, after_runs, before_name, after_name);
    list_one_sided(before, after, before_name, after_name);
    const comparison_notes notes = notes_of(before, after, f, rule, o.drop_preempted);
    if (o.format == "markdown")
        write_comparison_markdown(std::cout, f, before_name, after_name, rule, notes);
    else if (o.format == "json")
        write_comparison_json(std::cout, f, before_name, after_name, rule, notes);
    else
        write_comparison_text(std::cout, f, before_name, after_name, rule, notes);
    // Flushed before the stream is tested, so that a write error held back by the buffer is caught
    // and not followed by a normal status.
    std::cout << std::flush;
    if (!std::cout)
        throw std::runtime_error("cannot write to standard output");
    // A gate passes only what it could judge: 1 for a slower configuration,
    // 2 for one it cannot tell about.
    if (o.fail_on_slower) {
        // Slower is tested first and wins: with one slower and three undecided configurations the
        // status is 1. --allow-inconclusive turns only a 2 into 0 and leaves the 1 alone.
        if (f.count(verdict::slower) > 0)
            return 1;
        if (f.count(verdict::cannot_tell) > 0 && !o.allow_inconclusive)
            return 2;
    }
    return 0;
}

}  // namespace

void add_compare_command(CLI::App& app, action& chosen)
{
    // Shared ownership keeps the options alive after this function returns, since the parser
    // writes to them and the action reads them later.
    auto o = std::make_shared<compare_options>();
    CLI::App* sub = app.add_subcommand("compare", "compare two programs, builds, labels or databases configuration by configuration");
    // Two positionals rather than one of one or two values, which the usage
    // line would show as a count.
    auto first = std::make_shared<std::string>(), second = std::make_shared<std::string>();
    sub->add_option("DB", *first, "the database (with --programs, --builds or --labels), or the before of two")
        ->required();
    sub->add_option("AFTER_DB", *second, "the after database, compared with DB");
    // The delimiter splits a,b into two names. Without allow_extra_args(false) a list option would
    // go on taking the words after it, so --builds a,b results.db would lose its database.
    sub->add_option("--programs", o->programs, "before,after: two programs of one database")->delimiter(',')->allow_extra_args(false);
    sub->add_option("--builds", o->builds, "before,after: two builds named with sweep run --build")->delimiter(',')->allow_extra_args(false);
    sub->add_option("--labels", o->labels, "before,after: the sweeps of two labels (sweep run --label)")->delimiter(',')->allow_extra_args(false);
    sub->add_option("--format", o->format, "text, markdown or json")
        ->check(CLI::IsMember({"text", "markdown", "json"}))
        ->capture_default_str();
    sub->add_option("--noise", o->noise,
                    "changes within this fraction of 1 count as no difference, between 0 and 0.5 (0.03 is 3 %)")
        ->check(noise_fault)
        ->capture_default_str();
    sub->add_flag("--fail-on-slower", o->fail_on_slower,
                  "exit with status 1 when a configuration of the after side is slower, and with status 2 when "
                  "none is but one cannot be told");
    sub->add_flag("--allow-inconclusive", o->allow_inconclusive,
                  "with --fail-on-slower: exit with status 0 when the only verdicts besides faster and no "
                  "difference are cannot tell");
    sub->add_flag("--drop-preempted", o->drop_preempted,
                  "leave out the samples during which a process was switched out, and take each run's median "
                  "over the rest");
    sub->footer("Examples:\n"
                "  sweep compare results.db --builds before,after --fail-on-slower\n"
                "  sweep compare results.db --programs std-sort,pdqsort --format markdown\n"
                "  sweep compare old.db new.db --format json");
    // Runs once parsing has filled both positionals, and folds them into the one list that compare
    // counts: one entry, or two when AFTER_DB was given.
    sub->callback([&chosen, o, first, second] {
        o->dbs = {*first};
        if (!second->empty())
            o->dbs.push_back(*second);
        chosen = [o] { return compare(*o); };
    });
}

}  // namespace sweep
