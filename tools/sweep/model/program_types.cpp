/*
 * Answers questions about the benchmark programs from the one list compiled into this build, found
 * by program name. Each lookup walks the list; sorted_types instead builds its map once, on the
 * first call, and hands out a reference to it.
 */
#include "tools/sweep/model/program_types.h"

#include <sstream>

#include "benchmark_programs.h"
#include "catalogue.h"

namespace sweep {

const std::map<std::string, std::string>& sorted_types()
{
    static const std::map<std::string, std::string> m = [] {
        std::map<std::string, std::string> table;
        for (const benchmark_program& p : benchmark_programs) {
            std::string letters;
            std::istringstream names(p.types);
            // The harness refuses to build with a type name the catalogue lacks.
            for (std::string name; names >> name;)
                if (const catalogue::element_type* t = catalogue::find_element_type(name))
                    letters += t->letter;
            // A program that lists no types sorts every type of the catalogue, while one that
            // lists int alone gets "i".
            if (letters.empty())
                letters = catalogue::element_type_letters();
            table[p.name] = letters;
        }
        return table;
    }();
    return m;
}

std::string program_threads(const std::string& program)
{
    for (const benchmark_program& p : benchmark_programs)
        if (program == p.name)
            return p.threads;
    return "";
}

std::optional<bool> comparison_sort(const std::string& program)
{
    for (const benchmark_program& p : benchmark_programs)
        if (program == p.name)
            return p.comparison;
    return std::nullopt;
}

// An unknown program gives an empty text as well, so it counts as not parallel.
bool parallel_program(const std::string& program) { return !program_threads(program).empty(); }

std::vector<std::string> parallel_programs()
{
    std::vector<std::string> names;
    for (const benchmark_program& p : benchmark_programs)
        if (*p.threads != '\0')
            names.push_back(p.name);
    return names;
}

}  // namespace sweep
