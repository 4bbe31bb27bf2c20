#include "SeedLoom/seedloom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

namespace {

std::vector<unsigned> keys(const std::vector<element>& v)
{
    std::vector<unsigned> k;
    for (const element& x : v)
        k.push_back(x.get_key());
    return k;
}

template <class T> bool all_zero(const T& x)
{
    const T zero{};
    return std::memcmp(&x, &zero, sizeof(T)) == 0;
}

TEST(Parameters, LogarithmAndSquareRootOfTheCount)
{
    struct Case {
        std::size_t n;
        unsigned log, sqrt;
    } cases[] = {{0, 0, 0},       {1, 0, 1},        {2, 0, 1},          {3, 1, 1},
                 {100, 4, 10},    {1000, 6, 31},    {1000000, 13, 1000}, {1048576, 13, 1024},
                 // Just below and at e^14, e^15, e^16: a logarithm taken in
                 // single precision rounds the lower ones up to the integer.
                 {1202604, 13, 1096}, {1202605, 14, 1096}, {3269016, 14, 1808}, {3269017, 14, 1808},
                 {3269018, 15, 1808}, {8886110, 15, 2980}, {8886111, 16, 2980},
                 // The count rounds to 16785408 as a float, just below 4097 squared.
                 {16785409, 16, 4096}, {2147483647, 21, 46340}};
    for (const Case& c : cases) {
        EXPECT_EQ(seedloom_detail::log_parameter(c.n), c.log) << c.n;
        EXPECT_EQ(seedloom_detail::sqrt_parameter(c.n), c.sqrt) << c.n;
        if (c.n < 16777216) {  // a float holds these counts exactly
            EXPECT_EQ(seedloom_detail::log_parameter<double>(c.n), c.log) << c.n;
            EXPECT_EQ(seedloom_detail::sqrt_parameter<double>(c.n), c.sqrt) << c.n;
        }
    }
}

TEST(Parameters, ADoublePrecisionCountKeepsLargeCountsExact)
{
    // As floats these counts round across e^17, 4097 squared and e^19.
    struct Case {
        std::size_t n;
        unsigned float_log, float_sqrt, double_log, double_sqrt;
    } cases[] = {{24154953, 16, 4914, 17, 4914}, {16785409, 16, 4096, 16, 4097}, {178482300, 19, 13359, 18, 13359}};
    for (const Case& c : cases) {
        EXPECT_EQ(seedloom_detail::log_parameter<float>(c.n), c.float_log) << c.n;
        EXPECT_EQ(seedloom_detail::sqrt_parameter<float>(c.n), c.float_sqrt) << c.n;
        EXPECT_EQ(seedloom_detail::log_parameter<double>(c.n), c.double_log) << c.n;
        EXPECT_EQ(seedloom_detail::sqrt_parameter<double>(c.n), c.double_sqrt) << c.n;
    }
}

TEST(Seedloom, RunsOfTheLogarithmLetterFollowTheParameter)
{
    // 13 runs of 92508: the first run is sorted over its whole length.
    const std::size_t n = 1202604;
    std::vector<int> v(n);
    seedloom<int>(v.data(), v.data() + n, 'm');
    EXPECT_GE(std::is_sorted_until(v.begin(), v.end()) - v.begin(), 92508);
}

// Each distribution's size parameter is the one its record name says:
// "(log)" the natural logarithm of the size, "(sqrt)" its square root, else
// none; the few-distinct inputs show it as their count of values, at two sizes.
TEST(Seedloom, EachDistributionsParameterFollowsItsName)
{
    for (const catalogue::distribution& d : catalogue::distributions) {
        const std::string name = d.name;
        const catalogue::parameter expected = name.find("(log)") != std::string::npos ? catalogue::parameter::log_size
                                              : name.find("(sqrt)") != std::string::npos
                                                  ? catalogue::parameter::sqrt_size
                                                  : catalogue::parameter::none;
        EXPECT_EQ(d.size_parameter, expected) << d.letter;
        if (d.input_shape != catalogue::shape::few_distinct)
            continue;
        for (const std::size_t n : {10000, 40000}) {
            std::vector<int> v(n);
            seedloom<int>(v.data(), v.data() + n, d.letter);
            std::sort(v.begin(), v.end());
            const auto k = static_cast<std::size_t>(expected == catalogue::parameter::log_size
                                                        ? std::floor(std::log(double(n)))
                                                        : std::floor(std::sqrt(double(n))));
            EXPECT_EQ(static_cast<std::size_t>(std::unique(v.begin(), v.end()) - v.begin()), k) << d.letter << " " << n;
        }
    }
}

TEST(Mmerge, RunsOfNearlyEqualLengthAllButTheLastSorted)
{
    std::vector<int> v(10);
    mmerge<int>(v.begin(), v.end(), 3);  // runs of 4, 3 and 3
    EXPECT_TRUE(std::is_sorted(v.begin(), v.begin() + 4));
    EXPECT_TRUE(std::is_sorted(v.begin() + 4, v.begin() + 7));

    std::vector<int> nine(9);
    mmerge<int>(nine.begin(), nine.end(), 3);
    EXPECT_TRUE(std::is_sorted(nine.begin(), nine.begin() + 3));
    EXPECT_TRUE(std::is_sorted(nine.begin() + 3, nine.begin() + 6));

    // With one run nothing is sorted: a long run of random ints is not in order by chance.
    std::vector<int> one(1000);
    mmerge<int>(one.begin(), one.end(), 1);
    EXPECT_FALSE(std::is_sorted(one.begin(), one.end()));
}

TEST(Distr, BucketsHoldTheirSliceOfTheScalarInterval)
{
    std::vector<int> v(1001);
    distr<int>(v.begin(), v.end(), 2);  // buckets of 500 and 501
    EXPECT_LE(*std::max_element(v.begin(), v.begin() + 500), 0);
    EXPECT_GE(*std::min_element(v.begin() + 500, v.end()), 0);

    std::vector<element> e(10);
    distr<element>(e.begin(), e.end(), 3);  // buckets of 3, 3 and 4
    const unsigned third = 4294967295u / 3;
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(e[i].get_key(), third + 1);
    for (int i = 6; i < 10; ++i)
        EXPECT_GE(e[i].get_key(), 2 * third - 1);
    for (const element& x : e)
        EXPECT_EQ(x.payload(), reinterpret_cast<void*>(0xbaadf00dUL));
}

TEST(Distr, TheLastBucketNeverPassesTheTopOfTheRange)
{
    // Scalars near 1 in the last of many buckets: the accumulated bucket start
    // plus a draw close to 1 must not leave [0, 1].
    for (std::size_t k : {3u, 7u, 10u, 49u, 100u, 1000u}) {
        std::vector<record> v(k * 2);
        EXPECT_NO_THROW(distr<record>(v.begin(), v.end(), k)) << k;
    }
}

TEST(Disti, AtMostKDistinctValues)
{
    std::vector<int> v(2000);
    disti<int>(v.begin(), v.end(), 5);
    std::sort(v.begin(), v.end());
    EXPECT_LE(std::unique(v.begin(), v.end()) - v.begin(), 5);

    std::vector<element> e(50);
    disti<element>(e.begin(), e.end(), 1);
    for (const element& x : e)
        EXPECT_EQ(x.get_key(), e[0].get_key());
}

TEST(Fswaps, SortedWithAtMostTwiceKPositionsMoved)
{
    std::vector<int> v(5000);
    fswaps<int>(v.begin(), v.end(), 0);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));

    fswaps<int>(v.begin(), v.end(), 8);
    std::vector<int> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    int moved = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        moved += v[i] != sorted[i];
    EXPECT_LE(moved, 16);
}

TEST(Seedloom, EveryLetterFillsEveryTypeAndSizeIncludingEmpty)
{
    const char letters[] = "uimMdDeErRk";
    for (const char* d = letters; *d; ++d) {
        for (std::size_t n : {0u, 1u, 2u, 3u, 17u, 1000u}) {
            std::vector<int> i(n, 0x5a5a5a5a);
            std::vector<element> p(n, element(0, nullptr));
            std::vector<record> r(n);
            EXPECT_NO_THROW(seedloom<int>(i.data(), i.data() + n, *d)) << *d << n;
            EXPECT_NO_THROW(seedloom<element>(p.data(), p.data() + n, *d)) << *d << n;
            EXPECT_NO_THROW(seedloom<record>(r.data(), r.data() + n, *d)) << *d << n;
            if (n > 0) {  // written up to the last position: no value is the fill
                EXPECT_NE(i.back(), 0x5a5a5a5a) << *d << n;
                EXPECT_FALSE(all_zero(p.back())) << *d << n;
                EXPECT_FALSE(all_zero(r.back())) << *d << n;
            }
            if (*d != 'k' && n > 0) {
                for (const element& x : p)
                    EXPECT_EQ(x.payload(), reinterpret_cast<void*>(0xbaadf00dUL)) << *d << n;
            }
        }
    }
}

TEST(Seedloom, UnknownLettersAreRefusedBeforeAnythingIsWritten)
{
    for (char d : {'U', 'K', 's', 'x', '\0'}) {
        std::vector<int> v(4, 9);
        try {
            seedloom<int>(v.data(), v.data() + 4, d);
            FAIL() << "letter " << int(d) << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Unknown distribution");
        }
        EXPECT_EQ(v, std::vector<int>(4, 9));
    }
}

TEST(Seedloom, IdenticalAndFewSwapsOfTinySizes)
{
    std::vector<element> v(100);
    seedloom<element>(v.data(), v.data() + 100, 'i');
    EXPECT_EQ(std::count(v.begin(), v.end(), v[0]), 100);

    // Sizes 1 and 2 give no swap for 'r': the result is sorted.
    std::vector<int> two(2);
    seedloom<int>(two.data(), two.data() + 2, 'r');
    EXPECT_LE(two[0], two[1]);
}

TEST(Seedloom, EveryGenerationDrawsAfreshAndASeedRepeatsTheDraws)
{
    std::vector<int> a(1000), b(1000);
    seedloom<int>(a.data(), a.data() + 1000, 'u');
    seedloom<int>(b.data(), b.data() + 1000, 'u');
    EXPECT_NE(a, b);
    seed_generator(3);
    seedloom<int>(a.data(), a.data() + 1000, 'u');
    seed_generator(3);
    seedloom<int>(b.data(), b.data() + 1000, 'u');
    EXPECT_EQ(a, b);

    // fswaps starts from the same uniform values, only sorted and exchanged.
    std::vector<int> c(1000);
    seed_generator(3);
    fswaps<int>(c.begin(), c.end(), 0);
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, c);
}

TEST(Killer, IntAndElementGetAPermutationOfOneToN)
{
    for (int n : {0, 1, 2, 17, 100, 5000}) {
        std::vector<int> v(n);
        seedloom<int>(v.data(), v.data() + n, 'k');
        std::vector<int> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> expected(n);
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(sorted, expected) << n;

        std::vector<element> e(n);
        seedloom<element>(e.data(), e.data() + n, 'k');
        std::vector<unsigned> k = keys(e);
        EXPECT_EQ(k, std::vector<unsigned>(v.begin(), v.end())) << "same array for the same n";
        for (const element& x : e)
            EXPECT_EQ(x.payload(), nullptr);
    }
}

// The 64-bit and floating-point types: every distribution keeps doubles
// finite within [-1, 1] and uses the upper half of 64-bit keys, and the
// killer ranks its values exactly as it ranks the int input.
TEST(Seedloom, WideTypesKeepTheirRangesAndTheKillerItsOrder)
{
    const std::size_t n = 3000;
    for (const char* d = "uimMdDeErRk"; *d; ++d) {
        SCOPED_TRACE(*d);
        std::vector<double> f(n);
        seedloom<double>(f.data(), f.data() + n, *d);
        for (double x : f)
            ASSERT_TRUE(std::isfinite(x) && x >= -1 && x <= 1) << x;
        std::vector<std::uint64_t> u(n);
        seedloom<std::uint64_t>(u.data(), u.data() + n, *d);
        if (*d == 'u') {
            EXPECT_GT(*std::max_element(u.begin(), u.end()), std::uint64_t(1) << 63);
        }
        if (*d != 'k')
            continue;
        std::vector<int> i(n);
        seedloom<int>(i.data(), i.data() + n, 'k');
        for (std::size_t a = 1; a < n; ++a) {
            ASSERT_EQ(i[a - 1] < i[a], f[a - 1] < f[a]) << a;
            ASSERT_EQ(i[a - 1] < i[a], u[a - 1] < u[a]) << a;
        }
    }
}

long std_sort_comparisons(std::vector<int> v)
{
    long comparisons = 0;
    std::sort(v.begin(), v.end(), [&](int a, int b) {
        ++comparisons;
        return a < b;
    });
    return comparisons;
}

TEST(Killer, CostsTheStandardSortMoreThanUniformInput)
{
    const int n = 20000;
    std::vector<int> k(n), u(n);
    seedloom<int>(k.data(), k.data() + n, 'k');
    seedloom<int>(u.data(), u.data() + n, 'u');
    const long killer_cost = std_sort_comparisons(k), uniform_cost = std_sort_comparisons(u);
    RecordProperty("killer", std::to_string(killer_cost));
    RecordProperty("uniform", std::to_string(uniform_cost));
    EXPECT_GT(killer_cost, 2 * uniform_cost) << killer_cost << " vs " << uniform_cost;
}

// FNV-1a over the bytes of a range, to pin generated arrays.
template <class T>
std::uint64_t byte_digest(const std::vector<T>& v)
{
    std::uint64_t h = 14695981039346656037ull;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(v.data());
    for (std::size_t i = 0; i < v.size() * sizeof(T); ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

TEST(Killer, RecordsRankAsTheIntInputWhichStaysAsItWas)
{
    // The int and element inputs are pinned by digest: they depend only on n
    // and on the questions the standard sort asks.
    struct Case {
        int n;
        std::uint64_t int_digest, element_digest;
    } cases[] = {
        {0, 0xcbf29ce484222325ull, 0xcbf29ce484222325ull},
        {1, 0xad2aca7747985764ull, 0x89cd31291d2aefa4ull},
        {2, 0xc9c28939c99668c6ull, 0x7717980363c8e066ull},
        {3, 0x7c1f2a4436a49125ull, 0x0a2f49e16632ed25ull},
        {100, 0x7de67cc1cbb6bc31ull, 0xa45540a04893b561ull},
        {1000, 0x6f36a31e0a91e0b0ull, 0xab52a7689d4a9fe0ull},
        {4097, 0x9852774e54550f04ull, 0xeaa93ab3868ef4e4ull},
    };
    for (const Case& c : cases) {
        std::vector<int> v(c.n);
        std::vector<element> e(c.n);
        std::vector<record> r(c.n);
        seedloom<int>(v.data(), v.data() + c.n, 'k');
        seedloom<element>(e.data(), e.data() + c.n, 'k');
        seedloom<record>(r.data(), r.data() + c.n, 'k');
        EXPECT_EQ(byte_digest(v), c.int_digest) << c.n;
        EXPECT_EQ(byte_digest(e), c.element_digest) << c.n;

        // The int input is a permutation of 1 to n: each record's rank under
        // the record order, counted from 1, must be the int at its position.
        std::vector<record> sorted = r;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 1; i < c.n; ++i)
            ASSERT_TRUE(sorted[i - 1] < sorted[i]) << "records " << i - 1 << " and " << i << " of " << c.n << " are equal";
        for (int i = 0; i < c.n; ++i) {
            ASSERT_EQ(std::lower_bound(sorted.begin(), sorted.end(), r[i]) - sorted.begin() + 1, v[i])
                << "position " << i << " of " << c.n;
            ASSERT_EQ(e[i].get_key(), static_cast<std::uint32_t>(v[i])) << "element key at position " << i << " of " << c.n;
        }
    }
}

// Solid records must keep no zero byte however many are handed out: the
// record order stops at a zero byte, so a solid value with one would rank as
// the gas or tie with another. The counter's digits wrap every 255 values,
// its second digit every 255 * 255; past both, each value stays free of zero
// bytes and above the one before, and a whole input that large is all solid.
TEST(Killer, SolidRecordsHoldNoZeroBytePastEveryWrapOfTheirDigits)
{
    using values = seedloom_detail::killer_values<record>;
    const auto zero_free = [](const record& r) {
        for (int i = 0; i < record::record_size; ++i)
            if (r[i] == 0)
                return false;
        return true;
    };
    record solid = values::start(), before = solid;
    for (int i = 1; i <= 255 * 255 + 300; ++i) {
        values::next(solid);
        ASSERT_TRUE(zero_free(solid)) << "value " << i;
        ASSERT_TRUE(before < solid) << "value " << i;
        ASSERT_FALSE(values::is_gas(solid)) << "value " << i;
        before = solid;
    }

    const int n = 255 * 255 + 1000;
    std::vector<record> r(n);
    std::vector<int> v(n);
    seedloom<record>(r.data(), r.data() + n, 'k');
    seedloom<int>(v.data(), v.data() + n, 'k');
    std::vector<record> sorted = r;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(zero_free(r[i])) << "position " << i;
        ASSERT_EQ(std::lower_bound(sorted.begin(), sorted.end(), r[i]) - sorted.begin() + 1, v[i]) << "position " << i;
    }
}

}  // namespace
