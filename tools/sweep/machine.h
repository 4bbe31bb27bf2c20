#ifndef TOOLS_SWEEP_MACHINE_H
#define TOOLS_SWEEP_MACHINE_H

// What the store records about the machine that measures.

#include <cstdint>
#include <optional>
#include <string>

#include "tools/sweep/store.h"

namespace sweep {

// This machine: names from uname, the processor from /proc/cpuinfo, caches
// and governor of processor 0 from sysfs, and whether the suite counts
// hardware events here. `root` prefixes every file read, for the tests.
machine_info this_machine(const std::string& root = "");

// A sysfs cache size ("32K", "8192K", "1M") in bytes; absent when unreadable.
std::optional<std::int64_t> cache_size_bytes(const std::string& text);

}  // namespace sweep

#endif
