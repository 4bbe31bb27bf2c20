/*
 * Adds hardware event counts into counts over pairs of start() and stop(), taking the process-wide
 * events at the first start() when no group was given.
 */
#include "velmo/stopwatch.h"

namespace velmo {

miss_counter::miss_counter() : events(nullptr), counts{}, running(false) {}

miss_counter::miss_counter(event_group& events) : events(&events), counts{}, running(false) {}

void miss_counter::start()
{
    if (!events)
        events = &process_events();
    events->enable();
    running = true;
}

void miss_counter::stop()
{
    if (!running)
        return;
    running = false;
    events->disable_and_add(counts);
}

void miss_counter::reset()
{
    for (uint64& c : counts)
        c = 0;
    if (running) {
        // What the group counted before the reset is read and dropped.
        uint64 dropped[event_slots] = {};
        // Calling stop() here would add the old figures to the counts just zeroed.
        running = false;
        events->disable_and_add(dropped);
        start();
    }
}

}  // namespace velmo
