/*
 * Joins the version literals at compile time; an empty commit has sizeof 1.
 */
#include "velmo/version.h"

#include "velmo_version_generated.h"

namespace velmo {

const char* suite_version()
{
    return sizeof(VELMO_COMMIT) > 1 ? VELMO_VERSION " (commit " VELMO_COMMIT ")" : VELMO_VERSION;
}

}  // namespace velmo
