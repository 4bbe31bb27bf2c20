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
    store out(o.out);
    for (const std::string& in : o.in) {
        const std::size_t before = out.runs({}).size();
        out.merge_from(in);
        std::cerr << "sweep: " << in << ": " << out.runs({}).size() - before << " runs added\n";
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
