#include "elements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <tuple>

#include "SeedLoom/random.h"

namespace {

record bytes(std::initializer_list<int> head, int fill = 0)
{
    record r;
    for (int i = 0; i < record::record_size; ++i)
        r[i] = static_cast<char>(fill);
    int i = 0;
    for (int b : head)
        r[i++] = static_cast<char>(b);
    return r;
}

TEST(Element, OrderAndEqualityUseTheKeyOnly)
{
    const element a(5, nullptr);
    const element b(5, reinterpret_cast<void*>(0xbaadf00dUL));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(element(4294967294UL, nullptr) < element(4294967295UL, nullptr));
    EXPECT_TRUE(element(4294967295UL, nullptr) == std::numeric_limits<element>::max());
    EXPECT_EQ(std::numeric_limits<element>::max().payload(), reinterpret_cast<void*>(0xf00df00dUL));
}

TEST(Element, PrintsKeyAndPayload)
{
    std::ostringstream os, null_form;
    os << element(42, nullptr);
    null_form << static_cast<void*>(nullptr);
    EXPECT_EQ(os.str(), "(42," + null_form.str() + ")");
}

TEST(Record, ComparesAsAStringOfAtMostHundredBytes)
{
    // Equal up to a shared zero byte: the rest does not count.
    EXPECT_TRUE(bytes({1, 2, 0, 9}) == bytes({1, 2, 0, 7}));
    EXPECT_TRUE(bytes({0, 5}) == record());
    // Bytes compare unsigned: 0x80 is above 0x7F.
    EXPECT_TRUE(bytes({0x7F}, 1) < bytes({0x80}, 1));
    EXPECT_FALSE(bytes({0x80}, 1) < bytes({0x7F}, 1));
    // 100 equal non-zero bytes: equal.
    EXPECT_TRUE(bytes({}, 3) == bytes({}, 3));
    const record max = std::numeric_limits<record>::max();
    for (const record& r : {bytes({}, 0xFE), bytes({0xFF, 0xFF}, 0x7F), record(), max})
        EXPECT_FALSE(max < r);
}

// Up to the last of the 100 bytes; a zero byte both hold ends the comparison.
TEST(Record, TheLastByteCountsUnlessAZeroEndsTheString)
{
    record a = bytes({}, 'x'), b = a;
    b[99] = 'y';
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a == b);
    a[99] = '\x7f';
    b[99] = '\x80';
    EXPECT_TRUE(a < b);
    a[98] = b[98] = 0;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);
}

TEST(Record, PrintsEveryByteAsStored)
{
    std::ostringstream os;
    os << bytes({'a', 0, 'b'});
    ASSERT_EQ(os.str().size(), 102u);
    EXPECT_EQ(os.str().substr(0, 4), std::string("[a\0b", 4));
    EXPECT_EQ(os.str().back(), ']');
}

TEST(Factory, IntAndElementFromScalar)
{
    EXPECT_EQ(factory<int>::from_scalar(0), -2147483647 - 1);
    EXPECT_EQ(factory<int>::from_scalar(1), 2147483647);
    EXPECT_EQ(factory<int>::from_scalar(0.5), 0);
    EXPECT_EQ(factory<int>::from_scalar(0.25), -1073741824);

    const element top = factory<element>::from_scalar(1);
    EXPECT_EQ(top.get_key(), 4294967295u);
    EXPECT_EQ(top.payload(), reinterpret_cast<void*>(0xbaadf00dUL));
    EXPECT_EQ(factory<element>::from_scalar(0).get_key(), 0u);
    EXPECT_EQ(factory<element>::from_scalar(0).payload(), reinterpret_cast<void*>(0xbaadf00dUL));
}

TEST(Factory, RecordFromScalarWritesBase255Digits)
{
    struct Case {
        double s;
        int first, second, rest;
    } cases[] = {
        {0, -128, -128, -128},
        {1, 127, -128, -128},
        {0.5, 0, 0, 0},
        {0.25, -64, 63, -64},  // alternating from there on
    };
    for (const Case& c : cases) {
        const record r = factory<record>::from_scalar(c.s);
        EXPECT_EQ(r[0], c.first) << c.s;
        EXPECT_EQ(r[1], c.second) << c.s;
        EXPECT_EQ(r[2], c.rest) << c.s;
        EXPECT_EQ(r[99], c.s == 0.25 ? 63 : c.rest) << c.s;
    }
}

TEST(Factory, RecordDigitsComeFromTheDifferenceOfTheTwoProducts)
{
    // Scalars for which 127 * s - (-128 * s) and 255 * s round apart: the
    // digit at `at` and the one after it show which product was taken.
    struct Case {
        double s;
        int at, digit, next;
    } cases[] = {
        {0.04, 1, -77, 126},
        {0.029, 6, -96, 124},
        {0.01, 7, 47, 30},
    };
    for (const Case& c : cases) {
        const record r = factory<record>::from_scalar(c.s);
        EXPECT_EQ(r[c.at], c.digit) << c.s;
        EXPECT_EQ(r[c.at + 1], c.next) << c.s;
    }
}

TEST(Factory, ScalarsOutsideTheUnitIntervalAreRefused)
{
    for (double s : {-0.1, 1.5, -1e-300}) {
        EXPECT_THROW(factory<int>::from_scalar(s), std::invalid_argument);
        EXPECT_THROW(factory<element>::from_scalar(s), std::invalid_argument);
        EXPECT_THROW(factory<record>::from_scalar(s), std::invalid_argument);
    }
    try {
        factory<record>::from_scalar(2);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "scalar must be positive and less than one");
    }
}

TEST(Factory, IncrementSteps)
{
    int i = 41;
    factory<int>::increment(i);
    EXPECT_EQ(i, 42);

    element x(7, reinterpret_cast<void*>(0xbaadf00dUL));
    factory<element>::increment(x);
    EXPECT_EQ(x.get_key(), 8u);
    EXPECT_EQ(x.payload(), reinterpret_cast<void*>(0xbaadf00dUL));

    record r = record();
    factory<record>::increment(r);
    EXPECT_EQ(r[99], 1);
    EXPECT_EQ(r[98], 0);
    r[99] = 127;
    factory<record>::increment(r);
    EXPECT_EQ(r[99], -128);
    EXPECT_EQ(r[98], 1);

    record top = bytes({}, 127);  // every digit at its top: rec[0] wraps, no carry further
    factory<record>::increment(top);
    for (int k = 0; k < record::record_size; ++k)
        ASSERT_EQ(top[k], -128) << k;
}

// The generator is seeded once per process: a second source goes on with the
// sequence instead of starting it again, however soon it follows; a seed
// starts the sequence that the 48-bit generator defines for it everywhere.
TEST(RandomSource, SourcesContinueOneSequenceThatASeedRestarts)
{
    const auto draws = [] {
        random_source rs;
        double x;
        int i;
        unsigned u;
        element e;
        rs >> x >> i >> u >> e;
        EXPECT_LE(u, 2147483647u);
        EXPECT_GE(x, 0);
        EXPECT_LT(x, 1);
        return std::make_tuple(x, i, u, e.get_key());
    };
    const auto first = draws();
    EXPECT_NE(draws(), first);

    seed_generator(12345);
    const auto seeded = draws();
    EXPECT_EQ(std::get<0>(seeded), 0.22532851279629895);
    EXPECT_EQ(std::get<1>(seeded), -347106078);
    seed_generator(12345);
    EXPECT_EQ(draws(), seeded);
    EXPECT_NE(draws(), seeded);
}

}  // namespace
