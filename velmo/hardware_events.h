#ifndef VELMO_HARDWARE_EVENTS_H
#define VELMO_HARDWARE_EVENTS_H

// The hardware events of a run record, counted with perf_event_open for the
// calling thread in user space only. The six events are opened once, as one
// group, and read with one read per interval. An event the machine cannot
// count stays closed and reads 0; the group says which and why.

#include <array>
#include <cstdint>
#include <string>

#include "velmo/exception.h"

namespace velmo {

// The events, in the order of the run record and of miss_counter's accessors.
enum event_slot { l1_event, l2_event, l3_event, tlb_event, bmsp_event, ins_event, event_slots };

// The record's name of an event, e.g. "l1misses".
const char* event_name(int slot);

// How to open one event: the perf_event_open type and configuration, or,
// when no event is known for it (`known` false), why not.
struct event_encoding {
    bool known = false;
    std::uint32_t type = 0;
    std::uint64_t config = 0;
    std::uint64_t config1 = 0;
    std::uint64_t config2 = 0;
    std::string why;
};

// The event source: one encoding per slot. Tests open software events in
// place of the machine's.
using event_list = std::array<event_encoding, event_slots>;

// This machine's events: level-1 data, last-level and data-TLB read misses,
// branch misses and retired instructions as the kernel's generic events;
// level-2 misses as the processor's own event where one is known for it.
event_list system_events();

class miss_counter_exception : public system_exception {
public:
    std::ostream& describe(std::ostream& os) const override;
};

// The open events of one list. The first event that opens leads the group
// and the others follow it, so that one ioctl starts or stops them all and one
// read returns all their counts. The group closes its descriptors when
// destroyed.
class event_group {
public:
    explicit event_group(const event_list& events);
    ~event_group();
    event_group(const event_group&) = delete;
    event_group& operator=(const event_group&) = delete;

    bool counted(int slot) const { return fds[slot] != -1; }
    bool all_counted() const;
    // The uncounted events with their reasons, e.g. "l1misses, l3misses
    // (perf_event_open: No such file or directory)"; "" when all are counted.
    std::string uncounted() const;

    // Starts counting. Throws miss_counter_exception when the kernel refuses.
    void enable();
    // Stops counting and adds the counts since the previous stop to `counts`,
    // slot by slot (0 for an uncounted event). Throws miss_counter_exception
    // when the kernel refuses. A group with no open event makes no system call.
    void disable_and_add(std::uint64_t (&counts)[event_slots]);

private:
    int fds[event_slots];
    std::string why[event_slots];
    int leader;
    int members;
    int slot_of[event_slots];  // slot of the n-th value of a group read
    std::uint64_t last[event_slots];
    std::uint64_t last_enabled;
    std::uint64_t last_running;
};

// The group of system_events() that the process's miss_counters share,
// opened on first use.
event_group& process_events();

// Whether this machine counts all six events for a process, and, if not,
// which it does not and why (the form of event_group::uncounted()). Each
// call opens a group of its own and closes it again.
bool hardware_events_counted();
std::string uncounted_hardware_events();

namespace event_detail {

// The processor's own level-2 miss event, where one is known for it.
event_encoding level2_miss_event();

// A count over an interval in which the group ran only `running` of its
// `enabled` nanoseconds (the kernel shared the counters), scaled up to the
// whole interval.
std::uint64_t scaled(std::uint64_t count, std::uint64_t enabled, std::uint64_t running);

}  // namespace event_detail

}  // namespace velmo

#endif
