#ifndef RECORD_FORMAT_H
#define RECORD_FORMAT_H

// The run record, listed once: its elements, the measured fields (element,
// unit, which modes carry them, the store's column), and the writer of every
// line. The harness and the instruments write records only through the
// writer below; the sweep reads them with the reader beside it
// (record/reader.h), by the same table. Also the name of the variable by
// which a program learns where to write its samples.
//
// A record, as internal mode writes it (external mode: no distribution, the
// time and the page faults alone, no batches line):
//
//	<run buildtime="..." compiler="..." execstatus="0">
//		<algorithm>...</algorithm>
//		<distribution>...</distribution>
//		<type>...</type>
//		<size>...</size>
//		<time unit="s">...</time><time-err unit="s" dir="plus">...</time-err><time-err unit="s" dir="minus">...</time-err>
//		... one such line per measured field ...
//		<batches settled="yes" runs="..." preempted="...">...</batches>
//		<cache>...</cache>   only in a cache mode other than the default
//		<events>...</events> only with events from elsewhere than the counters
//		<threads>...</threads>   only when --threads set the count (either mode)
//	</run>
//
// The batches line may also say how many samples a load shift dropped and
// what ended the measurement (dropped="...", stopped-by="..."). A failure
// ends the record early with an error line in place of the rest.

#include <cstddef>
#include <ostream>
#include <string>

namespace record_format {

// The elements around the measurement.
inline constexpr const char* run_tag = "run";
inline constexpr const char* algorithm_tag = "algorithm";
inline constexpr const char* distribution_tag = "distribution";
inline constexpr const char* type_tag = "type";
inline constexpr const char* size_tag = "size";
inline constexpr const char* batches_tag = "batches";
// The cache mode of an internal-mode run other than the default "flushed";
// a record of the default mode has no such line.
inline constexpr const char* cache_tag = "cache";
// Where the event counts come from, in a record whose events are not the
// processor's counters of the timed runs: "simulated" (one more sort under
// cache and branch simulation; no TLB misses) or "none" (no event fields).
inline constexpr const char* events_tag = "events";
// The number of threads a run's sort was given by --threads; a record of a
// run without the option has no such line.
inline constexpr const char* threads_tag = "threads";
inline constexpr const char* error_tag = "error";

// The run record's distribution of a run over a data file's elements is this
// prefix followed by the file's name as the command line gave it.
inline constexpr const char* file_distribution_prefix = "file:";

// The modes of a benchmark program, as bits of measured_field::modes.
enum mode_bits : unsigned { internal_mode = 1, external_mode = 2 };

// The measured fields in the order internal mode writes them.
enum field { time, l1misses, l2misses, l3misses, tlbmisses, branch_mispredicts, instructions, pagefaults, field_count };

struct measured_field {
    const char* tag;     // the element's name; errors are TAG-err with dir="plus" or "minus"
    const char* unit;    // the unit attribute, written before any other, or ""
    unsigned modes;      // the modes whose records carry it (mode_bits)
    // The store's column of the value. A count's errors are stored in
    // COLUMN_err_plus and COLUMN_err_minus; the time's in time_err_plus_s and
    // time_err_minus_s.
    const char* column;
};

// Internal mode writes each of its fields with its errors against the
// slowest and the fastest run; external mode sorts once and writes each of
// its fields alone.
inline constexpr measured_field measured_fields[field_count] = {
    {"time", " unit=\"s\"", internal_mode | external_mode, "median_time_s"},
    {"l1misses", "", internal_mode, "l1_misses"},
    {"l2misses", "", internal_mode, "l2_misses"},
    {"l3misses", "", internal_mode, "l3_misses"},
    {"tlbmisses", "", internal_mode, "tlb_misses"},
    {"branch-misspredict", "", internal_mode, "branch_mispredicts"},
    {"instruction-count", "", internal_mode, "instructions"},
    {"pagefaults", "", internal_mode | external_mode, "page_faults"},
};

constexpr const char* tag(field f) { return measured_fields[f].tag; }
constexpr bool carried_in(field f, mode_bits mode) { return (measured_fields[f].modes & mode) != 0; }

// The hardware events in the order of their counter slots (l1misses first).
constexpr field first_event = l1misses;
constexpr int event_count = 6;
constexpr const char* event_tag(int slot) { return measured_fields[first_event + slot].tag; }

// The counted fields (all but the time) in the order of a samples file's
// columns: the page faults, then the events by slot.
inline constexpr field counted_fields[] = {pagefaults, l1misses, l2misses, l3misses,
                                           tlbmisses,  branch_mispredicts, instructions};
constexpr int counted_field_count = sizeof counted_fields / sizeof counted_fields[0];

// The environment variable that names the file for a run's samples.
inline constexpr const char* samples_file_variable = "BENCH_SAMPLES_FILE";

// A samples file: its version line, a line "counted" with the names of the
// events counted, a line "runs N", a line of column names, then a line per
// timed sort. The columns are found by name: first these, then the counted
// fields by their tags.
inline constexpr const char* samples_version_line = "samples 1";
enum sample_column { sample_run, sample_batch, sample_preempted, sample_median, sample_time_ns };
inline constexpr const char* sample_column_names[] = {"run", "batch", "preempted", "median", "time_ns"};

// The writer. Each line is indented as if the record stood inside an
// enclosing element; a line that a program writes before a measurement is
// flushed, so that a run that dies shows how far it came.

namespace detail {

// The length of the well-formed UTF-8 sequence at the start of [p, end) of
// a character that XML allows, or 0 when there is none there.
inline std::size_t utf8_length(const unsigned char* p, const unsigned char* end)
{
    const auto follows = [&](std::size_t i, unsigned char lo, unsigned char hi) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    if (c >= 0xc2 && c <= 0xdf)
        return follows(1, 0x80, 0xbf) ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        const unsigned char lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
        if (!follows(1, lo, hi) || !follows(2, 0x80, 0xbf))
            return 0;
        // U+FFFE and U+FFFF are no characters of XML.
        return c == 0xef && p[1] == 0xbf && p[2] >= 0xbe ? 0 : 3;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        const unsigned char lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
        return follows(1, lo, hi) && follows(2, 0x80, 0xbf) && follows(3, 0x80, 0xbf) ? 4 : 0;
    }
    return 0;
}

}  // namespace detail

// `text` as the content of a run-record element: the characters that markup
// gives a meaning (a file name may hold any of them) written as references,
// and what no XML document may hold, control characters and bytes that are
// not UTF-8 (a file name is any bytes), as '?'.
inline std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const std::size_t n = detail::utf8_length(p, end);
        if (n > 1) {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
            continue;
        }
        const char c = static_cast<char>(*p++);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            out += n == 0 || (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') ? '?' : c;
        }
    }
    return out;
}

// The first line, with the build time and the compiler of the program.
inline void write_head(std::ostream& out, const char* buildtime, const char* compiler)
{
    out << '\t' << '<' << run_tag << " buildtime=\"" << buildtime << "\" compiler=\"" << compiler
        << "\" execstatus=\"0\">" << std::endl;
}

// A line of one element around `text`, which is written as it is: the
// algorithm, a distribution, the type and the size. A line can be written in
// two parts, its opening before its text is known.
inline void open_line(std::ostream& out, const char* tag) { out << "\t\t<" << tag << '>'; }
inline void close_line(std::ostream& out, const char* tag) { out << "</" << tag << '>' << std::endl; }
template <class V>
void write_line(std::ostream& out, const char* tag, const V& text)
{
    open_line(out, tag);
    out << text;
    close_line(out, tag);
}

// A measured field alone, as external mode and the instruments write it:
// the element and no line break.
template <class V>
void write_value(std::ostream& out, field f, const V& value)
{
    out << '<' << tag(f) << measured_fields[f].unit << '>' << value << "</" << tag(f) << '>';
}

// A measured field with its errors, on a line of its own. The caller flushes
// after the last.
template <class V>
void write_value_line(std::ostream& out, field f, const V& value, const V& plus, const V& minus)
{
    const char* const t = tag(f);
    const char* const unit = measured_fields[f].unit;
    out << "\t\t";
    write_value(out, f, value);
    out << '<' << t << "-err" << unit << " dir=\"plus\">" << plus << "</" << t << "-err><" << t << "-err" << unit
        << " dir=\"minus\">" << minus << "</" << t << "-err>\n";
}

// How an internal-mode measurement went: whether it settled, the timed runs,
// how many the scheduler preempted, how many samples load shifts dropped
// (written only when there were), how many sorts one sample timed together
// (written only when more than one), and the batches made. `stopped_by`, when
// not empty, says what ended it; the spread rule's line has none, as before
// there were rules, unless the measurement ended contended.
inline void write_batches_line(std::ostream& out, bool settled, std::size_t runs, std::size_t preempted,
                               std::size_t dropped, const std::string& stopped_by, int batches,
                               std::size_t group = 1)
{
    out << "\t\t<" << batches_tag << " settled=\"" << (settled ? "yes" : "no") << "\" runs=\"" << runs
        << "\" preempted=\"" << preempted << '"';
    if (dropped)
        out << " dropped=\"" << dropped << '"';
    if (!stopped_by.empty())
        out << " stopped-by=\"" << stopped_by << '"';
    if (group > 1)
        out << " group=\"" << group << '"';
    out << '>' << batches << "</" << batches_tag << '>' << std::endl;
}

// The last line of a complete record.
inline void write_end(std::ostream& out) { out << "\t</" << run_tag << '>' << std::endl; }

// The error line and the last line that end a record early, with `text`
// escaped; a string, so that a signal handler can write it prepared.
inline std::string error_lines(const std::string& text)
{
    return std::string("\t\t<") + error_tag + '>' + escaped(text) + "</" + error_tag + ">\n\t</" + run_tag + ">\n";
}

}  // namespace record_format

#endif
