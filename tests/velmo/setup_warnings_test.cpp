/*
 * Checks the warnings about a machine that is not fit for measuring, from the facts they rest on
 * to the text they become. The first test changes one quiet set of facts case by case and compares
 * the whole output; the expected lines it uses are then fed to the recogniser, so writer and
 * recogniser are held to the same wording. The other tests cover where facts come from: the busy
 * share from two readings of processor ticks, the governor from a directory tree built for the
 * test, and the rest from the running process.
 */
#include "velmo/setup_warnings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "velmo/hardware_events.h"
#include "velmo/setup_warning_kinds.h"

namespace {

// A quiet machine on the performance governor, a release build, all events counted.
velmo::setup_facts quiet()
{
    // Fields not set here keep their defaults, and those must be quiet too: the first case of the
    // table expects no output from these facts unchanged.
    velmo::setup_facts f;
    f.cpu = 3;
    f.governor = "performance";
    f.load = 2.0;
    f.cores = 8;
    return f;
}

std::string warnings(const velmo::setup_facts& f)
{
    std::ostringstream err;
    velmo::write_setup_warnings(err, "tamberel", f);
    return err.str();
}

// The text after the colon is exactly what the cases put in uncounted_events, so the reason in
// brackets has to come through unaltered.
const std::string events_line =
    "tamberel: hardware events not counted on this machine: l1misses, l2misses "
    "(perf_event_open: No such file or directory)\n";
const std::string governor_line =
    "tamberel: CPU 3 runs the frequency governor \"powersave\", not \"performance\", so its clock "
    "may change during the runs; set it with 'cpupower frequency-set -g performance' (as root) "
    "before measuring\n";
// The cases set a load of 4.556, which is printed rounded to two places as 4.56. No busy share is
// mentioned because the cases that expect this line leave allowed_busy at its default.
const std::string load_line =
    "tamberel: the one-minute load average is 4.56 for the 8 cores this process may run on, so other "
    "processes compete for the "
    "processor; measure when the machine is quieter\n";
const std::string debug_line =
    "tamberel: built without optimisation, so the times do not show the algorithm's speed; "
    "measure with a release build ('cmake --preset release')\n";

TEST(SetupWarnings, OneLineForEachProblem)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing;
        // each edits the facts it is handed.
        void (*change)(velmo::setup_facts&);
        std::string expected;
    };
    const Case cases[] = {
        {"a quiet machine", [](velmo::setup_facts&) {}, ""},
        {"uncounted events",
         [](velmo::setup_facts& f) {
             // A text that is not empty is what brings out the events line; quiet() leaves the
             // field alone.
             f.uncounted_events = "l1misses, l2misses (perf_event_open: No such file or directory)";
         },
         events_line},
        {"another governor", [](velmo::setup_facts& f) { f.governor = "powersave"; }, governor_line},
        {"no governor reported", [](velmo::setup_facts& f) { f.governor = ""; }, ""},
        {"load above half the cores", [](velmo::setup_facts& f) { f.load = 4.556; }, load_line},
        {"load at half the cores", [](velmo::setup_facts& f) { f.load = 4.0; }, ""},
        {"load unknown", [](velmo::setup_facts& f) { f.load = -1; }, ""},
        {"cores unknown",
         [](velmo::setup_facts& f) {
             f.load = 4.556;
             // With no core count there is nothing to compare the load with, so even 4.556 gives
             // no warning.
             f.cores = 0;
         },
         ""},
        // The load is the whole machine's: allowed processors seen idle say more.
        {"load high, the allowed processors idle",
         [](velmo::setup_facts& f) {
             f.load = 4.556;
             // The load of 4.556 is above half of 8 cores and would warn by itself; a measured
             // share of 0.1 holds the warning back.
             f.allowed_busy = 0.1;
         },
         ""},
        {"load high, the allowed processors busy",
         [](velmo::setup_facts& f) {
             f.load = 4.556;
             // A high share keeps the warning and adds a clause to it, with 0.874 shown as 87 %.
             f.allowed_busy = 0.874;
         },
         "tamberel: the one-minute load average is 4.56 for the 8 cores this process may run on, which were 87 % "
         "busy over a tenth of a second, so other processes compete for the processor; measure when the machine "
         "is quieter\n"},
        {"a debug build", [](velmo::setup_facts& f) { f.optimised = false; }, debug_line},
        {"everything at once",
         [](velmo::setup_facts& f) {
             // All four problems together fix the order of the lines: events, governor, load,
             // build.
             f.uncounted_events = "l1misses, l2misses (perf_event_open: No such file or directory)";
             f.governor = "powersave";
             f.load = 4.556;
             f.optimised = false;
         },
         events_line + governor_line + load_line + debug_line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh facts, so a change made by one case cannot leak into the
        // next.
        velmo::setup_facts f = quiet();
        c.change(f);
        EXPECT_EQ(warnings(f), c.expected);
    }
}

// The busy share counts only the processors asked about, and neither idle
// nor iowait time.
TEST(SetupWarnings, BusyShareOfTheAllowedProcessorsAlone)
{
    // The first line sums up the whole machine and must not be used: its ticks grow by 200 busy
    // and 20 idle, which would give about 0.91, a value none of the checks below accepts.
    const std::string before = "cpu  100 0 100 800 0 0 0 0 0 0\n"
                               "cpu0 10 0 10 80 0 0 0 0 0 0\n"
                               "cpu1 10 0 10 80 0 0 0 0 0 0\n"
                               "intr 12345\n";
    const std::string after = "cpu  300 0 100 820 0 0 0 0 0 0\n"
                              "cpu0 110 0 10 80 0 0 0 0 0 0\n"  // 100 busy ticks of 100
                              "cpu1 10 0 10 160 20 0 0 0 0 0\n"  // idle and iowait only
                              "intr 12399\n";
    EXPECT_DOUBLE_EQ(velmo::busy_share(before, after, {0}), 1.0);
    EXPECT_DOUBLE_EQ(velmo::busy_share(before, after, {1}), 0.0);
    // The ticks are added up before dividing: 100 busy of 100 on cpu0 and 0 of 100 on cpu1 make
    // 100 of 200.
    EXPECT_DOUBLE_EQ(velmo::busy_share(before, after, {0, 1}), 0.5);
    EXPECT_LT(velmo::busy_share(before, after, {7}), 0) << "a processor the readings do not name";
    // Equal readings leave a total of zero ticks to divide by, and a negative result reports that
    // no share is known.
    EXPECT_LT(velmo::busy_share(before, before, {0}), 0) << "no time passed";
}

// What a program writes is recognised as the kind it is, by the same table,
// and nothing else on standard error is taken for a warning.
TEST(SetupWarnings, EachLineIsRecognisedAsItsKind)
{
    using velmo::setup_warning;
    const struct {
        std::string text;
        std::vector<setup_warning> kinds;
    } cases[] = {
        {events_line, {setup_warning::events_not_counted}},
        {governor_line, {setup_warning::governor}},
        {load_line, {setup_warning::busy}},
        {debug_line, {setup_warning::unoptimised}},
        {"pdqsort: " + load_line.substr(10) + debug_line, {setup_warning::busy, setup_warning::unoptimised}},
        {"", {}},
        {"tamberel: cannot open 'x': CPU 3 runs the frequency governor\n", {}},
        {"tamberel: the one-minute load average is unknown\n", {}},
        {"the one-minute load average is 4.56 for the 8 cores\n", {}},  // not after a program's name
        {debug_line.substr(0, 60) + "\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The set is indexed by the number of the kind, so comparing whole sets also catches a
        // kind reported in excess.
        velmo::setup_warning_set expected;
        for (setup_warning k : c.kinds)
            expected.set(static_cast<std::size_t>(k));
        EXPECT_EQ(velmo::setup_warnings_in(c.text), expected);
    }
}

TEST(SetupWarnings, ReadsTheGovernorOfTheGivenCpu)
{
    testing_support::scoped_temp_dir root;
    // The number has two digits so that a mix-up of cpu12 with cpu1 or cpu2 would show in the
    // checks below.
    std::filesystem::create_directories(root.file("cpu12/cpufreq"));
    testing_support::write_file(root.file("cpu12/cpufreq/scaling_governor"), "schedutil\n");
    std::filesystem::create_directories(root.file("cpu1/cpufreq"));  // no governor file
    // The newline that ends the file is not part of the name returned.
    EXPECT_EQ(velmo::cpu_governor(root.path(), 12), "schedutil");
    EXPECT_EQ(velmo::cpu_governor(root.path(), 1), "");
    // Here not even the directory exists, and the answer is the same empty string as for a missing
    // file.
    EXPECT_EQ(velmo::cpu_governor(root.path(), 2), "");
}

TEST(SetupWarnings, SystemFactsAreThisProcesss)
{
    // The argument comes back as the optimised field; the other values depend on the machine, so
    // they are checked only for being known.
    const velmo::setup_facts f = velmo::system_setup(false);
    EXPECT_GE(f.cpu, 0);
    EXPECT_GT(f.cores, 0);
    EXPECT_GE(f.load, 0);
    EXPECT_FALSE(f.optimised);
    EXPECT_EQ(f.uncounted_events, velmo::process_events().uncounted());
}

}  // namespace
