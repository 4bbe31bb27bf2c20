/*
 * Counts the events of one sort by running this same program again under valgrind's callgrind
 * tool. simulate_sort checks that this can work, reads the machine's cache sizes, starts two
 * children with the caller's arguments and merges their totals. Two are needed because callgrind
 * models a first level and a last level only: one child gets the real last-level cache as its last
 * level, the other the L2. Inside a child, in_simulated_sort recognises the variable that
 * start_simulation sets, and start_collection and stop_collection bound what is counted.
 */
#include "Sorters/harness/simulated_events.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "velmo/spawn.h"

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define HARNESS_HAVE_CALLGRIND 1
#endif
#endif

namespace harness {

namespace {

const char* const install_hint = "install the Debian package valgrind";

// One cache of this machine as valgrind's options give it: size,ways,line.
struct cache_geometry {
    long size = 0, ways = 0, line = 0;
    // 49152 bytes, 12 ways and 64-byte lines give "49152,12,64".
    std::string option() const
    {
        return std::to_string(size) + ',' + std::to_string(ways) + ',' + std::to_string(line);
    }
};

// Returns an empty string when the file cannot be opened, which read_machine_caches takes as the
// end of the cache list.
std::string read_word(const std::string& path)
{
    std::ifstream in(path);
    std::string w;
    in >> w;
    return w;
}

// "48K", "32768K", "1M" in bytes; 0 when unreadable.
long read_bytes(const std::string& path)
{
    const std::string w = read_word(path);
    char* end = nullptr;
    long v = std::strtol(w.c_str(), &end, 10);
    if (end == w.c_str())
        return 0;
    // strtol leaves end at the first character after the digits: "48K" gives 48 with end at the K,
    // so 48 * 1024 = 49152. Any other suffix leaves the number as it is.
    if (*end == 'K')
        v *= 1024;
    else if (*end == 'M')
        v *= 1024 * 1024;
    return v;
}

// The data L1, the L2 and the last level of processor 0, from sysfs.
struct machine_caches {
    cache_geometry d1, l2, last;
};

machine_caches read_machine_caches()
{
    machine_caches c;
    // The last level is the unified cache with the highest level number, in whatever order the
    // entries come. On a machine without an L3, the L2 fills both l2 and last, and both
    // simulations then use the same caches.
    int last_level = 0;
    for (int i = 0; i < 16; ++i) {
        const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + '/';
        const std::string type = read_word(dir + "type");
        if (type.empty())
            break;
        cache_geometry g;
        g.size = read_bytes(dir + "size");
        g.ways = std::atol(read_word(dir + "ways_of_associativity").c_str());
        g.line = std::atol(read_word(dir + "coherency_line_size").c_str());
        const int level = std::atoi(read_word(dir + "level").c_str());
        // An entry with an unreadable field is skipped; if it was one of the caches needed, its
        // size stays 0 and the check after the loop throws.
        if (g.size <= 0 || g.ways <= 0 || g.line <= 0)
            continue;
        if (level == 1 && type == "Data")
            c.d1 = g;
        if (level == 2 && type == "Unified")
            c.l2 = g;
        if (type == "Unified" && level > last_level) {
            last_level = level;
            c.last = g;
        }
    }
    if (c.d1.size == 0 || c.l2.size == 0 || c.last.size == 0)
        throw simulation_error("simulated events: cannot read this machine's L1, L2 and last-level cache sizes "
                               "from /sys/devices/system/cpu/cpu0/cache");
    return c;
}

bool executable(const std::string& path)
{
    struct stat st;
    // Directories may carry the execute permission too, hence the test for a regular file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string find_valgrind() { return velmo::find_on_path("valgrind").value_or(std::string()); }

std::string own_executable()
{
    char buf[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    const std::string path(buf, static_cast<std::size_t>(n));
    // A program replaced or removed since it started reads " (deleted)".
    return executable(path) ? path : std::string();
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch directory removed with everything in it when the simulation ends.
struct scratch_dir {
    std::string path;
    scratch_dir()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-simulation-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and templ
        // holds the real name afterwards.
        if (!::mkdtemp(&templ[0]))
            throw simulation_error("simulated events: cannot make a scratch directory: " + std::string(std::strerror(errno)));
        path = templ;
    }
    ~scratch_dir()
    {
        // rmdir removes only an empty directory, so a file that the children newly write there
        // must also be added to this list. Names that were never created fail to unlink without
        // harm.
        for (const char* f : {"/first.out", "/first.log", "/second.out", "/second.log", "/program.err"})
            ::unlink((path + f).c_str());
        ::rmdir(path.c_str());
    }
};

// Starts valgrind on this program with `arguments`, the given last-level
// cache and output files in `dir` named after `which`.
std::unique_ptr<velmo::child_process> start_simulation(const std::string& valgrind, const std::string& self,
                                                       const std::vector<std::string>& arguments,
                                                       const machine_caches& caches, const cache_geometry& last,
                                                       const std::string& dir, const std::string& which)
{
    velmo::spawn_options o;
    // Collection starts switched off, so nothing is counted until the child calls
    // start_collection. The options must stand before the program's path, since valgrind passes
    // everything after it to the program. --LL takes the `last` argument, the one cache in which
    // the two simulations differ.
    o.argv = {valgrind,
              "--tool=callgrind",
              "--cache-sim=yes",
              "--branch-sim=yes",
              "--collect-atstart=no",
              "--D1=" + caches.d1.option(),
              "--LL=" + last.option(),
              "--callgrind-out-file=" + dir + '/' + which + ".out",
              "--log-file=" + dir + '/' + which + ".log",
              self};
    o.argv.insert(o.argv.end(), arguments.begin(), arguments.end());
    o.environment = {std::string(simulated_sort_variable) + "=1"};
    o.streams[STDOUT_FILENO] = velmo::child_stream::null();
    // Both children write their standard error to this one file, where simulate_sort looks first
    // for the reason of a failure.
    o.streams[STDERR_FILENO] = velmo::child_stream::to_file(dir + "/program.err", true);
    o.die_with_parent = true;
    return std::make_unique<velmo::child_process>(o);
}

// Waits for the child; true when it exited with status 0.
bool finished_well(velmo::child_process& child)
{
    return velmo::exit_code(child.wait()) == 0;
}

std::map<std::string, std::uint64_t> read_totals(const std::string& file, const std::string& log)
{
    const auto totals = callgrind_totals(read_file(file));
    std::map<std::string, std::uint64_t> m(totals.begin(), totals.end());
    // Indexing the map adds a missing "Ir" as 0, so an absent instruction count and a zero one
    // fail alike. A child that exits with status 0 but never starts collecting ends here.
    if (m.empty() || m["Ir"] == 0) {
        std::string tail = read_file(log);
        if (tail.size() > 300)
            tail = "..." + tail.substr(tail.size() - 300);
        throw simulation_error("simulated events: the simulation counted nothing" +
                               (tail.empty() ? std::string() : ": " + tail));
    }
    return m;
}

}  // namespace

bool in_simulated_sort()
{
    const char* v = std::getenv(simulated_sort_variable);
    return v && std::strcmp(v, "1") == 0;
}

#ifdef HARNESS_HAVE_CALLGRIND
bool simulation_built_in() { return true; }
// Starting and stopping are the same toggle, so the calls must alternate, beginning from the off
// state that --collect-atstart=no sets. A second start in a row would switch collecting off.
void start_collection() { CALLGRIND_TOGGLE_COLLECT; }
void stop_collection() { CALLGRIND_TOGGLE_COLLECT; }
#else
bool simulation_built_in() { return false; }
void start_collection() {}
void stop_collection() {}
#endif

void check_simulation_possible()
{
    if (!simulation_built_in())
        throw simulation_error(std::string("simulated events: this program was built without valgrind's headers; ") +
                               install_hint + " and build again");
    if (find_valgrind().empty())
        throw simulation_error(std::string("simulated events: valgrind is not on PATH; ") + install_hint);
    if (own_executable().empty())
        throw simulation_error("simulated events: this program cannot run itself again (its executable is not "
                               "readable at /proc/self/exe)");
}

simulated_counts simulate_sort(const std::vector<std::string>& arguments)
{
    check_simulation_possible();
    const std::string valgrind = find_valgrind();
    const std::string self = own_executable();
    const machine_caches caches = read_machine_caches();
    // Declared before the children, so it is destroyed after their handles, also when an exception
    // leaves this function.
    scratch_dir dir;
    // Both at once: each is one process, and the run waits for the slower.
    const auto first = start_simulation(valgrind, self, arguments, caches, caches.last, dir.path, "first");
    const auto second = start_simulation(valgrind, self, arguments, caches, caches.l2, dir.path, "second");
    // Both children are waited for before either result is tested, so the files read below are
    // complete.
    const bool first_ok = finished_well(*first);
    const bool second_ok = finished_well(*second);
    if (!first_ok || !second_ok) {
        std::string why = read_file(dir.path + "/program.err");
        if (why.empty())
            why = read_file(dir.path + (first_ok ? "/second.log" : "/first.log"));
        if (why.size() > 300)
            why = "..." + why.substr(why.size() - 300);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' '))
            why.pop_back();
        throw simulation_error("simulated events: the simulated sort failed" + (why.empty() ? std::string() : ": " + why));
    }
    auto a = read_totals(dir.path + "/first.out", dir.path + "/first.log");
    auto b = read_totals(dir.path + "/second.out", dir.path + "/second.log");
    simulated_counts c;
    c.ins = a["Ir"];
    c.l1 = a["D1mr"] + a["D1mw"];
    // Data misses of the last level, reads plus writes: a DLmr of 30 and a DLmw of 10 give 40. In
    // the second simulation the L2 stands as the last level, so the same two counters there give
    // the L2 misses.
    c.l3 = a["DLmr"] + a["DLmw"];
    c.l2 = b["DLmr"] + b["DLmw"];
    // Mispredicted conditional branches plus mispredicted indirect jumps.
    c.bmsp = a["Bcm"] + a["Bim"];
    return c;
}

// Pairs names with values by position: "events: Ir Dr" and "totals: 120 40" give Ir 120 and Dr 40.
// Without an "events:" line the result is empty, which read_totals reports as an error.
std::vector<std::pair<std::string, std::uint64_t>> callgrind_totals(const std::string& text)
{
    std::vector<std::string> names;
    std::vector<std::uint64_t> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        // A "totals:" line replaces whatever values were read before it, while a "summary:" line
        // counts only as long as there are none. With a summary of 5 and then totals of 7, the
        // result is 7.
        if (head == "events:") {
            names.clear();
            for (std::string w; words >> w;)
                names.push_back(w);
        } else if (head == "totals:" || (head == "summary:" && values.empty())) {
            values.clear();
            for (std::uint64_t v; words >> v;)
                values.push_back(v);
        }
    }
    std::vector<std::pair<std::string, std::uint64_t>> out;
    // Names beyond the last value get 0, and values beyond the last name are ignored.
    for (std::size_t i = 0; i < names.size(); ++i)
        out.emplace_back(names[i], i < values.size() ? values[i] : 0);
    return out;
}

}  // namespace harness
