#ifndef TOOLS_SWEEP_MODEL_NEAREST_NAME_H
#define TOOLS_SWEEP_MODEL_NEAREST_NAME_H

// The name a user most likely meant by a mistyped one, for messages that
// refuse a program or build name: "(did you mean pdqsort?)".

#include <optional>
#include <string>
#include <vector>

namespace sweep {

// The name of `names` closest to `typed` when it is close enough to be a
// slip of the fingers: at most one edit (a letter added, dropped, changed,
// or two neighbours swapped) for names up to four letters, two for longer
// ones. Letter case counts as no difference. The first of equally close
// names; nothing when `typed` is one of them or none is close.
std::optional<std::string> nearest_name(const std::string& typed, const std::vector<std::string>& names);

// " (did you mean NAME?)" for the nearest name, else "".
std::string did_you_mean(const std::string& typed, const std::vector<std::string>& names);

}  // namespace sweep

#endif
