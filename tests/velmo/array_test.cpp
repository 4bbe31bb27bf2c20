/*
 * Checks the storage that dyn_array hands out and the type tags of is_integer. The arrays here are
 * released by an explicit free(), and a copy is a second handle on the same elements rather than a
 * new array.
 */
#include "velmo/array.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "elements.h"

namespace {

TEST(DynArray, ElementsStartAtTheDefaultValue)
{
    velmo::dyn_array<element> pairs(3);
    ASSERT_EQ(pairs.end() - pairs.begin(), 3);
    for (const element& x : pairs) {
        EXPECT_EQ(x.get_key(), 0u);
        EXPECT_EQ(x.payload(), nullptr);
    }
    pairs.free();

    velmo::dyn_array<record> records(2);
    for (const record& r : records)
        for (int i = 0; i < record::record_size; ++i)
            ASSERT_EQ(r[i], 0);
    records.free();
}

TEST(DynArray, EmptyArrayAndCopiesShareTheRange)
{
    velmo::dyn_array<int> empty(0);
    EXPECT_EQ(empty.begin(), empty.end());
    empty.free();

    velmo::dyn_array<int> a(5);
    const velmo::dyn_array<int> copy(a);
    EXPECT_EQ(copy.begin(), a.begin());
    EXPECT_EQ(copy.end(), a.end());
    a[4] = 7;
    EXPECT_EQ(copy[4], 7);
    // One call serves both handles, since copy points at the same storage; freeing each would
    // release it twice.
    a.free();
}

TEST(IsInteger, MapsBuiltInIntegersToTrueType)
{
    // Here value is a type, not a constant, hence is_same. The extra parentheses keep the
    // template's comma from splitting the macro argument.
    EXPECT_TRUE((std::is_same<velmo::is_integer<unsigned long>::value, velmo::true_type>::value));
    EXPECT_TRUE((std::is_same<velmo::is_integer<char>::value, velmo::true_type>::value));
    EXPECT_TRUE((std::is_same<velmo::is_integer<element>::value, velmo::false_type>::value));
    EXPECT_TRUE((std::is_same<velmo::is_integer<double>::value, velmo::false_type>::value));
}

}  // namespace
