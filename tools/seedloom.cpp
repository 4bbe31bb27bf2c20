/*
 * Parses one generation request, runs it and reports whatever run() throws as a message and status
 * 1.
 */
#include <exception>
#include <iostream>
#include <string>

#include "tools/seedloom_cli.h"

int main(int argc, char** argv)
{
    if (const std::optional<int> answered =
            velmo::answer_info_request(argc, argv, "seedloom", seedloom_cli::help_text(), std::cout, std::cerr))
        return *answered;
    const std::optional<seedloom_cli::request> r = seedloom_cli::parse(argc, argv);
    if (!r) {
        std::cerr << seedloom_cli::usage_text() << std::flush;
        return 1;
    }
    // Uses size_text rather than a fixed argv index, because leading --seed options shift the
    // position of the size.
    if (r->trailing)
        velmo::warn_ignored_characters(std::cerr, "seedloom", r->size_text, std::to_string(r->size));
    try {
        seedloom_cli::run(*r);
    } catch (const velmo::exception& e) {
        // The class, then what failed on which file and why.
        std::cerr << "Exception in seedloom: " << e << std::endl;
        return 1;
    } catch (const std::exception& e) {
        // Also takes the std::invalid_argument for a negative size or an unknown distribution
        // letter, both thrown before the data file is touched.
        std::cerr << "Exception in seedloom: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
