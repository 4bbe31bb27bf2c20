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

}  // namespace harness
