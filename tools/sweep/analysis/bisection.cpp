/*
 * Picks a bisection's next commit and judges its side, keeping no state between calls.
 */
#include "tools/sweep/analysis/bisection.h"

#include <cmath>

namespace sweep {

std::optional<std::size_t> next_midpoint(std::size_t good, std::size_t bad, const std::set<std::size_t>& failed)
{
    // Also stops bad below good, which would wrap the unsigned subtraction.
    if (bad <= good + 1)
        return std::nullopt;
    // For good 2 and bad 7 the order tried is 4, 5, 3, 6.
    const std::size_t middle = good + (bad - good) / 2;
    // Later neighbours while middle + d < bad, earlier ones while middle - d > good.
    for (std::size_t d = 0; middle + d < bad || d < middle - good; ++d) {
        if (middle + d < bad && !failed.count(middle + d))
            return middle + d;
        if (d > 0 && d < middle - good && !failed.count(middle - d))
            return middle - d;
    }
    return std::nullopt;
}

bool midpoint_is_bad(const std::vector<midpoint_evidence>& evidence)
{
    double to_good = 0, to_bad = 0;
    for (const midpoint_evidence& e : evidence) {
        // Ratios 2 and 0.5 count as equally far.
        to_good += std::fabs(std::log(e.against_good.ratio.value));
        to_bad += std::fabs(std::log(e.against_bad.ratio.value));
    }
    // A tie, or empty evidence, counts as good.
    return to_bad < to_good;
}

}  // namespace sweep
