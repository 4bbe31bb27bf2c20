#ifndef TOOLS_SWEEP_MEASURE_MEASURER_H
#define TOOLS_SWEEP_MEASURE_MEASURER_H

// How `sweep run` measures one planned run: the program started as its own
// process with the run's arguments (an external-mode run on a copy of a data
// file that seedloom writes once per input), its record and samples read
// back into a run row.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/sweep/measure/progress.h"
#include "tools/sweep/measure/session.h"
#include "tools/sweep/plan/plan.h"
#include "tools/sweep/store/store.h"

namespace sweep {

// A regular file that this process may execute.
bool executable(const std::string& path);

// The scratch directory of an external-mode sweep: the data files that
// seedloom writes once per type, distribution and size, and the copy that
// each run sorts. It is removed when the sweep ends, however it ends short of
// being killed.
class scratch_dir {
public:
    // Throws std::runtime_error when it cannot be made.
    explicit scratch_dir(const std::string& parent);
    ~scratch_dir() { remove(); }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    void remove();
    std::string file(const std::string& name) const;

private:
    std::string dir;
};

// What one sweep needs while it measures.
struct sweep_context {
    std::string bin;                           // the directory of the programs (--bin)
    std::map<std::string, std::string> bins;  // by build name; "" for --bin
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> digests;  // by build and program
    std::optional<double> timeout;
    std::optional<std::int64_t> flood;
    std::unique_ptr<scratch_dir> scratch;  // external mode only
    std::set<std::string> data_files;      // written by seedloom and still needed
    progress* prog = nullptr;
    std::string seed_base;  // --seed-base, else the sweep's uid
    std::string cache = "flushed";  // internal mode's --cache
    std::string events = "hardware";  // internal mode's --events
    std::vector<std::string> stop_rule;  // internal mode's --stop, --precision and --budget for the programs
    std::map<std::string, file_state> data_states;  // of each data file by path, last seen unchanged
    // The processors a run given --threads is pinned to some of (--cpus, else
    // every one the sweep may run on), and the root of the sysfs that says
    // which are siblings ("" for this machine's).
    std::vector<int> cpus;
    std::string topology_root;
};

// The measurer of `sweep run`: each run as its own process, external-mode
// runs on a copy of a data file that seedloom writes once per input.
class program_measurer : public run_measurer {
public:
    explicit program_measurer(sweep_context& c) : c(c) {}

    run_row measure(const planned_run& r, bool last_of_input) override;

private:
    sweep_context& c;
};

}  // namespace sweep

#endif
