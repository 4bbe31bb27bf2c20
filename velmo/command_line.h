#ifndef VELMO_COMMAND_LINE_H
#define VELMO_COMMAND_LINE_H

// What every program of the suite does alike on its command line: answering
// --help and --version, and saying how a size argument was read.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace velmo {

// "--help" or "-h" as the only argument after the program name writes `help`
// on `out`, "--version" the program's name and the suite's version. Returns
// the exit status after such an answer (1, with a message on `err`, when
// `out` cannot be written), or nothing for any other command line.
std::optional<int> answer_info_request(int argc, const char* const* argv, const char* program,
                                       const std::string& help, std::ostream& out, std::ostream& err);

// A size argument read with strtol in base 10: leading white space and a
// sign are accepted, reading stops at the first character that is not a
// digit, and text that does not begin with a number reads as 0.
struct decimal_argument {
    long value;
    bool trailing;  // a number was read and characters after it were not
};
decimal_argument read_decimal(const char* text);

// True when the number in `text` is written with a minus sign: its first
// character after leading white space is '-'.
bool has_minus_sign(const char* text);

// Warns on `err` that the size argument `text` was read as `value`, the
// characters after its number ignored.
void warn_ignored_characters(std::ostream& err, const char* program, const char* text, const std::string& value);

// A generator seed written as a decimal number of digits only, 0 to
// 4294967295; nothing for any other text.
std::optional<std::uint32_t> read_seed(const char* text);

// Splits the option word `word` ("--name=value", or "--name" followed by the
// value as the next word) at `*i` of argv: sets `name` and `value` and moves
// `*i` past what it read. False when a value is missing.
bool read_option(int argc, const char* const* argv, int* i, std::string& name, std::string& value);

}  // namespace velmo

#endif
