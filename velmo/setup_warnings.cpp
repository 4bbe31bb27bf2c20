/*
 * Collects facts about the machine and the build, and turns those that would spoil timings into
 * one-line warnings. The busy share compares two readings of the kernel's tick counters, and is
 * sampled only when the load average exceeds half the allowed processors, because it costs a tenth
 * of a second. Facts that cannot be read keep values that raise no warning. The opening words come
 * from the table that setup_warnings_in also searches, so both sides change together.
 */
#include "velmo/setup_warnings.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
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
    // The return value is the number of averages obtained; otherwise load stays -1, which never
    // passes the test below.
    if (getloadavg(&load, 1) == 1)
        facts.load = load;
    facts.cores = allowed_processor_count();
    // Dividing by 2.0 keeps the half: 3 processors give a limit of 1.5. A load exactly at the
    // limit does not count.
    if (facts.cores > 0 && facts.load > facts.cores / 2.0) {
        const auto read_stat = [] {
            std::ifstream in("/proc/stat");
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        };
        // Stored before the sleep because the order in which function arguments are evaluated is
        // not fixed.
        const std::string before = read_stat();
        usleep(100000);  // ten ticks of the kernel's accounting
        facts.allowed_busy = busy_share(before, read_stat(), allowed_processors());
    }
    facts.optimised = optimised;
    facts.uncounted_events = process_events().uncounted();
    return facts;
}

namespace {

// Busy and total ticks of each "cpuN" line of /proc/stat.
std::map<int, std::pair<unsigned long long, unsigned long long>> cpu_ticks(const std::string& stat)
{
    std::map<int, std::pair<unsigned long long, unsigned long long>> ticks;
    std::istringstream in(stat);
    for (std::string line; std::getline(in, line);) {
        // Skips the machine-wide "cpu " line, whose fourth character is a space, and every line
        // that is not about a processor.
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        std::istringstream fields(line.substr(3));
        int cpu = -1;
        fields >> cpu;
        // user nice system idle iowait irq softirq steal: idle and iowait are not busy.
        unsigned long long v[8] = {};
        // Fields missing from a short line stay 0. The guest columns after these eight are left
        // out, since the kernel already includes them in user and nice.
        for (unsigned long long& x : v)
            fields >> x;
        unsigned long long total = 0;
        for (unsigned long long x : v)
            total += x;
        ticks[cpu] = {total - v[3] - v[4], total};
    }
    return ticks;
}

}  // namespace

double busy_share(const std::string& before, const std::string& after, const std::vector<int>& cpus)
{
    const auto a = cpu_ticks(before), b = cpu_ticks(after);
    unsigned long long busy = 0, total = 0;
    for (int cpu : cpus) {
        const auto x = a.find(cpu), y = b.find(cpu);
        // Skips a processor absent from either reading, and one whose counters went backwards,
        // where the unsigned subtraction would wrap to a huge value.
        if (x == a.end() || y == b.end() || y->second.second < x->second.second || y->second.first < x->second.first)
            continue;
        busy += y->second.first - x->second.first;
        total += y->second.second - x->second.second;
    }
    // Ticks are summed before dividing: 3 of 10 busy on one processor and 5 of 10 on another give
    // 0.4.
    return total == 0 ? -1 : static_cast<double>(busy) / static_cast<double>(total);
}

std::string cpu_governor(const std::string& cpu_root, int cpu)
{
    std::ifstream in(cpu_root + "/cpu" + std::to_string(cpu) + "/cpufreq/scaling_governor");
    std::string governor;
    std::getline(in, governor);
    // A missing or empty file makes getline fail, which gives the empty string.
    return in ? governor : std::string();
}

void write_setup_warnings(std::ostream& err, const char* program, const setup_facts& facts)
{
    // Returns the stream so that each caller can finish the line with its own figures.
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
    // The load average is the whole machine's: where the processors this
    // process may use were seen idle, it says nothing about them.
    const bool allowed_known = facts.allowed_busy >= 0;
    // With an unknown busy share the load alone decides. A load of 6 on 8 processors warns at a
    // share of 0.75 but not at 0.2.
    if (facts.cores > 0 && facts.load > facts.cores / 2.0 && (!allowed_known || facts.allowed_busy > 0.5)) {
        opening(setup_warning::busy) << two_decimals(facts.load) << words_of(setup_warning::busy).then
                                     << facts.cores << " cores this process may run on";
        // Adding 0.5 before the cast rounds to the nearest percent: 0.756 prints as 76.
        if (allowed_known)
            err << ", which were " << static_cast<int>(facts.allowed_busy * 100 + 0.5)
                << " % busy over a tenth of a second";
        err << ", so other processes compete for the processor; measure when the machine is quieter" << std::endl;
    }
    if (!facts.optimised)
        opening(setup_warning::unoptimised) << std::endl;
}

}  // namespace velmo
