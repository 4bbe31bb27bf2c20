// The four sorting algorithms on arrays made of arbitrary bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "Sorters/corvane/corvane.h"
#include "Sorters/ostrine/ostrine.h"
#include "Sorters/pellatra/pellatra.h"
#include "Sorters/tamberel/tamberel.h"
#include "fuzz/check_support.h"

namespace fuzz_checks {

namespace {

template <class S, class T> void sort_in_place(const std::vector<T>& input, const sort_reference<T>& ref)
{
    std::vector<T> v = input;
    S::sort(v.data(), v.data() + v.size());
    ref.require_match(v.data(), S::name);
}

// corvane's runs fill 256 KiB, more than a fuzz input holds; the same merge
// on runs of `run` elements reaches its passes, groups and sentinels.
template <class T> void merge_sort(const std::vector<T>& input, const sort_reference<T>& ref, int run)
{
    std::vector<T> work = input, out(input.size());
    corvane_sorter::sort(work.data(), work.data() + work.size(), out.data());
    ref.require_match(out.data(), "corvane");

    work = input;
    std::vector<T> out2(input.size());
    sevenway::merge7sort_helper(work.data(), static_cast<int>(work.size()), run, out2.data());
    ref.require_match(out2.data(), "corvane with runs of " + std::to_string(run));
}

template <class T> void all_sorters(const std::uint8_t* data, std::size_t size, int run)
{
    const std::vector<T> input = elements_of<T>(data, size);
    const sort_reference<T> ref(input.data(), input.size());
    sort_in_place<tamberel_sorter>(input, ref);
    sort_in_place<ostrine_sorter>(input, ref);
    sort_in_place<pellatra_sorter>(input, ref);
    merge_sort(input, ref, run);
}

}  // namespace

void sorters(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return;
    const int run = 1 + data[1] % 40;
    switch (data[0] % 3) {
    case 0: return all_sorters<int>(data + 2, size - 2, run);
    case 1: return all_sorters<element>(data + 2, size - 2, run);
    default: return all_sorters<record>(data + 2, size - 2, run);
    }
}

}  // namespace fuzz_checks
