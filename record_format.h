#ifndef RECORD_FORMAT_H
#define RECORD_FORMAT_H

// The run record's measured fields, listed once: the element each is written
// in, its unit attribute and which modes carry it. The harness and the
// support library's instruments write them from this table, the sweep reads
// them by it, and the hardware events take their names from it. Also the
// name of the variable by which a program learns where to write its samples.

namespace record_format {

// The measured fields in the order internal mode writes them.
enum field { time, l1misses, l2misses, l3misses, tlbmisses, branch_mispredicts, instructions, pagefaults, field_count };

struct measured_field {
    const char* tag;   // the element's name; errors are TAG-err with dir="plus" or "minus"
    const char* unit;  // the unit attribute, written before any other, or ""
    // Internal mode writes every field with its errors; external mode each
    // value alone.
};

inline constexpr measured_field measured_fields[field_count] = {
    {"time", " unit=\"s\""}, {"l1misses", ""},  {"l2misses", ""},           {"l3misses", ""},
    {"tlbmisses", ""},       {"branch-misspredict", ""}, {"instruction-count", ""}, {"pagefaults", ""},
};

constexpr const char* tag(field f) { return measured_fields[f].tag; }

// The hardware events in the order of their counter slots (l1misses first).
constexpr field first_event = l1misses;
constexpr int event_count = 6;
constexpr const char* event_tag(int slot) { return measured_fields[first_event + slot].tag; }

// The environment variable that names the file for a run's samples.
constexpr const char* samples_file_variable = "BENCH_SAMPLES_FILE";

}  // namespace record_format

#endif
