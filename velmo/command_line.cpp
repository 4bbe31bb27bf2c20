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

}  // namespace velmo
