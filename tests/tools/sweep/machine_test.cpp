// What sweep records about the machine, read from a made-up /proc and /sys.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/run_program.h"
#include "tools/sweep/measure/machine.h"
#include "velmo/hardware_events.h"

namespace {

using testing_support::write_file;

TEST(SweepMachine, ProcessorCachesAndGovernorComeFromTheSystemFiles)
{
    // This directory stands in for the file system's root: the paths under it are the real ones
    // with the root put in front.
    testing_support::scoped_temp_dir root;
    const std::string cache = root.file("sys/devices/system/cpu/cpu0/cache");
    // Two caches are of level 1, so the level alone cannot pick the data cache; the type must be
    // read as well, or 32K could be taken for 48K.
    const struct {
        const char* index;
        const char* level;
        const char* type;
        const char* size;
    } caches[] = {
        {"index0", "1", "Data", "48K"},
        {"index1", "1", "Instruction", "32K"},
        {"index2", "2", "Unified", "2048K"},
        {"index3", "3", "Unified", "36M"},
    };
    for (const auto& c : caches) {
        // The directories must exist before a file can be opened in them. The values are written
        // with a closing newline, which must not end up in what is read.
        std::filesystem::create_directories(cache + "/" + c.index);
        write_file(cache + "/" + c.index + "/level", std::string(c.level) + "\n");
        write_file(cache + "/" + c.index + "/type", std::string(c.type) + "\n");
        write_file(cache + "/" + c.index + "/size", std::string(c.size) + "\n");
    }
    std::filesystem::create_directories(root.file("sys/devices/system/cpu/cpu0/cpufreq"));
    write_file(root.file("sys/devices/system/cpu/cpu0/cpufreq/scaling_governor"), "powersave\n");
    std::filesystem::create_directories(root.file("proc"));
    // The model name is not the first entry, and a tab stands before its colon; the expected text
    // starts after the colon and the space.
    write_file(root.file("proc/cpuinfo"), "processor\t: 0\nvendor_id\t: X\nmodel name\t: Test CPU @ 3.00GHz\n");

    const sweep::machine_info m = sweep::this_machine(root.path());
    EXPECT_EQ(m.cpu_model, "Test CPU @ 3.00GHz");
    EXPECT_EQ(m.l1d_cache_bytes, 48 * 1024);
    EXPECT_EQ(m.l2_cache_bytes, 2048 * 1024);
    EXPECT_EQ(m.l3_cache_bytes, 36LL << 20);
    EXPECT_EQ(m.governor, "powersave");
    // Nothing in the made-up tree gives cores, memory or a host name, so these describe the
    // machine running the test and can only be checked for being there.
    EXPECT_GT(m.cores, 0);
    EXPECT_GT(m.memory_bytes, 0);
    EXPECT_FALSE(m.host_name.empty());
    EXPECT_TRUE(m.hardware_events_counted.has_value());

    // A root without any files must not be an error: the model becomes the word "unknown" and the
    // optional values stay empty.
    const sweep::machine_info bare = sweep::this_machine(root.file("nothing"));
    EXPECT_EQ(bare.cpu_model, "unknown");
    EXPECT_FALSE(bare.l1d_cache_bytes.has_value());
    EXPECT_FALSE(bare.governor.has_value());
    // An unknown unit makes the whole text invalid; it is not read as 12 of something.
    EXPECT_FALSE(sweep::cache_size_bytes("12Q").has_value());
    EXPECT_FALSE(sweep::cache_size_bytes("").has_value());
}

// Threads share as little as possible: a processor of every physical core
// before any hyper-thread sibling, within the processors given, whichever
// file names the siblings; a processor the topology does not describe is a
// core of its own.
TEST(SweepMachine, ThreadsTakeDistinctCoresBeforeSiblings)
{
    testing_support::scoped_temp_dir root;
    // Four cores of two threads each, numbered as many machines do: 0-3 the
    // first threads, 4-7 their siblings. cpu6 says it with the older file name.
    for (int cpu = 0; cpu < 8; ++cpu) {
        const std::string dir = root.file("sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology");
        std::filesystem::create_directories(dir);
        const std::string siblings = std::to_string(cpu % 4) + "," + std::to_string(cpu % 4 + 4) + "\n";
        write_file(dir + (cpu == 6 ? "/thread_siblings_list" : "/core_cpus_list"), siblings);
    }
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7};
    struct Case {
        std::vector<int> cpus;
        std::size_t count;
        std::vector<int> chosen;
    } cases[] = {
        {all, 1, {0}},
        {all, 4, {0, 1, 2, 3}},
        {all, 6, {0, 1, 2, 3, 4, 5}},
        {all, 8, all},
        {all, 20, all},
        // --cpus 2-5: cores 2 and 3 with their first threads, and cores 0 and 1 by their siblings.
        {{2, 3, 4, 5}, 2, {2, 3}},
        {{2, 3, 4, 5}, 3, {2, 3, 4}},
        {{2, 6, 3, 7}, 2, {2, 3}},
        {{6, 2}, 1, {2}},
        // Not in the topology: a core each.
        {{8, 9}, 2, {8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.cpus) + " " + std::to_string(c.count));
        EXPECT_EQ(sweep::processors_for_threads(c.cpus, c.count, root.path()), c.chosen);
    }
    EXPECT_EQ(sweep::processors_for_threads({3, 1, 2}, 2, root.file("nothing")), (std::vector<int>{1, 3}));
}

// The sweep learns whether events are counted from the probe's one line; a
// probe that is missing, fails or says anything else leaves it unknown.
TEST(SweepMachine, HardwareEventsCountedAreWhatTheProbeSays)
{
    testing_support::scoped_temp_dir dir;
    // A "no" counts with a reason after it. The failing probe prints a good answer first, so its
    // exit status must outweigh its output.
    const struct {
        const char* name;
        const char* body;
        std::optional<bool> counted;
    } cases[] = {
        {"yes", "echo yes", true},
        {"no", "echo 'no: l2misses (no level-2 miss event known for this processor)'", false},
        {"failing", "echo yes; exit 1", std::nullopt},
        {"other words", "echo maybe", std::nullopt},
        {"silent", ":", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string probe = dir.file(c.name);
        write_file(probe, std::string("#!/bin/sh\n") + c.body + "\n");
        // The script is started as a program, through its #! line, so it needs the execute
        // permission that a newly written file lacks.
        std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
        EXPECT_EQ(sweep::hardware_events_counted_by(probe), c.counted);
    }
    EXPECT_EQ(sweep::hardware_events_counted_by(dir.file("missing")), std::nullopt);
    // The probe beside the programs answers as the suite counts in process.
    EXPECT_EQ(sweep::hardware_events_counted_by(testing_support::program_path("event-probe")),
              velmo::hardware_events_counted());
}

TEST(SweepMachine, SlurmPlaceComesFromTheJobEnvironment)
{
    using env = std::map<std::string, std::string>;
    // In an array task the array's id, 105, is taken over the task's own job id, 108. "77; rm" is
    // refused whole and not read as 77. The node counts only together with a valid job id, so the
    // last two cases give nothing although a node is named.
    const struct {
        const char* name;
        env vars;
        std::optional<std::int64_t> job, task;
        std::optional<std::string> node;
    } cases[] = {
        {"outside Slurm", {}, {}, {}, {}},
        {"array task: the array's id",
         {{"SLURM_JOB_ID", "108"}, {"SLURM_ARRAY_JOB_ID", "105"}, {"SLURM_ARRAY_TASK_ID", "3"},
          {"SLURMD_NODENAME", "n2"}},
         105, 3, std::string("n2")},
        {"plain job", {{"SLURM_JOB_ID", "77"}, {"SLURMD_NODENAME", "n1"}}, 77, {}, std::string("n1")},
        {"not a job id", {{"SLURM_JOB_ID", "77; rm"}, {"SLURMD_NODENAME", "n1"}}, {}, {}, {}},
        {"node only", {{"SLURMD_NODENAME", "n1"}}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The variables come through a lookup function, so each case supplies its own map and the
        // test's real environment, perhaps itself a Slurm job, plays no part. A name missing from
        // the map reads as unset, not as an empty string.
        const sweep::slurm_place p = sweep::slurm_place_of([&](const char* name) -> std::optional<std::string> {
            const auto it = c.vars.find(name);
            if (it == c.vars.end())
                return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(p.job_id, c.job);
        EXPECT_EQ(p.array_task_id, c.task);
        EXPECT_EQ(p.node, c.node);
    }
}

}  // namespace
