// How the tables write a figure: times in a fitting unit, and the marks of
// cells whose time is rough.

#include "tools/sweep/report/figures.h"

#include <cstdio>

namespace sweep {

std::string time_text(double seconds)
{
    struct unit {
        double scale;
        const char* name;
    };
    static const unit units[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "µs"}, {1e-9, "ns"}};
    const unit* u = &units[3];
    for (const unit& candidate : units)
        if (seconds >= candidate.scale * 0.9995) {
            u = &candidate;
            break;
        }
    // Three significant digits, trailing zeros kept ("5.00 ms"), no bare point ("563 µs").
    char buf[64];
    std::snprintf(buf, sizeof buf, "%#.3g", seconds / u->scale);
    std::string text = buf;
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text + " " + u->name;
}

std::string cell_marks(bool unsettled, double time, const std::optional<double>& low,
                       const std::optional<double>& high)
{
    std::string marks = unsettled ? "†" : "";
    if (low && high && time > 0 && (*high - *low) / time > wide_interval_limit)
        marks += "‡";
    return marks;
}

std::string marks_legend(const std::string& marks)
{
    std::string legend;
    if (marks.find("†") != std::string::npos)
        legend += "† a run did not settle, so the time is rough.";
    if (marks.find("‡") != std::string::npos) {
        char limit[16];
        std::snprintf(limit, sizeof limit, "%.0f %%", wide_interval_limit * 100);
        legend += std::string(legend.empty() ? "" : " ") + "‡ the 95 % interval of the time is wider than " + limit +
                  " of it.";
    }
    return legend.empty() ? legend : legend + "\n";
}

}  // namespace sweep
