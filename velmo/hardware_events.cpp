/*
 * Counts hardware events through one perf_event_open group. The constructor opens what it can and
 * keeps a reason for each event it cannot; enable() and disable_and_add() then bracket an
 * interval, adding its counts to the caller's totals. The kernel's counters are never reset here,
 * so the group remembers the last values read and works with differences.
 */
#include "velmo/hardware_events.h"
#include "record/format.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmo {

namespace {

// The order in which the events are opened: when the processor has fewer
// counters than events, the kernel refuses the last ones, so the most telling
// come first.
const int open_order[event_slots] = {ins_event, bmsp_event, l1_event, l3_event, tlb_event, l2_event};

// A group read: the number of values, the times enabled and running, then
// one value per open event in the order of opening.
constexpr int read_header = 3;

event_encoding generic(std::uint32_t type, std::uint64_t config)
{
    event_encoding e;
    e.known = true;
    e.type = type;
    e.config = config;
    return e;
}

// The kernel packs a cache event as cache id, operation shifted by 8 and result shifted by 16. For
// the data TLB (id 3), read (0) and miss (1) this gives 0x10003.
event_encoding cache_read_miss(std::uint64_t cache)
{
    return generic(PERF_TYPE_HW_CACHE, cache | (PERF_COUNT_HW_CACHE_OP_READ << 8) |
                                           (PERF_COUNT_HW_CACHE_RESULT_MISS << 16));
}

int open_event(const event_encoding& e, bool leads, int group_fd)
{
    perf_event_attr attr;
    // Fields left unset must be zero, or the kernel may refuse the call or take them as options.
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = e.type;
    attr.config = e.config;
    attr.config1 = e.config1;
    attr.config2 = e.config2;
    attr.disabled = leads ? 1 : 0;  // the others count whenever their leader does
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    attr.read_format = PERF_FORMAT_GROUP | PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
    // Process 0 with processor -1 means the calling thread on whichever processor it runs. A
    // group_fd of -1 starts a new group.
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, group_fd, PERF_FLAG_FD_CLOEXEC));
}

}  // namespace

// event_name() passes the slot straight on as the record's index, so both numberings need the same
// extent.
static_assert(record_format::event_count == event_slots, "one record field for every event slot");

const char* event_name(int slot) { return record_format::event_tag(slot); }

event_list system_events()
{
    event_list events;
    events[l1_event] = cache_read_miss(PERF_COUNT_HW_CACHE_L1D);
    events[l2_event] = event_detail::level2_miss_event();
    events[l3_event] = cache_read_miss(PERF_COUNT_HW_CACHE_LL);
    events[tlb_event] = cache_read_miss(PERF_COUNT_HW_CACHE_DTLB);
    events[bmsp_event] = generic(PERF_TYPE_HARDWARE, PERF_COUNT_HW_BRANCH_MISSES);
    events[ins_event] = generic(PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS);
    return events;
}

std::ostream& miss_counter_exception::describe(std::ostream& os) const
{
    return os << "miss_counter_exception";
}

event_group::event_group(const event_list& events)
    : leader(-1), members(0), last{}, last_enabled(0), last_running(0)
{
    for (int& fd : fds)
        fd = -1;
    for (int slot : open_order) {
        const event_encoding& e = events[slot];
        if (!e.known) {
            why[slot] = e.why;
            continue;
        }
        const int fd = open_event(e, leader == -1, leader);
        // A refusal does not end the loop. While no event has opened, leader stays -1, so the next
        // one tried becomes the leader.
        if (fd == -1) {
            why[slot] = std::string("perf_event_open: ") + std::strerror(errno);
            continue;
        }
        if (leader == -1)
            leader = fd;
        fds[slot] = fd;
        // Group values arrive in opening order, not slot order, so this records which slot each
        // belongs to.
        slot_of[members++] = slot;
    }
}

event_group::~event_group()
{
    for (int fd : fds)
        if (fd != -1)
            close(fd);
}

bool event_group::all_counted() const { return members == event_slots; }

std::string event_group::uncounted() const
{
    // Grouped by reason, each reason after the events it holds for, in the
    // order of the record.
    std::string text;
    bool listed[event_slots] = {};
    for (int first = 0; first < event_slots; ++first) {
        if (counted(first) || listed[first])
            continue;
        if (!text.empty())
            text += ", ";
        // Gathers the later slots that share this reason and marks them, so that the outer loop
        // skips them. With l1 and l3 refused for one reason and l2 for another, the text is l1, l3
        // (reason), l2 (reason).
        for (int slot = first; slot < event_slots; ++slot) {
            if (counted(slot) || listed[slot] || why[slot] != why[first])
                continue;
            if (slot != first)
                text += ", ";
            text += event_name(slot);
            listed[slot] = true;
        }
        text += " (" + why[first] + ")";
    }
    return text;
}

void event_group::enable()
{
    if (members > 0 && ioctl(leader, PERF_EVENT_IOC_ENABLE, 0) == -1)
        throw miss_counter_exception();
}

void event_group::disable_and_add(std::uint64_t (&counts)[event_slots])
{
    if (members == 0)
        return;
    if (ioctl(leader, PERF_EVENT_IOC_DISABLE, 0) == -1)
        throw miss_counter_exception();
    std::uint64_t values[read_header + event_slots];
    const ssize_t bytes = read(leader, values, sizeof values);
    // A complete read holds the header and one value per member: with four members, 7 values or 56
    // bytes.
    if (bytes != static_cast<ssize_t>((read_header + members) * sizeof(std::uint64_t))) {
        // A short read leaves errno unset, and the exception's constructor copies errno, so it
        // gets a definite value first.
        if (bytes != -1)
            errno = EIO;
        throw miss_counter_exception();
    }
    // The times are running totals like the counts, so they too are reduced to this interval
    // before scaling.
    const std::uint64_t enabled = values[1] - last_enabled;
    const std::uint64_t running = values[2] - last_running;
    last_enabled = values[1];
    last_running = values[2];
    for (int n = 0; n < members; ++n) {
        const int slot = slot_of[n];
        counts[slot] += event_detail::scaled(values[read_header + n] - last[slot], enabled, running);
        last[slot] = values[read_header + n];
    }
}

// The static group is opened by the first call and counts the thread that made it; later callers
// share its descriptors and last values.
event_group& process_events()
{
    static event_group events(system_events());
    return events;
}

std::string uncounted_hardware_events() { return event_group(system_events()).uncounted(); }

bool hardware_events_counted() { return event_group(system_events()).all_counted(); }

namespace event_detail {

std::uint64_t scaled(std::uint64_t count, std::uint64_t enabled, std::uint64_t running)
{
    // With running equal to enabled the count is already complete, and zero running time would
    // divide by zero.
    if (running == 0 || running >= enabled)
        return count;
    // The product can exceed 64 bits, hence the wider type; the division rounds down. A count of
    // 100 with 300 enabled and 200 running becomes 150.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(count) * enabled / running);
}

}  // namespace event_detail

}  // namespace velmo
