// The JSON forms of `sweep export` and `sweep compare`.

#include "tools/sweep/cli/json_output.h"

#include <nlohmann/json.hpp>

#include <variant>

namespace sweep {

void write_json(std::ostream& out, const table& t)
{
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& row : t.rows) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        for (std::size_t i = 0; i < row.size(); ++i)
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<V, std::monostate>)
                        o[t.columns[i]] = nullptr;
                    else
                        o[t.columns[i]] = v;
                },
                row[i]);
        rows.push_back(std::move(o));
    }
    out << rows.dump(2) << "\n";
}

void write_comparison_json(std::ostream& out, const std::vector<comparison>& rows, const std::string& before,
                           const std::string& after, const verdict_rule& rule)
{
    nlohmann::ordered_json doc = {{"before", before}, {"after", after}, {"noise_threshold", rule.noise},
                                  {"significance", rule.significance}};
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const comparison& c : rows) {
        const config_key& k = c.key;
        nlohmann::ordered_json o;
        if (!k.program.empty())
            o["program"] = k.program;
        o["element_type"] = k.element_type;
        o["distribution"] = k.distribution;
        o["size_elements"] = k.size_elements;
        o["mode"] = k.mode;
        if (!k.cache_mode.empty())
            o["cache_mode"] = k.cache_mode;
        o["before_median_time_s"] = c.before;
        o["after_median_time_s"] = c.after;
        o["ratio"] = c.ratio.value;
        o["ratio_low"] = c.ratio.low ? nlohmann::ordered_json(*c.ratio.low) : nlohmann::ordered_json(nullptr);
        o["ratio_high"] = c.ratio.high ? nlohmann::ordered_json(*c.ratio.high) : nlohmann::ordered_json(nullptr);
        o["p_value"] = c.p;
        o["before_processes"] = c.before_processes;
        o["after_processes"] = c.after_processes;
        o["verdict"] = c.verdict;
        o["can_differ"] = c.can_differ;
        list.push_back(std::move(o));
    }
    doc["configurations"] = std::move(list);
    out << doc.dump(2) << "\n";
}
}  // namespace sweep
