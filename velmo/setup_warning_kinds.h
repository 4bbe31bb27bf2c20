#ifndef VELMO_SETUP_WARNING_KINDS_H
#define VELMO_SETUP_WARNING_KINDS_H

// The kinds of warning a benchmark program writes on standard error before
// it measures, with the fixed words that open each one's line after
// "PROGRAM: ". The programs write the warnings from this table, and the
// sweep, which links no harness, recognises them by it in the standard error
// it stored.

#include <bitset>
#include <cstring>
#include <string>

namespace velmo {

enum class setup_warning { events_not_counted, governor, busy, unoptimised, count };

struct setup_warning_words {
    setup_warning kind;
    const char* opening;  // the words right after "PROGRAM: "
    const char* then;     // fixed words after a figure that follows the opening, or ""
};

// In the order of the kinds.
inline constexpr setup_warning_words setup_warning_texts[] = {
    {setup_warning::events_not_counted, "hardware events not counted on this machine: ", ""},
    {setup_warning::governor, "CPU ", " runs the frequency governor \""},
    {setup_warning::busy, "the one-minute load average is ", " for the "},
    {setup_warning::unoptimised,
     "built without optimisation, so the times do not show the algorithm's speed; measure with a release build "
     "('cmake --preset release')",
     ""},
};

constexpr const setup_warning_words& words_of(setup_warning kind) { return setup_warning_texts[int(kind)]; }

using setup_warning_set = std::bitset<int(setup_warning::count)>;

// The kinds of the warnings among the lines of `text`: each line that, after
// its first ": ", opens with a kind's words (and holds its later words).
inline setup_warning_set setup_warnings_in(const std::string& text)
{
    setup_warning_set kinds;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::size_t colon = text.find(": ", start);
        if (colon < end)
            for (const setup_warning_words& w : setup_warning_texts) {
                const std::size_t at = colon + 2, opening = std::strlen(w.opening);
                if (text.compare(at, opening, w.opening) != 0 || at + opening > end)
                    continue;
                const std::size_t then = *w.then ? text.find(w.then, at + opening) : at + opening;
                if (then != std::string::npos && then + std::strlen(w.then) <= end)
                    kinds.set(static_cast<std::size_t>(w.kind));
            }
        start = end + 1;
    }
    return kinds;
}

}  // namespace velmo

#endif
