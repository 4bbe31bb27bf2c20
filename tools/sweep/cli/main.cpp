// sweep: runs matrices of measurements with the benchmark programs, keeps
// every result in a database, and exports it. main only dispatches.

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "tools/sweep/cli/commands.h"
#include "velmo/version.h"

int main(int argc, char** argv)
{
    CLI::App app{"sweep: measure every benchmark program over a matrix of element types, distributions\n"
                 "and sizes, keep every run in an SQLite database, and export the results.",
                 "sweep"};
    app.set_version_flag("--version", std::string("sweep ") + velmo::suite_version());
    app.require_subcommand(1);
    app.footer("Run `sweep COMMAND --help` for a command's options and an example. The README's\n"
               "\"Sweeps\" section takes you from one sweep to a table.");

    // Filled during the parse and called after it: a subcommand's callback stores its work here,
    // so nothing is measured while the command line is still being read.
    sweep::action chosen;
    sweep::add_run_command(app, chosen, std::vector<std::string>(argv, argv + argc));
    sweep::add_plan_command(app, chosen);
    sweep::add_export_command(app, chosen);
    sweep::add_merge_command(app, chosen);
    sweep::add_report_command(app, chosen);
    sweep::add_submit_command(app, chosen);
    sweep::add_compare_command(app, chosen);
    sweep::add_history_command(app, chosen, std::vector<std::string>(argv, argv + argc));
    sweep::add_changes_command(app, chosen);
    sweep::add_upgrade_command(app, chosen);
    sweep::add_bisect_command(app, chosen, std::vector<std::string>(argv, argv + argc));
    // Every subcommand answers --version too, and its help points to the README.
    for (CLI::App* sub : app.get_subcommands({})) {
        sub->set_version_flag("--version", std::string("sweep ") + velmo::suite_version());
        // A footer that already names the README, as that of history does, stays as it is; that of
        // merge gets the extra paragraph.
        if (sub->get_footer().find("README") == std::string::npos)
            sub->footer(sub->get_footer() + "\n\nThe README's \"Sweeps\" section explains the options and the results.");
    }

    // Has to follow the add_ calls, since it attaches its check to the options that exist by now,
    // and to come before the parse, which runs the checks.
    sweep::refuse_empty_values(app);
    if (const auto fault = sweep::command_line_fault(app, std::vector<std::string>(argv, argv + argc))) {
        std::cerr << *fault << "\nRun with --help for more information.\n";
        return 1;
    }

    try {
        // Throws for --help and --version too; app.exit prints the text or the error and returns 0
        // for those two, and any other code is folded into 1.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version are answers, not failures.
        return app.exit(e) == 0 ? 0 : 1;
    }
    try {
        // require_subcommand(1) makes the parse fail without a command, so a run that gets this
        // far has been through a subcommand's callback.
        return chosen();
    } catch (const std::exception& e) {
        std::cerr << "sweep: " << e.what() << std::endl;
        return 1;
    }
}
