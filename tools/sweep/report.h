#ifndef TOOLS_SWEEP_REPORT_H
#define TOOLS_SWEEP_REPORT_H

// `sweep report`: plots of the stored runs (drawn by gnuplot from scripts and
// data written beside them) and one self-contained page, or a markdown
// report, in a new directory. Reads only from the store.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/sweep/stats.h"
#include "tools/sweep/store.h"

namespace sweep {

struct report_options {
    std::string db = "results.db";
    std::string out;                      // the directory to write
    std::string format = "html";          // "html" (index.html) or "markdown" (report.md)
    std::optional<std::int64_t> size;     // of the bar charts; default: largest measured by every program
    std::optional<std::string> baseline;  // of the bar charts and tables; default: std-sort when measured
    std::string gnuplot = "gnuplot";      // found on PATH unless it holds a slash
    // The time axes: logarithmic (true) or linear from 0 (false); absent:
    // logarithmic where a plot's values span more than a factor of ten.
    std::optional<bool> log_y;
};

// A failure to write the report, with what failed; the output directory is
// then left as it was.
struct report_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One configuration (program, type, distribution, size, mode) over all its
// stored repetitions.
struct report_point {
    std::string program, element_type, distribution, mode;
    std::int64_t size_elements = 0;
    int runs = 0, failed = 0, unsettled = 0;
    // Of the successful runs: the median of their median times, and the
    // extremes of median plus error and median minus error over them.
    std::optional<double> time_s, low_s, high_s;
    std::optional<double> page_faults;  // median over the successful runs
    // The 95 % interval of time_s from the samples (see figure_with_interval);
    // absent where no run stored samples or there are too few of them.
    std::optional<double> interval_low_s, interval_high_s;
    // The samples of each successful run (its median alone where it stored none).
    process_samples process_times;

    bool measured() const { return time_s.has_value(); }
    // (plus error + minus error) / median
    std::optional<double> spread() const;
};

// Everything the plots and the page show, read from the store.
struct report_model {
    std::vector<stored_run> runs;
    // The samples each run's median was taken from, by run id.
    std::map<std::int64_t, std::vector<double>> samples;
    std::vector<report_point> points;  // ordered by mode, type, distribution, program, size
    // Every program in the database, in the order that fixes its colour: the
    // build's list of benchmark programs first, then the others by name.
    std::vector<std::string> programs;
    std::vector<std::string> warnings;  // where the data deserves less trust
};

// The fastest copy bandwidth stored with the machines of the model's runs,
// one thread and all processors; absent when none was measured.
std::optional<copy_bandwidth> memory_floor_bandwidth(const report_model& m);

// How many times one read and one write of every element at the one-thread
// and all-processor bandwidths the time `seconds` of `elements` elements of
// type `element_type` holds: "7.9 / 2.1"; "" without a bandwidth.
std::string memory_passes(const report_model& m, const std::string& element_type, std::int64_t elements,
                          double seconds);

// Writes the answer table as markdown: per type, distribution, size and mode,
// the fastest program, the runner-up, their ratio with its interval, and
// whether they are distinguishable.
void write_answer_table(std::ostream& out, const report_model& m);

// Reads the runs and summarises them. Throws report_error when the database
// holds no runs.
report_model read_model(store& db);

// The colour and the gnuplot point type of a program, the same in every
// plot and on the page; no two of the first eight programs share a colour,
// no two of the first twenty a marker (a gnuplot point type: a number or a
// quoted letter).
std::string program_colour(const report_model& m, const std::string& program);
std::string program_marker(const report_model& m, const std::string& program);

// The program the bar charts and tables compare with: the one asked for,
// else std-sort when it was measured, else the first measured in colour order.
std::string baseline_program(const report_model& m, const std::optional<std::string>& asked);

// Writes the report into a temporary directory beside `o.out` and renames it
// to `o.out` when complete. An existing `o.out` is replaced only when it is
// empty or holds an earlier report. Throws report_error or store_error.
void write_report(const report_options& o);

}  // namespace sweep

#endif
