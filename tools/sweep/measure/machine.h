#ifndef TOOLS_SWEEP_MEASURE_MACHINE_H
#define TOOLS_SWEEP_MEASURE_MACHINE_H

// What the store records about the machine that measures.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/sweep/model/run.h"

namespace sweep {

// This machine: names from uname, the processor from /proc/cpuinfo, caches
// and governor of processor 0 from sysfs, and whether the suite counts
// hardware events here, as the event probe beside the sweep says. `root`
// prefixes every file read, for the tests.
machine_info this_machine(const std::string& root = "");
// The machine's physical memory in bytes, as this_machine() stores it.
std::int64_t physical_memory_bytes();
// The bytes free to this process on the file system that holds `path`;
// nothing when that cannot be told.
std::optional<std::int64_t> free_bytes_at(const std::string& path);

// This machine's name as this_machine() gives it, without asking anything else.
std::string this_host_name();

// Whether the programs count all hardware events here, as the event probe
// at `probe` answers; absent when it cannot be run or answers otherwise.
std::optional<bool> hardware_events_counted_by(const std::string& probe);

// The `count` processors of `cpus` that a parallel run of that many threads
// is pinned to, sharing as little as possible: one processor of each
// physical core first, in the order of the cores' lowest processors, then
// their hyper-thread siblings. The siblings come from each processor's
// topology in sysfs (core_cpus_list, or thread_siblings_list on older
// kernels) under `root`; a processor whose file cannot be read is a core
// of its own. Sorted; all of `cpus` when count is as large.
std::vector<int> processors_for_threads(const std::vector<int>& cpus, std::size_t count, const std::string& root = "");

// A sysfs cache size ("32K", "8192K", "1M") in bytes; absent when unreadable.
std::optional<std::int64_t> cache_size_bytes(const std::string& text);

// Where this process runs under Slurm, from the variables Slurm sets in a
// job's environment; `env` reads one (absent when unset). A value that is not
// what Slurm writes is left out.
slurm_place slurm_place_of(const std::function<std::optional<std::string>(const char*)>& env);
slurm_place this_slurm_place();

}  // namespace sweep

#endif
