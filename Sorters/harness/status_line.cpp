#include "Sorters/harness/status_line.h"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <sstream>

#include "record/protocol.h"

namespace harness {

namespace {

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string status_text(const char* program, const sample_set& s, double elapsed_seconds)
{
    // The elapsed time comes first, so that a narrow terminal cuts off the
    // explanation rather than the time.
    std::ostringstream text;
    text << program << ": " << std::fixed << std::setprecision(1);
    const long whole = static_cast<long>(elapsed_seconds);
    if (elapsed_seconds < 60)
        text << elapsed_seconds << " s";
    else
        text << whole / 60 << " min " << std::setw(2) << std::setfill('0') << whole % 60 << " s";
    text << ", batch " << std::min(s.batches() + 1, int(sample_set::max_batches)) << '/'
         << sample_set::max_batches;
    const sample_set::test_times& t = s.last_test();
    if (s.batches() == 0)
        text << ", first batch running";
    else if (t.median > 0)
        // Short enough for an 80-column terminal: the fastest and the slowest
        // run's distance from the median against the spread that settling needs.
        text << ", median " << std::defaultfloat << std::setprecision(3) << t.median << " s" << std::fixed
             << std::setprecision(1) << ", spread " << 100 * (t.fastest - t.median) / t.median << "/+"
             << 100 * (t.slowest - t.median) / t.median << " % (limit "
             << protocol::percent(protocol::settle_spread) << ")";
    else
        text << ", median 0 s (cannot settle)";
    return text.str();
}

status_line::status_line(const char* program, std::ostream& os, int columns)
    : program(program), os(os), columns(columns), drawn(false), started(seconds_now()), last_drawn(0)
{
}

status_line::~status_line()
{
    if (drawn)
        os << "\r\033[K" << std::flush;
}

void status_line::update(const sample_set& s, bool batch_end)
{
    if (columns <= 0)
        return;
    const double now = seconds_now();
    if (!batch_end && drawn && now - last_drawn < 0.2)
        return;
    std::string text = status_text(program, s, now - started);
    // A line longer than the terminal would wrap, and \r would not reach its start.
    if (text.size() >= static_cast<std::size_t>(columns))
        text.resize(static_cast<std::size_t>(columns) - 1);
    os << '\r' << text << "\033[K" << std::flush;
    drawn = true;
    last_drawn = now;
}

}  // namespace harness
