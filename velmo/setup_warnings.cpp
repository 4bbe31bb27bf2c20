/*
 * Gathers facts about the machine and the build, then writes a line for each one that would
 * distort timings. system_setup() leaves a fact at its default when the system gives no answer,
 * and write_setup_warnings() stays silent on those defaults. The fixed words come from words_of(),
 * so that setup_warnings_in() can recognise the lines later.
 */
#include "velmo/setup_warnings.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "velmo/hardware_events.h"
#include "velmo/processors.h"
#include "velmo/setup_warning_kinds.h"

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
    // A missing or empty file makes getline fail, and the caller gets the empty string.
    return in ? governor : std::string();
}

void write_setup_warnings(std::ostream& err, const char* program, const setup_facts& facts)
{
    // The text after the opening must keep to a figure and then the kind's later words where it
    // has them, since setup_warnings_in() searches for both.
    const auto opening = [&](setup_warning kind) -> std::ostream& {
        return err << program << ": " << words_of(kind).opening;
    };
    if (!facts.uncounted_events.empty())
        opening(setup_warning::events_not_counted) << facts.uncounted_events << std::endl;
    if (!facts.governor.empty() && facts.governor != "performance")
        opening(setup_warning::governor) << facts.cpu << words_of(setup_warning::governor).then << facts.governor
                                         << "\", not \"performance\", so its clock may change during the runs; set "
                                            "it with 'cpupower frequency-set -g performance' (as root) before measuring"
                                         << std::endl;
    // With 8 processors the warning starts above a load of 4.00; dividing by 2.0 keeps the half
    // for odd counts, so 3 give 1.5. An unknown load is negative and never passes.
    if (facts.cores > 0 && facts.load > facts.cores / 2.0)
        opening(setup_warning::busy) << two_decimals(facts.load) << words_of(setup_warning::busy).then
                                     << facts.cores
                                     << " cores this process may run on, so other processes compete for the "
                                        "processor; measure when the machine is quieter"
                                     << std::endl;
    if (!facts.optimised)
        opening(setup_warning::unoptimised) << std::endl;
}

}  // namespace velmo
