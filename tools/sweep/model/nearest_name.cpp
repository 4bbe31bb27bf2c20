#include "tools/sweep/model/nearest_name.h"

#include <algorithm>
#include <cctype>

namespace sweep {

namespace {

char folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits from a to b, where a swap of two neighbouring letters is one edit
// (the restricted form, which never edits a letter twice).
std::size_t edits(const std::string& a, const std::string& b)
{
    const std::size_t n = a.size(), m = b.size();
    // Three rows of the table: i - 2, i - 1 and i.
    std::vector<std::size_t> before(m + 1), last(m + 1), row(m + 1);
    for (std::size_t j = 0; j <= m; ++j)
        last[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const bool same = folded(a[i - 1]) == folded(b[j - 1]);
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) && folded(a[i - 2]) == folded(b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        before.swap(last);
        last.swap(row);
    }
    return last[m];
}

}  // namespace

std::optional<std::string> nearest_name(const std::string& typed, const std::vector<std::string>& names)
{
    if (std::find(names.begin(), names.end(), typed) != names.end())
        return std::nullopt;
    const std::size_t allowed = typed.size() <= 4 ? 1 : 2;
    std::optional<std::string> best;
    std::size_t best_edits = allowed + 1;
    for (const std::string& name : names) {
        const std::size_t e = edits(typed, name);
        if (e < best_edits) {
            best = name;
            best_edits = e;
        }
    }
    return best;
}

std::string did_you_mean(const std::string& typed, const std::vector<std::string>& names)
{
    const std::optional<std::string> n = nearest_name(typed, names);
    return n ? " (did you mean " + *n + "?)" : "";
}

}  // namespace sweep
