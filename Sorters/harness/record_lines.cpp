/*
 * Turns a finished sample set into record lines on the caller's stream, keeping no state between
 * calls. The measurement writers take the median, slowest and fastest from the set and write each
 * field as a value with its distance up to the slowest and down to the fastest. The remaining
 * writers add lines on how the run was made, and three of them write nothing when there is nothing
 * to report.
 */
#include "Sorters/harness/record_lines.h"

#include "record/format.h"

namespace harness {

void write_median_lines(std::ostream& out, const sample_set& s)
{
    const measure m = s.median();
    const measure& hi = s.slowest();
    const measure& lo = s.fastest();
    namespace rf = record_format;
    // With a median of 5, a slowest of 7 and a fastest of 4, the line gets 5, plus 2, minus 1.
    // Both errors are distances, so the order of each subtraction matters.
    rf::write_value_line(out, rf::time, m.time, hi.time - m.time, m.time - lo.time);
    rf::write_value_line(out, rf::l1misses, m.l1, hi.l1 - m.l1, m.l1 - lo.l1);
    rf::write_value_line(out, rf::l2misses, m.l2, hi.l2 - m.l2, m.l2 - lo.l2);
    rf::write_value_line(out, rf::l3misses, m.l3, hi.l3 - m.l3, m.l3 - lo.l3);
    rf::write_value_line(out, rf::tlbmisses, m.tlb, hi.tlb - m.tlb, m.tlb - lo.tlb);
    rf::write_value_line(out, rf::branch_mispredicts, m.bmsp, hi.bmsp - m.bmsp, m.bmsp - lo.bmsp);
    rf::write_value_line(out, rf::instructions, m.ins, hi.ins - m.ins, m.ins - lo.ins);
    rf::write_value_line(out, rf::pagefaults, m.pf, hi.pf - m.pf, m.pf - lo.pf);
    out << std::flush;
}

void write_median_lines(std::ostream& out, const sample_set& s, const simulated_counts* simulated)
{
    const measure m = s.median();
    const measure& hi = s.slowest();
    const measure& lo = s.fastest();
    namespace rf = record_format;
    rf::write_value_line(out, rf::time, m.time, hi.time - m.time, m.time - lo.time);
    // A null pointer leaves the time followed directly by the page faults.
    if (simulated) {
        // One simulated sort has no spread, so both errors are zero.
        const std::uint64_t zero = 0;
        rf::write_value_line(out, rf::l1misses, simulated->l1, zero, zero);
        rf::write_value_line(out, rf::l2misses, simulated->l2, zero, zero);
        rf::write_value_line(out, rf::l3misses, simulated->l3, zero, zero);
        rf::write_value_line(out, rf::branch_mispredicts, simulated->bmsp, zero, zero);
        rf::write_value_line(out, rf::instructions, simulated->ins, zero, zero);
    }
    rf::write_value_line(out, rf::pagefaults, m.pf, hi.pf - m.pf, m.pf - lo.pf);
    out << std::flush;
}

void write_events_line(std::ostream& out, event_source source)
{
    if (source != event_source::hardware)
        record_format::write_line(out, record_format::events_tag, event_source_name(source));
}

void write_batches_line(std::ostream& out, const sample_set& s)
{
    // The arguments are matched by position; the group size, the number of sorts timed together,
    // goes last.
    record_format::write_batches_line(out, s.settled(), s.runs(), s.preempted(), s.dropped(), s.stopped_by(),
                                      s.batches(), s.group());
}

void write_cache_line(std::ostream& out, cache_mode mode)
{
    if (mode != cache_mode::flushed)
        record_format::write_line(out, record_format::cache_tag, cache_mode_name(mode));
}

void write_threads_line(std::ostream& out, std::optional<int> threads)
{
    // Tests whether a count was given, not its value, so a given 0 would still be written.
    if (threads)
        record_format::write_line(out, record_format::threads_tag, *threads);
}

}  // namespace harness
