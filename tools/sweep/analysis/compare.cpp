// Is one side faster than the other, and how sure is that? The verdict of
// each configuration both sides hold.

#include "tools/sweep/analysis/compare.h"

#include <algorithm>
#include <cmath>

namespace sweep {

double smallest_p(std::size_t n1, std::size_t n2)
{
    double orders = 1;
    for (std::size_t i = 1; i <= n1; ++i)
        orders = orders * static_cast<double>(n2 + i) / static_cast<double>(i);
    return std::min(1.0, 2 / orders);
}

std::string config_text(const config_key& k)
{
    std::string text = k.program.empty() ? "" : k.program + " ";
    text += k.element_type + " " + k.distribution + " " + std::to_string(k.size_elements);
    if (k.mode != "internal")
        text += " " + k.mode;
    if (!k.cache_mode.empty() && k.cache_mode != "flushed")
        text += " " + k.cache_mode;
    return text;
}

std::vector<comparison> compare_sides(const side_samples& before, const side_samples& after, const verdict_rule& rule)
{
    std::vector<comparison> rows;
    for (const auto& [key, a] : before) {
        const auto b = after.find(key);
        if (b == after.end() || a.empty() || b->second.empty())
            continue;
        comparison c;
        c.key = key;
        c.before = median_of_medians(a);
        c.after = median_of_medians(b->second);
        c.before_processes = a.size();
        c.after_processes = b->second.size();
        // The seed depends on nothing but the data's order: the same database, the same interval.
        c.ratio = bootstrap_ratio(b->second, a, 1);
        std::vector<double> x, y;
        if (a.size() == 1 && b->second.size() == 1) {
            x = a[0];
            y = b->second[0];
        } else {
            for (const auto& s : a)
                x.push_back(median_of(s));
            for (const auto& s : b->second)
                y.push_back(median_of(s));
        }
        c.p = mann_whitney_p(x, y);
        const bool excludes_one = c.ratio.low && c.ratio.high && (*c.ratio.low > 1 || *c.ratio.high < 1);
        const bool beyond_noise = std::fabs(c.ratio.value - 1) > rule.noise;
        if (c.p < rule.significance && excludes_one && beyond_noise)
            c.verdict = c.ratio.value > 1 ? "slower" : "faster";
        else
            c.verdict = "no difference";
        c.can_differ = c.verdict != "no difference" || smallest_p(x.size(), y.size()) < rule.significance;
        rows.push_back(std::move(c));
    }
    return rows;
}

}  // namespace sweep
