/*
 * Gives cache modes and event sources their printed names; the default branches return "flushed"
 * and "hardware", also for a value outside the enumeration.
 */
#include "Sorters/harness/settings.h"

namespace harness {

const char* cache_mode_name(cache_mode m)
{
    switch (m) {
    case cache_mode::input_cold: return "input-cold";
    case cache_mode::warm: return "warm";
    default: return "flushed";
    }
}

const char* event_source_name(event_source s)
{
    switch (s) {
    case event_source::simulated: return "simulated";
    case event_source::none: return "none";
    default: return "hardware";
    }
}

}  // namespace harness
