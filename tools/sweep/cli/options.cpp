/*
 * Defines the sweep's command-line options, checks them and turns them into the matrix that is
 * measured. add_run_options binds the options to a run_options that must outlive the parse; single
 * values are checked by validators during the parse, and what depends on several options is
 * checked afterwards in to_matrix, which throws std::invalid_argument. Two further checks cover
 * the whole command line: one must be attached before the parse, the other reads the raw words.
 * Other functions go the opposite way and write settings back as words, for the programs or for
 * further sweeps.
 */
#include "tools/sweep/cli/options.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "benchmark_programs.h"
#include "catalogue.h"
#include "record/protocol.h"
#include "tools/sweep/model/names.h"
#include "tools/sweep/model/nearest_name.h"
#include "tools/sweep/model/program_types.h"
#include "tools/sweep/measure/runner.h"
#include "tools/sweep/measure/data_files.h"
#include "tools/sweep/model/uids.h"
#include "velmo/processors.h"

namespace sweep {

namespace {

// "i (int), p (pair), ..." from the catalogue.
std::string type_letters_help()
{
    std::string s;
    for (const catalogue::element_type& t : catalogue::element_types)
        s += (s.empty() ? "" : ", ") + std::string(1, t.letter) + " (" + t.name + ")";
    return s;
}

// The inverse of the comma splitting of the list options, so its text can be given back as an
// option's value; items are not quoted.
std::string joined(const std::vector<std::string>& items)
{
    std::string s;
    for (const std::string& item : items)
        s += (s.empty() ? "" : ",") + item;
    return s;
}

// The interval rule's seconds of one run unless --budget is given: the
// default matrix then takes minutes, even where a run never settles.
const char* const default_budget_s = "5";

}  // namespace

// Read from a default-made run_options, so a changed default changes these words as well. Built
// once, on the first call; the reference stays valid until the program ends.
const std::vector<std::string>& default_matrix_options()
{
    static const std::vector<std::string> words = [] {
        const run_options d;
        return std::vector<std::string>{"--programs", joined(d.programs), "--types", joined(d.types),
                                        "--dists",    joined(d.dists),    "--sizes", joined(d.sizes)};
    }();
    return words;
}

// The budget comes from the constant because an empty o.budget means not given; program_stop_words
// fills in the same constant.
const std::vector<std::string>& default_stop_rule()
{
    static const std::vector<std::string> words = [] {
        const run_options d;
        return std::vector<std::string>{"--stop", d.stop, "--budget", default_budget_s};
    }();
    return words;
}

// `command` decides which options exist: those for threads, --until-decided and --dry-run only for
// run, --build for run and history, --data not for plan, --shard not for submit. An option that is
// not registered leaves its field at the default, so to_matrix can read the fields without knowing
// the command.
void add_run_options(CLI::App& sub, run_options& o, sweep_command command)
{
    const bool run = command == sweep_command::run;
    std::vector<CLI::Option*> matrix_options;
    // allow_extra_args(false) limits each list option to one word per use. Without it `--programs
    // std-sort out.db` would take out.db as a second program instead of the DB argument. The
    // pointers are collected so that the callback at the end can tell whether a matrix option was
    // given.
    matrix_options.push_back(
        sub.add_option("--programs", o.programs, "benchmark programs, or all (every program of this build)")
            ->delimiter(',')->allow_extra_args(false)
            ->default_str(joined(o.programs)));
    matrix_options.push_back(sub.add_option("--types", o.types, "element types: " + type_letters_help() + ", or all")
                                 ->delimiter(',')->allow_extra_args(false)
                                 ->default_str(joined(o.types)));
    CLI::Option* const dists = sub.add_option("--dists", o.dists, "distribution letters (" + catalogue::distribution_letters() + "), or all")
                                   ->delimiter(',')->allow_extra_args(false)
                                   ->default_str(joined(o.dists));
    matrix_options.push_back(dists);
    // A plan's lines each measure one generated configuration.
    CLI::Option* data = nullptr;
    if (command != sweep_command::plan) {
        data = sub.add_option("--data", o.data,
                              "data files of your own elements, measured in place of distributions: each whole, "
                              "and its prefixes at --sizes when given")
                   ->delimiter(',')->allow_extra_args(false)
                   ->excludes(dists);
        matrix_options.push_back(data);
    }
    CLI::Option* const sizes =
        sub.add_option("--sizes", o.sizes,
                       "sizes: 1000,1e6; 1e3..1e7 in powers of ten; 1e3..1e7x2 in steps of a factor")
            ->delimiter(',')->allow_extra_args(false)
            ->default_str(joined(o.sizes));
    matrix_options.push_back(sizes);
    if (run) {
        CLI::Option* const threads =
            sub.add_option("--threads", o.threads,
                           "thread counts of the parallel programs, e.g. 1,2,4,all (all: every processor of "
                           "--cpus, or every one allowed): each parallel run sorts on that many threads, pinned "
                           "to as many processors, distinct cores before hyper-thread siblings; single-thread "
                           "programs are measured once (default: each parallel program once, on a thread per "
                           "processor)")
                ->delimiter(',')->allow_extra_args(false);
        matrix_options.push_back(threads);
        // `needs` and `excludes` leave one way of giving sizes. o.sizes still holds its defaults
        // in this case, which is why threads_of clears m.sizes.
        matrix_options.push_back(
            sub.add_option("--sizes-per-thread", o.sizes_per_thread,
                           "N: weak scaling, in place of --sizes: at each thread count T the size is N x T "
                           "elements, the parallel programs on T threads, the single-thread programs once")
                ->needs(threads)
                ->excludes(sizes));
    }
    matrix_options.push_back(
        sub.add_option("--mode", o.mode, "internal (measured in memory) or external (a data file sorted once)")
            ->check(CLI::IsMember({"internal", "external"}))
            ->capture_default_str());
    sub.add_option("--repeat", o.repeat, "measure each configuration N times")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    // 0 stands for every repetition, so the check starts at 1. That R does not exceed N depends on
    // both options and is left to to_matrix.
    sub.add_option("--repetition", o.repetition, "measure only repetition R of the N (default: every one)")
        ->check(CLI::Range(1, 1000000));
    // A job array's tasks are its shards.
    if (command != sweep_command::submit)
        sub.add_option("--shard", o.shard, "measure only share I of N of the plan, e.g. 2/4");
    CLI::Option* const bin = sub.add_option("--bin", o.bin, "directory of the benchmark programs (default: beside sweep)");
    // One `sweep run` a line or task measures one build.
    if (run || command == sweep_command::history)
        sub.add_option("--build", o.builds,
                       "NAME=DIR: measure the programs of DIR as build NAME; repeat for each build to compare "
                       "(instead of --bin); the builds' runs are interleaved like programs")
            ->allow_extra_args(false)
            ->excludes(bin);
    if (run) {
        // Held in a variable so that --noise and --total-budget can need it: either one without it
        // is a parse error.
        CLI::Option* const until =
            sub.add_option("--until-decided", o.until_decided,
                           "BEFORE,AFTER: two builds (or, without --build, two programs) of the sweep; after the "
                           "plan, measure more repetitions of the configurations whose verdict is still cannot "
                           "tell, a few at a time, until each is decided or --total-budget is spent")
                ->delimiter(',')->allow_extra_args(false);
        sub.add_option("--noise", o.noise,
                       "with --until-decided: the verdict's noise threshold, above 0 and below 0.5, as sweep "
                       "compare --noise")
            ->check(noise_fault)
            ->needs(until)
            ->capture_default_str();
        sub.add_option("--total-budget", o.total_budget_s,
                       "with --until-decided (and needed by it): the seconds the whole sweep may measure; checked "
                       "between rounds")
            ->check(CLI::PositiveNumber)
            ->needs(until);
    }
    if (run)
        sub.add_option("--replace-build", o.replace_builds,
                       "NAME: the database holds runs of build NAME (or, with --bin, of program NAME) from "
                       "another executable than this sweep's: remove them, saying what is removed, instead of "
                       "refusing to measure; a build name stands for one executable")
            ->delimiter(',')->allow_extra_args(false);
    sub.add_option("--label", o.label, "a name for the sweep, for sweep compare --labels");
    sub.add_option("--seed-base", o.seed_base,
                   "derive the configurations' seeds from this word instead of the sweep's id: sweeps given "
                   "the same word give each configuration and repetition the same seed (plan and submit "
                   "give all their lines or tasks one)")
        ->check([](const std::string& word) {
            return valid_seed_base(word) ? std::string() : "not 1 to 64 letters, digits, '.', '_' and '-': " + word;
        });
    sub.add_flag("--again", o.again, "measure configurations already stored too");
    sub.add_option("--timeout", o.timeout_s, "stop a run after this many seconds and store it as failed (default: none)")
        ->check(CLI::Validator(
            [](std::string& text) {
                // Neither "nan" nor "inf" is a limit, though both read as numbers.
                char* end = nullptr;
                // strtod stops at the first character it cannot read, so `10s` is refused by the
                // test of *end. Empty text gives 0 and `1e999` infinity, which the tests of v
                // refuse.
                const double v = std::strtod(text.c_str(), &end);
                return *end == '\0' && std::isfinite(v) && v > 0 ? std::string()
                                                                 : "\"" + text + "\" is not a number of seconds above 0";
            },
            "SECONDS", "seconds"));
    sub.add_option("--flood", o.flood_mb, "external mode: fill this many MB of memory with ramflood before each run")
        ->check(CLI::Range(1, 4095));
    sub.add_option("--cache", o.cache,
                   "internal mode: what the caches hold when a sort starts: flushed (all evicted), input-cold "
                   "(only the input's lines evicted) or warm (nothing evicted)")
        ->check(CLI::IsMember({"flushed", "input-cold", "warm"}))
        ->capture_default_str();
    sub.add_option("--events", o.events,
                   "internal mode: where the event counts come from: hardware (the processor's counters) or "
                   "simulated (each program sorts one more input under valgrind's cache and branch "
                   "simulation, for machines whose processor counts nothing; tens of times one sort's time "
                   "more per run, no TLB misses)")
        ->check(CLI::IsMember({"hardware", "simulated"}))
        ->capture_default_str();
    // Collected for stop_given: any of --stop, --precision and --budget on the command line counts
    // as a rule of the user's own, even when it repeats the default.
    std::vector<CLI::Option*> rule_options;
    rule_options.push_back(sub.add_option("--stop", o.stop,
                   "internal mode: when a run stops: interval (the median's 95 % interval within --precision, "
                   "or after --budget) or spread (fastest and slowest within " +
                       protocol::percent(protocol::settle_spread) + " of the median, at most " +
                       std::to_string(protocol::max_batches) + " batches)")
        ->check(CLI::IsMember({"interval", "spread"}))
        ->capture_default_str());
    // Makes the check for both number options. 0.02 passes as a fraction and as seconds; 1 passes
    // as seconds only, because a fraction must be below 1. The option's field keeps the text as
    // typed, so the words handed on carry the user's own digits.
    const auto positive = [](bool fraction) {
        return [fraction](const std::string& text) {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            const bool ok = !text.empty() && *end == '\0' && std::isfinite(v) && v > 0 && (!fraction || v < 1);
            return ok ? std::string()
                      : "\"" + text + "\" is not " + (fraction ? "a fraction between 0 and 1" : "a number of seconds above 0");
        };
    };
    rule_options.push_back(sub.add_option("--precision", o.precision, "with --stop interval: the interval's half-width as a fraction of the median (default: the programs' 0.02)")
        ->check(CLI::Validator(positive(true), "FRACTION", "fraction")));
    // default_str changes only the help text. o.budget stays empty when the option is not given,
    // which to_matrix relies on to refuse a budget given beside --stop spread.
    rule_options.push_back(sub.add_option("--budget", o.budget, "with --stop interval: the seconds one run may measure")
        ->check(CLI::Validator(positive(false), "SECONDS", "seconds"))
        ->default_str(default_budget_s));
    sub.add_option("--scratch", o.scratch, "external mode: where to make the scratch directory (default: beside DB)");
    sub.add_option("--cpus", o.cpus, "run every benchmark program on these processors only, e.g. 2-3 or 1,3 (default: not pinned)")
        ->check([](const std::string& list) {
            return velmo::parse_processor_list(list) ? std::string()
                                                     : "not a processor list such as 2, 2-3 or 1,3-4: " + list;
        });
    if (run) {
        sub.add_flag("--dry-run", o.dry_run, "print the plan and its size, measure nothing");
        sub.add_flag("--wait", o.wait, "when another sweep is measuring into DB, wait until it ends");
        sub.add_option("--continue", o.continue_sweep,
                       "finish the interrupted sweep with this id: measure what it has not stored "
                       "(the resume command of a sweep with --again)");
    }
    // Counts are known only once the line is parsed, hence a callback. It keeps raw pointers to
    // the options, so a command that removes options from `sub` after this call must leave the
    // ones collected here.
    sub.parse_complete_callback([&o, matrix_options, rule_options, data, sizes] {
        o.default_matrix = std::all_of(matrix_options.begin(), matrix_options.end(),
                                       [](const CLI::Option* opt) { return opt->count() == 0; });
        o.stop_given = std::any_of(rule_options.begin(), rule_options.end(),
                                   [](const CLI::Option* opt) { return opt->count() > 0; });
        // A data file is measured whole unless sizes of its prefixes are asked for.
        if (data && data->count() > 0 && sizes->count() == 0)
            o.sizes.clear();
    });
    sub.add_option("DB", o.db, "the results database")->capture_default_str();
}

// Any rule but interval gives no words. The precision is passed only when given, so that the
// programs' own default applies otherwise, but the budget is passed every time: --stop interval
// alone gives --stop=interval --budget=5.
std::vector<std::string> program_stop_words(const run_options& o)
{
    if (o.stop != "interval")
        return {};
    std::vector<std::string> words = {"--stop=interval"};
    if (!o.precision.empty())
        words.push_back("--precision=" + o.precision);
    words.push_back("--budget=" + (o.budget.empty() ? std::string(default_budget_s) : o.budget));
    return words;
}

namespace {

// The thread axis of the matrix, refused before anything is measured where
// it cannot be measured as asked: a count of 0, more threads than the
// processors the runs may have, or no parallel program to give them to.
void threads_of(matrix& m, const run_options& o)
{
    // With --cpus the processors are those of the list, so `2-3` gives 2; otherwise they are those
    // this process may run on. The number and the parallel programs are set even without
    // --threads, where the function returns just below.
    const std::optional<std::vector<int>> cpus = o.cpus.empty() ? std::nullopt : velmo::parse_processor_list(o.cpus);
    m.processors = cpus ? static_cast<int>(cpus->size()) : velmo::allowed_processor_count();
    m.parallel = parallel_programs();
    if (o.threads.empty())
        return;
    // Matches words made of zeros only, such as 0 or 00, but not 10. The empty word would match as
    // well, so it is excluded separately and left to parse_threads.
    for (const std::string& t : o.threads)
        if (t.find_first_not_of('0') == std::string::npos && !t.empty())
            throw std::invalid_argument("--threads " + t + ": a sort runs on 1 thread at least");
    m.threads = parse_threads(o.threads, m.processors);
    // Taking the last as the largest needs parse_threads to return a non-empty list in ascending
    // order.
    const int most = m.threads.back();
    if (most > m.processors)
        throw std::invalid_argument(
            "--threads " + std::to_string(most) + ": " +
            (cpus ? "--cpus " + o.cpus + " names " + std::to_string(m.processors) + " processor" +
                        (m.processors == 1 ? "" : "s") + ", fewer than the threads; name more or ask for fewer threads"
                  : "this process may run on " + std::to_string(m.processors) + " processor" +
                        (m.processors == 1 ? "" : "s") + " (" +
                        velmo::processor_list_text(velmo::allowed_processors()) + "); ask for at most " +
                        std::to_string(m.processors) + " threads"));
    std::vector<std::string> single;
    bool any_parallel = false;
    for (const std::string& p : m.programs) {
        const bool parallel = std::find(m.parallel.begin(), m.parallel.end(), p) != m.parallel.end();
        any_parallel = any_parallel || parallel;
        if (!parallel)
            single.push_back(p);
    }
    // --threads 1 is accepted with single-thread programs alone, as it asks for nothing they
    // cannot do. One parallel program in the list is enough for higher counts.
    if (!any_parallel && m.threads != std::vector<int>{1})
        throw std::invalid_argument("--threads: " + joined(single) + (single.size() == 1 ? " sorts" : " sort") +
                                    " on one thread only; the parallel programs are " + joined(m.parallel));
    if (!o.sizes_per_thread.empty()) {
        if (!m.data.empty())
            throw std::invalid_argument("--sizes-per-thread: data files are measured at their own sizes");
        std::vector<std::int64_t> each;
        try {
            each = parse_sizes({o.sizes_per_thread});
        } catch (const std::invalid_argument& e) {
            // Swaps the option's name by cutting the first 7 characters, `--sizes`, from the
            // message: `--sizes: bad` becomes `--sizes-per-thread: bad`. This needs each message
            // of parse_sizes to begin with that word.
            throw std::invalid_argument("--sizes-per-thread" + std::string(e.what()).substr(std::string("--sizes").size()));
        }
        if (each.size() != 1)
            throw std::invalid_argument("--sizes-per-thread: one size, not a range: " + o.sizes_per_thread);
        // Dividing the limit avoids an overflow of the product. If the limit were 1000, 3 threads
        // would give a bound of 333: 333 x 3 is 999 and passes, 334 x 3 is 1002 and is refused.
        // `most` is at least 1 because counts of 0 were refused above.
        if (each[0] > static_cast<std::int64_t>(catalogue::max_elements) / most)
            throw std::invalid_argument("--sizes-per-thread " + o.sizes_per_thread + ": at " + std::to_string(most) +
                                        " threads the size is more than the " +
                                        std::to_string(catalogue::max_elements) + " elements a run may sort");
        m.size_per_thread = each[0];
        // to_matrix filled this from the default of --sizes before the call; left in place, the
        // matrix would hold two kinds of sizes.
        m.sizes.clear();
    }
}

}  // namespace

// Throws at the first option that does not fit. The order matters: builds come before the check of
// the programs, which may be looked for in their directories; the programs, files and sizes come
// before threads_of, which reads or clears them.
matrix to_matrix(const run_options& o)
{
    matrix m;
    m.programs = parse_programs(o.programs);
    std::vector<std::string> dirs;
    for (const auto& b : parse_builds(o)) {
        m.builds.push_back(b.first);
        dirs.push_back(b.second);
    }
    // Without --build, m.builds stays empty and the one directory is that of --bin, so
    // refuse_unknown_programs has at least one to look in and to name.
    if (dirs.empty())
        dirs.push_back(program_dir(o));
    refuse_unknown_programs(m.programs, dirs);
    if (const auto fault = unsafe_label(o.label))
        throw std::invalid_argument("--label: " + *fault);
    m.types = parse_types(o.types);
    m.dists = parse_dists(o.dists);
    // Empty when the parse callback cleared it for data files measured whole; m.sizes is then left
    // as it was made.
    if (!o.sizes.empty())
        m.sizes = parse_sizes(o.sizes);
    // Each new file is compared with those before it, by name and not by path: /a/x.bin and
    // /b/x.bin clash.
    for (const std::string& path : o.data) {
        m.data.push_back(data_file_at(path));
        // The file's name is what tells its runs apart from other files' runs.
        for (std::size_t i = 0; i + 1 < m.data.size(); ++i)
            if (m.data[i].name == m.data.back().name)
                throw std::invalid_argument("--data: '" + m.data[i].path + "' and '" + m.data.back().path +
                                            "' share the file name '" + m.data.back().name +
                                            "', by which their runs are told apart; give one another name");
    }
    m.mode = parse_mode(o.mode);
    if (!m.data.empty() && m.mode != run_mode::internal)
        throw std::invalid_argument("--data: data files are measured in internal mode only");
    m.repeat = o.repeat;
    // 0 leaves only_repetition as it was made. The bound cannot be a validator of the option,
    // since --repeat may come later on the command line.
    if (o.repetition) {
        if (o.repetition > o.repeat)
            throw std::invalid_argument("--repetition: " + std::to_string(o.repetition) + " is more than --repeat " +
                                        std::to_string(o.repeat));
        m.only_repetition = o.repetition;
    }
    if (!o.shard.empty())
        m.shard = parse_shard(o.shard);
    m.types_sorted = sorted_types();
    threads_of(m, o);
    if (o.flood_mb && m.mode != run_mode::external)
        throw std::invalid_argument("--flood: only external-mode runs read a file that flooding can evict");
    // Compares with the default instead of asking whether the option was given, so `--cache
    // flushed` written out passes in external mode too. The same goes for `--events hardware`.
    if (o.cache != "flushed" && m.mode != run_mode::internal)
        throw std::invalid_argument("--cache: external-mode runs sort a file once and flush nothing");
    if (o.events != "hardware" && m.mode != run_mode::internal)
        throw std::invalid_argument("--events: external-mode runs sort a file once and count no events");
    // The spread rule, which the programs follow unless told otherwise, is
    // no rule to external mode.
    if (m.mode != run_mode::internal && ((o.stop_given && o.stop != "spread") || !o.precision.empty() || !o.budget.empty()))
        throw std::invalid_argument("--stop, --precision and --budget: external-mode runs sort a file once and "
                                    "repeat nothing");
    if (o.stop != "interval" && (!o.precision.empty() || !o.budget.empty()))
        throw std::invalid_argument(std::string(o.precision.empty() ? "--budget" : "--precision") +
                                    ": applies to --stop interval only");
    // The data files are read for their digests last, once every check that
    // needs only their lengths has passed (a file beyond the size limit is
    // refused at once, not after reading it whole).
    for (const data_source& f : m.data)
        for (char t : m.types)
            data_sizes(m, f, t);
    const bool as_doubles = std::find(m.types.begin(), m.types.end(), 'f') != m.types.end();
    for (data_source& f : m.data) {
        // Progress is told only from 1 GiB (2^30 bytes) on; a smaller file is read without a word.
        // The figures are divided by 2^20, so 3 GiB read shows as 3072 MiB.
        const bool long_read = f.bytes >= (std::int64_t(1) << 30);
        take_digest(f, as_doubles, [&f, long_read](std::int64_t done) {
            if (long_read)
                std::cerr << "sweep: --data: reading '" << f.name << "' for its digest: " << done / (1 << 20) << " of "
                          << f.bytes / (1 << 20) << " MiB\n";
        });
    }
    return m;
}

// Attaches a check to each option that takes a value, in each subcommand registered so far; flags
// have a type size of 0 and are passed over. The call with {} returns the registered subcommands,
// while the call without an argument returns the parsed ones, of which there are none before the
// parse.
void refuse_empty_values(CLI::App& app)
{
    const CLI::Validator non_empty(
        [](std::string& value) { return value.empty() ? std::string("the value is empty") : std::string(); }, "",
        "NON-EMPTY");
    for (CLI::App* sub : app.get_subcommands({}))
        for (CLI::Option* opt : sub->get_options())
            if (opt->get_type_size() != 0)
                opt->check(non_empty);
}

// Returns the first fault found, or nothing. It works on the raw words, before the parser splits
// the lists, and does not judge unknown options: those are passed over and left for the parser to
// refuse.
std::optional<std::string> command_line_fault(const CLI::App& app, const std::vector<std::string>& argv)
{
    // The parser would say only that a command is required.
    if (argv.size() > 1 && argv[1].rfind("-", 0) != 0) {
        std::string commands;
        bool known = false;
        for (const CLI::App* sub : app.get_subcommands({})) {
            commands += (commands.empty() ? "" : ", ") + sub->get_name();
            known = known || sub->get_name() == argv[1];
        }
        if (!known)
            return "\"" + argv[1] + "\" is not a command; the commands are " + commands;
    }
    const CLI::App* sub = nullptr;
    // Starts after the program's name and ends at `--`, since what follows that is positional. A
    // word that is a command's name sets `sub`, once; before that no option is known, so the list
    // check does not apply.
    for (std::size_t i = 1; i < argv.size() && argv[i] != "--"; ++i) {
        const std::string& word = argv[i];
        if (!sub)
            for (const CLI::App* candidate : app.get_subcommands({}))
                if (candidate->get_name() == word)
                    sub = candidate;
        if (word.rfind("--", 0) != 0)
            continue;
        const std::size_t eq = word.find('=');
        const std::string name = word.substr(0, eq);
        const CLI::Option* opt = sub ? sub->get_option_no_throw(name) : nullptr;
        const bool list = opt && opt->get_delimiter() == ',';
        // The next word is taken as the value only for a list. For other options without `=`, an
        // empty value is left to the check of refuse_empty_values.
        std::optional<std::string> value;
        if (eq != std::string::npos)
            value = word.substr(eq + 1);
        else if (list && i + 1 < argv.size())
            value = argv[i + 1];
        if (!value)
            continue;
        if (value->empty())
            return name + ": the value is empty";
        // Finds `i,,p`, `,i` and `i,`. front() and back() need a non-empty text, which the test
        // above ensures.
        if (list && (value->front() == ',' || value->back() == ',' || value->find(",,") != std::string::npos))
            return name + ": the list has an empty item (\"" + *value + "\")";
    }
    return std::nullopt;
}

// `dirs` may not be empty, as the message names its first entry. A name in this build's table
// passes without a look into the directories; whether its executable is there is not tested here.
void refuse_unknown_programs(const std::vector<std::string>& programs, const std::vector<std::string>& dirs)
{
    std::string known;
    std::vector<std::string> names;
    for (const benchmark_program& b : benchmark_programs) {
        known += (known.empty() ? "" : ", ") + std::string(b.name);
        names.push_back(b.name);
    }
    for (const std::string& p : programs) {
        if (std::any_of(std::begin(benchmark_programs), std::end(benchmark_programs),
                        [&p](const benchmark_program& b) { return p == b.name; }))
            continue;
        // Any program of the directories counts too: a sorter that is not part of this build.
        if (std::any_of(dirs.begin(), dirs.end(), [&p](const std::string& d) {
                // One directory with the program is enough, even when several builds are given.
                // The file test is needed beside X_OK, since a directory can pass access as well.
                const std::string path = (std::filesystem::path(d) / p).string();
                return std::filesystem::is_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
            }))
            continue;
        throw std::invalid_argument("--programs: no program \"" + p + "\"" + did_you_mean(p, names) +
                                    "; the programs of this build are " + known +
                                    ", and any other must be an executable in " + dirs.front());
    }
}

std::vector<std::pair<std::string, std::string>> parse_builds(const run_options& o)
{
    std::vector<std::pair<std::string, std::string>> builds;
    if (!o.builds.empty() && !o.bin.empty())
        throw std::invalid_argument("--build: give every build as --build NAME=DIR, without --bin");
    for (const std::string& item : o.builds) {
        // Splits at the first `=`, so the directory may hold more of them: `a=b=c` is build a in
        // b=c. `a=` and a text without `=` are refused below.
        const std::size_t eq = item.find('=');
        const std::string name = item.substr(0, eq);
        if (eq == std::string::npos || eq + 1 == item.size() || !safe_build_name(name))
            throw std::invalid_argument("--build: \"" + item + "\" is not NAME=DIR with a name of 1 to 64 letters, "
                                        "digits, '.', '_' and '-' starting with a letter or digit");
        for (const auto& b : builds)
            if (b.first == name)
                throw std::invalid_argument("--build: the name \"" + name + "\" is given twice");
        // Taken from the current directory and tidied as text only: `../x/./y` in /work gives
        // /x/y. Symbolic links are not resolved.
        const std::filesystem::path dir = std::filesystem::absolute(item.substr(eq + 1)).lexically_normal();
        if (!std::filesystem::is_directory(dir))
            throw std::invalid_argument("--build: " + dir.string() + " is not a directory");
        builds.emplace_back(name, dir.string());
    }
    return builds;
}

// The default is the directory of the running executable. Whether the directory exists is not
// tested here, unlike those of parse_builds.
std::string program_dir(const run_options& o)
{
    if (o.bin.empty())
        return std::filesystem::path(self_path()).parent_path().string();
    return std::filesystem::absolute(o.bin).lexically_normal().string();
}

// Writes the settings that the lines or tasks have in common as words of a `sweep run`. Apart from
// --bin, only those that were set or differ from the default are written, and paths given to --bin
// and --scratch are made absolute so that a line means the same from another directory. The
// matrix, --repeat and the shard are not among them.
std::vector<std::string> shared_run_words(const run_options& o)
{
    if (!o.builds.empty())
        throw std::invalid_argument("--build is for sweep run; plan or submit each build with --bin");
    std::vector<std::string> words = {"--bin", program_dir(o)};
    if (o.timeout_s > 0) {
        // The shortest text that reads back as the same number.
        std::string t;
        // Six digits suffice for 0.1. 1234567 comes out as 1.23457e+06, which reads back as
        // 1234570, so seven are tried and match. 17 digits bring back any double, so the loop ends
        // with an exact text.
        for (int digits = 6; digits <= 17; ++digits) {
            std::ostringstream text;
            text << std::setprecision(digits) << o.timeout_s;
            t = text.str();
            if (std::strtod(t.c_str(), nullptr) == o.timeout_s)
                break;
        }
        words.insert(words.end(), {"--timeout", t});
    }
    if (o.flood_mb > 0)
        words.insert(words.end(), {"--flood", std::to_string(o.flood_mb)});
    if (o.cache != "flushed")
        words.insert(words.end(), {"--cache", o.cache});
    if (o.events != "hardware")
        words.insert(words.end(), {"--events", o.events});
    // Each line or task's sweep takes the same default rule; a rule of
    // the user's own is handed on.
    if (o.stop_given) {
        words.insert(words.end(), {"--stop", o.stop});
        if (!o.precision.empty())
            words.insert(words.end(), {"--precision", o.precision});
        if (!o.budget.empty())
            words.insert(words.end(), {"--budget", o.budget});
    }
    if (!o.scratch.empty())
        words.insert(words.end(), {"--scratch", std::filesystem::absolute(o.scratch).string()});
    if (!o.cpus.empty())
        words.insert(words.end(), {"--cpus", o.cpus});
    if (!o.label.empty())
        words.insert(words.end(), {"--label", o.label});
    if (!o.seed_base.empty())
        words.insert(words.end(), {"--seed-base", o.seed_base});
    if (o.again)
        words.push_back("--again");
    return words;
}

// Returns the fault, or an empty text for none, which is the form in which the parser takes a
// check's answer.
std::string noise_fault(const std::string& text)
{
    double v = 0;
    std::size_t used = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        // Unreadable text and a number outside the range of double both end here; 0 marks them.
        used = 0;
    }
    // `used` catches a tail as in `0.03x` (4 of 5 characters read), and used == 0 catches the
    // empty text, whose size is 0 as well. The negated range also refuses nan, for which both
    // comparisons are false.
    if (used != text.size() || used == 0 || !(v > 0 && v < 0.5))
        return "the noise is a fraction above 0 and below 0.5 (0.03 is 3 %), not " + text;
    return "";
}

}  // namespace sweep
