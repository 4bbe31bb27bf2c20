// `sweep plan`: the runs of a sweep as one `sweep run` command line each,
// for an external executor such as GNU parallel or a job array.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>

#include "tools/sweep/cli/commands.h"
#include "tools/sweep/model/names.h"
#include "tools/sweep/measure/runner.h"
#include "tools/sweep/model/shell_words.h"
#include "tools/sweep/model/uids.h"

namespace sweep {

namespace {

// The database of job `index` of `count`: "results.db" becomes "results-07.db".
std::string job_db(const std::string& db, std::size_t index, std::size_t count)
{
    const std::string number = std::to_string(index);
    const std::string padded = std::string(std::to_string(count).size() - number.size(), '0') + number;
    const std::filesystem::path p(db);
    const std::string name = (p.parent_path() / (p.stem().string() + "-" + padded + p.extension().string())).string();
    // A relative name that starts with '-' would be read as an option.
    return name[0] == '-' ? "./" + name : name;
}

// A path or name that goes into the printed lines. A line-oriented executor
// splits a line at a line break, so a word that holds a control character
// could smuggle a command of its own onto the next line.
std::string printable_path(const std::string& what, const std::string& path)
{
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        throw std::invalid_argument(what + ": " + quoted_for_message(path) +
                                    " holds a control character, which would split a line of the plan");
    return path;
}

int print_plan_commands(run_options o)
{
    const matrix m = to_matrix(o);
    if (!m.data.empty())
        throw std::invalid_argument("--data: sweep plan does not write data-file runs; measure them with sweep run or sweep submit");
    const std::vector<planned_run> plan = make_plan(m);
    for (const std::string& line : left_out_runs(m))
        std::cerr << "sweep: " << line << "\n";
    const std::string self = printable_path("the sweep executable", self_path());
    printable_path("--bin", program_dir(o));
    printable_path("DB", o.db);
    if (!o.scratch.empty())
        printable_path("--scratch", std::filesystem::absolute(o.scratch).string());
    printable_path("--label", o.label);
    // Each line is a sweep of its own: one seed base for all of them gives
    // the programs of a configuration and repetition one seed, as one sweep
    // would.
    if (o.seed_base.empty())
        o.seed_base = new_uid();
    const std::vector<std::string> shared = shared_run_words(o);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const planned_run& r = plan[i];
        std::vector<std::string> words = {self,      "run",       "--programs",    r.program,
                                          "--types", {r.type},    "--dists",       {r.dist},
                                          "--sizes", std::to_string(r.size), "--mode", mode_name(r.mode)};
        if (m.repeat > 1)
            words.insert(words.end(), {"--repeat", std::to_string(m.repeat), "--repetition", std::to_string(r.repetition)});
        words.insert(words.end(), shared.begin(), shared.end());
        words.push_back(job_db(o.db, i + 1, plan.size()));
        std::cout << shell_join(words) << "\n";
    }
    std::cout << std::flush;
    return std::cout ? 0 : 1;
}

}  // namespace

void add_plan_command(CLI::App& app, action& chosen)
{
    auto o = std::make_shared<run_options>();
    CLI::App* sub = app.add_subcommand(
        "plan", "print each run of a sweep as a `sweep run` command line, for an external executor");
    add_run_options(*sub, *o, sweep_command::plan);
    sub->footer(
        "Each line measures one run into a database of its own, DB with the job number added\n"
        "(results.db: results-1.db, results-2.db, ...); `sweep merge` collects them.\n\n"
        "Example, one job at a time on this machine:\n"
        "  sweep plan --programs all --sizes 1e4,1e5 results.db | parallel -j1\n"
        "  sweep merge results.db results-*.db");
    sub->callback([&chosen, o] { chosen = [o] { return print_plan_commands(*o); }; });
}

}  // namespace sweep
