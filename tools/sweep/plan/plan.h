#ifndef TOOLS_SWEEP_PLAN_PLAN_H
#define TOOLS_SWEEP_PLAN_PLAN_H

// Turns the matrix a user asks for into the ordered list of runs: every
// program for every element type, distribution and size, N times over,
// interleaved so that a slow drift of the machine hits every program alike,
// and optionally one balanced shard of it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/sweep/model/labels.h"
#include "tools/sweep/model/run.h"

namespace sweep {

struct shard_spec {
    int index = 1;  // 1 to count
    int count = 1;
};

// How a run measures: in memory, or over a data file sorted once. Stored and
// given on command lines as "internal" and "external".
enum class run_mode { internal, external };

const char* mode_name(run_mode m);
// `name` is "internal" or "external".
run_mode parse_mode(const std::string& name);

// What the file system says of a file, cheaply: when any of it differs, the
// file may have another content.
struct file_state {
    std::uint64_t device = 0, inode = 0;
    std::int64_t bytes = 0, modified_ns = 0, changed_ns = 0;
    bool operator==(const file_state& o) const
    {
        return device == o.device && inode == o.inode && bytes == o.bytes && modified_ns == o.modified_ns &&
               changed_ns == o.changed_ns;
    }
    bool operator!=(const file_state& o) const { return !(*this == o); }
};

// A data file whose elements the programs sort (--data), in place of a
// generated distribution.
struct data_source {
    std::string path;  // absolute, as the programs are given it
    std::string name;  // its file name, which stands where a distribution's name would
    std::int64_t bytes = 0;
    std::string digest;
    file_state state;  // when the digest was taken
};

struct matrix {
    std::vector<std::string> programs;
    std::vector<char> types;  // element type letters
    std::vector<char> dists;  // distribution letters
    std::vector<std::int64_t> sizes;
    // With data files, each takes the place of the distributions: every type
    // reads it whole, and its prefixes at `sizes` (none may exceed it).
    std::vector<data_source> data;
    run_mode mode = run_mode::internal;
    int repeat = 1;
    std::optional<int> only_repetition;  // measure this repetition alone
    std::optional<shard_spec> shard;
    // Program to the letters of the element types it sorts; a program not
    // named here sorts every type of the catalogue.
    std::map<std::string, std::string> types_sorted;
    // The names of the builds, each program measured once per build; empty
    // for the one unnamed build.
    std::vector<std::string> builds;
    // The programs that sort on several threads (the program list's), and
    // the thread counts each of them is measured at (--threads); without
    // counts, once on a thread per processor, `processors` of them. A
    // single-thread program is measured once per configuration, on 1.
    std::vector<std::string> parallel;
    std::vector<int> threads;
    int processors = 1;
    // Weak scaling (--sizes-per-thread): in place of `sizes`, each thread
    // count t has the size t times this, at which the parallel programs sort
    // on t threads and the single-thread programs once.
    std::optional<std::int64_t> size_per_thread;
};

struct planned_run {
    std::string program;
    char type = 'i';
    char dist = 'u';
    std::int64_t size = 0;
    run_mode mode = run_mode::internal;
    int repetition = 1;
    std::string build;  // empty: the unnamed build
    std::optional<data_source> data;  // the input, in place of `dist`
    // The threads it sorts on, and whether the program is given them by
    // --threads (a parallel program on the thread axis) rather than taking
    // one per processor (or being single-thread, on 1).
    int threads = 1;
    bool threads_given = false;

    run_key key() const;
    // "tamberel -ei -du 1000 #2", with " (external)" before the repetition
    // in external mode; "tamberel -el -f keys.dat 1000 #1" for a data file.
    std::string describe() const;
};

// Puts the runs of each configuration and repetition (the programs and
// builds that sort the same inputs back to back, consecutive in a plan) in
// an order drawn from `seed`, so that none of them always runs first in its
// slot; the slots keep their order. The same seed gives the same order.
void shuffle_within_slots(std::vector<planned_run>& runs, std::uint64_t seed);

// Option values as the command line gives them (each a comma-separated
// item). Throw std::invalid_argument with a message that names the option.
std::vector<std::string> parse_programs(const std::vector<std::string>& items);  // names or "all"
std::vector<char> parse_types(const std::vector<std::string>& items);            // type letters or "all"
std::vector<char> parse_dists(const std::vector<std::string>& items);            // letters or "all"
// The most sizes one --sizes names, and the most runs of one plan: bounds
// that keep a mistyped range or matrix from filling the memory.
constexpr std::size_t max_sizes = 1000;
constexpr std::size_t max_plan_runs = 1000000;

// Thread counts: whole numbers from 1 up, and "all" for `processors`;
// sorted, without repeats.
std::vector<int> parse_threads(const std::vector<std::string>& items, int processors);

// Sizes: 1000 or 1e6; A..B in powers of ten; A..BxF in steps of the factor F,
// each step adding at least one element.
std::vector<std::int64_t> parse_sizes(const std::vector<std::string>& items);
shard_spec parse_shard(const std::string& text);  // "I/N"

// The runs in the order they are measured: repetitions outermost, then
// type, distribution and size, with the programs innermost; a program has
// no runs of a type it does not sort. A shard takes
// whole groups of programs (one type, distribution, size and repetition), so
// that programs compared with each other are measured on the same machine,
// balanced by their estimated cost.
std::vector<planned_run> make_plan(const matrix& m);

// The first run of `plan` that this machine cannot hold, as a message: its
// elements beyond `memory_bytes` (the fewest arrays the programs need: one
// in memory, two for a data file's), or, in external mode, its data file and
// the copy each run sorts beyond the `scratch_free_bytes` of the scratch
// directory. Checked before anything is measured or allocated.
std::optional<std::string> run_beyond_machine(const std::vector<planned_run>& plan, std::int64_t memory_bytes,
                                              std::optional<std::int64_t> scratch_free_bytes);

// The sizes a data file is measured at as elements of type t: its prefixes
// at the matrix's sizes, and all of it.
std::vector<std::int64_t> data_sizes(const matrix& m, const data_source& f, char t);

// A rough relative cost of one run (n log n element bytes), for balancing
// shards and for the estimate of the time left.
double run_cost(const planned_run& r);

// One line for each program of the matrix that does not sort some of its
// types, saying which runs the plan leaves out.
std::vector<std::string> left_out_runs(const matrix& m);

}  // namespace sweep

#endif
