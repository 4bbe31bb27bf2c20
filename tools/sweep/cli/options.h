#ifndef TOOLS_SWEEP_CLI_OPTIONS_H
#define TOOLS_SWEEP_CLI_OPTIONS_H

// What the subcommands share: the way main hands them the command line, the
// options of `run` and `plan`, and command-line helpers.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/sweep/plan/plan.h"

namespace CLI {
class App;
}

namespace sweep {

// A subcommand's work, chosen by the command line; returns the exit status.
using action = std::function<int()>;

// The options of `sweep run`, which `sweep plan` takes too.
struct run_options {
    std::vector<std::string> programs{"all"}, types{"i"}, dists{"u"}, sizes;
    std::vector<std::string> data;  // data files in place of distributions
    std::string mode = "internal";
    // True when none of --programs, --types, --dists, --sizes and --mode was
    // given: the sweep measures the default matrix.
    bool default_matrix = false;
    bool default_rule = false;  // the default matrix's stopping rule applies
    int repeat = 1;
    int repetition = 0;  // 0: every repetition
    std::string shard;   // "I/N", or empty
    std::string bin;     // empty: beside sweep
    bool dry_run = false, again = false;
    bool wait = false;  // for a sweep that holds the database
    double timeout_s = 0;  // 0: none
    int flood_mb = 0;      // 0: none
    std::string cache = "flushed";  // internal mode: flushed, input-cold or warm
    std::string stop = "spread";    // internal mode's stopping rule: spread or interval
    std::string precision, budget;  // the interval rule's fraction and seconds; empty: the programs' defaults
    std::string scratch;   // parent of the scratch directory; empty: beside DB
    std::string continue_sweep;  // uid of an interrupted sweep to finish
    std::string cpus;            // processor list every program is pinned to; empty: not pinned
    std::vector<std::string> builds;  // NAME=DIR, each a build of the programs; empty: --bin
    std::string label;                // names the sweep
    // What the configurations' seeds are derived from; empty: the sweep's uid.
    std::string seed_base;
    std::string db = "results.db";
};

// The matrix a sweep measures when no matrix option is given: every program
// of the build on int, three distributions, two sizes whose runs take about
// a second each; as the options that give it.
const std::vector<std::string>& default_matrix_options();

// The default matrix's stopping rule unless --stop, --precision or --budget
// is given: the interval rule with at most 5 s a run. Under the spread rule
// the sorts of a few milliseconds (the vectorised and the parallel ones) can
// take minutes to settle even on a quiet machine.
const std::vector<std::string>& default_matrix_rule();

// Adds the options to a subcommand (`with_dry_run` for `run`).
void add_run_options(CLI::App& sub, run_options& o, bool with_dry_run);

// The matrix the options describe; throws std::invalid_argument naming the
// option at fault.
matrix to_matrix(const run_options& o);

// The directory of the programs: --bin made absolute, or the directory of
// the running sweep.
std::string program_dir(const run_options& o);

// The builds of --build NAME=DIR in the order given, each directory made
// absolute; empty without --build. Throws std::invalid_argument for a
// malformed or repeated name, a missing directory, or --build beside --bin.
std::vector<std::pair<std::string, std::string>> parse_builds(const run_options& o);

// The `sweep run` options that every run of a plan shares, as words: the
// programs' directory (absolute), --timeout, --flood, --cache, the stopping
// rule, --scratch, --cpus, --label, --seed-base and --again. Throws
// std::invalid_argument for --build, which one `sweep run` per line or task
// cannot take apart.
std::vector<std::string> shared_run_words(const run_options& o);

// An empty value is never meant: an empty database name would be a
// temporary database, gone at the end, and `--programs=` would take the next
// word as its value. refuse_empty_values makes the parser refuse an empty
// value of every option of every subcommand; command_line_fault finds what
// the parser does not see or words poorly: "--name=" with nothing after it,
// a list with an empty item (which the parser drops), and a command that
// does not exist. It returns the message.
void refuse_empty_values(CLI::App& app);
std::optional<std::string> command_line_fault(const CLI::App& app, const std::vector<std::string>& argv);

// The check of a --noise value: "" for a fraction above 0 and below 0.5,
// else what is wrong with it.
std::string noise_fault(const std::string& text);

// Throws std::invalid_argument naming the first program that is neither
// one of this build nor an executable in one of the directories.
void refuse_unknown_programs(const std::vector<std::string>& programs, const std::vector<std::string>& dirs);

}  // namespace sweep

#endif
