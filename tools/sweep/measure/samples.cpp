/*
 * Turns the text of a samples file into a run_samples, or throws samples_error at the first thing
 * that does not fit. The text is read strictly in order: version line, counted line, runs line,
 * column line, then as many run lines as the runs line announces. The column line decides where
 * each field of a run line is found. The helpers split lines into words and check single fields,
 * and their messages quote the offending text.
 */
#include "tools/sweep/measure/samples.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>

#include "record/format.h"
#include "tools/sweep/model/names.h"

namespace sweep {

namespace {

// The file's name of sample_row::counts[i].
std::string count_name(int i) { return record_format::tag(record_format::counted_fields[i]); }

// Splits at any run of white space, so a blank line gives an empty vector and a carriage return at
// the line's end vanishes.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

// The words joined by single spaces.
std::string line_of(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& w : words)
        line += (line.empty() ? "" : " ") + w;
    return line;
}

// strtoull alone is too lenient: it turns "-1" into a huge value, stops quietly at the x of "12x"
// and reports overflow only through errno, which is therefore cleared first. Values above
// INT64_MAX, such as 9223372036854775808, are refused because the result is signed.
std::int64_t count(const std::string& text, const std::string& what)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || v > INT64_MAX)
        throw samples_error("the samples file's " + what + " is not a count: " + quoted_for_message(text));
    return static_cast<std::int64_t>(v);
}

bool flag(const std::string& text, const std::string& what)
{
    if (text != "0" && text != "1")
        throw samples_error("the samples file's " + what + " is neither 0 nor 1: " + quoted_for_message(text));
    return text == "1";
}

}  // namespace

run_samples parse_samples(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    // Leaves the raw text in `line`, which the messages below quote, and returns its words. A text
    // that ends too early throws here, so the callers need no check of their own.
    const auto next = [&](const char* what) {
        if (!std::getline(in, line))
            throw samples_error(std::string("the samples file ends before its ") + what);
        return words(line);
    };
    // Compared after joining the words again, so that extra spaces do not matter.
    if (line_of(next("version line")) != record_format::samples_version_line)
        throw samples_error("not a samples file of version 1: " + quoted_for_message(line));

    run_samples s;
    // Event 0 counts as counted without being named. The search below starts at 1 to match, so
    // only the other events are looked for on the counted line.
    s.counted[0] = true;
    std::vector<std::string> w = next("counted line");
    if (w.empty() || w[0] != "counted")
        throw samples_error("the samples file has no counted line: " + quoted_for_message(line));
    for (std::size_t i = 1; i < w.size(); ++i) {
        bool known = false;
        for (int c = 1; c < sample_counts; ++c)
            if (w[i] == count_name(c))
                known = s.counted[static_cast<std::size_t>(c)] = true;
        if (!known)
            throw samples_error("the samples file names an unknown event: " + quoted_for_message(w[i]));
    }

    w = next("runs line");
    if (w.size() != 2 || w[0] != "runs")
        throw samples_error("the samples file has no runs line: " + quoted_for_message(line));
    const std::int64_t runs = count(w[1], "run count");

    // The columns by name, so that a later program may add some.
    const std::vector<std::string> columns = next("column line");
    // Gives the index of a column by its name, so the columns may come in any order, and ones that
    // are not asked for are passed over. A missing one throws before any run line is read.
    const auto column = [&columns](const std::string& name) {
        const auto at = std::find(columns.begin(), columns.end(), name);
        if (at == columns.end())
            throw samples_error("the samples file has no column " + name);
        return static_cast<std::size_t>(at - columns.begin());
    };
    using record_format::sample_column_names;
    const std::size_t run_at = column(sample_column_names[record_format::sample_run]),
                      batch_at = column(sample_column_names[record_format::sample_batch]),
                      preempted_at = column(sample_column_names[record_format::sample_preempted]),
                      median_at = column(sample_column_names[record_format::sample_median]),
                      time_at = column(sample_column_names[record_format::sample_time_ns]);
    std::array<std::size_t, sample_counts> count_at{};
    for (int c = 0; c < sample_counts; ++c)
        count_at[static_cast<std::size_t>(c)] = column(count_name(c));

    std::set<std::int64_t> numbers;
    // The range check and the set together make the numbers exactly 1 to `runs`, in any order:
    // with 3 runs, 2 3 1 is accepted, while 2 3 2 fails as a repeat. The rows keep the file's
    // order.
    for (std::int64_t r = 0; r < runs; ++r) {
        w = next("last run");
        // The indexes found above are valid for `w` only when it is as wide as the column line, so
        // this must come before any field is read.
        if (w.size() != columns.size())
            throw samples_error("the samples file's run line " + std::to_string(r + 1) + " has " +
                                std::to_string(w.size()) + " fields for " + std::to_string(columns.size()) +
                                " columns");
        sample_row row;
        row.run = count(w[run_at], "run number");
        // Each timed run once, numbered from 1: the store keeps them by number.
        if (row.run < 1 || row.run > runs)
            throw samples_error("the samples file's run number " + std::to_string(row.run) + " is not 1 to " +
                                std::to_string(runs));
        if (!numbers.insert(row.run).second)
            throw samples_error("the samples file has run number " + std::to_string(row.run) + " twice");
        row.batch = count(w[batch_at], "batch");
        row.preempted = flag(w[preempted_at], "preempted flag");
        row.in_median = flag(w[median_at], "median flag");
        row.time_ns = count(w[time_at], "time");
        // Each event's column is read and must hold a count, whether or not the counted line names
        // that event.
        for (int c = 0; c < sample_counts; ++c)
            row.counts[static_cast<std::size_t>(c)] = count(w[count_at[static_cast<std::size_t>(c)]], count_name(c));
        s.rows.push_back(row);
    }
    // A blank line after the last run is accepted.
    if (std::getline(in, line) && !words(line).empty())
        throw samples_error("the samples file goes on after its " + std::to_string(runs) + " runs");
    return s;
}

}  // namespace sweep
