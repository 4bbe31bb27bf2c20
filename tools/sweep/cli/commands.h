#ifndef TOOLS_SWEEP_CLI_COMMANDS_H
#define TOOLS_SWEEP_CLI_COMMANDS_H

// The subcommands of sweep. Each module adds its subcommand, with its
// options and help, to the application; when the command line names it, the
// subcommand's callback puts its work into `chosen`, which main then runs.
// A new subcommand is one more module and one more line in main.

#include <string>
#include <vector>

#include "tools/sweep/cli/options.h"

namespace sweep {

void add_run_command(CLI::App& app, action& chosen, const std::vector<std::string>& argv);
void add_plan_command(CLI::App& app, action& chosen);
void add_export_command(CLI::App& app, action& chosen);
void add_merge_command(CLI::App& app, action& chosen);
void add_report_command(CLI::App& app, action& chosen);
void add_submit_command(CLI::App& app, action& chosen);
void add_compare_command(CLI::App& app, action& chosen);
void add_history_command(CLI::App& app, action& chosen, const std::vector<std::string>& argv);
void add_changes_command(CLI::App& app, action& chosen);
void add_upgrade_command(CLI::App& app, action& chosen);
void add_bisect_command(CLI::App& app, action& chosen, const std::vector<std::string>& argv);

// `sweep run` with these options, as `sweep history` measures each round;
// `argv` is the command line stored with the sweep and offered to resume it.
int run_sweep(const run_options& o, const std::vector<std::string>& argv);

}  // namespace sweep

#endif
