#include "tools/sweep/model/nearest_name.h"

#include <gtest/gtest.h>

namespace {

TEST(NearestName, NamesTheCloseNameOfASlipAndNothingFarOrExact)
{
    const std::vector<std::string> names = {"std-sort", "std-sort-par", "pdqsort", "qsort", "ips4o", "ips4o-par"};
    const struct {
        const char* typed;
        const char* expected;  // null: no suggestion
    } cases[] = {
        {"pdqsrot", "pdqsort"},       // neighbours swapped
        {"pdsort", "pdqsort"},        // a letter dropped
        {"PDQSORT", "pdqsort"},       // case
        {"std_sort", "std-sort"},     // a letter changed
        {"std-sort-parr", "std-sort-par"},
        {"ips40", "ips4o"},
        {"qsrt", "qsort"},            // short names: one edit
        {"qs", nullptr},              // three edits from qsort
        {"pdq", nullptr},
        {"tamberel", nullptr},
        {"std-sort", nullptr},        // exact: nothing to suggest
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<std::string> n = sweep::nearest_name(c.typed, names);
        if (c.expected)
            EXPECT_EQ(n, std::optional<std::string>(c.expected));
        else
            EXPECT_EQ(n, std::nullopt);
    }
    EXPECT_EQ(sweep::did_you_mean("pdqsrot", names), " (did you mean pdqsort?)");
    EXPECT_EQ(sweep::did_you_mean("zzz", names), "");
}

}  // namespace
