#ifndef SORTERS_COMMAND_LINE_H
#define SORTERS_COMMAND_LINE_H

// The texts of a benchmark program's command line, and the reading of its
// size argument, shared by every sorter's bench_this.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace bench_detail {

// The usage lines of the program `name`, one for each form.
void write_usage(std::ostream& err, const char* name);

// The usage lines, what the arguments mean and where to read on. `inplace`:
// the sorter sorts a data file in place and has no use for the output name.
// `only_types`: the element types of a sorter that sorts only some, or empty.
std::string help_text(const char* name, bool inplace, const std::string& only_types = std::string());

// What the caches hold when a timed sort starts: `flushed` the whole caches
// evicted by the flush buffer, `input_cold` only the input's cache lines
// evicted, `warm` nothing evicted (the input as its generation left it).
enum class cache_mode { flushed, input_cold, warm };

// "flushed", "input-cold" or "warm".
const char* cache_mode_name(cache_mode m);

// How an internal-mode measurement is made, from the command line. One for
// the process: the drivers read it when they measure.
// When a measurement stops: `spread` after the batch whose fastest and
// slowest samples lie within 20 % of the median (at most 100 batches),
// `interval` after the batch where the 95 % interval of the median of the
// most recent samples lies within `precision` of it, or when `budget_s`
// seconds have passed.
enum class stop_rule { spread, interval };

struct measurement_settings {
    cache_mode cache = cache_mode::flushed;
    stop_rule stop = stop_rule::spread;
    double precision = 0.02;
    double budget_s = 300;
};
measurement_settings& current_settings();

// The options a benchmark program takes before its other arguments.
struct program_options {
    std::optional<std::uint32_t> seed;  // the generator's seed; absent: the clock
    measurement_settings settings;
    bool settings_given = false;  // an option of internal mode other than --seed
};

// A malformed or misplaced option; the text says which and why.
struct option_error : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Reads the words of argv[1 ...] that begin with "--", up to the first that
// does not, into `o`; returns the index of that first other word. Throws
// option_error for an unknown option or a bad value.
int read_options(int argc, const char* const* argv, program_options& o);

// The size of internal mode as the stream's formatted extraction read it.
struct size_argument {
    const char* text;
    std::size_t value;
    bool negative;  // written with a minus sign, which the extraction wraps to a huge count
    bool trailing;  // characters after the number were left unread
};

// Nothing when `text` holds no number that fits a size_t.
std::optional<size_argument> read_size(const char* text);

// Refuses a size written with a minus sign (std::invalid_argument, which ends
// the record with its error line), and warns on `err` when characters after
// the number were ignored.
void accept_size(const size_argument& size, const char* name, std::ostream& err);

}  // namespace bench_detail

#endif
