#ifndef TESTS_SUPPORT_DATA_FILES_H
#define TESTS_SUPPORT_DATA_FILES_H

// What the end-to-end tests of external mode share: the programs and element
// types, the run record of a file-based run, and checks of a sorted file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "support/record_patterns.h"
#include "elements.h"
#include "support/files.h"
#include "support/reference_order.h"
#include "support/run_program.h"

namespace data_files {

struct program {
    const char* name;
    bool inplace;  // false: corvane, which writes its result to the output file
};

inline void PrintTo(const program& p, std::ostream* os) { *os << p.name; }

inline const program programs[] = {{"tamberel", true}, {"pellatra", true}, {"ostrine", true}, {"corvane", false}};

struct element_type {
    char letter;
    const char* name;  // in the run record
    std::size_t size;
};

inline const element_type int_type = {'i', "int", 4}, pair_type = {'p', "pair", 8},
                          record_type = {'r', "record", 100};

// Every element type of the catalogue, in its order.
inline const std::vector<element_type> types = [] {
    std::vector<element_type> v;
    for (const catalogue::element_type& t : catalogue::element_types)
        v.push_back({t.letter, t.name, t.bytes});
    return v;
}();

using testing_support::exists;
using testing_support::page_size;
using testing_support::round_to_pages;

// The record's lines after the header and algorithm lines.
inline std::vector<std::string> record_body(const std::string& out, const std::string& program)
{
    std::vector<std::string> lines = record_patterns::lines(out);
    if (lines.size() < 2) {
        ADD_FAILURE() << "run record too short:\n" << out;
        return {};
    }
    EXPECT_TRUE(record_patterns::matches(lines[0], record_patterns::header)) << lines[0];
    EXPECT_EQ(lines[1], "\t\t<algorithm>" + program + "</algorithm>");
    return std::vector<std::string>(lines.begin() + 2, lines.end());
}

// A record that ends with `error`, after the size line if `count` is given.
// An error given as a bare class name ("file_exception") also matches that
// class followed by ": " and its detail.
inline void expect_error_record(const testing_support::program_result& r, const std::string& program,
                                const element_type& t, std::optional<std::size_t> count, const std::string& error)
{
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected = {std::string("\t\t<type>") + t.name + "</type>"};
    if (count)
        expected.push_back("\t\t<size>" + std::to_string(*count) + "</size>");
    expected.push_back("\t\t<error>" + error + "</error>");
    expected.push_back("\t</run>");
    std::vector<std::string> body = record_body(r.out, program);
    const std::string detailed = "\t\t<error>" + error + ": ";
    if (body.size() == expected.size() && error.find(' ') == std::string::npos
        && body[body.size() - 2].compare(0, detailed.size(), detailed) == 0)
        body[body.size() - 2] = expected[expected.size() - 2];
    EXPECT_EQ(body, expected) << r.out;
}

inline void expect_complete_record(const testing_support::program_result& r, const std::string& program,
                                   const element_type& t, std::size_t count)
{
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> body = record_body(r.out, program);
    ASSERT_EQ(body.size(), 6u) << r.out;
    EXPECT_EQ(body[0], std::string("\t\t<type>") + t.name + "</type>");
    EXPECT_EQ(body[1], "\t\t<size>" + std::to_string(count) + "</size>");
    EXPECT_TRUE(record_patterns::matches(body[2], "\t\t<time unit=\"s\">{n}</time>")) << body[2];
    EXPECT_TRUE(record_patterns::matches(body[3], "\t\t<pagefaults>{u}</pagefaults>")) << body[3];
    EXPECT_EQ(body[4], "");
    EXPECT_EQ(body[5], "\t</run>");
}

template <class T> std::vector<T> elements_of(const std::string& bytes, std::size_t count)
{
    std::vector<T> v(count);
    std::memcpy(static_cast<void*>(v.data()), bytes.data(), count * sizeof(T));
    return v;
}

inline std::vector<std::string> sorted_images(const std::string& bytes, std::size_t size, std::size_t count)
{
    std::vector<std::string> images;
    for (std::size_t i = 0; i < count; ++i)
        images.push_back(bytes.substr(i * size, size));
    std::sort(images.begin(), images.end());
    return images;
}

template <class T> bool in_order(const std::string& bytes, std::size_t count)
{
    const std::vector<T> v = elements_of<T>(bytes, count);
    return std::is_sorted(v.begin(), v.end(), testing_support::reference_order());
}

// The first `count` elements of `after` are in order and, as whole byte
// images, a permutation of the first `count` of `before`.
inline void expect_sorted_permutation(const element_type& t, const std::string& before, const std::string& after,
                                      std::size_t count)
{
    ASSERT_GE(before.size(), count * t.size);
    ASSERT_GE(after.size(), count * t.size);
    bool sorted = false;
    catalogue::with_element_type(t.letter, [&](auto e) { sorted = in_order<typename decltype(e)::type>(after, count); });
    EXPECT_TRUE(sorted) << "not in order";
    EXPECT_TRUE(sorted_images(before, t.size, count) == sorted_images(after, t.size, count))
        << "not a permutation of the input";
}

// Sorts `in` (holding `before`) with the program and checks the record and
// the files: the input keeps its length and the bytes after its last element;
// an in-place program leaves the output name alone; corvane's output holds the
// sorted elements and zero bytes to a page boundary.
inline void expect_sorted_run(const program& p, const element_type& t, const std::string& in,
                              const std::string& before, const std::string& out, long stack_kib = 0)
{
    const std::size_t count = before.size() / t.size, bytes = count * t.size;
    const bool out_existed = exists(out);
    const testing_support::program_result r = testing_support::run_program(
        testing_support::program_path(p.name), {std::string("-e") + t.letter, in, out}, stack_kib);
    expect_complete_record(r, p.name, t, count);
    const std::string input_after = testing_support::read_file(in);
    ASSERT_EQ(input_after.size(), before.size());
    EXPECT_EQ(input_after.substr(bytes), before.substr(bytes)) << "bytes after the array changed";
    if (p.inplace) {
        expect_sorted_permutation(t, before, input_after, count);
        EXPECT_EQ(exists(out), out_existed) << "the in-place variant touched the output name";
    } else {
        const std::string sorted = testing_support::read_file(out);
        ASSERT_EQ(sorted.size(), round_to_pages(bytes));
        expect_sorted_permutation(t, before, sorted, count);
        EXPECT_EQ(sorted.find_first_not_of('\0', bytes), std::string::npos);
    }
}

// Bytes with many zeros and repeats: small values, ties, and records that are
// equal under their order while their bytes differ after the first zero.
inline std::string made_by_hand(std::size_t n, std::uint32_t seed)
{
    static const char alphabet[] = {'\0', '\0', '\x01', 'a', 'b', '\x7f', '\x80', '\xff'};
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = alphabet[(seed >> 16) % sizeof alphabet];
    }
    return s;
}

}  // namespace data_files

#endif
