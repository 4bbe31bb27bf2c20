#ifndef TOOLS_SWEEP_ANALYSIS_REPORT_MODEL_H
#define TOOLS_SWEEP_ANALYSIS_REPORT_MODEL_H

// What a report shows, summarised once from the stored runs (report.h reads
// them from the store): the tables, the plots and the page render it and
// compute no figures of their own. What they ask for beyond the summaries,
// a ratio with its interval or the size of a bar chart, is computed here too.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/sweep/analysis/compare.h"
#include "tools/sweep/analysis/stats.h"
#include "tools/sweep/model/run.h"

namespace sweep {

// A failure to write the report, with what failed; the output directory is
// then left as it was.
struct report_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The event counts that tell why one sort is faster than another, in the
// order the tables and plots show them: the store's column and the words
// the page names it with ("branch misses"). TLB misses are left out: no
// simulation counts them, and where the counters do they seldom explain a
// sort's time.
struct why_event {
    const char* column;
    const char* label;
    counted record_fields::*field;
};
constexpr std::size_t why_event_count = 5;
const std::array<why_event, why_event_count>& why_events();

// Each why_event's count per element, where it is known.
using event_figures = std::array<std::optional<double>, why_event_count>;

// Where event counts come from ("hardware", "simulated") as the page and
// the tables say it: "the processor's counters" or "simulation".
std::string events_source_label(const std::string& source);

// One configuration in one cache mode over all its stored repetitions; the
// program is the shown name of a build (see tell_builds_apart).
struct report_point : configuration {
    std::string cache_mode;  // as distinct_cache_mode gives it: empty for the default
    // Whether the program sorted on several threads, and on how many (as the
    // runs stored them): a configuration's runs at different thread counts
    // are different points. Threads are absent where no count was stored.
    bool parallel = false;
    std::optional<std::int64_t> threads;
    int runs = 0, failed = 0, unsettled = 0;
    // Of the successful runs: the median of their median times, and the
    // extremes of median plus error and median minus error over them.
    std::optional<double> time_s, low_s, high_s;
    std::optional<double> page_faults;  // median over the successful runs
    // The event counts per element by where they come from (the runs'
    // events_source: "hardware" or "simulated"): of each event the median
    // over the successful runs of that source that counted it. Two sources
    // are never pooled.
    std::map<std::string, event_figures> events_per_element;
    // The 95 % interval of time_s from the samples (see figure_with_interval);
    // absent where no run stored samples or there are too few of them.
    std::optional<double> interval_low_s, interval_high_s;
    // The samples of each successful run (its median alone where it stored none).
    process_samples process_times;
    // The same runs as processes to compare, each with its record's median
    // and its slot (sweep and repetition).
    side_processes processes;

    bool measured() const { return time_s.has_value(); }
    // The width of the 95 % interval of time_s as a fraction of it; absent
    // without an interval.
    std::optional<double> interval_width() const;
};

// A 95 % interval of a median wider than this fraction of it makes the
// median rough: its cells are marked, and the trust box counts and names it.
constexpr double wide_interval_limit = 0.10;

// The runs of one machine in one mode, type, distribution and cache mode:
// programs by sizes, as the tables show them.
struct time_table {
    std::int64_t machine_id = 0;
    std::string host, mode, element_type, distribution;
    std::string cache_mode;  // as distinct_cache_mode gives it: empty for the default
    // The rows, in colour order: a program, or where a parallel program ran
    // on several thread counts, one row for each ("ips4o-par, 4 threads").
    std::vector<std::string> programs;
    std::set<std::int64_t> sizes;
    std::map<std::pair<std::string, std::int64_t>, report_point> cells;  // by (row, size)
};

// The count that separates two programs of one configuration most: of the
// why_events that both have from one source, the one whose figures per
// element differ by the largest factor (see separating_count).
struct separating_count {
    std::string source;
    std::size_t event = 0;  // into why_events()
    double runner_up = 0, fastest = 0;  // per element
};

// One row of the answer: in one configuration the fastest program and the
// runner-up (indices into report_model::points) and how they compare.
struct answer_row {
    bool parallel = false;  // an answer among the parallel programs, else among the single-thread ones
    std::size_t fastest = 0, runner_up = 0;
    comparison versus;  // the runner-up against the fastest
    std::optional<separating_count> why;  // absent where the two have no counts of one source
};

// The source whose counts the most of `points` have, the processor's
// counters on a tie; absent where none has counts. A table or a plot of
// several points shows the counts of this source alone.
std::optional<std::string> shown_events_source(const std::vector<const report_point*>& points);

// The count per element of `p` against log2 of its size, for a program
// that sorts by comparisons (n log2 n comparisons is their bound); absent
// for a radix sort, a program the build does not list, or fewer than two
// elements.
std::optional<double> per_log2_n(const report_point& p, double per_element);

// Of the counts of `runner_up` and `fastest`, the one that separates them
// most; absent where they share no source of counts, or where no count
// reaches separating_floor per element in either.
std::optional<separating_count> separating_count_of(const report_point& runner_up, const report_point& fastest);

// Below this many events per element, a count is too rare to explain a
// difference of time per element: a tenth of an event that misses to
// memory costs tens of cycles, the time of a few comparisons.
constexpr double separating_floor = 0.1;

// A machine of the runs, with the Slurm nodes and jobs (each with its array
// tasks) of its sweeps.
struct report_machine {
    std::int64_t id = 0;
    machine_info info;
    std::set<std::string> nodes;
    std::map<std::int64_t, std::set<std::int64_t>> jobs;
};

// A sweep of the runs, with the host it ran on.
struct report_sweep {
    sweep_info info;
    std::string host;
};

// Everything the plots and the page show, read from the store.
struct report_model {
    std::vector<stored_run> runs;
    // The samples each run's median was taken from, by run id.
    std::map<std::int64_t, std::vector<double>> samples;
    std::vector<report_point> points;  // ordered by mode, type, distribution, cache mode, program, size
    // Every program in the database, in the order that fixes its colour: the
    // build's list of benchmark programs first, then the others by name.
    std::vector<std::string> programs;
    std::vector<time_table> tables;     // ordered by machine, mode, type, distribution, cache mode
    // Single-thread and parallel programs apart, each ordered by mode, type,
    // distribution, cache mode and size, the parallel ones then by threads.
    std::vector<answer_row> answers;
    std::vector<report_machine> machines;  // by id
    std::vector<report_sweep> sweeps;      // by id
    std::map<std::string, std::size_t> cache_modes;  // how many runs started their sorts with each cache state
    // How far to trust the figures in one line ("92 of 96 runs settled;
    // ..."), then where the data deserves less trust, worst first.
    std::string trust_summary;
    std::vector<std::string> warnings;
};

// The cache mode that tells a run's measurement apart from the same
// configuration's in another mode: empty for the default, flushed (and for
// runs stored before the mode was), and in external mode, which has none;
// else the stored mode ("warm").
std::string distinct_cache_mode(const run_row& r);

// A mode as the tables and headings name it: "internal", or "internal, cache
// mode warm" for a cache mode other than the default.
std::string mode_label(const std::string& mode, const std::string& cache_mode);

// Summarises the runs of the database at `db_path` (every run, in the order
// stored) with `samples`, the samples of the successful runs' medians by run
// id. Throws report_error when there are no runs or a name or cache mode in
// them is not safe.
report_model model_of(const std::string& db_path, std::vector<stored_run> runs,
                      std::map<std::int64_t, std::vector<double>> samples);

// The tables of `runs` alone, with `samples` by run id as in the model; a run
// without samples counts by its median alone.
std::vector<time_table> summarise_tables(const std::vector<stored_run>& runs,
                                         const std::map<std::int64_t, std::vector<double>>& samples);

// The fastest copy bandwidth stored with the machines of the model's runs,
// one thread and all processors; absent when none was measured.
std::optional<copy_bandwidth> memory_floor_bandwidth(const report_model& m);

// How many times one read and one write of every element at the one-thread
// and all-processor bandwidths the time `seconds` of `elements` elements of
// type `element_type` holds: "7.9 / 2.1"; "" without a bandwidth.
std::string memory_passes(const report_model& m, const std::string& element_type, std::int64_t elements,
                          double seconds);

// The ratio of `p`'s time to `base`'s with its 95 % interval: the bootstrap
// over processes, then samples within each, where both have an interval;
// otherwise, and for a point against itself, the ratio alone as both ends.
estimate ratio_to(const report_point& p, const report_point& base);

// The size of a type's bar chart in a cache mode (as distinct_cache_mode
// gives it): `asked`, else the largest size at which every program has
// measured the type.
std::int64_t bar_chart_size(const report_model& m, const std::string& element_type,
                            const std::optional<std::int64_t>& asked, const std::string& cache_mode = "");
// The same over the runs of one distribution ("" for all).
std::int64_t bar_chart_size(const report_model& m, const std::string& element_type, const std::string& distribution,
                            const std::string& cache_mode = "");

// How many programs have a colour and a marker of their own: at least the
// sixteen of a full build, with room for a second build of a few of them.
constexpr std::size_t program_styles = 20;

// The colour and the gnuplot point type of a program, the same in every
// plot and on the page; no two of the first program_styles programs share
// a colour or a marker (a gnuplot point type: a number or a quoted letter).
std::string program_colour(const report_model& m, const std::string& program);
std::string program_marker(const report_model& m, const std::string& program);

// The program the bar charts and tables compare with: the one asked for (a
// shown name, see programs_named), else std-sort when it was measured (its
// first measured build in colour order when it has several), else the
// first measured in colour order.
std::string baseline_program(const report_model& m, const std::optional<std::string>& asked);

// The build names of `runs` in the order their sweeps were given them (the
// first is the before of `sweep run --build before=... --build after=...`),
// then the others in the order of their first run.
std::vector<std::string> build_order(const std::vector<stored_run>& runs);

// The program name of a shown name (see tell_builds_apart): "std-sort" of
// "std-sort (a)"; a name without a build as it is.
std::string plain_program(const std::string& shown);

// The shown names among `shown` that a name given for one program means: the
// name itself where it is one of them, else every build of the program of
// that plain name, in the order of `shown`.
std::vector<std::string> programs_named(const std::vector<std::string>& shown, const std::string& asked);

// The refusal of --baseline `asked` that names the builds `named` of one
// program that `db` holds, for the user to choose from.
std::string several_builds(const std::string& db, const std::string& asked, const std::vector<std::string>& named);

}  // namespace sweep

#endif
