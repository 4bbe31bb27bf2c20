/*
 * Turns the sweep's command-line lists into checked values, and those values into the ordered list
 * of runs to measure. The parsers throw std::invalid_argument with the option's name in the
 * message, so a bad argument stops before any plan exists. make_plan expands a matrix into runs,
 * keeping together the runs that sort the same input, and can cut that list down to one shard. The
 * remaining functions work on runs: they give each a cost, name the first that this machine cannot
 * hold, and shuffle programs without moving inputs. Nothing here starts a program; state passes
 * only through arguments and results.
 */
#include "tools/sweep/plan/plan.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>
#include <stdexcept>
#include <tuple>

#include "benchmark_programs.h"
#include "catalogue.h"
#include "tools/sweep/model/names.h"

namespace sweep {

namespace {

// Signed like the sizes it is compared with, so those comparisons do not mix signed and unsigned
// values.
constexpr std::int64_t largest_size = static_cast<std::int64_t>(catalogue::max_elements);

// Keeps the first position of a repeated value, so the order the user gave survives: "b" followed
// by "all" puts b first and does not list it again. The search is linear, which suits these short
// option lists.
template <class T>
void add_once(std::vector<T>& v, const T& x)
{
    if (std::find(v.begin(), v.end(), x) == v.end())
        v.push_back(x);
}

// A positive number in decimal or scientific notation ("1000", "1e6",
// "2.5e3"); absent when the text is not one.
std::optional<double> number(const std::string& text)
{
    // Digits first, and only what decimal and scientific notation use: the
    // parser below would also read hexadecimal ("0x10"), "inf" and "nan".
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) ||
        text.find_first_not_of("0123456789.eE+-") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Text such as "1e" or "1+2" passes the character test, but strtod stops early and leaves
    // `end` before the terminator. "1e999" is read to its end and overflows to infinity, which the
    // second test rejects.
    if (*end != '\0' || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// `text` is the one number to convert and `item` the whole argument it came from, which differ for
// a range. The message about form quotes the item, the message about value quotes the number.
std::int64_t size_value(const std::string& text, const std::string& item)
{
    const std::optional<double> v = number(text);
    if (!v)
        throw std::invalid_argument("--sizes: \"" + item +
                                    "\" is not a size or a range (for example 1000, 1e6, 1e3..1e7, 1e3..1e7x2)");
    if (*v != std::floor(*v) || *v < 1 || *v > largest_size)
        throw std::invalid_argument("--sizes: \"" + text + "\" is not a whole number from 1 to " +
                                    std::to_string(largest_size));
    // The checks above leave a whole number of at least 1, so the cast drops no fraction.
    return static_cast<std::int64_t>(*v);
}

}  // namespace

// A run on a data file is keyed by the file's name in the distribution field, because make_plan
// gives such runs the letter 'u', which would mix them with generated uniform input.
run_key planned_run::key() const
{
    return run_key{program, element_type_name(type), data ? file_distribution(data->name) : std::string(1, dist), size,
                   mode_name(mode), repetition, build, threads};
}

std::string planned_run::describe() const
{
    // Optional parts appear only when they were chosen: the build when it is not empty, the thread
    // count when threads_given is set, the mode only when external.
    return program + (build.empty() ? "" : " (" + build + ")") +
           (threads_given ? " --threads=" + std::to_string(threads) : "") + " -e" + type +
           (data ? " -f " + data->name : std::string(" -d") + dist) + " " + std::to_string(size) +
           (mode == run_mode::external ? " (external)" : "") + " #" + std::to_string(repetition);
}

const char* mode_name(run_mode m) { return m == run_mode::internal ? "internal" : "external"; }

// The inverse of mode_name: the two must change together. Matching is exact, so "Internal" throws.
run_mode parse_mode(const std::string& name)
{
    if (name == "internal")
        return run_mode::internal;
    if (name == "external")
        return run_mode::external;
    throw std::invalid_argument("unknown mode " + name);
}

// The order of the result becomes the order of programs within each group of make_plan. A name
// given directly is tested by safe_program_name only and is not looked up in benchmark_programs.
std::vector<std::string> parse_programs(const std::vector<std::string>& items)
{
    std::vector<std::string> out;
    for (const std::string& p : items) {
        if (p == "all") {
            for (const benchmark_program& b : benchmark_programs)
                add_once(out, std::string(b.name));
        } else if (!safe_program_name(p)) {
            throw std::invalid_argument("--programs: " + quoted_for_message(p) +
                                        " is not a program name (letters, digits, '.', '_', '+', '-', "
                                        "starting with a letter or digit)");
        } else {
            add_once(out, p);
        }
    }
    if (out.empty())
        throw std::invalid_argument("--programs: no program named");
    return out;
}

// "all" stands for the one count `processors`, not for a range of counts. With 8 processors, the
// items 4, all, 2, 8 give 2, 4, 8.
std::vector<int> parse_threads(const std::vector<std::string>& items, int processors)
{
    std::vector<int> out;
    for (const std::string& t : items) {
        if (t == "all") {
            add_once(out, processors);
            continue;
        }
        const std::optional<double> v = number(t);
        // The upper bound also keeps the cast to int below within range.
        if (!v || *v != std::floor(*v) || *v < 1 || *v > 1e6)
            throw std::invalid_argument("--threads: \"" + t + "\" is not a number of threads (1, 2, ... or all)");
        add_once(out, static_cast<int>(*v));
    }
    if (out.empty())
        throw std::invalid_argument("--threads: no thread count named");
    // Ascending order whatever the user typed; duplicates were already kept out by add_once.
    std::sort(out.begin(), out.end());
    return out;
}

// Types keep the order given, and make_plan walks them in that order. An item must be exactly one
// letter, so "ab" is refused rather than read as two types.
std::vector<char> parse_types(const std::vector<std::string>& items)
{
    std::vector<char> out;
    for (const std::string& t : items) {
        if (t == "all") {
            for (const catalogue::element_type& e : catalogue::element_types)
                add_once(out, e.letter);
        } else if (t.size() == 1 && catalogue::find_element_type(t[0])) {
            add_once(out, t[0]);
        } else {
            // Built from the catalogue's table, so the message follows when a type is added there.
            std::string letters;
            for (const catalogue::element_type& e : catalogue::element_types)
                letters += std::string(1, e.letter) + ", ";
            throw std::invalid_argument("--types: \"" + t + "\" is not one of " + letters + "all");
        }
    }
    if (out.empty())
        throw std::invalid_argument("--types: no type named");
    return out;
}

std::vector<char> parse_dists(const std::vector<std::string>& items)
{
    std::vector<char> out;
    for (const std::string& d : items) {
        if (d == "all") {
            for (char c : all_distributions())
                add_once(out, c);
        } else if (d.size() == 1 && catalogue::find_distribution(d[0])) {
            add_once(out, d[0]);
        } else {
            throw std::invalid_argument("--dists: \"" + d + "\" is not a distribution letter (" +
                                        all_distributions() + ") or all");
        }
    }
    if (out.empty())
        throw std::invalid_argument("--dists: no distribution named");
    return out;
}

// Accepts single sizes and ranges FROM..TO with an optional xFACTOR, and returns them ascending
// without duplicates. In "1e3..1e7x2" the text after the dots is "1e7x2", which splits into the
// end 1e7 and the factor 2.
std::vector<std::int64_t> parse_sizes(const std::vector<std::string>& items)
{
    std::vector<std::int64_t> out;
    for (const std::string& item : items) {
        const std::size_t dots = item.find("..");
        if (dots == std::string::npos) {
            // A factor without a range, as in "1000x2", ends up here and is refused by size_value,
            // since 'x' belongs to no number.
            out.push_back(size_value(item, item));
            continue;
        }
        std::string to = item.substr(dots + 2);
        double factor = 10;
        const std::size_t x = to.find('x');
        if (x != std::string::npos) {
            const std::optional<double> f = number(to.substr(x + 1));
            if (!f || *f <= 1)
                throw std::invalid_argument("--sizes: the factor of \"" + item + "\" is not a number above 1");
            factor = *f;
            to = to.substr(0, x);
        }
        const std::int64_t from = size_value(item.substr(0, dots), item);
        const std::int64_t last = size_value(to, item);
        if (from > last)
            throw std::invalid_argument("--sizes: the range \"" + item + "\" ends below its start");
        // The smallest step is the first; one that adds no element would
        // make sizes without end. The count is known before any is made.
        if (static_cast<double>(from) * factor - static_cast<double>(from) < 1)
            throw std::invalid_argument("--sizes: the factor of \"" + item +
                                        "\" grows its first size by less than one element");
        // How many sizes the loop below will make. 100..1000x2 gives floor(3.32) + 1 = 4: 100,
        // 200, 400 and 800, so the end is included only when a step lands on it. For 1e3..1e7 the
        // quotient should be exactly 4, and the 1e-9 keeps a result just under it from losing the
        // last size.
        const double steps = std::floor(std::log(static_cast<double>(last) / static_cast<double>(from)) /
                                        std::log(factor) + 1e-9) + 1;
        if (static_cast<double>(out.size()) + steps > static_cast<double>(max_sizes))
            throw std::invalid_argument("--sizes: \"" + item + "\" makes more than " + std::to_string(max_sizes) +
                                        " sizes");
        // Each step multiplies the exact value; sizes are rounded to whole elements.
        for (double v = static_cast<double>(from); v <= static_cast<double>(last) * (1 + 1e-12); v *= factor)
            out.push_back(std::min<std::int64_t>(last, std::llround(v)));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (out.empty())
        throw std::invalid_argument("--sizes: no size named");
    // Single sizes are not counted in the loop, so the limit is tested again here, once duplicates
    // are gone.
    if (out.size() > max_sizes)
        throw std::invalid_argument("--sizes: more than " + std::to_string(max_sizes) + " sizes");
    return out;
}

shard_spec parse_shard(const std::string& text)
{
    const std::size_t slash = text.find('/');
    // At most six digits, so std::stoi below cannot overflow, and no sign or space gets through.
    // "1/2/3" fails because its second part still holds a slash.
    const auto whole = [](const std::string& s) {
        return !s.empty() && s.size() < 7 && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    if (slash != std::string::npos && whole(text.substr(0, slash)) && whole(text.substr(slash + 1))) {
        const shard_spec s{std::stoi(text.substr(0, slash)), std::stoi(text.substr(slash + 1))};
        // Shards count from 1. "0/4" and "5/4" are well formed but fall through to the same error
        // as malformed text.
        if (s.count >= 1 && s.index >= 1 && s.index <= s.count)
            return s;
    }
    throw std::invalid_argument("--shard: \"" + text + "\" is not I/N with 1 <= I <= N");
}

// A relative weight, not seconds: make_plan balances shards with it, and run_time_estimate scales
// known times by ratios of it. The + 2 keeps the logarithm finite at size 0, and the constant
// keeps the result above zero, which those divisions need. For 1000 elements of 4 bytes it is
// about 39,900 + 100,000.
double run_cost(const planned_run& r)
{
    const double n = static_cast<double>(r.size);
    // A process start and a little set-up cost about as much as sorting a
    // few thousand elements.
    return n * std::log2(n + 2) * static_cast<double>(type_bytes(r.type)) + 1e5;
}

namespace {

// A program missing from types_sorted is taken to sort every type; a listed one sorts only the
// letters in its string.
bool sorts(const matrix& m, const std::string& program, char type)
{
    const auto t = m.types_sorted.find(program);
    return t == m.types_sorted.end() || t->second.find(type) != std::string::npos;
}

}  // namespace

// The sizes to run on one file: those asked for, plus the file's whole element count. A file of
// 4000 bytes with 4-byte elements and sizes {100} gives {100, 1000}. A size beyond the file throws
// instead of being skipped.
std::vector<std::int64_t> data_sizes(const matrix& m, const data_source& f, char t)
{
    const auto bytes = static_cast<std::int64_t>(type_bytes(t));
    // A remainder means the file cannot be an array of this type: 4002 bytes leave 2 over with
    // 4-byte elements.
    if (f.bytes % bytes != 0)
        throw std::invalid_argument("--data: '" + f.name + "' holds " + std::to_string(f.bytes) +
                                    " bytes, not a whole number of " + std::to_string(bytes) + "-byte " +
                                    element_type_name(t) + " elements");
    const std::int64_t count = f.bytes / bytes;
    // Every run of a file measures it whole too.
    if (count > largest_size)
        throw std::invalid_argument("--data: '" + f.name + "' holds " + std::to_string(count) + " " +
                                    element_type_name(t) + " elements, more than the " +
                                    std::to_string(largest_size) + " that a run sorts");
    std::vector<std::int64_t> sizes;
    for (std::int64_t n : m.sizes) {
        if (n > count)
            throw std::invalid_argument("--sizes: " + std::to_string(n) + " exceeds the " + std::to_string(count) +
                                        " " + element_type_name(t) + " elements of '" + f.name + "'");
        sizes.push_back(n);
    }
    sizes.push_back(count);
    std::sort(sizes.begin(), sizes.end());
    // The whole count may also have been asked for by name; without this step it would be planned
    // twice.
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

namespace {

std::string gib(long double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes / (1024.0L * 1024 * 1024)));
    return text;
}

}  // namespace

// Returns a message for the first run in plan order that cannot fit, or nothing when none is
// found. Runs are judged one at a time, not summed, and only by the bytes of their elements, so
// passing is no promise that a run fits. A memory_bytes of zero or less, or an absent scratch
// figure, skips that test.
std::optional<std::string> run_beyond_machine(const std::vector<planned_run>& plan, std::int64_t memory_bytes,
                                              std::optional<std::int64_t> scratch_free_bytes)
{
    for (const planned_run& r : plan) {
        // Floating point, so a huge size times its element width cannot overflow a 64-bit integer.
        const long double elements = static_cast<long double>(r.size) * static_cast<long double>(type_bytes(r.type));
        if (r.mode == run_mode::internal) {
            // An internal run on a file is counted with two arrays: 1e9 elements of 8 bytes then
            // need 16e9 bytes, shown as 14.9 GiB.
            const int arrays = r.data ? 2 : 1;
            if (memory_bytes > 0 && elements * arrays > static_cast<long double>(memory_bytes))
                return r.describe() + " needs at least " + gib(elements * arrays) + " of memory for its " +
                       std::to_string(arrays) + (arrays == 1 ? " array" : " arrays") + " of " +
                       std::to_string(r.size) + " " + element_type_name(r.type) + " elements, more than the " +
                       gib(memory_bytes) + " of this machine";
        } else if (scratch_free_bytes && elements * 2 > static_cast<long double>(*scratch_free_bytes)) {
            return r.describe() + " needs at least " + gib(elements * 2) +
                   " in the scratch directory for its data file and the copy it sorts, more than the " +
                   gib(*scratch_free_bytes) + " free there (--scratch chooses another)";
        }
    }
    return std::nullopt;
}

// Runs are nested as repetition, type, input, program, thread count, build, from outermost to
// innermost. Inputs are files and their sizes, or distributions and sizes when no file is given.
// Sharding comes last and picks from the finished list, so shards agree only when each is planned
// from the same matrix.
std::vector<planned_run> make_plan(const matrix& m)
{
    // Worked out from the lengths of the lists before any run is stored, and in double so that
    // large counts cannot wrap around.
    const double planned = static_cast<double>(m.only_repetition ? 1 : m.repeat) *
                           static_cast<double>(m.types.size()) * static_cast<double>(m.dists.size()) *
                           static_cast<double>(m.size_per_thread ? m.threads.size() : m.sizes.size()) *
                           static_cast<double>(m.programs.size()) * static_cast<double>(std::max<std::size_t>(1, m.threads.size()));
    if (planned > static_cast<double>(max_plan_runs))
        throw std::invalid_argument("the plan would hold " + std::to_string(static_cast<long long>(planned)) +
                                    " runs, more than the " + std::to_string(max_plan_runs) +
                                    " of one sweep; ask for fewer programs, types, distributions, sizes or --repeat");
    std::vector<planned_run> runs;
    // Where each group of runs that differ only in the program begins.
    std::vector<std::size_t> group_starts;
    for (int rep = 1; rep <= m.repeat; ++rep) {
        // The repetition keeps its own number instead of becoming 1, so its runs have the same
        // keys as in the full plan. A number outside 1 to `repeat` leaves the plan empty.
        if (m.only_repetition && rep != *m.only_repetition)
            continue;
        for (char t : m.types) {
            // One group per input: the programs that sort it back to back,
            // a parallel program once for each of `counts`.
            const auto add_group = [&](char d, std::int64_t n, const std::optional<data_source>& data,
                                       const std::vector<int>& counts) {
                const std::size_t start = runs.size();
                for (const std::string& p : m.programs) {
                    if (!sorts(m, p, t))
                        continue;
                    const bool parallel = std::find(m.parallel.begin(), m.parallel.end(), p) != m.parallel.end();
                    // A serial program runs once with one thread, whatever counts were asked for.
                    // A parallel one runs at each count, or on m.processors when none were given.
                    // With counts {1, 4}, one serial and one parallel program make three runs per
                    // build.
                    const std::vector<int> on = !parallel ? std::vector<int>{1}
                                                : counts.empty() ? std::vector<int>{m.processors}
                                                                 : counts;
                    // An empty list of builds still has to yield one run, so a single empty build
                    // name stands in for it.
                    for (int threads : on)
                        for (const std::string& b : m.builds.empty() ? std::vector<std::string>{""} : m.builds)
                            runs.push_back(
                                planned_run{p, t, d, n, m.mode, rep, b, data, threads, parallel && !counts.empty()});
                }
                // When no program sorts this type, nothing was added, and recording the start
                // would create an empty group.
                if (runs.size() > start)
                    group_starts.push_back(start);
            };
            // Files replace the distributions entirely. The letter 'u' only fills the field, and
            // the run carries the file itself in `data`.
            for (const data_source& f : m.data)
                for (std::int64_t n : data_sizes(m, f, t))
                    add_group('u', n, f, m.threads);
            if (m.data.empty())
                for (char d : m.dists) {
                    // The size grows with the thread count: 1e6 per thread at 4 threads sorts 4e6
                    // elements. Only the matching count is passed on, so a parallel program is not
                    // run at other counts on that size, while a serial one sorts the same total on
                    // one thread.
                    if (m.size_per_thread)
                        for (int threads : m.threads)
                            add_group(d, *m.size_per_thread * threads, std::nullopt, {threads});
                    else
                        for (std::int64_t n : m.sizes)
                            add_group(d, n, std::nullopt, m.threads);
                }
        }
    }
    if (!m.shard || m.shard->count == 1)
        return runs;

    // Whole groups, assigned largest first to the least loaded shard (ties:
    // the lowest shard).
    const std::size_t groups = group_starts.size();
    // An end marker, so group g spans group_starts[g] up to group_starts[g + 1] for the last group
    // too. `groups` was read before this and does not count it.
    group_starts.push_back(runs.size());
    std::vector<double> cost(groups, 0.0);
    for (std::size_t g = 0; g < groups; ++g)
        for (std::size_t i = group_starts[g]; i < group_starts[g + 1]; ++i)
            cost[g] += run_cost(runs[i]);
    std::vector<std::size_t> order(groups);
    std::iota(order.begin(), order.end(), 0);
    // Stable, so groups of equal cost stay in plan order and each shard's process arrives at the
    // same assignment.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
    std::vector<double> load(static_cast<std::size_t>(m.shard->count), 0.0);
    std::vector<int> shard_of(groups);
    for (std::size_t g : order) {
        // min_element returns the first minimum, which settles ties. With two shards and costs 5,
        // 4, 3, 3, the groups go to shards 1, 2, 2, 1, for loads of 8 and 7.
        const std::size_t s = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        load[s] += cost[g];
        shard_of[g] = static_cast<int>(s) + 1;
    }
    // Collected in plan order, not in order of cost, so a shard runs its groups in the sequence of
    // the full plan. With more shards than groups, some shards get an empty plan.
    std::vector<planned_run> mine;
    for (std::size_t g = 0; g < groups; ++g)
        if (shard_of[g] == m.shard->index)
            mine.insert(mine.end(), runs.begin() + static_cast<std::ptrdiff_t>(group_starts[g]),
                        runs.begin() + static_cast<std::ptrdiff_t>(group_starts[g + 1]));
    return mine;
}

// One line for each program that cannot sort some of the chosen types. It asks the same sorts() as
// make_plan, so the report matches what the plan omits.
std::vector<std::string> left_out_runs(const matrix& m)
{
    std::vector<std::string> lines;
    for (const std::string& p : m.programs) {
        std::string skipped;
        for (char t : m.types)
            if (!sorts(m, p, t))
                skipped += (skipped.empty() ? "" : ", ") + std::string(element_type_name(t));
        if (!skipped.empty())
            lines.push_back(p + " does not sort " + skipped + ": the plan leaves out those runs");
    }
    return lines;
}

// Reorders runs only among neighbours that sort the same input in the same repetition; the
// sequence of inputs stays as planned. The same list and seed give the same order again.
void shuffle_within_slots(std::vector<planned_run>& runs, std::uint64_t seed)
{
    // splitmix64: the same draws on every platform, unlike std::shuffle's.
    const auto next = [&seed] {
        // `seed` is this function's own copy and moves on with each draw, so later slots continue
        // the sequence instead of repeating the first slot's order.
        std::uint64_t z = (seed += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };
    // Program, build and thread count are left out, since these are what may trade places. The
    // path is needed because runs on files share the letter 'u', and two files of equal size would
    // otherwise merge into one slot.
    const auto slot = [](const planned_run& r) {
        return std::make_tuple(r.type, r.dist, r.size, r.mode, r.repetition,
                               r.data ? r.data->path : std::string());
    };
    for (std::size_t start = 0; start < runs.size();) {
        // Only adjacent runs form a slot, which relies on make_plan having put the runs of a group
        // back to back.
        std::size_t end = start + 1;
        while (end < runs.size() && slot(runs[end]) == slot(runs[start]))
            ++end;
        // Fisher-Yates from the back: position i - 1 receives one of the first i runs, itself
        // included. A slot of three takes two draws, and a slot of one takes none.
        for (std::size_t i = end - start; i > 1; --i)
            std::swap(runs[start + i - 1], runs[start + static_cast<std::size_t>(next() % i)]);
        start = end;
    }
}

}  // namespace sweep
