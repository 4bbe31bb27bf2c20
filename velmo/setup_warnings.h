#ifndef VELMO_SETUP_WARNINGS_H
#define VELMO_SETUP_WARNINGS_H

// Warnings about a machine or a build that spoils measurements, written to
// standard error before a measurement starts, one line each, each saying what
// to do about it.

#include <iostream>
#include <string>
#include <vector>

namespace velmo {

// The system's answers that the warnings depend on.
struct setup_facts {
    int cpu = -1;                  // the CPU the process runs on; -1 when unknown
    std::string governor;          // its frequency governor; "" where none is reported
    double load = -1;              // the one-minute load average; negative when unknown
    long cores = 0;                // processors the process may run on; 0 when unknown
    // The share of those processors' time that was busy over a short window,
    // from 0 to 1; negative when unknown. Asked only when the load average
    // alone would warn: the load is the whole machine's, and a shared
    // machine may be loaded while the processors of this process are idle.
    double allowed_busy = -1;
    bool optimised = true;         // whether the program was built with optimisation
    std::string uncounted_events;  // event_group::uncounted() of the process's events
};

// Reads the facts of this process and machine; `optimised` comes from the build.
setup_facts system_setup(bool optimised);

// The share of busy time of the processors `cpus` between two readings of
// /proc/stat (`before`, `after`); negative when the readings name none of
// them or no time passed.
double busy_share(const std::string& before, const std::string& after, const std::vector<int>& cpus);

// The frequency governor of `cpu` as the sysfs tree under `cpu_root`
// (normally /sys/devices/system/cpu) reports it; "" when it reports none.
std::string cpu_governor(const std::string& cpu_root, int cpu);

// One line on `err` for each problem among `facts`, each starting with
// "`program`: ".
void write_setup_warnings(std::ostream& err, const char* program, const setup_facts& facts);

// The warnings for this machine and the calling program's own build.
inline void warn_about_setup(const char* program)
{
#ifdef __OPTIMIZE__
    const bool optimised = true;
#else
    const bool optimised = false;
#endif
    write_setup_warnings(std::cerr, program, system_setup(optimised));
}

}  // namespace velmo

#endif
