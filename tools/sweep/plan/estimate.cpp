#include "tools/sweep/plan/estimate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sweep {

double simulated_sort_seconds(double sort_s)
{
    constexpr double start_s = 0.5, times_one_sort = 50;
    return start_s + times_one_sort * sort_s;
}

void run_time_estimate::add(const planned_run& r, double wall_s)
{
    sum& s = by_group[group{mode_name(r.mode), r.type, r.dist, r.size}][r.program];
    s.seconds += wall_s;
    ++s.runs;
    seconds_done += wall_s;
    cost_done += run_cost(r);
    ++added;
    fitted = false;
}

void run_time_estimate::fit() const
{
    if (fitted)
        return;
    program_term.clear();
    group_term.clear();
    // Alternating means in log space: each group's term from its programs,
    // then each program's from its groups, until the terms stop moving.
    for (const auto& [g, programs] : by_group)
        for (const auto& [name, s] : programs)
            program_term[name] = 0;
    const auto log_time = [](const sum& s) { return std::log(std::max(s.mean(), 1e-9)); };
    for (int round = 0; round < 200; ++round) {
        for (const auto& [g, programs] : by_group) {
            double total = 0;
            for (const auto& [name, s] : programs)
                total += log_time(s) - program_term[name];
            group_term[g] = total / static_cast<double>(programs.size());
        }
        std::map<std::string, std::pair<double, int>> totals;
        for (const auto& [g, programs] : by_group)
            for (const auto& [name, s] : programs) {
                totals[name].first += log_time(s) - group_term[g];
                ++totals[name].second;
            }
        double moved = 0;
        for (auto& [name, term] : program_term) {
            const double next = totals[name].first / totals[name].second;
            moved = std::max(moved, std::abs(next - term));
            term = next;
        }
        if (moved < 1e-13)
            break;
    }
    // Only differences matter: centre the program terms, so that a program
    // never seen counts as a typical one.
    double mean = 0;
    for (const auto& [name, term] : program_term)
        mean += term;
    mean /= static_cast<double>(program_term.size());
    for (auto& [name, term] : program_term)
        term -= mean;
    for (auto& [g, term] : group_term)
        term += mean;
    fitted = true;
}

std::optional<double> run_time_estimate::seconds(const planned_run& r) const
{
    if (added == 0)
        return std::nullopt;
    const group own{mode_name(r.mode), r.type, r.dist, r.size};
    const auto g = by_group.find(own);
    if (g != by_group.end()) {
        const auto p = g->second.find(r.program);
        if (p != g->second.end())
            return p->second.mean();
    }
    fit();
    const auto p = program_term.find(r.program);
    const double program = p != program_term.end() ? p->second : 0.0;
    // The program at its own configuration, or at the other distributions of
    // its size, as the fit has it.
    if (g != by_group.end())
        return std::exp(program + group_term.at(own));
    double same_size = 0;
    int groups = 0;
    for (const auto& [other, term] : group_term)
        if (std::get<0>(other) == mode_name(r.mode) && std::get<1>(other) == r.type && std::get<3>(other) == r.size) {
            same_size += term;
            ++groups;
        }
    if (groups)
        return std::exp(program + same_size / groups);
    // Nothing has finished at this size: the nearest size of the same mode
    // and type, scaled by the cost.
    std::optional<std::pair<double, planned_run>> nearest;
    const auto distance = [&r](std::int64_t size) {
        return std::abs(std::log(std::max(1.0, double(size))) - std::log(std::max(1.0, double(r.size))));
    };
    for (const auto& [other, term] : group_term) {
        if (std::get<0>(other) != mode_name(r.mode) || std::get<1>(other) != r.type)
            continue;
        planned_run there = r;
        there.size = std::get<3>(other);
        if (!nearest || distance(there.size) < distance(nearest->second.size))
            nearest = {std::exp(program + term), there};
    }
    if (nearest)
        return nearest->first * run_cost(r) / run_cost(nearest->second);
    return seconds_done / cost_done * run_cost(r);
}

}  // namespace sweep
