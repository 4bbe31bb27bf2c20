#ifndef VELMO_STOPWATCH_H
#define VELMO_STOPWATCH_H

// The measuring instruments of the benchmark programs (a monotonic
// stopwatch, a major-page-fault counter and a hardware-event counter) and the
// names of system, compiler and build. They are the library velmo_events,
// the layer above the rest of velmo: the miss counter's body reads the
// hardware events there, and the instruments write their record elements
// through the record's writer.

#include <sys/resource.h>
#include <sys/utsname.h>

#include <ctime>
#include <ostream>

#include "record/format.h"
#include "velmo/exception.h"
#include "velmo/hardware_events.h"
#include "velmo/int64.h"

namespace velmo {

// Where the instruments read the clock and the fault count. Tests put their
// own sources in their place to supply the readings.

// The system's clocks by their id, as clock_gettime reads them.
struct posix_clocks {
    static int read(clockid_t id, timespec* ts) { return clock_gettime(id, ts); }
};

// A clock that only moves forward: stepping the system's time of day (by time
// synchronisation or by hand) does not move it.
template <class Clocks>
struct basic_monotonic_clock {
    static int read(timespec* ts) { return Clocks::read(CLOCK_MONOTONIC, ts); }
};

using system_clock = basic_monotonic_clock<posix_clocks>;

// The counts of the process's resource usage that the instruments read.
struct usage_counts {
    unsigned long major_faults;          // page faults that needed input from disk
    unsigned long involuntary_switches;  // times the scheduler switched the process out
    double cpu_seconds = 0;              // processor time, user and system, of all its threads
};

struct system_usage {
    // The process's counts so far, from one getrusage; -1 on failure.
    static int read(usage_counts* counts)
    {
        rusage ru;
        if (getrusage(RUSAGE_SELF, &ru) == -1)
            return -1;
        counts->major_faults = static_cast<unsigned long>(ru.ru_majflt);
        counts->involuntary_switches = static_cast<unsigned long>(ru.ru_nivcsw);
        counts->cpu_seconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                              static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
        return 0;
    }
};

// Elapsed time in seconds, read in nanoseconds from a monotonic clock. Every
// start/stop interval has the calibrated cost of reading the clock taken off,
// and is never negative.
template <class Clock>
class basic_stopwatch {
public:
    // The time as a record element ("XML tag"): operator<< writes `indent`
    // copies of the indent character `ichar`, then the element, no newline.
    struct xt {
        xt(double time, int indent, char ichar) : time(time), indent(indent), ichar(ichar) {}
        friend std::ostream& operator<<(std::ostream& os, xt x)
        {
            for (int i = 0; i < x.indent; ++i)
                os << x.ichar;
            record_format::write_value(os, record_format::time, x.time);
            return os;
        }

    private:
        double time;
        int indent;
        char ichar;
    };

    // Calibrates: the overhead is the smallest non-negative gap between two
    // back-to-back clock readings out of 40, but never above 200 microseconds.
    basic_stopwatch() : begin{0, 0}, overhead_tick(max_overhead), m_time(0)
    {
        for (int n = 0; n < 40; ++n) {
            timespec t1, t2;
            if (Clock::read(&t1) == -1 || Clock::read(&t2) == -1)
                throw watch_exception();
            const long long gap = nanos_between(t1, t2);
            if (gap >= 0 && gap < overhead_tick)
                overhead_tick = static_cast<long>(gap);
        }
    }

    void start()
    {
        if (Clock::read(&begin) == -1)
            throw watch_exception();
    }

    void stop()
    {
        timespec end;
        if (Clock::read(&end) == -1) {
            watch_exception failure;
            begin = timespec{0, 0};
            throw failure;
        }
        if (is_running())
            do_stop(end);
    }

    // A monotonic clock never reads zero once the system is up, so a zero
    // begin can mark the stopped state.
    bool is_running() const { return begin.tv_sec != 0 || begin.tv_nsec != 0; }

    void reset()
    {
        m_time = 0;
        if (is_running())
            start();
    }

    double time() const { return m_time; }
    // The clock's present reading in seconds, apart from any interval.
    static double seconds_now()
    {
        timespec t;
        if (Clock::read(&t) == -1)
            throw watch_exception();
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
    // The calibrated cost of one clock reading, in nanoseconds.
    long overhead() const { return overhead_tick; }
    xt xmltag(int indent, char ichar) const { return xt(time(), indent, ichar); }

private:
    static constexpr long max_overhead = 200000;

    static long long nanos_between(const timespec& from, const timespec& to)
    {
        return static_cast<long long>(to.tv_sec - from.tv_sec) * 1000000000LL + (to.tv_nsec - from.tv_nsec);
    }

    void do_stop(const timespec& end)
    {
        const long long interval = nanos_between(begin, end) - overhead_tick;
        if (interval > 0)
            m_time += static_cast<double>(interval) / 1e9;
        begin = timespec{0, 0};
    }

    timespec begin;
    long overhead_tick;
    double m_time;
};

// Major page faults of the process over start/stop intervals, and from the
// same readings the involuntary context switches. The running state is kept
// apart from the reading, so that an interval that starts while the process
// has had no major fault yet is counted too.
template <class Source>
class basic_pf_counter {
public:
    struct xt {
        xt(unsigned long count, int indent, char ichar) : count(count), indent(indent), ichar(ichar) {}
        friend std::ostream& operator<<(std::ostream& os, xt x)
        {
            for (int i = 0; i < x.indent; ++i)
                os << x.ichar;
            record_format::write_value(os, record_format::pagefaults, x.count);
            return os;
        }

    private:
        unsigned long count;
        int indent;
        char ichar;
    };

    basic_pf_counter() : begin{0, 0, 0}, m_count(0), m_switches(0), m_cpu(0), running(false) {}

    void start()
    {
        if (Source::read(&begin) == -1)
            throw pf_counter_exception();
        running = true;
    }

    void stop()
    {
        if (!running)
            return;
        usage_counts now;
        if (Source::read(&now) == -1) {
            pf_counter_exception failure;
            running = false;
            throw failure;
        }
        m_count += now.major_faults - begin.major_faults;
        m_switches += now.involuntary_switches - begin.involuntary_switches;
        m_cpu += now.cpu_seconds - begin.cpu_seconds;
        running = false;
    }

    bool is_running() const { return running; }

    void reset()
    {
        m_count = 0;
        m_switches = 0;
        m_cpu = 0;
        if (running)
            start();
    }

    unsigned long count() const { return m_count; }
    // The involuntary context switches over the same intervals.
    unsigned long switches() const { return m_switches; }
    // The processor time of the process over the same intervals.
    double cpu_seconds() const { return m_cpu; }
    xt xmltag(int indent, char ichar) const { return xt(count(), indent, ichar); }

private:
    usage_counts begin;
    unsigned long m_count;
    unsigned long m_switches;
    double m_cpu;
    bool running;
};

using stopwatch = basic_stopwatch<system_clock>;
using pf_counter = basic_pf_counter<system_usage>;

extern template class basic_stopwatch<system_clock>;
extern template class basic_pf_counter<system_usage>;

// Hardware events of the calling thread in user space over start/stop
// intervals: level-1, level-2 and last-level cache misses, TLB misses, branch
// mispredictions and instructions. An event the machine cannot count reads 0.
// Its record element is empty: the harness writes the counts itself.
class miss_counter {
public:
    struct xt {
        friend std::ostream& operator<<(std::ostream& os, xt) { return os; }
    };

    // Counts the process's events (process_events()), opened at the first start().
    miss_counter();
    // Counts the events of `events`, which must outlive the counter.
    explicit miss_counter(event_group& events);

    // Throw miss_counter_exception when the kernel refuses to start, stop or read.
    void start();
    void stop();
    void reset();

    bool is_running() const { return running; }
    uint64 l1() const { return counts[l1_event]; }
    uint64 l2() const { return counts[l2_event]; }
    uint64 l3() const { return counts[l3_event]; }
    uint64 tlb() const { return counts[tlb_event]; }
    uint64 bmsp() const { return counts[bmsp_event]; }
    uint64 ins() const { return counts[ins_event]; }
    xt xmltag(int, char) const { return xt(); }

private:
    event_group* events;
    uint64 counts[event_slots];
    bool running;
};

// The names of the operating system, host and kernel release, the compiler
// that built the library, and the build time of the calling source file.
struct sys_names {
    struct utsn {
        utsn() { uname(&name); }
        utsname name;
    };

    static const char* os() { return name.name.sysname; }
    static const char* host() { return name.name.nodename; }
    static const char* release() { return name.name.release; }
    static const char* compiler();
    // Inline, so that each program reports when its own harness was compiled.
    static const char* buildtime() { return __DATE__ " " __TIME__; }

private:
    static utsn name;
};

// Prints a broken-down local time in the form of sys_names::buildtime(),
// for example "Jan  3 2004 22:33:39". Leaves the stream's fill at '0'.
struct local_time {
    local_time();
    explicit local_time(const std::tm& t);
    friend std::ostream& operator<<(std::ostream& os, local_time t);

private:
    std::tm ltime;
};

}  // namespace velmo

#endif
