#ifndef TOOLS_SWEEP_PLAN_ROUNDS_H
#define TOOLS_SWEEP_PLAN_ROUNDS_H

// The rounds of a history: every repetition visits every build once, in an
// order of its own, so that a drift of the machine (another job starting,
// the processor warming) does not line up with the order of the commits.

#include <string>
#include <vector>

namespace sweep {

// The builds in the order repetition `repetition` measures them: a
// permutation seeded by the repetition and the builds, the same every time
// it is asked (a resumed history measures what is left in the same order).
std::vector<std::string> round_order(const std::vector<std::string>& builds, int repetition);

}  // namespace sweep

#endif
