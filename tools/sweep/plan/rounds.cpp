#include "tools/sweep/plan/rounds.h"

#include <cstdint>
#include <random>
#include <utility>

namespace sweep {

std::vector<std::string> round_order(const std::vector<std::string>& builds, int repetition)
{
    std::uint64_t h = 14695981039346656037ULL;  // 64-bit FNV-1a of the repetition and the builds
    const auto mix = [&h](const std::string& word) {
        for (const char ch : word)
            h = (h ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
    };
    mix(std::to_string(repetition));
    for (const std::string& b : builds)
        mix("/" + b);
    std::mt19937_64 gen(h);
    std::vector<std::string> order = builds;
    // Fisher-Yates with multiply-shift draws: the same order with every standard library.
    for (std::size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[static_cast<std::size_t>((static_cast<unsigned __int128>(gen()) * i) >> 64)]);
    return order;
}

}  // namespace sweep
