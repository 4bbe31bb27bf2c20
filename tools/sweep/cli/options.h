#ifndef TOOLS_SWEEP_CLI_OPTIONS_H
#define TOOLS_SWEEP_CLI_OPTIONS_H

// What the subcommands share: the way main hands them the command line, the
// options of `run`, `plan` and `submit`, and command-line helpers.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/sweep/analysis/compare.h"
#include "tools/sweep/plan/plan.h"

namespace CLI {
class App;
}

namespace sweep {

// A subcommand's work, chosen by the command line; returns the exit status.
using action = std::function<int()>;

// The subcommands that take the options of a sweep's matrix; each is given
// only the options it accepts (history takes run's but --dry-run, --wait
// and --continue, and removes those it chooses itself).
enum class sweep_command { run, plan, submit, history };

// The options of `sweep run`, which `sweep plan` and `sweep submit` share in
// part. The matrix's defaults are the default matrix: every program of the
// build on int, three distributions, two sizes whose runs take about a
// second each; a matrix option given replaces its own part only.
struct run_options {
    std::vector<std::string> programs{"all"}, types{"i"}, dists{"u", "D", "M"}, sizes{"3e5", "1e6"};
    std::vector<std::string> data;  // data files in place of distributions
    std::string mode = "internal";
    // True when none of --programs, --types, --dists, --data, --sizes and
    // --mode was given.
    bool default_matrix = false;
    bool stop_given = false;  // any of --stop, --precision and --budget
    int repeat = 1;
    int repetition = 0;  // 0: every repetition
    std::string shard;   // "I/N", or empty
    std::string bin;     // empty: beside sweep
    bool dry_run = false, again = false;
    bool wait = false;  // for a sweep that holds the database
    double timeout_s = 0;  // 0: none
    int flood_mb = 0;      // 0: none
    std::string cache = "flushed";  // internal mode: flushed, input-cold or warm
    // Internal mode: where the event counts come from, hardware (the
    // processor's counters) or simulated (one more sort under simulation).
    std::string events = "hardware";
    // Internal mode's stopping rule: interval or spread. Under the spread
    // rule the sorts of a few milliseconds (the vectorised and the parallel
    // ones) can take minutes to settle even on a quiet machine, and one
    // noisy run a hundred batches; the interval rule's budget ends each run.
    std::string stop = "interval";
    std::string precision;     // the interval rule's fraction; empty: the programs' default
    std::string budget;        // the interval rule's seconds of one run; empty: the default, 5
    std::string scratch;   // parent of the scratch directory; empty: beside DB
    std::string continue_sweep;  // uid of an interrupted sweep to finish
    std::string cpus;            // processor list every program is pinned to; empty: not pinned
    // The thread counts of the parallel programs ("1", "2", "all"); empty:
    // each once, on a thread per processor. With sizes_per_thread, the size
    // of each run is that many elements a thread (empty: --sizes).
    std::vector<std::string> threads;
    std::string sizes_per_thread;
    std::vector<std::string> builds;  // NAME=DIR, each a build of the programs; empty: --bin
    std::string label;                // names the sweep
    // Build names (or, for --bin, program names) whose stored runs of
    // another executable are removed before the sweep measures.
    std::vector<std::string> replace_builds;
    // BEFORE,AFTER: two builds (or programs) whose undecided configurations
    // get more repetitions, with the verdict's noise and the seconds the
    // whole sweep may take.
    std::vector<std::string> until_decided;
    double noise = default_noise;
    double total_budget_s = 0;
    // Whether an interrupted sweep tells how to resume it: not where the
    // command that runs it starts over (sweep bisect).
    bool resumable = true;
    // What the configurations' seeds are derived from; empty: the sweep's uid.
    std::string seed_base;
    std::string db = "results.db";
};

// The default matrix as the options that give it.
const std::vector<std::string>& default_matrix_options();

// The default stopping rule as the options that give it.
const std::vector<std::string>& default_stop_rule();

// Adds the options that `command` accepts to its subcommand.
void add_run_options(CLI::App& sub, run_options& o, sweep_command command);

// The stopping rule's words for the programs of an internal-mode run
// ("--stop=interval", "--budget=5"); none under the spread rule, whose
// command line stays as it was before there were rules.
std::vector<std::string> program_stop_words(const run_options& o);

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
// programs' directory (absolute), --timeout, --flood, --cache, --events, the stopping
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
