#include "velmo/setup_warnings.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "velmo/hardware_events.h"
#include "velmo/processors.h"

namespace velmo {

namespace {

// As the system shows load averages.
std::string two_decimals(double x)
{
    std::ostringstream os;
    os << std::fixed << std::setprecision(2) << x;
    return os.str();
}

}  // namespace

setup_facts system_setup(bool optimised)
{
    setup_facts facts;
    facts.cpu = sched_getcpu();
    if (facts.cpu >= 0)
        facts.governor = cpu_governor("/sys/devices/system/cpu", facts.cpu);
    double load;
    if (getloadavg(&load, 1) == 1)
        facts.load = load;
    facts.cores = allowed_processor_count();
    facts.optimised = optimised;
    facts.uncounted_events = process_events().uncounted();
    return facts;
}

std::string cpu_governor(const std::string& cpu_root, int cpu)
{
    std::ifstream in(cpu_root + "/cpu" + std::to_string(cpu) + "/cpufreq/scaling_governor");
    std::string governor;
    std::getline(in, governor);
    return in ? governor : std::string();
}

void write_setup_warnings(std::ostream& err, const char* program, const setup_facts& facts)
{
    if (!facts.uncounted_events.empty())
        err << program << ": hardware events not counted on this machine: " << facts.uncounted_events
            << std::endl;
    if (!facts.governor.empty() && facts.governor != "performance")
        err << program << ": CPU " << facts.cpu << " runs the frequency governor \"" << facts.governor
            << "\", not \"performance\", so its clock may change during the runs; set it with "
               "'cpupower frequency-set -g performance' (as root) before measuring"
            << std::endl;
    if (facts.cores > 0 && facts.load > facts.cores / 2.0)
        err << program << ": the one-minute load average is " << two_decimals(facts.load) << " for the "
            << facts.cores
            << " cores this process may run on, so other processes compete for the processor; measure when the machine is "
               "quieter"
            << std::endl;
    if (!facts.optimised)
        err << program << ": built without optimisation, so the times do not show the algorithm's "
                          "speed; measure with a release build ('cmake --preset release')"
            << std::endl;
}

}  // namespace velmo
