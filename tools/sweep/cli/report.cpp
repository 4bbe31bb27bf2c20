// `sweep report`: the command line of the report.

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <stdexcept>

#include "tools/sweep/cli/commands.h"
#include "tools/sweep/plan/plan.h"
#include "tools/sweep/report/report.h"

namespace sweep {

// Registers the report subcommand on the app, binding its options to heap-held state that outlives
// this function. Parsing only fills that state; the subcommand's callback then stores the real
// work in chosen, for the caller to run later. That work turns the size and baseline texts into
// report options, writes the report and returns 0, while bad input leaves it as an exception.
void add_report_command(CLI::App& app, action& chosen)
{
    // CLI11 keeps plain references to these three objects, and parsing happens after this function
    // has returned. The copies captured by the callback below keep them alive.
    auto o = std::make_shared<report_options>();
    auto size = std::make_shared<std::string>();
    auto baseline = std::make_shared<std::string>();
    CLI::App* sub = app.add_subcommand("report", "draw the stored runs as plots on one page (or in a markdown report)");
    sub->add_option("DB", o->db, "the results database")->capture_default_str();
    sub->add_option("--out", o->out, "the directory to write (an earlier report in it is replaced, other files stay)")
        ->capture_default_str();
    sub->add_option("--format", o->format, "html (DIR/index.html, plots inline) or markdown (DIR/report.md)")
        ->check(CLI::IsMember({"html", "markdown"}))
        ->capture_default_str();
    sub->add_option("--size", *size, "size of the bar charts (default: the largest that every program measured)");
    sub->add_option("--baseline", *baseline,
                    "program the bar charts and tables compare with, or one of its builds: 'tamberel (after)' "
                    "(default: std-sort, the first build given when it has several)");
    auto log_y = sub->add_flag_function(
        "--log-y", [o](std::int64_t) { o->log_y = true; }, "logarithmic time axes in every plot");
    sub->add_flag_function("--linear-y", [o](std::int64_t) { o->log_y = false; },
                           "linear time axes from 0 in every plot (default: logarithmic where the times of a plot "
                           "span more than a factor of ten)")
        ->excludes(log_y);
    sub->footer("Writes DIR/plots/ with a gnuplot script, its data, an SVG and a PNG of every plot.\n"
                "Examples:\n"
                "  sweep report results.db\n"
                "  sweep report results.db --out report-md --format markdown --baseline tamberel --size 1e6\n"
                "README.md (Reports) tells what the page and the plots show.");
    // chosen is captured by reference, so it must outlive the parse; the shared pointers are
    // copied again into the action, which may run after it.
    sub->callback([&chosen, o, size, baseline] {
        chosen = [o, size, baseline] {
            if (!size->empty()) {
                std::vector<std::int64_t> sizes;
                // A parse failure leaves sizes empty, so unreadable text and text giving several
                // sizes both end in the one message below.
                try {
                    sizes = parse_sizes({*size});
                } catch (const std::invalid_argument&) {
                }
                if (sizes.size() != 1)
                    throw std::invalid_argument("--size: \"" + *size + "\" is not one size, such as 1000000 or 1e6");
                o->size = sizes.front();
            }
            // An empty text leaves o->baseline untouched, so the report picks its default.
            if (!baseline->empty())
                o->baseline = *baseline;
            write_report(*o);
            std::cerr << "sweep: wrote " << o->out << "/" << (o->format == "markdown" ? "report.md" : "index.html")
                      << std::endl;
            return 0;
        };
    });
}

}  // namespace sweep
