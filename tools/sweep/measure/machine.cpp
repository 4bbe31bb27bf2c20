/*
 * Gathers facts about the host from uname, sysconf, /proc, sysfs, the Slurm environment and a
 * probe program. Files are read through first_line, or line by line for the processor model, and a
 * missing file leaves its field absent or "unknown" instead of stopping the caller. Text is turned
 * into numbers by strict parsers that refuse the whole value when part of it is wrong. The root
 * prefix moves only the /proc and sysfs reads: uname, sysconf, the allowed processors and the
 * probe still answer for the running system. No state is kept between calls.
 */
#include "tools/sweep/measure/machine.h"

#include <sys/utsname.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tools/sweep/measure/runner.h"
#include "velmo/processors.h"

namespace sweep {

namespace {

std::optional<std::string> first_line(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    // An empty file counts as unreadable because getline fails at once, while a blank first line
    // gives an empty string.
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

std::string cpu_model(const std::string& cpuinfo)
{
    std::ifstream in(cpuinfo);
    std::string line;
    while (std::getline(in, line)) {
        // The first matching line with a colon decides, so later processors are not looked at. The
        // tab before the colon doesn't matter, as the value is taken from after it.
        if (line.compare(0, 10, "model name") != 0)
            continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::size_t b = colon + 1;
        while (b < line.size() && line[b] == ' ')
            ++b;
        return line.substr(b);
    }
    return "unknown";
}

std::optional<std::int64_t> decimal(const std::optional<std::string>& text)
{
    // Signs, spaces and trailing letters are refused, not skipped. Eighteen digits always fit in
    // 64 bits, so stoll cannot throw here.
    if (!text || text->empty() || text->size() > 18 ||
        text->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(*text);
}

}  // namespace

std::optional<std::int64_t> cache_size_bytes(const std::string& text)
{
    std::size_t i = 0;
    std::int64_t n = 0;
    // Digits left over when the bound stops the loop become part of the unit, so an overlong
    // number is refused. "48K" gives n = 48 and unit "K", hence 48 << 10 = 49152.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && n < (std::int64_t(1) << 40))
        n = n * 10 + (text[i++] - '0');
    if (i == 0)
        return std::nullopt;
    const std::string unit = text.substr(i);
    if (unit.empty())
        return n;
    if (unit == "K")
        return n << 10;
    if (unit == "M")
        return n << 20;
    if (unit == "G")
        return n << 30;
    return std::nullopt;
}

std::string this_host_name()
{
    utsname u{};
    return uname(&u) == 0 ? u.nodename : "";
}

std::vector<int> processors_for_threads(const std::vector<int>& cpus, std::size_t count, const std::string& root)
{
    // Each processor's core, as its siblings among `cpus`: the cores in the
    // order of their first processor.
    std::vector<std::vector<int>> cores;
    std::vector<int> placed;
    for (int cpu : cpus) {
        // Already taken as a sibling of an earlier processor, or listed twice in `cpus`.
        if (std::find(placed.begin(), placed.end(), cpu) != placed.end())
            continue;
        const std::string dir = root + "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        std::optional<std::string> list = first_line(dir + "core_cpus_list");
        if (!list)
            list = first_line(dir + "thread_siblings_list");
        std::optional<std::vector<int>> siblings = list ? velmo::parse_processor_list(*list) : std::nullopt;
        // A list that leaves out the processor it belongs to is not used. Falling back to the
        // processor alone also ensures that every core below holds at least `cpu`.
        if (!siblings || std::find(siblings->begin(), siblings->end(), cpu) == siblings->end())
            siblings = std::vector<int>{cpu};
        std::vector<int> core;
        // Siblings outside `cpus` must not be chosen, and those placed with an earlier core stay
        // there even if the lists disagree.
        for (int s : *siblings)
            if (std::find(cpus.begin(), cpus.end(), s) != cpus.end() &&
                std::find(placed.begin(), placed.end(), s) == placed.end())
                core.push_back(s);
        placed.insert(placed.end(), core.begin(), core.end());
        cores.push_back(core);
    }
    // The first processor of every core, then the second of every core, ...
    std::vector<int> chosen;
    // With cores {0,4} and {1,5} and a count of 3, round 0 takes 0 and 1, round 1 takes 4, and the
    // result is {0,1,4}.
    for (std::size_t round = 0; chosen.size() < count; ++round) {
        const std::size_t before = chosen.size();
        for (const std::vector<int>& core : cores)
            if (round < core.size() && chosen.size() < count)
                chosen.push_back(core[round]);
        // A round that adds nothing means every core is used up; without this exit, a count above
        // the number of processors would loop forever.
        if (chosen.size() == before)
            break;
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

machine_info this_machine(const std::string& root)
{
    machine_info m;
    utsname u{};
    if (uname(&u) == 0) {
        m.host_name = u.nodename;
        m.kernel = std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
    }
    m.cpu_model = cpu_model(root + "/proc/cpuinfo");
    m.cores = sysconf(_SC_NPROCESSORS_ONLN);
    const std::vector<int> allowed = velmo::allowed_processors();
    if (!allowed.empty()) {
        m.allowed_cpus = velmo::processor_list_text(allowed);
        m.allowed_cpu_count = static_cast<std::int64_t>(allowed.size());
    }
    m.memory_bytes = physical_memory_bytes();

    // Each cache directory says its level and type; the level-1 instruction
    // cache is left out.
    const std::string cpu0 = root + "/sys/devices/system/cpu/cpu0";
    std::error_code ec;
    // With the error code passed, a missing cache directory gives an empty range instead of an
    // exception, and the cache sizes stay unset.
    for (const auto& entry : std::filesystem::directory_iterator(cpu0 + "/cache", ec)) {
        const std::string dir = entry.path().string();
        if (entry.path().filename().string().compare(0, 5, "index") != 0)
            continue;
        const std::optional<std::string> level = first_line(dir + "/level");
        const std::optional<std::string> type = first_line(dir + "/type");
        const std::optional<std::string> size = first_line(dir + "/size");
        if (!level || !type || !size || *type == "Instruction")
            continue;
        const std::optional<std::int64_t> bytes = cache_size_bytes(*size);
        if (*level == "1")
            m.l1d_cache_bytes = bytes;
        else if (*level == "2")
            m.l2_cache_bytes = bytes;
        else if (*level == "3")
            m.l3_cache_bytes = bytes;
    }
    m.governor = first_line(cpu0 + "/cpufreq/scaling_governor");
    // The probe is looked up beside the running executable, so `root` has no effect on it.
    m.hardware_events_counted =
        hardware_events_counted_by((std::filesystem::path(self_path()).parent_path() / "event-probe").string());
    return m;
}

std::optional<bool> hardware_events_counted_by(const std::string& probe)
{
    // It opens six events and closes them again: a minute is beyond any
    // machine that works.
    const process_result p = run_process({probe}, 60.0);
    // An absent exit status also compares unequal to 0, so a probe that ended without one gives no
    // answer rather than "no".
    if (p.exit_status != 0)
        return std::nullopt;
    if (p.out == "yes\n")
        return true;
    if (p.out.rfind("no: ", 0) == 0)
        return false;
    return std::nullopt;
}

slurm_place slurm_place_of(const std::function<std::optional<std::string>(const char*)>& env)
{
    slurm_place p;
    // An array task has a job id of its own; the array's id is the one the
    // user submitted and sees in the queue.
    p.job_id = decimal(env("SLURM_ARRAY_JOB_ID"));
    // The task id is read only along with a valid array id; otherwise the plain job id is used and
    // the task stays absent.
    if (p.job_id)
        p.array_task_id = decimal(env("SLURM_ARRAY_TASK_ID"));
    else
        p.job_id = decimal(env("SLURM_JOB_ID"));
    // A node name without a job id is not recorded, and an empty name counts as unset.
    if (p.job_id) {
        p.node = env("SLURMD_NODENAME");
        if (p.node && p.node->empty())
            p.node.reset();
    }
    return p;
}

slurm_place this_slurm_place()
{
    return slurm_place_of([](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        // Building a std::string from a null pointer is undefined, so an unset variable has to be
        // caught first.
        if (!v)
            return std::nullopt;
        return std::string(v);
    });
}

std::int64_t physical_memory_bytes()
{
    // The cast comes before the product so that it is computed in 64 bits even where long has 32:
    // 4194304 pages of 4096 bytes are 17179869184.
    return static_cast<std::int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
}

std::optional<std::int64_t> free_bytes_at(const std::string& path)
{
    struct statvfs fs {};
    if (statvfs(path.c_str(), &fs) != 0)
        return std::nullopt;
    // f_bavail leaves out the blocks reserved for root, and it counts in units of f_frsize, not
    // f_bsize.
    return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

}  // namespace sweep
