#ifndef VELMO_VERSION_H
#define VELMO_VERSION_H

namespace velmo {

// The suite's version: the release number, followed by the git commit the
// programs were built from when they were built from a checkout, as in
// "1.0.0 (commit 0123456789ab)".
const char* suite_version();

}  // namespace velmo

#endif
