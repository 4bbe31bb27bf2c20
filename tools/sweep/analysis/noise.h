#ifndef TOOLS_SWEEP_ANALYSIS_NOISE_H
#define TOOLS_SWEEP_ANALYSIS_NOISE_H

// The one noise threshold of sweep's verdicts: compare, the report's answer
// and the change points of a history.

namespace sweep {

// The change of time, as a fraction of 1, below which a ratio counts as no
// difference: about what one executable measured in two processes differs by
// on a quiet machine, after pairing.
constexpr double default_noise = 0.03;

}  // namespace sweep

#endif
