#ifndef TOOLS_SWEEP_MODEL_UIDS_H
#define TOOLS_SWEEP_MODEL_UIDS_H

// The ids that make sweeps and runs unique across machines, so that merging
// a database twice adds nothing, and the seed base that sweeps share.

#include <string>

namespace sweep {

// A --seed-base: 1 to 64 letters, digits, '.', '_' and '-'.
bool valid_seed_base(const std::string& word);

// A fresh random id of 32 hex digits: a sweep's or a run's uid, and the seed
// base that the lines of one plan share.
std::string new_uid();

}  // namespace sweep

#endif
