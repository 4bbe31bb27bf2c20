/*
 * Checks how event groups open, count, name and close kernel performance counters, mostly with
 * software events, so that the expected counts do not depend on the processor. Helpers fill an
 * event_list with encodings that open, fail to open or are unknown; an event_group opens the list,
 * and a miss_counter on that group goes through start and stop before its counts are read. Page
 * faults made on purpose supply a known amount to count. The last test compares the process-wide
 * answers with each other.
 */
#include "velmo/hardware_events.h"

#include <dirent.h>
#include <linux/perf_event.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "support/files.h"
#include "velmo/stopwatch.h"

namespace {

// An event that no kernel has: perf_event_open answers ENOENT for it, as this
// machine does for every hardware event.
velmo::event_encoding absent_event()
{
    velmo::event_encoding e;
    // Marked as known so that the group really tries to open it and reports the system's error,
    // not the text in `why`.
    e.known = true;
    e.type = 0x7fffff00;
    return e;
}

velmo::event_encoding software_event(std::uint64_t config)
{
    velmo::event_encoding e;
    e.known = true;
    e.type = PERF_TYPE_SOFTWARE;
    e.config = config;
    return e;
}

velmo::event_encoding unknown_event(const char* why)
{
    velmo::event_encoding e;
    // `known` keeps its default here, and `why` becomes the reason that uncounted() prints in
    // parentheses after the event's name.
    e.why = why;
    return e;
}

// Software events that every kernel counts, in two slots; the rest cannot be
// opened or have no encoding.
velmo::event_list software_events()
{
    velmo::event_list events;
    events.fill(absent_event());
    events[velmo::l2_event] = software_event(PERF_COUNT_SW_PAGE_FAULTS);
    events[velmo::tlb_event] = unknown_event("no event known");
    events[velmo::ins_event] = software_event(PERF_COUNT_SW_TASK_CLOCK);
    return events;
}

int open_descriptors()
{
    DIR* dir = opendir("/proc/self/fd");
    int n = 0;
    // The total includes ".", ".." and the descriptor of `dir` itself. That surplus is the same in
    // each call, so compare two results and do not read one as an exact number.
    while (readdir(dir))
        ++n;
    closedir(dir);
    return n;
}

// Faults in `pages` fresh pages of anonymous memory.
void touch_fresh_pages(int pages)
{
    const std::size_t page = testing_support::page_size();
    void* p = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    // One store in each page is enough to fault it in. The volatile access keeps the compiler from
    // dropping stores whose values are not read before the munmap.
    for (int i = 0; i < pages; ++i)
        static_cast<volatile char*>(p)[i * page] = 1;
    munmap(p, pages * page);
}

TEST(EventGroup, CountsOnlyInsideTheIntervalsUntilReset)
{
    velmo::event_group events(software_events());
    ASSERT_TRUE(events.counted(velmo::l2_event)) << events.uncounted();
    ASSERT_TRUE(events.counted(velmo::ins_event));
    velmo::miss_counter mc(events);

    mc.reset();
    mc.start();
    touch_fresh_pages(100);
    mc.stop();
    EXPECT_FALSE(mc.is_running());
    touch_fresh_pages(1000);  // between the intervals: not counted
    mc.start();
    touch_fresh_pages(100);
    mc.stop();
    // Two intervals of 100 pages give at least 200 faults, and unrelated faults may add a few. Had
    // the 1000 pages between them been counted, the sum would be at least 1200 and break the upper
    // bound.
    EXPECT_GE(mc.l2(), 200u);
    EXPECT_LT(mc.l2(), 1000u);
    EXPECT_GT(mc.ins(), 0u);  // nanoseconds on the task clock
    EXPECT_EQ(mc.l1() + mc.l3() + mc.tlb() + mc.bmsp(), 0u);

    mc.reset();
    EXPECT_EQ(mc.l2() + mc.ins(), 0u);
    mc.start();
    mc.reset();  // a running counter drops what it has counted so far
    EXPECT_TRUE(mc.is_running());
    mc.stop();
    // No pages are touched on purpose after the first reset, so a small count is left; the 200
    // faults from before must not come back.
    EXPECT_LT(mc.l2(), 100u);
}

TEST(EventGroup, NamesTheUncountedEventsByReason)
{
    struct Case {
        const char* what;
        velmo::event_list events;
        const char* uncounted;
    };
    velmo::event_list none_open;
    none_open.fill(absent_event());
    // Gives one slot a different reason. Events are grouped by reason, in the order in which each
    // reason first occurs, so l2misses moves behind all the events that failed to open.
    velmo::event_list l2_unknown = none_open;
    l2_unknown[velmo::l2_event] = unknown_event("no level-2 miss event known for this processor");
    velmo::event_list all_open;
    all_open.fill(software_event(PERF_COUNT_SW_TASK_CLOCK));
    const Case cases[] = {
        {"nothing opens", none_open,
         "l1misses, l2misses, l3misses, tlbmisses, branch-misspredict, instruction-count "
         "(perf_event_open: No such file or directory)"},
        {"two reasons", l2_unknown,
         "l1misses, l3misses, tlbmisses, branch-misspredict, instruction-count "
         "(perf_event_open: No such file or directory), "
         "l2misses (no level-2 miss event known for this processor)"},
        {"some open", software_events(),
         "l1misses, l3misses, branch-misspredict (perf_event_open: No such file or directory), "
         "tlbmisses (no event known)"},
        {"all open", all_open, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velmo::event_group events(c.events);
        EXPECT_EQ(events.uncounted(), c.uncounted);
        EXPECT_EQ(events.all_counted(), std::string(c.uncounted).empty());
    }
}

TEST(EventGroup, UncountedEventsReadZero)
{
    velmo::event_list none_open;
    none_open.fill(absent_event());
    velmo::event_group events(none_open);
    velmo::miss_counter mc(events);
    mc.start();
    touch_fresh_pages(10);
    mc.stop();
    EXPECT_EQ(mc.l1() + mc.l2() + mc.l3() + mc.tlb() + mc.bmsp() + mc.ins(), 0u);
}

TEST(EventGroup, ClosesEveryDescriptorItOpened)
{
    const int before = open_descriptors();
    {
        velmo::event_list events = software_events();
        events[velmo::ins_event] = absent_event();  // the first to open is not the first tried
        velmo::event_group group(events);
        // Page faults are now the one event that opens, so the group holds exactly one descriptor
        // although the other slots were tried too.
        EXPECT_EQ(open_descriptors(), before + 1);
        velmo::miss_counter mc(group);
        mc.start();
        mc.stop();
    }
    {
        velmo::event_list events;
        events.fill(software_event(PERF_COUNT_SW_TASK_CLOCK));
        velmo::event_group group(events);
        // Here each slot opens, and each one costs a descriptor of its own.
        EXPECT_EQ(open_descriptors(), before + velmo::event_slots);
    }
    velmo::hardware_events_counted();
    velmo::uncounted_hardware_events();
    // Both groups have gone out of scope, and the process-wide queries must not leave a descriptor
    // open either.
    EXPECT_EQ(open_descriptors(), before);
}

TEST(EventGroup, ScalesCountsOfAGroupThatRanPartOfTheTime)
{
    using velmo::event_detail::scaled;
    EXPECT_EQ(scaled(1000, 500, 500), 1000u);
    // The arguments are the count, the time enabled and the time running: 1000 events seen in 300
    // of 900 units scale to 1000 * 900 / 300 = 3000.
    EXPECT_EQ(scaled(1000, 900, 300), 3000u);
    EXPECT_EQ(scaled(0, 900, 0), 0u);  // never ran
    // Multiplying first would need 2^61 * 8 = 2^64, one more than 64 bits hold, although the
    // result 2^61 * 4 = 2^63 fits.
    EXPECT_EQ(scaled(1ull << 61, 8, 2), 1ull << 63);  // no overflow on the way
}

TEST(SystemEvents, ReportTheSameAnswerEverywhere)
{
    const std::string uncounted = velmo::uncounted_hardware_events();
    EXPECT_EQ(velmo::hardware_events_counted(), uncounted.empty());
    EXPECT_EQ(velmo::process_events().uncounted(), uncounted);
    if (uncounted.empty())
        GTEST_SKIP() << "this machine counts every hardware event";
    // Each uncounted event is named once, with its reason.
    for (int slot = 0; slot < velmo::event_slots; ++slot) {
        const std::string name = velmo::event_name(slot);
        if (velmo::process_events().counted(slot))
            EXPECT_EQ(uncounted.find(name), std::string::npos) << name;
        else
            EXPECT_NE(uncounted.find(name), std::string::npos) << name;
    }
    // A text that is not empty ends with the parenthesis that closes the last reason.
    EXPECT_EQ(uncounted.back(), ')');
}

}  // namespace
