#ifndef SORTERS_HARNESS_SETTINGS_H
#define SORTERS_HARNESS_SETTINGS_H

// How an internal-mode measurement is made: the cache mode and the stopping
// rule, as the command line's options set them.

#include <string>
#include <vector>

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

// Where the record's event counts come from: `hardware` the processor's
// counters during the timed runs, `simulated` one more sort under valgrind's
// cache and branch simulation, `none` no counts in the record.
enum class event_source { hardware, simulated, none };

// "hardware", "simulated" or "none".
const char* event_source_name(event_source s);

// A measurement's first batches ran up to a tenth slower here than the
// ones after them (std-sort at 10 elements warm), and a record of short
// sorts may settle within one or two batches, all of it in that stretch.
// Untimed sorting before them did not help; batches as the timed ones,
// set aside, did. So without the cache flush a measurement first runs such
// batches until this long has passed since its calibration began.
constexpr double warm_up_seconds = 0.003;

struct measurement_settings {
    cache_mode cache = cache_mode::flushed;
    stop_rule stop = stop_rule::spread;
    double precision = 0.02;
    double budget_s = 300;
    event_source events = event_source::hardware;
    // The program's arguments as given (argv[1 ...]), for the simulation,
    // which runs the program again with them.
    std::vector<std::string> arguments;
    // Whether sorts too short for the clock are timed in groups: the command
    // line turns it on; drivers under test with scripted clocks leave it off.
    bool group_tiny = false;
    // The warm-up before the first timed batch, in seconds of the
    // stopwatch's clock (warm_up_seconds on the command line; 0 for
    // drivers under test, or scripted).
    double warm_up_s = 0;
    // Whether the sorter sorts on several threads, from the program list.
    bool parallel = false;
};

}  // namespace harness

#endif
