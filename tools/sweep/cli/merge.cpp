// `sweep merge`: collects the databases of several machines or shards.

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "tools/sweep/cli/commands.h"
#include "tools/sweep/store/store.h"

namespace sweep {

namespace {

struct merge_options {
    std::string out;
    std::vector<std::string> in;
};

int merge(const merge_options& o)
{
    // Every source is readable before the target is made: a failed merge
    // into a new file leaves no empty database behind.
    for (const std::string& in : o.in)
        store check(in, store::access::read_only);
    store out(o.out);
    for (const std::string& in : o.in) {
        const std::size_t before = out.runs({}).size();
        const std::size_t open = out.merge_from(in);
        std::cerr << "sweep: " << in << ": " << out.runs({}).size() - before << " runs added\n";
        if (open)
            std::cerr << "sweep: " << in << ": " << open << (open == 1 ? " sweep has" : " sweeps have")
                      << " not ended (still measuring, or stopped by a kill); merging again adds what "
                      << (open == 1 ? "it stores" : "they store") << " from now on, and "
                      << (open == 1 ? "its" : "their") << " end\n";
    }
    return 0;
}

}  // namespace

void add_merge_command(CLI::App& app, action& chosen)
{
    auto o = std::make_shared<merge_options>();
    CLI::App* sub = app.add_subcommand("merge", "add the runs of other databases to OUT; runs keep their machine");
    sub->add_option("OUT", o->out, "the database to add to (created if missing)")->required();
    sub->add_option("IN", o->in, "databases to add; a run already in OUT is not added again")->required();
    sub->footer("Example:\n  sweep merge all.db alpha.db beta.db");
    sub->callback([&chosen, o] { chosen = [o] { return merge(*o); }; });
}

}  // namespace sweep
