#ifndef CATALOGUE_H
#define CATALOGUE_H

// What the suite can measure, listed once: the element types, the input
// distributions and the size limit. The harness, the generator, the tools,
// the fuzz targets and the tests read these lists. Two help texts word the
// distributions by hand, grouped as a reader takes them in: the benchmark
// programs' -d (a test holds it to this list) and sweep's --dists.
//
// A new element type is one entry in element_type_entries and its factory
// (elements.h); a new distribution is one entry in `distributions` and, for
// a new shape, its generator (SeedLoom/seedloom.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include "elements.h"
#include "velmo/array.h"

namespace catalogue {

// The largest run: the arrays' limit, since the sorters index with int.
constexpr std::size_t max_elements = velmo::max_elements;

struct element_type {
    char letter;              // after -e
    const char* name;         // the run record's <type>
    std::size_t bytes;        // one element, in memory and in a data file
    const char* description;  // for the help texts
};

// An element type's entry together with its C++ type.
template <class T> struct typed_entry {
    using type = T;
    element_type info;
};

// The element types, in the order of usage texts, plans and tables.
inline constexpr auto element_type_entries =
    std::make_tuple(typed_entry<int>{{'i', "int", sizeof(int), "32-bit int"}},
                    typed_entry<element>{{'p', "pair", sizeof(element), "key/payload pair"}},
                    typed_entry<record>{{'r', "record", sizeof(record), "100-byte record"}},
                    typed_entry<std::uint64_t>{{'l', "uint64", sizeof(std::uint64_t), "64-bit unsigned"}},
                    typed_entry<double>{{'f', "double", sizeof(double), "IEEE double"}});

using entries_tuple = std::decay_t<decltype(element_type_entries)>;
constexpr std::size_t element_type_count = std::tuple_size<entries_tuple>::value;

template <class... T> struct type_list {};

namespace detail {
template <class Tuple> struct types_of;
template <class... E> struct types_of<std::tuple<E...>> {
    using type = type_list<typename E::type...>;
};
}  // namespace detail

// The C++ types of the entries, in their order.
using element_type_list = detail::types_of<entries_tuple>::type;

// The entries without their C++ types, for code that only reads them.
inline constexpr std::array<element_type, element_type_count> element_types =
    std::apply([](auto... e) { return std::array<element_type, element_type_count>{e.info...}; },
               element_type_entries);

// The entry of the C++ type T.
template <class T, std::size_t I = 0>
constexpr const element_type& info_of()
{
    static_assert(I < element_type_count, "not an element type of the catalogue");
    if constexpr (std::is_same<typename std::tuple_element_t<I, entries_tuple>::type, T>::value)
        return std::get<I>(element_type_entries).info;
    else
        return info_of<T, I + 1>();
}

// Calls f(typed_entry<T>) for every element type, in order.
template <class F>
constexpr void for_each_element_type(F&& f)
{
    std::apply([&f](auto... e) { (f(e), ...); }, element_type_entries);
}

// Calls f(typed_entry<T>) for the type of `letter`; false for a letter no type has.
template <class F>
bool with_element_type(char letter, F&& f)
{
    bool found = false;
    for_each_element_type([&](auto e) {
        if (!found && e.info.letter == letter) {
            found = true;
            f(e);
        }
    });
    return found;
}

inline const element_type* find_element_type(char letter)
{
    for (const element_type& t : element_types)
        if (t.letter == letter)
            return &t;
    return nullptr;
}

inline const element_type* find_element_type(const std::string& name)
{
    for (const element_type& t : element_types)
        if (name == t.name)
            return &t;
    return nullptr;
}

// How a generator lays out its input.
enum class shape { uniform, identical, sorted_runs, buckets, few_distinct, few_swaps, killer };

// The size parameter of a shape: its runs, buckets, values or swaps.
enum class parameter { none, log_size, sqrt_size };

struct distribution {
    char letter;           // after -d
    const char* name;      // the run record's <distribution>, spelled as records have it
    const char* stresses;  // what the input is, for seedloom's usage text
    catalogue::shape input_shape;
    catalogue::parameter size_parameter;
};

// The distributions, in the order of usage texts, plans and tables.
inline constexpr distribution distributions[] = {
    {'u', "uniform", "uniform distribution", shape::uniform, parameter::none},
    {'i', "identical", "identical; all elements equal", shape::identical, parameter::none},
    {'m', "missing-merge(log)", "almost sorted; missing merge-phase; log(size) runs", shape::sorted_runs,
     parameter::log_size},
    {'M', "Missing-Merge(sqrt)", "almost sorted; missing merge-phase; sqrt(size) runs", shape::sorted_runs,
     parameter::sqrt_size},
    {'d', "missing-distribution(log)", "almost sorted; distributed; log(size) sized bucket", shape::buckets,
     parameter::log_size},
    {'D', "Missing-Distribution(sqrt)", "almost sorted; distributed; sqrt(size) sized  bucket", shape::buckets,
     parameter::sqrt_size},
    {'e', "few-disitinct(log)", "few distinct; log(size) distinct elements", shape::few_distinct,
     parameter::log_size},
    {'E', "few-disitinct(sqrt)", "few distinct; sqrt(size) distinct elements", shape::few_distinct,
     parameter::sqrt_size},
    {'r', "few-swaps(log)", "few swaps; log(size) swaps", shape::few_swaps, parameter::log_size},
    {'R', "few-swaps(sqrt)", "few swaps; sqrt(size) swaps", shape::few_swaps, parameter::sqrt_size},
    {'k', "killer", "std::sort partition killer", shape::killer, parameter::none},
};

// Null for a letter no distribution has.
inline const distribution* find_distribution(char letter)
{
    for (const distribution& d : distributions)
        if (d.letter == letter)
            return &d;
    return nullptr;
}

// The run-record name of a distribution letter; null for an unknown letter.
inline const char* distribution_name(char letter)
{
    const distribution* d = find_distribution(letter);
    return d ? d->name : nullptr;
}

// The letters in their order: "iprlf", "uimMdDeErRk".
inline std::string element_type_letters()
{
    std::string s;
    for (const element_type& t : element_types)
        s += t.letter;
    return s;
}

inline std::string distribution_letters()
{
    std::string s;
    for (const distribution& d : distributions)
        s += d.letter;
    return s;
}

// The letters as a usage text offers them: "{i|p|r|l|f}".
inline std::string letter_choice(const std::string& letters)
{
    std::string s = "{";
    for (char c : letters)
        s += (s.size() > 1 ? "|" : "") + std::string(1, c);
    return s + "}";
}

// "i 32-bit int, p key/payload pair, r 100-byte record, l 64-bit unsigned, f IEEE double"
inline std::string element_type_descriptions()
{
    std::string s;
    for (const element_type& t : element_types)
        s += (s.empty() ? "" : ", ") + std::string(1, t.letter) + " " + t.description;
    return s;
}

}  // namespace catalogue

#endif
