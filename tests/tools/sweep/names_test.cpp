// The safe-name sets byte by byte: each kind of name takes exactly the
// characters its set lists, and its rules for the first character and the
// length hold at their ends.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/sweep/model/names.h"

namespace {

// Small predicates spell out the expected character sets in plain range checks, and two
// table-driven tests hold the sweep name functions to them. The first test puts all 256 byte
// values into an otherwise good name and compares the answer with the predicate; the second tries
// whole names at the edges of the first-character and length rules. The tables hold plain function
// pointers, so a new kind of name needs a row and, if its set is new, a predicate.
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || digit(c); }
// strchr also finds the terminating zero of the set, so without the first check byte 0 would count
// as a member of every set.
bool one_of(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }
bool program_char(char c) { return letter(c) || digit(c) || one_of("._+-", c); }
bool build_char(char c) { return letter(c) || digit(c) || one_of("._-", c); }
bool cache_char(char c) { return lower_or_digit(c) || c == '-'; }

// Negates unsafe_label, so that labels fit the same table column as the functions that answer true
// for a good name.
bool label(const std::string& s) { return !sweep::unsafe_label(s); }

TEST(SweepNames, EachKindTakesExactlyTheCharactersOfItsSet)
{
    // The tried byte sits between before and after so that only the character set decides, not the
    // first-character rule. A plain distribution has both empty because it is a single letter;
    // after file: the wider set of program names applies.
    const struct {
        const char* kind;
        bool (*safe)(const std::string&);
        std::string before, after;  // around the character tried
        bool (*allowed)(char);
    } kinds[] = {
        {"program", sweep::safe_program_name, "a", "b", program_char},
        {"data file", sweep::safe_file_name, "a", "b", program_char},
        {"label", label, "a", "b", program_char},
        {"element type", sweep::safe_element_type, "a", "b", lower_or_digit},
        {"distribution", sweep::safe_distribution, "", "", letter},
        {"data file distribution", sweep::safe_distribution, "file:a", "b", program_char},
        {"build", sweep::safe_build_name, "a", "b", build_char},
        {"stored build", sweep::safe_stored_build_name, "a", "b", build_char},
        {"cache mode", sweep::safe_cache_mode, "a", "b", cache_char},
    };
    for (const auto& k : kinds)
        for (int b = 0; b < 256; ++b) {
            // From 128 up the value is negative where char is signed, and so lies outside the
            // ranges of the predicates. Byte 0 stays inside the std::string, so an embedded zero
            // is tried too.
            const char c = static_cast<char>(b);
            EXPECT_EQ(k.safe(k.before + c + k.after), k.allowed(c)) << k.kind << ": byte " << b;
        }
}

TEST(SweepNames, FirstCharacterAndLengthAtTheirLimits)
{
    // Lengths come in pairs around the limit: 64 and 65 for program and build names, 16 and 17 for
    // element types and cache modes. The name .. has only characters of the build set, so the set
    // alone would let it through. A stored build may start with a dash, which a new build name may
    // not.
    const struct {
        bool (*safe)(const std::string&);
        std::string name;
        bool ok;
    } cases[] = {
        {sweep::safe_program_name, "9a", true},
        {sweep::safe_program_name, "-a", false},
        {sweep::safe_program_name, ".a", false},
        {sweep::safe_program_name, "+a", false},
        {sweep::safe_program_name, "_a", false},
        {sweep::safe_program_name, "", false},
        {sweep::safe_program_name, std::string(64, 'a'), true},
        {sweep::safe_program_name, std::string(65, 'a'), false},
        {sweep::safe_element_type, "a9", true},
        {sweep::safe_element_type, "9a", false},
        {sweep::safe_element_type, std::string(16, 'a'), true},
        {sweep::safe_element_type, std::string(17, 'a'), false},
        {sweep::safe_build_name, "9a", true},
        {sweep::safe_build_name, "-a", false},
        {sweep::safe_build_name, "..", false},
        {sweep::safe_build_name, "_a", false},
        {sweep::safe_build_name, std::string(64, 'a'), true},
        {sweep::safe_build_name, std::string(65, 'a'), false},
        {sweep::safe_stored_build_name, "-a", true},
        {sweep::safe_stored_build_name, "", false},
        {sweep::safe_stored_build_name, std::string(65, 'a'), false},
        {sweep::safe_cache_mode, std::string(16, 'a'), true},
        {sweep::safe_cache_mode, std::string(17, 'a'), false},
        {sweep::safe_cache_mode, "", false},
        {sweep::safe_distribution, "uu", false},
        {sweep::safe_distribution, "", false},
        {sweep::safe_distribution, "file:", false},
        {sweep::safe_distribution, "file:-a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.safe(c.name), c.ok) << '"' << c.name << '"';
}

}  // namespace
