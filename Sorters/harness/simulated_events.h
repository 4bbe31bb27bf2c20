#ifndef SORTERS_HARNESS_SIMULATED_EVENTS_H
#define SORTERS_HARNESS_SIMULATED_EVENTS_H

// Event counts by simulation, for machines whose processor counts nothing:
// after its timed runs the program runs itself again under valgrind's
// callgrind tool with cache and branch simulation, and that process sorts
// one fresh input with collection switched on around the sort alone.
//
// Two simulations run side by side: one with this machine's L1 and last-level
// cache, for the L1 and last-level misses, the branch misses and the
// instructions; one whose last level is this machine's L2, for the L2 misses.
// Nothing simulates the TLB, so a simulated record has no TLB misses.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace harness {

// A simulation that cannot be made or that failed; the text says which and
// what to do.
struct simulation_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The variable that marks the process valgrind runs: it makes its one sort
// between the collection requests and measures nothing else.
inline constexpr const char* simulated_sort_variable = "BENCH_SIMULATED_SORT";
bool in_simulated_sort();

// Whether this build has the collection requests (valgrind's headers were
// found when it was compiled).
bool simulation_built_in();

// Switch callgrind's collection on and off; nothing outside a simulation.
void start_collection();
void stop_collection();

// Throws simulation_error when a simulation cannot be made: a build without
// the requests, no valgrind on PATH, or no executable of this program to
// run again.
void check_simulation_possible();

struct simulated_counts {
    std::uint64_t l1 = 0, l2 = 0, l3 = 0, bmsp = 0, ins = 0;
};

// Runs this program again with `arguments` (argv[1 ...] as given) under the
// two simulations and returns their counts. L1 and last-level misses are
// data misses, reads and writes; branch misses are conditional and indirect.
simulated_counts simulate_sort(const std::vector<std::string>& arguments);

// The counts of a callgrind output file's totals, by the names of its
// "events:" line; empty when it has none.
std::vector<std::pair<std::string, std::uint64_t>> callgrind_totals(const std::string& text);

}  // namespace harness

#endif
