/*
 * Turns the command line into one flood() call: information requests are answered first, a
 * rejected size gives the usage line and status 1, and otherwise the fill's result supplies the
 * exit status.
 */
#include <iostream>
#include <string>

#include "tools/ramflood_cli.h"

int main(int argc, char** argv)
{
    if (const std::optional<int> answered =
            velmo::answer_info_request(argc, argv, "ramflood", ramflood_cli::help_text(), std::cout, std::cerr))
        return *answered;
    const std::optional<ramflood_cli::request> r = ramflood_cli::parse(argc, argv);
    if (!r) {
        std::cerr << ramflood_cli::usage_line << std::flush;
        return 1;
    }
    // argv[1] exists here, since parse() accepts exactly one argument.
    if (r->trailing)
        velmo::warn_ignored_characters(std::cerr, "ramflood", argv[1], std::to_string(r->megabytes));
    const std::optional<std::uint32_t> result = ramflood_cli::flood(r->megabytes);
    if (!result) {
        std::cerr << "ramflood: cannot allocate " << r->megabytes << " MB" << std::endl;
        return 1;
    }
    // The status is the low 8 bits of the result.
    return static_cast<int>(*result & 0xff);
}
