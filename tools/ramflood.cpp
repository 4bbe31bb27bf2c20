#include <iostream>

#include "tools/ramflood_cli.h"

int main(int argc, char** argv)
{
    const std::optional<std::uint32_t> mb = ramflood_cli::parse(argc, argv);
    if (!mb) {
        std::cerr << ramflood_cli::usage_line << std::flush;
        return 1;
    }
    const std::optional<std::uint32_t> result = ramflood_cli::flood(*mb);
    if (!result) {
        std::cerr << "ramflood: cannot allocate " << *mb << " MB" << std::endl;
        return 1;
    }
    // The status is the low 8 bits of the result.
    return static_cast<int>(*result & 0xff);
}
