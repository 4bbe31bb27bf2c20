/*
 * Small helpers for reading a program's command line, independent of one another and without
 * shared state. Text goes in as C strings; results come back as values, optionals or reference
 * parameters, and messages go to the streams the caller passes. Nothing here throws on bad text of
 * its own accord: an empty optional, a flag or false tells the caller.
 */
#include "velmo/command_line.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "velmo/version.h"

namespace velmo {

std::optional<int> answer_info_request(int argc, const char* const* argv, const char* program,
                                       const std::string& help, std::ostream& out, std::ostream& err)
{
    if (argc != 2)
        return std::nullopt;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
        out << help;
    else if (std::strcmp(argv[1], "--version") == 0)
        out << program << ' ' << suite_version() << '\n';
    else
        return std::nullopt;
    // The stream keeps its error state, so this one test also catches a failure of the writes
    // above.
    if (out.flush())
        return 0;
    err << program << ": cannot write to standard output" << std::endl;
    return 1;
}

decimal_argument read_decimal(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return decimal_argument{value, end != text && *end != '\0'};
}

bool has_minus_sign(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    return *text == '-';
}

void warn_ignored_characters(std::ostream& err, const char* program, const char* text, const std::string& value)
{
    err << program << ": size '" << text << "' read as " << value << "; characters after the number are ignored"
        << std::endl;
}

std::optional<std::uint32_t> read_seed(const char* text)
{
    std::uint64_t value = 0;
    const char* p = text;
    // Ten digits reach at most 9999999999, which fits 64 bits, so the range test after the loop
    // sees the true value: 4294967296 is refused there.
    for (; *p; ++p) {
        if (*p < '0' || *p > '9' || p - text >= 10)
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (p == text || value > 4294967295u)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool read_option(int argc, const char* const* argv, int* i, std::string& name, std::string& value)
{
    const std::string word = argv[*i];
    ++*i;
    // Cut at the first '=', so "--a=b=c" gives the value "b=c", and "--a=" an empty one.
    const std::size_t eq = word.find('=');
    if (eq != std::string::npos) {
        name = word.substr(0, eq);
        value = word.substr(eq + 1);
        return true;
    }
    name = word;
    if (*i >= argc)
        return false;
    value = argv[*i];
    ++*i;
    return true;
}

}  // namespace velmo
