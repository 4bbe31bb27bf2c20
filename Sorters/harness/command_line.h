#ifndef SORTERS_HARNESS_COMMAND_LINE_H
#define SORTERS_HARNESS_COMMAND_LINE_H

// The texts of a benchmark program's command line, and the reading of its
// size argument, shared by every sorter's bench_this.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "Sorters/harness/settings.h"

// Thrown on every malformed command line; bench_this answers it with the usage text.
struct usage {};

namespace harness {

// The usage lines of the program `name`, one for each form.
void write_usage(std::ostream& err, const char* name);

// The usage lines, what the arguments mean and where to read on. `inplace`:
// the sorter sorts a data file in place and has no use for the output name.
// `only_types`: the element types of a sorter that sorts only some, or empty.
std::string help_text(const char* name, bool inplace, const std::string& only_types = std::string());

// A program's settings before its options: a warm-up, and tiny sorts timed
// in groups.
inline measurement_settings grouping_settings()
{
    measurement_settings s;
    s.group_tiny = true;
    s.warm_up_s = warm_up_seconds;
    return s;
}

// The options a benchmark program takes before its other arguments.
struct program_options {
    std::optional<std::uint32_t> seed;  // the generator's seed; absent: the clock
    measurement_settings settings = grouping_settings();
    bool settings_given = false;  // an option of internal mode other than --seed
    std::optional<int> threads;   // --threads: the parallel sorter's thread count
};

// A malformed or misplaced option; the text says which and why.
struct option_error : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Reads the words of argv[1 ...] that begin with "--", up to the first that
// does not, into `o`; returns the index of that first other word. Throws
// option_error for an unknown option or a bad value.
int read_options(int argc, const char* const* argv, program_options& o);

// Accepts the thread count of --threads for the program `name` and hands it
// to the parallel sorters: a parallel program (the program list's PARALLEL)
// takes 1 up to the processors the process may run on, a single-thread
// program 1 only. Throws option_error naming what is allowed. Nothing is
// set without the option.
void accept_threads(const char* name, std::optional<int> threads);
// Whether the program list marks the program `name` as sorting on several threads.
bool parallel_program(const char* name);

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

}  // namespace harness

#endif
