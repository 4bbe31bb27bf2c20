/*
 * Works out at compile time which element types each sorter accepts, and keeps the result as one
 * map from program name to type letters.
 */
#include "tools/sweep/program_types.h"

#include "Sorters/all_sorters.h"
#include "Sorters/bench.h"

namespace sweep {

namespace {

template <class S>
void add(std::map<std::string, std::string>& m)
{
    std::string letters;
    if (bench_detail::sorts<S, int>::value)
        letters += 'i';
    if (bench_detail::sorts<S, element>::value)
        letters += 'p';
    if (bench_detail::sorts<S, record>::value)
        letters += 'r';
    // A sorter that takes none of the three still gets an entry, with no letters.
    m[S::name] = letters;
}

template <class... S>
std::map<std::string, std::string> table(sorter_list<S...>)
{
    std::map<std::string, std::string> m;
    (add<S>(m), ...);
    return m;
}

}  // namespace

const std::map<std::string, std::string>& sorted_types()
{
    static const std::map<std::string, std::string> m = table(all_sorters());
    return m;
}

}  // namespace sweep
