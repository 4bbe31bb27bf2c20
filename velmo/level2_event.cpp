// The level-2 miss event has no generic kernel encoding: it is looked up by
// the processor's own event names. Kept apart from the other events because
// the lookup library brings its own copy of the kernel's event declarations.

#include <perfmon/pfmlib_perf_event.h>

#include <cstring>

#include "velmo/hardware_events.h"

namespace velmo {
namespace event_detail {

namespace {

// Data requests that miss the level-2 cache, by the names of the processor
// families that have such an event; the first one this processor knows wins.
const char* const level2_candidates[] = {
    "CORE_TO_L2_CACHEABLE_REQUEST_ACCESS_STATUS:LS_RD_BLK_C",
    "L2_CACHE_REQ_STAT:LS_RD_BLK_C",
    "L2_RQSTS:DEMAND_DATA_RD_MISS",
    "L2_RQSTS:LD_MISS",
    "L2_RQSTS:MISS",
};

}  // namespace

event_encoding level2_miss_event()
{
    event_encoding e;
    const int init = pfm_initialize();
    if (init != PFM_SUCCESS) {
        e.why = std::string("libpfm4: ") + pfm_strerror(init);
        return e;
    }
    for (const char* name : level2_candidates) {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        pfm_perf_encode_arg_t arg;
        std::memset(&arg, 0, sizeof arg);
        arg.attr = &attr;
        arg.size = sizeof arg;
        if (pfm_get_os_event_encoding(name, PFM_PLM3, PFM_OS_PERF_EVENT, &arg) == PFM_SUCCESS) {
            e.known = true;
            e.type = attr.type;
            e.config = attr.config;
            e.config1 = attr.config1;
            e.config2 = attr.config2;
            break;
        }
    }
    pfm_terminate();
    if (!e.known)
        e.why = "no level-2 miss event known for this processor";
    return e;
}

}  // namespace event_detail
}  // namespace velmo
