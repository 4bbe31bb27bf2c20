#ifndef SORTERS_HARNESS_SETTINGS_H
#define SORTERS_HARNESS_SETTINGS_H

// How an internal-mode measurement is made: the cache mode and the stopping
// rule, as the command line's options set them.

namespace harness {

// What the caches hold when a timed sort starts: `flushed` the whole caches
// evicted by the flush buffer, `input_cold` only the input's cache lines
// evicted, `warm` nothing evicted (the input as its generation left it).
enum class cache_mode { flushed, input_cold, warm };

// "flushed", "input-cold" or "warm".
const char* cache_mode_name(cache_mode m);

// When a measurement stops (the protocol's constants are in
// record/protocol.h): `spread` after the batch whose fastest and slowest
// samples lie within the settling spread of the median (at most
// max_batches batches), `interval` after the batch where the 95 % interval of
// the median of the most recent samples lies within `precision` of it, or
// when `budget_s` seconds have passed.
enum class stop_rule { spread, interval };

struct measurement_settings {
    cache_mode cache = cache_mode::flushed;
    stop_rule stop = stop_rule::spread;
    double precision = 0.02;
    double budget_s = 300;
};

}  // namespace harness

#endif
