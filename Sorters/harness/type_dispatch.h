#ifndef SORTERS_HARNESS_TYPE_DISPATCH_H
#define SORTERS_HARNESS_TYPE_DISPATCH_H

// From the letter after -e to the C++ element type: which types a sorter
// sorts (the program list's TYPES, or the sorter's own `sorts_type`), the
// type line of the record, and the call of a driver for that type.

#include <ostream>
#include <string>
#include <type_traits>

#include "Sorters/harness/command_line.h"
#include "benchmark_programs.h"
#include "catalogue.h"
#include "record/format.h"
#include "velmo/exception.h"

namespace harness {

template <class T> struct type_tag { using type = T; };

// Whether the word that starts at `word` (ended by a space or the end) is `name`.
constexpr bool word_is(const char* word, const char* name)
{
    while (*name && *word == *name) {
        ++word;
        ++name;
    }
    return *name == '\0' && (*word == ' ' || *word == '\0');
}

constexpr const char* next_word(const char* word)
{
    while (*word && *word != ' ')
        ++word;
    while (*word == ' ')
        ++word;
    return word;
}

// Whether the space-separated `types` of the program table hold `name`, or
// are empty, which stands for every type.
constexpr bool names_type(const char* types, const char* name)
{
    if (*types == '\0')
        return true;
    for (; *types; types = next_word(types))
        if (word_is(types, name))
            return true;
    return false;
}

constexpr bool same_name(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Whether every type that the program table names is an element type of the catalogue.
constexpr bool program_table_types_known()
{
    for (const benchmark_program& p : benchmark_programs)
        for (const char* t = p.types; *t; t = next_word(t)) {
            bool known = false;
            for (const catalogue::element_type& e : catalogue::element_types)
                known = known || word_is(t, e.name);
            if (!known)
                return false;
        }
    return true;
}
static_assert(program_table_types_known(), "TYPES in the program list names a type the catalogue does not have");

// Whether the program list lets the program `program` sort T: a program not
// in the list, or listed without types, sorts every type.
template <class T> constexpr bool listed_as_sorting(const char* program)
{
    for (const benchmark_program& p : benchmark_programs)
        if (same_name(p.name, program))
            return names_type(p.types, catalogue::info_of<T>().name);
    return true;
}

// Whether S sorts T: as the program list says for S's program, unless S
// itself declares `sorts_type` (a sorter of the tests).
template <class S, class T, class = void> struct sorts
    : std::integral_constant<bool, listed_as_sorting<T>(S::name)> {};
template <class S, class T>
struct sorts<S, T, std::void_t<decltype(S::template sorts_type<T>)>>
    : std::integral_constant<bool, S::template sorts_type<T>> {};

// The name of an element type in the run record.
template <class T> const char* type_name() { return catalogue::info_of<T>().name; }

// Whether S sorts every element type of the catalogue, or at least one.
template <class S, class... T> constexpr bool sorts_all(catalogue::type_list<T...>)
{
    return (sorts<S, T>::value && ...);
}
template <class S, class... T> constexpr bool sorts_any(catalogue::type_list<T...>)
{
    return (sorts<S, T>::value || ...);
}

// The element types S sorts, as a list for a message: "int" or "int, pair".
template <class S> std::string sorted_type_names()
{
    std::string names;
    catalogue::for_each_element_type([&names](auto entry) {
        if (sorts<S, typename decltype(entry)::type>::value)
            names += (names.empty() ? "" : ", ") + std::string(entry.info.name);
    });
    return names;
}

// A run asked of a sorter for an element type it does not sort.
class unsupported_type : public velmo::exception {
public:
    unsupported_type(const char* sorter, const char* type, const std::string& sorted)
        : text(std::string(sorter) + " does not sort " + type + ", only " + sorted)
    {
    }
    std::ostream& describe(std::ostream& os) const override { return os << text; }

private:
    std::string text;
};

template <class S, class T, class F>
void with_type(std::ostream& out, F& f)
{
    record_format::write_line(out, record_format::type_tag, type_name<T>());
    if constexpr (sorts<S, T>::value)
        f(type_tag<T>());
    else
        throw unsupported_type(S::name, type_name<T>(), sorted_type_names<S>());
}

// Writes the type line for the letter of "-e" and calls f with the element
// type's tag. Any other letter is a usage error; a type that S does not sort
// ends the record with an error line.
template <class S, class F>
void with_element_type(char letter, std::ostream& out, F f)
{
    if (!catalogue::with_element_type(letter, [&](auto entry) { with_type<S, typename decltype(entry)::type>(out, f); }))
        throw usage();
}

}  // namespace harness

#endif
