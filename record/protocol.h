#ifndef RECORD_PROTOCOL_H
#define RECORD_PROTOCOL_H

// The measurement protocol of internal mode, each constant once with its
// reason: the harness measures by it, and sweep and every help text and
// page sentence that states it read it here. Standard library only, like
// the record's format beside it, so that sweep includes it without the
// harness.

#include <cstddef>
#include <string>

namespace protocol {

// A batch is 21 timed runs: an odd count, whose median is one of the runs,
// and enough that one slow run moves the median by one rank only.
inline constexpr int batch_runs = 21;

// At most 100 batches, 2100 sorts: a run that never settles still ends.
inline constexpr int max_batches = 100;
inline constexpr int max_runs = batch_runs * max_batches;

// The spread rule: a measurement has settled when its fastest and its
// slowest sample lie within 20 % of the median (fastest above 0.8 times the
// median, slowest below 1.2 times it).
inline constexpr double settle_spread = 0.2;

// The interval rule looks at the most recent 63 runs, three batches: enough
// for a narrow interval of the median, few enough to follow a change of load.
inline constexpr std::size_t window_runs = 63;

// A fraction as the texts state it: 0.2 is "20 %".
inline std::string percent(double fraction)
{
    return std::to_string(static_cast<int>(fraction * 100 + 0.5)) + " %";
}

}  // namespace protocol

#endif
