#ifndef RECORD_READER_H
#define RECORD_READER_H

// Reads one run record, as a benchmark program writes it on standard output
// (record/format.h), into the values that the store keeps.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "record/format.h"

namespace record_format {

// A measured count with its plus and minus errors (internal mode), or the
// count alone (external mode: errors absent).
struct counted {
    std::optional<std::int64_t> value, err_plus, err_minus;
};

struct record_fields {
    std::optional<std::string> algorithm, distribution_name, element_type;
    std::optional<std::int64_t> size_elements;
    std::optional<double> median_time_s, time_err_plus_s, time_err_minus_s;
    counted page_faults, l1_misses, l2_misses, l3_misses, tlb_misses, branch_mispredicts, instructions;
    // The batches line of internal-mode records; absent in older records.
    std::optional<std::int64_t> batches, batch_runs, preempted_runs;
    // The samples that load shifts took out of the median set: 0 when the
    // line names none.
    std::optional<std::int64_t> dropped_runs;
    std::optional<bool> settled;
    // What ended the measurement: contended under either rule; under the
    // interval rule also interval, budget or batches.
    std::optional<std::string> stopped_by;
    // The thread count that --threads gave the sort; absent without it.
    std::optional<std::int64_t> threads;
    // The events line: where the counts come from when not from the
    // processor's counters, "simulated" or "none"; absent in a record of
    // the counters (and in one that ended before its events line).
    std::optional<std::string> events_source;
    // The text of the record's error element, when it ends with one.
    std::optional<std::string> error;
};

// The member that holds a counted field (any field but the time).
counted record_fields::*member_of(field f);

// Thrown when the text is not one well-formed run record; what() is the
// parser's message.
struct record_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Why a record is not the one of the planned run: its algorithm, element
// type or distribution differs from the planned program, type name and
// distribution name (absent: not checked). Nothing when each one the record
// holds matches.
std::optional<std::string> mismatch_with_plan(const record_fields& f, const std::string& program,
                                              const std::string& type,
                                              const std::optional<std::string>& distribution);

// Parses the record text. The record is indented as if it stood inside an
// enclosing element, so it is parsed inside one.
record_fields parse_record(const std::string& text);

}  // namespace record_format

#endif
