// `sweep upgrade`: brings a database of an earlier schema to this sweep's,
// so that the reading commands, which never write, can read it.

#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <stdexcept>

#include "tools/sweep/cli/commands.h"
#include "tools/sweep/store/store.h"

namespace sweep {

void add_upgrade_command(CLI::App& app, action& chosen)
{
    auto db = std::make_shared<std::string>();
    CLI::App* sub = app.add_subcommand("upgrade", "bring DB to this sweep's schema, keeping every run");
    sub->add_option("DB", *db, "the results database")->required();
    sub->footer("Writing commands (run, merge) upgrade a database as they open it; export, report, compare and\n"
                "run --dry-run only read, and ask for this first.\n"
                "Example:\n  sweep upgrade results.db");
    sub->callback([&chosen, db] {
        chosen = [db] {
            // Upgrading creates nothing: a mistyped name is not a new database.
            struct stat st {};
            if (stat(db->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
                throw std::invalid_argument("DB: " + *db + " is not a sweep database (no such file, or empty)");
            store s(*db);
            std::cerr << "sweep: " << *db << " is at schema version " << s.schema_version() << ", which this sweep reads\n";
            return 0;
        };
    });
}

}  // namespace sweep
