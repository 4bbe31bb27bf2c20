// sweep end to end: the built tool runs the built benchmark programs on small
// sizes, and the tests read its database, its exports and its messages.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "catalogue.h"
#include "support/small_disk.h"
#include "support/run_program.h"
#include "support/terminal.h"
#include "tools/sweep/measure/machine.h"
#include "tools/sweep/measure/runner.h"
#include "tools/sweep/analysis/stats.h"
#include "tools/sweep/model/program_types.h"
#include "tools/sweep/store/store.h"
#include "velmo/processors.h"
#include "velmo/spawn.h"

namespace {

namespace fs = std::filesystem;
using testing_support::program_path;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::scoped_temp_dir;

// Runs the built tool as a process of its own and returns its exit status with both output
// streams. The tests below judge the sweep by these three and by the database left on disk, so
// they see what a user at a shell would see.
program_result sweep(const std::vector<std::string>& args) { return testing_support::run_program(program_path("sweep"), args); }

// Splits at newlines and drops them. The newline that ends the text yields no further empty line,
// so the number of lines equals the number of commands that a plan prints; an empty text gives an
// empty vector.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// An empty part is found in every text. The table of reasons in the failed runs test relies on
// that for a program whose reason it does not spell out.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads back what a sweep left, opened read only and with an empty filter, so that failed runs are
// returned too. Several tests index the result as runs[0] or all[2] and so depend on runs coming
// back in the order in which they were stored.
std::vector<sweep::stored_run> stored(const std::string& db)
{
    return sweep::store(db, sweep::store::access::read_only).runs({});
}

// The keys go into a multiset, so a run stored twice makes the comparison with a plan fail, just
// as a missing one does. Failed runs are left out: a configuration that failed and was then
// measured successfully counts once.
std::multiset<sweep::run_key> keys_of(const std::vector<sweep::stored_run>& runs)
{
    std::multiset<sweep::run_key> keys;
    for (const sweep::stored_run& r : runs)
        if (r.run.ok)
            keys.insert(r.run.key);
    return keys;
}

// The keys of the plan that `--dry-run` prints for these matrix options.
std::multiset<sweep::run_key> planned_keys(const std::vector<std::string>& matrix)
{
    // The expected keys come from the tool's own dry run instead of a second copy of the matrix
    // rules in the tests. What is compared later is therefore whether a sweep stores the plan it
    // announces, not whether that plan is the right one.
    std::vector<std::string> args = {"run", "--dry-run"};
    args.insert(args.end(), matrix.begin(), matrix.end());
    const program_result r = sweep(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The mode is looked up once in the whole output and applied to every key, which works because
    // a sweep has one mode for all its runs.
    const bool external = contains(r.out, "(external)");
    std::multiset<sweep::run_key> keys;
    for (const std::string& line : lines_of(r.out)) {
        std::istringstream in(line);
        std::string index, program, type, dist, size, rest;
        if (!(in >> index >> program >> type))
            continue;
        // A parallel program sorts on the threads it is given, else on every processor.
        std::int64_t threads = sweep::parallel_program(program) ? velmo::allowed_processor_count() : 1;
        // The thread count, when printed, stands between the program and the type. It is taken off
        // here and the next word read as the type, so the remaining fields are parsed the same way
        // with and without it. The offset 10 is the length of --threads= itself.
        if (type.rfind("--threads=", 0) == 0) {
            threads = std::stoll(type.substr(10));
            in >> type;
        }
        // This drops the summary lines as well as short ones. In "3 runs: 1 program x 1 type" the
        // third word is "1", which does not start with -e, so the line yields no key.
        if (!(in >> dist >> size) || type.rfind("-e", 0) != 0)
            continue;
        std::getline(in, rest);
        // The letter after -e selects the element type and the text after -d the distribution. A
        // line with the words 1 tamberel -ei -du 1000 and a rest ending in #2 gives the key
        // tamberel, int, u, 1000, repetition 2.
        const char t = type[2];
        keys.insert(sweep::run_key{program, catalogue::find_element_type(t)->name, dist.substr(2),
                                   std::stoll(size), external ? "external" : "internal",
                                   std::stoll(rest.substr(rest.find('#') + 1)), "", threads});
    }
    return keys;
}

// A directory of programs for --bin: links to built programs and small
// shell scripts that stand in for a program that misbehaves.
struct bin_dir {
    // The directory lives as long as the struct, so a bin_dir has to outlive each sweep that is
    // started with its path.
    scoped_temp_dir dir;
    void link(const std::string& name) { fs::create_symlink(program_path(name), dir.file(name)); }
    // Writing a script again under the same name replaces its content, which is how a test plays a
    // program rebuilt in place. The permissions are set after the write because a newly written
    // file is not executable, and the sweep has to be able to run it.
    void script(const std::string& name, const std::string& body)
    {
        testing_support::write_file(dir.file(name), "#!/bin/sh\n" + body + "\n");
        fs::permissions(dir.file(name), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }
};

// A sweep started in the background, its output going to files.
struct background {
    // The order of these members matters. They are initialized as declared, and the lambda that
    // prepares the child reads out and err, so both paths have to be constructed before the child
    // is.
    std::string out, err;
    velmo::child_process child;

    // The tag names the two output files, so that several sweeps started in one directory do not
    // write over each other's messages. The process is already running when the constructor
    // returns; a test that needs it to have reached some point has to wait for that.
    background(const std::vector<std::string>& args, const scoped_temp_dir& dir, const std::string& tag)
        : out(dir.file(tag + ".out")), err(dir.file(tag + ".err")), child([&] {
              velmo::spawn_options o;
              o.argv = {program_path("sweep")};
              o.argv.insert(o.argv.end(), args.begin(), args.end());
              o.streams = {{0, velmo::child_stream::to_descriptor(0)},
                           {1, velmo::child_stream::to_file(out)},
                           {2, velmo::child_stream::to_file(err)}};
              return o;
          }())
    {
    }
    // Waits until standard error shows `finished` runs, at most 60 s.
    bool wait_for_runs(int finished) const
    {
        // The slash is part of the mark so that a count matches whole: "[1/" is not found in
        // "[12/64]", which a search for "[1" would accept.
        const std::string mark = "[" + std::to_string(finished) + "/";
        // 1200 rounds of 50 ms make the 60 s. The whole file is read again in each round, as the
        // sweep is still appending to it.
        for (int i = 0; i < 1200; ++i) {
            if (contains(read_file(err), mark))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The wait after the signal means that the sweep has ended when this returns, so the caller
    // can look at its files and its database without racing against it.
    int stop(int sig)
    {
        child.signal(sig);
        return velmo::exit_code(child.wait());
    }
};

// The sweep's scratch directories are recognized by the start of their names and looked for
// directly in the given directory, not below it. The tests pass the directory that holds the
// database.
bool has_scratch_dir(const std::string& dir)
{
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".sweep-scratch-", 0) == 0)
            return true;
    return false;
}

// External mode measures one sort per run: the quickest real runs there are.
const std::vector<std::string> external_matrix = {"--programs", "tamberel,corvane", "--mode", "external",
                                                  "--types",    "i,r",              "--dists", "u,k",
                                                  "--sizes",    "1e3..1e4",         "--repeat", "2"};

// The first list is taken by value, so the shared constant matrices are not changed by their
// callers. Nested calls read from left to right: with({"run"}, with(external_matrix, {db})) gives
// the command, then the options, then the database as the last word.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SweepCommandLine, EveryCommandAnswersHelpAndTheToolItsVersion)
{
    // Each command is asked for its help and for its version, since an option known to the top
    // level alone would be refused behind a subcommand.
    for (const char* command : {"run", "plan", "export", "merge", "report"}) {
        SCOPED_TRACE(command);
        const program_result r = sweep({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(contains(r.out, "Example")) << r.out;
        EXPECT_TRUE(contains(r.out, std::string("sweep ") + command)) << r.out;
        EXPECT_TRUE(contains(r.out, "README")) << r.out;
        const program_result v = sweep({command, "--version"});
        EXPECT_EQ(v.status, 0) << v.err;
        // Searching backwards from position 0 can match only at the start, so this reads as
        // "starts with". The same form is used throughout the file wherever a message or a line
        // has to begin with a given text.
        EXPECT_EQ(v.out.rfind("sweep 1.", 0), 0u) << v.out;
    }
    const program_result v = sweep({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("sweep 1.", 0), 0u) << v.out;
    EXPECT_TRUE(contains(sweep({"--help"}).out, "README"));

    // Each case pairs a command line with the word that the message has to contain: mostly the
    // option at fault, for the empty command line the missing subcommand, for merge the missing
    // operand.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } bad[] = {
        {{}, "subcommand"},
        {{"run", "--dists", "u", "--sizes", "1e3", "--types", "x", "--dry-run"}, "--types"},
        {{"run", "--stop", "spread", "--budget", "5", "--dry-run"}, "--budget"},
        {{"run", "--sizes", "10", "--flood", "64"}, "--flood"},
        {{"run", "--mode", "external", "--sizes", "10", "--events", "simulated"}, "--events"},
        {{"run", "--sizes", "10", "--repeat", "2", "--repetition", "3"}, "--repetition"},
        {{"export", "/nonexistent/results.db"}, "cannot open"},
        {{"merge", "out.db"}, "IN"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.message);
        const program_result r = sweep(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        // A refusal leaves standard output empty, so that a script which pipes an export or a plan
        // onwards does not take an error text for data.
        EXPECT_EQ(r.out, "");
    }
}

// An empty value is refused with the option's name before anything is
// measured or written: it would otherwise swallow the next word, or make a
// temporary database that is gone when the sweep ends.
TEST(SweepCommandLine, EmptyValuesAndPathsAreRefusedNamingTheOption)
{
    // One directory serves all cases and starts empty. Since every case is refused, it has to be
    // still empty after each of them, which covers the database and also lock files or scratch
    // directories under names that the test does not know.
    scoped_temp_dir dir;
    const std::string db = dir.file("r.db");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"run", "--programs=", "--dry-run", "--dists", "u", "--sizes", "1000", db}, "--programs: the value is empty"},
        {{"run", "--programs", "", "--sizes", "1000", db}, "--programs: the value is empty"},
        {{"run", "--programs", ",", "--sizes", "1000", db}, "--programs: the list has an empty item"},
        {{"run", "--programs", "tamberel", "--sizes", "1000,,1e4", db}, "--sizes: the list has an empty item"},
        {{"run", "--programs", "tamberel", "--sizes", "1000", ""}, "DB: the value is empty"},
        {{"run", "--programs", "tamberel", "--sizes", "1000", "--shard=", db}, "--shard: the value is empty"},
        {{"run", "--programs", "tamberel", "--sizes", "1000", "--continue", "", db}, "--continue: the value is empty"},
        {{"run", "--programs", "tamberel", "--sizes", "1000", "--bin", "", db}, "--bin: the value is empty"},
        {{"plan", "--programs", "tamberel", "--sizes", "1000", "--scratch=", db}, "--scratch: the value is empty"},
        {{"merge", "", db}, "OUT: the value is empty"},
        {{"merge", db, ""}, "IN: the value is empty"},
        {{"export", ""}, "DB: the value is empty"},
        {{"report", db, "--out", ""}, "--out: the value is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const program_result r = sweep(c.args);
        EXPECT_EQ(r.status, 1);
        // The message is required at the very start of standard error, so nothing may be printed
        // before the refusal, such as a note about the matrix chosen.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing is written";
    }
}

// A mistyped word is named, with what was expected, before anything runs.
TEST(SweepCommandLine, AMistypedWordIsNamedBeforeAnythingRuns)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("r.db"), fresh = dir.file("fresh.db");
    // A real sweep first, because the export cases need a database with known content. It holds
    // runs of tamberel alone, which is why those messages have to end by naming tamberel as the
    // one program there is.
    ASSERT_EQ(sweep({"run", "--programs", "tamberel", "--mode", "external", "--dists", "u", "--sizes", "1000", db}).status, 0);
    // The list ends in --sizes on purpose: the first word that a case adds becomes its value. A
    // case with a good size adds 1000 and then the option it is about.
    const std::vector<std::string> run = {"run", "--programs", "tamberel", "--dists", "u", "--sizes"};
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"bogus"}, "\"bogus\" is not a command; the commands are run, plan, export, merge, report"},
        {{"RUN", fresh}, "\"RUN\" is not a command; the commands are run,"},
        {with(run, {"1000", fresh, dir.file("extra.db")}), "The following argument was not expected: " + dir.file("extra.db")},
        {with(run, {"1e3...1e5", fresh}), "sweep: --sizes: \"1e3...1e5\" is not a size"},
        {with(run, {"0x10", fresh}), "sweep: --sizes: \"0x10\" is not a size"},
        {with(run, {"1000", "--timeout", "nan", fresh}), "--timeout: \"nan\" is not a number of seconds above 0"},
        {with(run, {"1000", "--seed-base", "a b", fresh}), "--seed-base: not 1 to 64 letters, digits"},
        {with(run, {"1000", "--label", "a\nb", fresh}), "sweep: --label: label \"a\\x0ab\" is not 1 to 64 letters, digits"},
        {{"run", "--programs", "tamberel", "--sizes", "1000", "--build", "..=" + dir.path(), fresh},
         "sweep: --build: \"..=" + dir.path() + "\" is not NAME=DIR with a name of 1 to 64 letters"},
        {{"run", "--programs", "tamberel", "--sizes", "1000", "--build", "-=" + dir.path(), fresh}, "sweep: --build: \"-="},
        {{"run", "--programs", "tamberel", "--sizes", "1000", "--build", "-x=" + dir.path(), fresh}, "sweep: --build: \"-x="},
        {{"run", "--programs", "tamberel,nosuch", "--dists", "u", "--sizes", "1000", "--dry-run", fresh},
         "sweep: --programs: no program \"nosuch\"; the programs of this build are tamberel, corvane"},
        {{"run", "--programs", "pdqsrot", "--dists", "u", "--sizes", "1000", "--dry-run", fresh},
         "sweep: --programs: no program \"pdqsrot\" (did you mean pdqsort?); the programs of this build are"},
        {{"export", "--programs", "nosuch", db}, "sweep: --programs: " + db + " holds no runs of \"nosuch\"; its programs are tamberel"},
        {{"export", "--format", "markdown", "--baseline", "nosuch", db},
         "sweep: --baseline: " + db + " holds no runs of \"nosuch\"; its programs are tamberel"},
    };
    // The messages are compared from their first character, including the quoted word. The label
    // with a line break has to come back as a\x0ab, escaped, so that the message stays on one
    // line. The path in fresh is checked after every case, dry run or not.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const program_result r = sweep(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(fresh));
    }
}

TEST(SweepPlanCommand, PrintsOneSweepRunCommandPerRunOfThePlan)
{
    scoped_temp_dir dir;
    const program_result r = sweep(with({"plan"}, with(external_matrix, {dir.file("results.db")})));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    // Two programs, two types, two distributions, two sizes and two repetitions make 32 lines.
    ASSERT_EQ(lines.size(), 2u * 2 * 2 * 2 * 2);
    std::set<std::string> dbs;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind(program_path("sweep") + " run --programs ", 0), 0u) << line;
        EXPECT_TRUE(contains(line, "--mode external --repeat 2 --repetition ")) << line;
        // The database is the last word of the line. Collecting these words in a set shows below
        // that no two lines share a file, which would make commands that run side by side wait for
        // or refuse each other.
        dbs.insert(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(dbs.size(), lines.size());
    // The number is padded to the width that 32 lines need, so the names sort in plan order and
    // the first in the set is 01.
    EXPECT_EQ(*dbs.begin(), dir.file("results-01.db"));
    // The program varies fastest: the first two lines are the two programs on one and the same
    // configuration, and only then does the configuration change.
    EXPECT_TRUE(contains(lines[0], "--programs tamberel --types i --dists u --sizes 1000"));
    EXPECT_TRUE(contains(lines[1], "--programs corvane --types i --dists u --sizes 1000"));
}

// An executor that reads the plan line by line must run only the planned
// commands, whatever the paths are called.
TEST(SweepPlanCommand, PathsCannotSplitALineAndANameMayStartWithADash)
{
    scoped_temp_dir dir;
    const std::vector<std::string> matrix = {"--programs", "tamberel", "--mode", "external", "--dists", "u", "--sizes", "1000"};
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{dir.file("nl\ntouch CANARY\n.db")}, "DB: \""},
        {{"--bin", dir.file("bin\ntouch CANARY"), dir.file("r.db")}, "--bin: \""},
        {{"--scratch", dir.file("s\rx"), dir.file("r.db")}, "--scratch: \""},
    };
    // If such a path were printed as it is, the text after the line break would stand on a line of
    // its own, and a line by line executor would run it as a command. The plan is refused as a
    // whole, so standard output stays empty.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        const program_result r = sweep(with(with({"plan"}, matrix), c.args));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, c.message) && contains(r.err, "holds a control character")) << r.err;
        EXPECT_EQ(r.out, "");
    }

    // The line names the database so that it is not read as an option, and it runs.
    const program_result r = sweep(with(with({"plan"}, matrix), {"--", "-r.db"}));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lines_of(r.out).size(), 1u);
    const std::string line = lines_of(r.out)[0];
    // The expected ending is ten characters long: a space, then ./-r-1.db. The plan has a single
    // run, so its number needs no padding.
    EXPECT_EQ(line.substr(line.size() - 10), " ./-r-1.db") << line;
    // The line is given to a shell inside the temporary directory because its database path is
    // relative. That the run is then found in -r-1.db shows that the leading dash was read as part
    // of a name.
    EXPECT_EQ(std::system(("cd " + dir.path() + " && " + line + " 2>/dev/null").c_str()), 0) << line;
    EXPECT_EQ(stored(dir.file("-r-1.db")).size(), 1u);
}

// Each line is a sweep of its own, yet none drops an option of the plan, and
// all share one seed base: the programs of a configuration and repetition
// sort the same inputs, as in one sweep.
TEST(SweepPlanCommand, EveryLineCarriesThePlansOptionsAndOneSeedBase)
{
    scoped_temp_dir dir;
    // The timeout has eight significant digits so that a loss of precision shows: printed with the
    // usual six it would become 1.23457e+06, and the line would carry another limit than the one
    // asked for.
    const program_result r =
        sweep({"plan", "--programs", "tamberel,corvane", "--dists", "u", "--sizes", "1000,2000", "--label", "before", "--timeout",
               "1234567.5", "--cache", "warm", "--stop", "interval", "--precision", "0.05", "--budget", "7", "--cpus",
               "0", "--again", dir.file("r.db")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Two programs and two sizes at one repetition give four lines.
    ASSERT_EQ(lines_of(r.out).size(), 4u);
    std::set<std::string> bases;
    // Each expected text has a space on both sides, so an option is accepted only with its exact
    // value and not as the beginning of a longer one.
    for (const std::string& line : lines_of(r.out)) {
        for (const char* words : {" --label before ", " --timeout 1234567.5 ", " --cache warm ", " --stop interval ",
                                  " --precision 0.05 ", " --budget 7 ", " --cpus 0 ", " --again "})
            EXPECT_TRUE(contains(line, words)) << words << "in " << line;
        const std::string option = " --seed-base ";
        const std::size_t at = line.find(option);
        ASSERT_NE(at, std::string::npos) << line;
        // Takes the word after the option, up to the next space. There is such a space because the
        // database follows as the last word of the line.
        bases.insert(line.substr(at + option.size(), line.find(' ', at + option.size()) - at - option.size()));
    }
    EXPECT_EQ(bases.size(), 1u);

    // The lines measured one by one store one seed per repetition.
    bin_dir bin;
    for (const char* name : {"alpha", "beta"})
        bin.script(name, "printf '\\t<run>\\n\\t\\t<time unit=\"s\">0.5</time>\\n\\t</run>\\n'");
    const program_result plan = sweep({"plan", "--programs", "alpha,beta", "--dists", "u", "--sizes", "10", "--repeat", "2", "--bin",
                                       bin.dir.path(), dir.file("s.db")});
    ASSERT_EQ(plan.status, 0) << plan.err;
    // The seeds are gathered by size and repetition, across the programs and across the databases
    // of the separate lines. A configuration whose set holds two seeds would mean that its
    // programs sorted different inputs.
    std::map<std::pair<std::int64_t, std::int64_t>, std::set<std::int64_t>> seeds;
    std::set<std::int64_t> all;
    for (const std::string& line : lines_of(plan.out)) {
        ASSERT_EQ(std::system((line + " 2>/dev/null").c_str()), 0) << line;
        for (const sweep::stored_run& s : stored(line.substr(line.rfind(' ') + 1))) {
            ASSERT_TRUE(s.run.seed);
            seeds[{s.run.key.size_elements, s.run.key.repetition}].insert(*s.run.seed);
            all.insert(*s.run.seed);
        }
    }
    // Two programs and two repetitions of one size make four lines but two pairs of size and
    // repetition. Each pair has to show one seed and the pairs different ones, so two seeds remain
    // in all; with a seed base per line there could be four.
    EXPECT_EQ(lines_of(plan.out).size(), 4u);
    EXPECT_EQ(seeds.size(), 2u);
    for (const auto& [configuration, given] : seeds)
        EXPECT_EQ(given.size(), 1u) << "size " << configuration.first << " #" << configuration.second;
    EXPECT_EQ(all.size(), 2u);
}

TEST(SweepRun, ExternalSweepStoresEveryRunAndResumesWithWhatIsLeft)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    // Half of the plan is measured first, through a shard. Its results then serve as the stored
    // part from which the full sweep below has to resume.
    const program_result first = sweep(with({"run"}, with(external_matrix, {"--shard", "1/2", db})));
    ASSERT_EQ(first.status, 0) << first.err;
    const std::vector<sweep::stored_run> shard = stored(db);
    ASSERT_FALSE(shard.empty());
    for (const sweep::stored_run& s : shard) {
        // The error text is read only when the check fails, as the message after an expectation is
        // not evaluated otherwise. A run that succeeded need not have one.
        EXPECT_TRUE(s.run.ok) << *s.run.error_text;
        EXPECT_GT(*s.run.record.median_time_s, 0);
        // The data file is rounded up to whole pages.
        EXPECT_GE(*s.run.record.size_elements, s.run.key.size_elements);
        EXPECT_TRUE(contains(*s.run.record_text, "<algorithm>" + s.run.key.program + "</algorithm>"));
        EXPECT_EQ(s.sweep.outcome, "complete");
        EXPECT_EQ(s.sweep.shard, "1/2");
        EXPECT_TRUE(contains(s.sweep.suite_version, "1."));
        EXPECT_GT(s.machine.cores, 0);
    }
    EXPECT_FALSE(has_scratch_dir(dir.path()));

    // The whole plan again: only the other shard's runs are measured.
    const program_result rest = sweep(with({"run"}, with(external_matrix, {db})));
    ASSERT_EQ(rest.status, 0) << rest.err;
    // The number skipped is taken from what the first sweep stored, not assumed to be 16, so the
    // test does not fix how a shard divides the plan.
    EXPECT_TRUE(contains(rest.err, std::to_string(shard.size()) + " of 32 runs are stored already")) << rest.err;
    EXPECT_EQ(keys_of(stored(db)), planned_keys(external_matrix));

    // With nothing left to measure, the sweep still succeeds. Scripts can therefore repeat the
    // same command until it reports that all is stored.
    const program_result again = sweep(with({"run"}, with(external_matrix, {db})));
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(contains(again.err, "all 32 runs are stored already")) << again.err;
    EXPECT_EQ(stored(db).size(), 32u);
}

// Every external-mode run sorts a fresh copy of its data file: a stand-in
// writes the digest of the input it is handed before the real program sorts
// it, and every repetition of a configuration must see the same input.
TEST(SweepRun, ExternalRunsEachSortAFreshCopyOfTheDataFile)
{
    bin_dir bin;
    bin.link("seedloom");
    // In external mode the second argument is the data file. The digest goes to standard error,
    // which the sweep stores with the run, and comes before the sort because the program sorts the
    // file in place. The exec then passes the same arguments on to the real program.
    bin.script("tamberel", "md5sum < \"$2\" | cut -c1-32 >&2; exec " + program_path("tamberel") + " \"$@\"");
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    const program_result r = sweep({"run", "--programs", "tamberel", "--mode", "external", "--dists", "u,r",
                                    "--sizes", "1000", "--repeat", "3", "--bin", bin.dir.path(), db});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::set<std::string>> inputs;  // by distribution
    for (const sweep::stored_run& s : stored(db)) {
        EXPECT_TRUE(s.run.ok) << s.run.stderr_text;
        inputs[s.run.key.distribution].insert(s.run.stderr_text.substr(0, 32));
    }
    // With three repetitions per distribution, one digest in each set means that every sort began
    // from the same bytes. A file sorted by the first repetition and used again would give a
    // second digest. The last check makes sure that the digests tell inputs apart at all.
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs["u"].size(), 1u) << "a repetition sorted another input than the first";
    EXPECT_EQ(inputs["r"].size(), 1u) << "a repetition sorted another input than the first";
    EXPECT_NE(*inputs["u"].begin(), *inputs["r"].begin());
}

TEST(SweepRun, OnATerminalProgressIsOneLiveLine)
{
    testing_support::pseudo_terminal terminal;
    // Some build environments offer no pseudo-terminal; the test is then skipped, since the live
    // line is drawn only for a terminal.
    if (!terminal.opened())
        GTEST_SKIP() << "no pseudo-terminal on this machine";
    scoped_temp_dir dir;
    std::string sweep_path = program_path("sweep"), db = dir.file("results.db");
    velmo::spawn_options o;
    o.argv = {sweep_path, "run", "--programs", "tamberel,ostrine", "--mode", "external", "--dists", "u", "--sizes", "1e4", db};
    // Only standard error is connected to the terminal. Progress is written there, and standard
    // output is discarded so that it cannot mix into the captured screen.
    o.streams = {{0, velmo::child_stream::to_descriptor(0)},
                 {1, velmo::child_stream::null()},
                 {2, velmo::child_stream::to_descriptor(terminal.slave)}};
    velmo::child_process child(o);
    // The test has to give up its own copy of the slave end. As long as any process holds it open,
    // reading from the master does not end, and the loop below would hang after the sweep is gone.
    terminal.close_slave();
    std::string screen;
    char buf[4096];
    // The screen is read to its end before the child is waited for. In the other order a sweep
    // that filled the terminal's buffer would block on writing while the test blocked on waiting.
    for (;;) {
        const ssize_t n = read(terminal.master, buf, sizeof buf);
        if (n <= 0)
            break;  // EIO once the sweep has closed the terminal
        screen.append(buf, static_cast<std::size_t>(n));
    }
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    // The sweep draws which of the two runs first.
    const auto line = [](int done, const std::string& program) {
        return "\r\x1b[K[" + std::to_string(done) + "/2] " + program + " -ei -du 10000 (external) #1, elapsed ";
    };
    EXPECT_TRUE((contains(screen, line(0, "tamberel")) && contains(screen, line(1, "ostrine"))) ||
                (contains(screen, line(0, "ostrine")) && contains(screen, line(1, "tamberel"))))
        << screen;
    EXPECT_TRUE(contains(screen, " left")) << screen;
    EXPECT_TRUE(contains(screen, "\r\x1b[Ksweep: 2 runs stored in ")) << screen;
    // The text "#1: " is how a line about a single run continues, as the failed runs test shows.
    // Its absence means that the live line stood in for such lines.
    EXPECT_FALSE(contains(screen, "#1: ")) << "a line per run on a terminal: " << screen;
}

TEST(SweepRun, FloodedRunsAreAConfigurationOfTheirOwn)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    const std::vector<std::string> matrix = {"--programs", "tamberel", "--mode", "external", "--dists", "u", "--sizes", "1e4"};
    // The flooded sweep goes first and the plain one second, on the same matrix and database. If
    // the flood were not part of what identifies a run, the second sweep would find its run stored
    // already and measure nothing, and only one row would be there.
    const program_result flooded = sweep(with({"run", "--flood", "2"}, with(matrix, {db})));
    ASSERT_EQ(flooded.status, 0) << flooded.err;
    const program_result plain = sweep(with({"run"}, with(matrix, {db})));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<sweep::stored_run> runs = stored(db);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].run.flood_mb, 2);
    // A run without a flood stores no value rather than 0, so the two kinds can be told apart by
    // presence alone.
    EXPECT_FALSE(runs[1].run.flood_mb.has_value());
    EXPECT_TRUE(runs[0].run.ok && runs[1].run.ok);
}

// A program that answers for another run than the one asked fails the run,
// so that its times are not filed under the planned configuration: stand-ins
// that run tamberel under another name, for pairs in place of ints, and on
// another distribution.
TEST(SweepRun, ARecordOfAnotherRunThanPlannedFailsTheRun)
{
    const std::string tamberel = program_path("tamberel");
    // The bodies rest on the order of the arguments. In external mode the type comes first and the
    // data file second; in internal mode the order is seed, type, distribution, size. The second
    // case drops the type and puts -ep in its place, the third replaces the distribution and keeps
    // the rest.
    const struct {
        const char* program;
        std::string body;
        const char* mode;
        const char* reason;
    } cases[] = {
        {"impostor", "exec " + tamberel + " \"$@\"", "external",
         "the record's algorithm is \"tamberel\", not the planned \"impostor\""},
        {"tamberel", "shift; exec " + tamberel + " -ep \"$@\"", "external",
         "the record's element type is \"pair\", not the planned \"int\""},
        {"tamberel", "exec " + tamberel + " \"$1\" \"$2\" -dr \"$4\"", "internal",
         "the record's distribution is \"few-swaps(log)\", not the planned \"uniform\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        bin_dir bin;
        bin.link("seedloom");
        bin.script(c.program, c.body);
        scoped_temp_dir dir;
        const std::string db = dir.file("results.db");
        // The stand-ins read their arguments by position: the spread rule adds none.
        const program_result r = sweep({"run", "--programs", c.program, "--types", "i", "--dists", "u", "--mode",
                                        c.mode, "--sizes", "1000", "--stop", "spread", "--bin", bin.dir.path(), db});
        EXPECT_EQ(r.status, 1) << r.err;
        const std::vector<sweep::stored_run> runs = stored(db);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_FALSE(runs[0].run.ok);
        EXPECT_EQ(runs[0].run.error_text, c.reason);
    }
}

TEST(SweepRun, FailedRunsAreStoredWithTheirReasonAndTheSweepGoesOn)
{
    bin_dir bin;
    bin.link("corvane");
    // A data file that the programs must refuse: empty.
    bin.script("seedloom", ": > \"$4\"");
    bin.script("crasher", "echo about to crash >&2; kill -SEGV $$");
    // With exec the sleep takes the place of the shell, so the process that the sweep stops at its
    // time limit is the sleeping one. Without it, ending the shell could leave the sleep running.
    bin.script("sleeper", "exec sleep 30");
    // The record lacks its closing tag, so it cannot be parsed, although the script itself ends
    // with status 0.
    bin.script("babbler", "echo '\t<run><time unit=\"s\">0.1</time>'");
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    // The limit of 1 s applies to each run and is meant for the sleeper; the other three end by
    // themselves long before it.
    const program_result r =
        sweep({"run", "--programs", "corvane,crasher,sleeper,babbler", "--mode", "external", "--dists", "u", "--sizes", "1000",
               "--timeout", "1", "--bin", bin.dir.path(), db});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "4 runs stored in " + db + ", 4 failed:")) << r.err;

    // corvane's reason is its record's error line.
    const std::map<std::string, std::string> reasons = {
        {"corvane", ""},
        {"crasher", "killed by signal 11"},
        {"sleeper", "timed out after 1 s"},
        {"babbler", "the run record does not parse"},
    };
    const std::vector<sweep::stored_run> runs = stored(db);
    ASSERT_EQ(runs.size(), 4u);
    for (const sweep::stored_run& s : runs) {
        SCOPED_TRACE(s.run.key.program);
        EXPECT_FALSE(s.run.ok);
        ASSERT_TRUE(s.run.error_text);
        // The empty text given for corvane matches anything, so this says nothing about its
        // message. The checks by program further down require that it is not empty and stands in
        // the record's error element.
        EXPECT_TRUE(contains(*s.run.error_text, reasons.at(s.run.key.program))) << *s.run.error_text;
        EXPECT_TRUE(contains(r.err, s.run.key.program + " -ei -du 1000 (external) #1: " + *s.run.error_text))
            << r.err;
        EXPECT_EQ(s.sweep.outcome, "failures");
    }
    // The programs of a configuration run in a drawn order.
    std::map<std::string, sweep::run_row> by_program;
    // Indexes the runs by program, since their positions in the database depend on the drawn order
    // and cannot be used to find a particular one.
    for (const sweep::stored_run& s : runs)
        by_program[s.run.key.program] = s.run;
    EXPECT_EQ(by_program["corvane"].exit_status, 1);
    EXPECT_FALSE(by_program["corvane"].error_text->empty());
    EXPECT_TRUE(contains(*by_program["corvane"].record_text, "<error>" + *by_program["corvane"].error_text + "</error>"));
    EXPECT_EQ(by_program["crasher"].term_signal, SIGSEGV);
    EXPECT_EQ(by_program["crasher"].stderr_text, "about to crash\n");
    EXPECT_TRUE(by_program["sleeper"].timed_out);
    // The script would sleep for 30 s, so a wall time below 10 s shows that the limit of 1 s ended
    // it, with ample room for a loaded machine.
    EXPECT_LT(by_program["sleeper"].wall_time_s, 10);
    // Status 0 and still a failed run: the record is judged separately from the way the process
    // ended, and both have to be good.
    EXPECT_EQ(by_program["babbler"].exit_status, 0);
    EXPECT_FALSE(has_scratch_dir(dir.path()));

    // Failed runs are measured again when the sweep is run again.
    const program_result again =
        sweep({"run", "--programs", "crasher", "--mode", "external", "--dists", "u", "--sizes", "1000", "--bin", bin.dir.path(), db});
    EXPECT_EQ(again.status, 1);
    // The four failures stay and the new attempt is added, which makes five rows. An earlier
    // failure does not count as stored when the sweep decides what is left, but it is not removed
    // either.
    EXPECT_EQ(stored(db).size(), 5u);
}

// A build name stands for one executable: rebuilt in place, a build's new
// runs would be pooled with its old ones. Refused before anything is
// measured, for a named build and for the programs of --bin alike, unless
// --replace-build removes the old runs, saying so.
TEST(SweepRun, AnotherExecutableUnderAStoredBuildNameIsRefusedBeforeMeasuring)
{
    bin_dir bin;
    scoped_temp_dir dir;
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "--build" : "--bin");
        // The two ways of naming programs also decide what --replace-build expects: the build's
        // name, here after, when the directory came through --build, and the program's own name,
        // prog, when it came through --bin.
        const std::string db = dir.file(named ? "named.db" : "bin.db"), name = named ? "after" : "prog";
        std::vector<std::string> args = {"run", "--programs", "prog", "--types", "i", "--dists", "u", "--sizes", "10,20", db};
        if (named)
            args.insert(args.end(), {"--build", "after=" + bin.dir.path()});
        else
            args.insert(args.end(), {"--bin", bin.dir.path()});
        // The two contents differ only in the exit status, which is enough to give the file
        // another digest. Neither writes a record, so every run fails; the refusal has to come
        // from the digest alone, and failed runs count as runs of the old executable.
        bin.script("prog", "exit 3");
        EXPECT_EQ(sweep(args).status, 1);  // its runs fail, and are stored
        const std::vector<sweep::stored_run> old = stored(db);
        ASSERT_EQ(old.size(), 2u);

        bin.script("prog", "exit 4");
        program_result r = sweep(args);
        EXPECT_EQ(r.status, 1);
        // The message has to give the number of runs, the program and the digest of the executable
        // they came from. The build name appears only where one was given.
        EXPECT_TRUE(contains(r.err, db + " holds 2 runs of prog" +
                                        (named ? std::string(" under the build name \"after\"") : std::string()) +
                                        " from the executable " + *old[0].run.program_digest))
            << r.err;
        EXPECT_TRUE(contains(r.err, "measure it under another build name, or remove those runs with --replace-build " +
                                        name))
            << r.err;
        // Still the two old runs: the refusal came before the new executable was started.
        EXPECT_EQ(stored(db).size(), 2u);

        // The option is appended to the same command, so the only difference from the refused
        // attempt is the permission to remove the old runs.
        args.insert(args.end(), {"--replace-build", name});
        r = sweep(args);
        EXPECT_TRUE(contains(r.err, "sweep: --replace-build " + name + ": removing 2 runs of prog")) << r.err;
        const std::vector<sweep::stored_run> now = stored(db);
        // Two rows, not four: the old runs are gone and the two new ones stand in their place,
        // each with the new digest. The sweep's status is not checked here, as the new script
        // fails its runs as well.
        ASSERT_EQ(now.size(), 2u);
        for (const sweep::stored_run& s : now)
            EXPECT_NE(s.run.program_digest, old[0].run.program_digest);
    }
    // A name that matches no program of the sweep is refused rather than ignored, so a mistyped
    // name does not pass for a removal that took place.
    const program_result r = sweep({"run", "--programs", "prog", "--sizes", "10", "--bin", bin.dir.path(),
                                    "--replace-build", "other", dir.file("x.db")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "--replace-build \"other\": names no program of this sweep")) << r.err;
}

// Without matrix options a sweep measures the default matrix and says so;
// a matrix option given replaces its own part only, and the interval rule
// with its budget holds unless another rule is given.
TEST(SweepRun, MatrixOptionsNotGivenComeFromTheDefaultMatrix)
{
    scoped_temp_dir dir;
    const program_result r = sweep({"run", "--dry-run", dir.file("results.db")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "sweep: no matrix option given, so the default matrix: --programs all --types i "
                                "--dists u,D,M --sizes 3e5,1e6 ("))
        << r.err;
    // Compares whole plans, not only the message: the default has to expand to the same keys as
    // the options that the message claims it stands for.
    EXPECT_EQ(planned_keys({}), planned_keys({"--programs", "all", "--types", "i", "--dists", "u,D,M", "--sizes",
                                              "3e5,1e6"}));
    EXPECT_TRUE(contains(r.out, "x 1 type x 3 distributions x 2 sizes x 1 repetition\n")) << r.out;
    // One option given at a time, here the programs and below the sizes with the distributions.
    // The parts that are not given have to keep their default instead of becoming empty or falling
    // back together.
    EXPECT_EQ(planned_keys({"--programs", "tamberel"}),
              planned_keys({"--programs", "tamberel", "--types", "i", "--dists", "u,D,M", "--sizes", "3e5,1e6"}));
    EXPECT_EQ(planned_keys({"--sizes", "1000", "--dists", "u"}),
              planned_keys({"--programs", "all", "--types", "i", "--dists", "u", "--sizes", "1000"}));
}

// Every option that `plan --help` and `submit --help` list is one that
// subcommand accepts: a matrix that each of them is added to alone is
// planned, not refused.
TEST(SweepHelp, EveryListedOptionOfPlanAndSubmitIsAccepted)
{
    scoped_temp_dir dir;
    // The file holds 64 bytes, a whole number of elements for types of 4 or 8 bytes. A length that
    // did not divide evenly would be refused and hide whether the option itself is accepted.
    const std::string data = dir.file("keys.dat");
    std::ofstream(data, std::ios::binary) << std::string(64, '\x01');
    // A value for each option that takes one; an option missing here fails
    // the test, so that a new option is walked too.
    const std::map<std::string, std::vector<std::string>> values = {
        {"--programs", {"tamberel"}}, {"--types", {"i"}},       {"--dists", {"u"}},
        {"--sizes", {"100"}},         {"--mode", {"internal"}}, {"--repeat", {"2"}},
        {"--repetition", {"1"}},      {"--shard", {"1/1"}},     {"--bin", {fs::path(program_path("sweep")).parent_path()}},
        {"--label", {"walk"}},        {"--seed-base", {"walk"}}, {"--again", {}},
        {"--timeout", {"60"}},        {"--flood", {"16"}},      {"--cache", {"warm"}}, {"--events", {"simulated"}},
        {"--stop", {"spread"}},       {"--precision", {"0.05"}}, {"--budget", {"2"}},
        {"--scratch", {dir.path()}},  {"--cpus", {std::to_string(velmo::allowed_processors().front())}},        {"--data", {data}},
        {"--tasks", {"1"}},           {"--dir", {dir.file("jobs")}}, {"--partition", {"p"}},
        {"--account", {"a"}},         {"--time", {"1:00"}},     {"--sbatch", {"--qos=low"}},
        {"--script-only", {}},        {"--version", {}},        {"-h,--help", {}},
        // run's own, which would be refused here
        {"--build", {"b=" + dir.path()}}, {"--dry-run", {}},     {"--wait", {}},
        {"--continue", {"0123456789abcdef0123456789abcdef"}},
    };
    // What an option's value needs beside it to make sense.
    const std::map<std::string, std::vector<std::string>> companions = {
        {"--flood", {"--mode", "external"}}, {"--scratch", {"--mode", "external"}},
        {"--precision", {"--stop", "interval"}}, {"--budget", {"--stop", "interval"}},
        {"--repetition", {"--repeat", "2"}},
    };
    // Both commands are walked in the same way: read the options from the help text, then try each
    // one alone on top of a tiny matrix. The help text is thereby the list that is tested, not a
    // copy kept here.
    for (const std::string command : {"plan", "submit"}) {
        const program_result help = sweep({command, "--help"});
        ASSERT_EQ(help.status, 0) << help.err;
        std::vector<std::string> listed;
        for (const std::string& line : lines_of(help.out)) {
            std::istringstream in(line);
            std::string first;
            if (line.rfind("  -", 0) == 0 && in >> first)
                listed.push_back(first);
        }
        // Guards the way the list is read. If the layout of the help changed and no line began
        // with two spaces and a dash any more, the loop below would try nothing and the test would
        // pass without having checked anything.
        EXPECT_GT(listed.size(), 15u) << help.out;
        // submit's options of a history need a repository of commits:
        // sweep_history_test walks them.
        const std::set<std::string> of_history = {"--history", "--every", "--repo", "--build-command", "--build-cache"};
        for (const std::string& option : listed) {
            if (option == "-h,--help" || option == "--version" || of_history.count(option))
                continue;
            const auto v = values.find(option);
            ASSERT_NE(v, values.end()) << command << " lists " << option << ", which this test has no value for";
            std::vector<std::string> args = {command, option};
            args.insert(args.end(), v->second.begin(), v->second.end());
            const auto c = companions.find(option);
            // Some options are refused on their own, such as --precision without the interval
            // rule. Their companions are added so that a refusal means that the option is not
            // accepted, not that it lacks its context.
            if (c != companions.end())
                args.insert(args.end(), c->second.begin(), c->second.end());
            // A plan's programs and sizes kept small; a data file is measured whole.
            if (option != "--programs")
                args.insert(args.end(), {"--programs", "tamberel"});
            // A size of 100 would exceed the data file, whose 64 bytes hold 16 ints, and be
            // refused for that reason. With --data the sizes are therefore left out and the file
            // is planned whole.
            if (option != "--sizes" && option != "--data")
                args.insert(args.end(), {"--sizes", "100"});
            // A submission needs its number of tasks and its directory, and --script-only keeps it
            // from calling a scheduler. Each is added only when it is not the option under test,
            // since it would otherwise be given twice.
            if (command == "submit") {
                if (option != "--tasks")
                    args.insert(args.end(), {"--tasks", "1"});
                if (option != "--dir")
                    args.insert(args.end(), {"--dir", dir.file("jobs")});
                if (option != "--script-only")
                    args.push_back("--script-only");
            }
            args.push_back(dir.file("results.db"));
            const program_result r = sweep(args);
            EXPECT_EQ(r.status, 0) << "sweep " << command << " " << option << ": " << r.err;
        }
    }
}

// Stored runs of every element type guide the estimate: the key names the
// type, the plan takes its letter (the first letter of "uint64" is none).
TEST(SweepRun, DryRunEstimatesFromStoredRunsOfEveryType)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    {
        // The store is filled directly instead of by a sweep, so that the wall times are known
        // exactly. The enclosing block closes it before the tool opens the same file.
        sweep::store s(db);
        sweep::sweep_info info;
        info.uid = "stored";
        info.started_at_utc = "2026-12-22T07:00:00Z";
        info.command_line = info.suite_version = info.bin_dir = "x";
        const std::int64_t here = s.begin_sweep(s.machine_id(sweep::this_machine()), info);
        // The plan below writes uint64 as l and double as f. The third name has no letter at all;
        // a stored run of such a type has to be passed over without stopping the estimate or
        // adding to it.
        for (const char* type : {"uint64", "double", "no-such-type"}) {
            sweep::run_row row;
            row.uid = type;
            row.key = {"tamberel", type, "u", 1000, "internal", 1, ""};
            row.started_at_utc = "2026-12-22T07:00:01Z";
            row.ok = true;
            row.wall_time_s = 3.0;
            s.insert_run(here, row);
        }
    }
    const program_result r =
        sweep({"run", "--dry-run", "--programs", "tamberel", "--types", "l,f", "--dists", "u", "--sizes", "1e3", db});
    EXPECT_EQ(r.status, 0) << r.err;
    // Two planned runs at 3 s each give 6 s. The count of 2 shows that the run of the unknown type
    // was not used.
    EXPECT_TRUE(contains(r.out, "time: about 6 s, judged by 2 finished runs of " + sweep::this_machine().host_name +
                                    " in " + db + "\n"))
        << r.out;
}

// --dry-run adds up the plan, names the sizes a range yields, and judges
// its time by the finished runs the database holds of this host.
TEST(SweepRun, DryRunAddsUpThePlanAndEstimatesFromStoredRuns)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    const std::vector<std::string> matrix = {"--programs", "tamberel,corvane", "--dists", "u,r", "--sizes", "1e3"};
    // The range runs in powers of ten, so 1e3..1e5 gives 1000, 10000 and 100000. The database does
    // not exist yet, and the estimate says so instead of showing a time of zero.
    program_result r = sweep(with({"run", "--dry-run", "--dists", "u", "--sizes", "1e3..1e5", "--programs", "tamberel"}, {db}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "3 runs: 1 program x 1 type x 1 distribution x 3 sizes x 1 repetition\n"
                                "sizes: 1000, 10000, 100000\n"
                                "time: no estimate, " + db + " does not exist yet\n")) << r.out;
    {
        sweep::store s(db);
        sweep::sweep_info info;
        info.uid = "stored";
        info.started_at_utc = "2026-12-22T07:00:00Z";
        info.command_line = info.suite_version = info.bin_dir = "x";
        // A second machine is made from this one by changing the host name alone. Whatever else
        // the machine rows hold is equal, so only the name can keep its runs out of the estimate.
        sweep::machine_info elsewhere = sweep::this_machine();
        elsewhere.host_name += "-elsewhere";
        const std::int64_t here = s.begin_sweep(s.machine_id(sweep::this_machine()), info);
        // The second sweep gets a uid of its own; apart from that it reuses the same information.
        info.uid = "elsewhere";
        const std::int64_t there = s.begin_sweep(s.machine_id(elsewhere), info);
        // The uid of a run is put together from program, sweep and result. The good and the failed
        // run of corvane share sweep and key, and only the ending ok or failed keeps their uids
        // apart.
        const auto add = [&s](std::int64_t sweep_id, const std::string& program, double wall_s, bool ok) {
            sweep::run_row row;
            row.uid = program + std::to_string(sweep_id) + (ok ? "ok" : "failed");
            row.key = {program, "int", "u", 1000, "internal", 1, ""};
            row.started_at_utc = "2026-12-22T07:00:01Z";
            row.ok = ok;
            row.wall_time_s = wall_s;
            s.insert_run(sweep_id, row);
        };
        add(here, "tamberel", 2.0, true);
        add(here, "corvane", 4.0, true);
        add(here, "corvane", 400.0, false);  // failed runs are no guide
        add(there, "tamberel", 100.0, true);  // nor another host's
    }
    // The plan holds u and r for both programs, and only u is stored. With tamberel at 2 s and
    // corvane at 4 s, each counted for two distributions, the estimate is 2 + 2 + 4 + 4 = 12 s.
    // The run of 400 s or the one of 100 s would be plainly visible in the sum.
    r = sweep(with(with({"run", "--dry-run"}, matrix), {db}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The few-swaps runs are judged by each program's uniform ones.
    EXPECT_TRUE(contains(r.out, "time: about 12 s, judged by 2 finished runs of " + sweep::this_machine().host_name +
                                    " in " + db + "\n"))
        << r.out;
    // The first line counts the whole matrix and then the shard's part, here 2 of 4, so a user
    // sees both what is planned and what this command would do.
    r = sweep(with(with({"run", "--dry-run", "--shard", "2/2"}, matrix), {db}));
    EXPECT_TRUE(contains(r.out, "4 runs: 2 programs x 1 type x 2 distributions x 1 size x 1 repetition; "
                                "shard 2/2 holds 2 of them\n"))
        << r.out;

    // The program is not part of every build, so its case is checked only where it was built.
    if (fs::exists(program_path("vqsort"))) {
        // Two programs and two types would make 4 runs. vqsort does not sort pairs, so 3 are left,
        // and the line has to say why its product does not match its total.
        r = sweep({"run", "--dry-run", "--programs", "vqsort,tamberel", "--types", "i,p", "--dists", "u", "--sizes", "10", db});
        EXPECT_TRUE(contains(r.out, "3 runs: 2 programs x 2 types x 1 distribution x 1 size x 1 repetition = 4, "
                                    "less 1 of types that vqsort does not sort\n"))
            << r.out;
    }
}

// --cpus pins every program: a stand-in reports the processors it may run
// on, and the machine row records the set.
TEST(SweepRun, CpusPinsEveryProgramAndTheMachineRecordsTheSet)
{
    const std::vector<int> allowed = velmo::allowed_processors();
    ASSERT_FALSE(allowed.empty());
    // The processor comes from the set that this process may use, because any other would be
    // refused. A fixed number such as 0 could be outside the set in a container.
    const std::string cpu = std::to_string(allowed.back());
    bin_dir bin;
    // The grep reads its own status file, and a child inherits the processor set of its parent, so
    // the line shows where the script was allowed to run. Standard error is used because the sweep
    // stores that text with each run.
    bin.script("pinned", "grep Cpus_allowed_list /proc/self/status >&2");
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    const program_result r =
        sweep({"run", "--programs", "pinned", "--dists", "u", "--sizes", "10,20", "--cpus", cpu, "--bin", bin.dir.path(), db});
    EXPECT_EQ(r.status, 1) << r.err;  // the stand-in writes no record
    const std::vector<sweep::stored_run> runs = stored(db);
    ASSERT_EQ(runs.size(), 2u);
    for (const sweep::stored_run& s : runs) {
        EXPECT_EQ(s.run.stderr_text, "Cpus_allowed_list:\t" + cpu + "\n");
        // The machine row shows the restricted set, not the processors of the host, so that times
        // taken under different sets are not filed under one machine.
        EXPECT_EQ(s.machine.allowed_cpus, cpu);
        EXPECT_EQ(s.machine.allowed_cpu_count, 1);
    }

    // Without --cpus the machine is the one of the whole allowed set: another row.
    ASSERT_EQ(sweep({"run", "--programs", "pinned", "--dists", "u", "--sizes", "10", "--bin", bin.dir.path(), db}).status, 1);
    const std::vector<sweep::stored_run> all = stored(db);
    ASSERT_EQ(all.size(), 3u);
    // The size 10 run had failed, so it is measured again and becomes the third row. Its machine
    // is described by the whole allowed set, written in the same list form that the tool prints.
    EXPECT_EQ(all[2].machine.allowed_cpus, velmo::processor_list_text(allowed));
    EXPECT_EQ(all[2].machine.allowed_cpu_count, static_cast<std::int64_t>(allowed.size()));

    // Four malformed lists: empty, a range without an end, a letter, and an empty item between
    // commas. They fail as text, unlike the case below, where the number is well formed but this
    // process may not use it.
    for (const char* bad : {"", "1-", "a", "2,,3"}) {
        const program_result refused = sweep({"run", "--programs", "pinned", "--dists", "u", "--sizes", "10", "--cpus", bad, db});
        EXPECT_EQ(refused.status, 1) << bad;
        EXPECT_TRUE(contains(refused.err, "--cpus")) << refused.err;
    }
    const program_result outside =
        sweep({"run", "--programs", "pinned", "--dists", "u", "--sizes", "10", "--cpus", "1048575", "--bin", bin.dir.path(), db});
    EXPECT_EQ(outside.status, 1);
    EXPECT_TRUE(contains(outside.err, "sweep: --cpus 1048575: ")) << outside.err;
    // Neither the malformed lists nor the processor outside the set left a row behind.
    EXPECT_EQ(stored(db).size(), 3u);
}

// On the thread axis a parallel program is given each count and pinned to
// as many processors, a single-thread program runs once on its one thread;
// each count is a run of its own, stored with its threads, and a second
// sweep finds them all stored. A stand-in before the real ips4o-par says
// what it was given and where it may run.
TEST(SweepRun, ThreadAxisGivesEachParallelRunItsThreadsAndProcessors)
{
    const std::vector<int> allowed = velmo::allowed_processors();
    if (allowed.size() < 2)
        GTEST_SKIP() << "needs two processors to give a run two threads";
    bin_dir bin;
    bin.script("ips4o-par", "grep Cpus_allowed_list /proc/self/status >&2; echo \"given $1\" >&2; exec " +
                                program_path("ips4o-par") + " \"$@\"");
    bin.link("pdqsort");
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    // The two counts apply to ips4o-par only. pdqsort is in the same sweep to show that the axis
    // does not multiply a program that runs on one thread.
    const std::vector<std::string> args = {"run", "--programs", "ips4o-par,pdqsort", "--threads", "1,2", "--types", "i",
                                           "--dists", "u", "--sizes", "3000", "--bin", bin.dir.path(), db};
    const program_result r = sweep(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::pair<std::string, std::int64_t>, int> runs;  // by program and threads
    for (const sweep::stored_run& s : stored(db)) {
        ASSERT_TRUE(s.run.ok) << s.run.error_text.value_or("");
        // A run stored without its threads would be counted under 0 and so appear as an unexpected
        // entry in the comparison below, instead of stopping the test on an empty value.
        ++runs[{s.run.key.program, s.run.threads.value_or(0)}];
        EXPECT_EQ(s.run.key.threads, s.run.threads.value_or(0));
        EXPECT_EQ(s.run.parallel, s.run.key.program == "ips4o-par");
        if (s.run.key.program != "ips4o-par")
            continue;
        const std::int64_t n = *s.run.threads;
        EXPECT_TRUE(contains(s.run.record_text.value_or(""), "<threads>" + std::to_string(n) + "</threads>"));
        EXPECT_TRUE(contains(s.run.stderr_text, "given --threads=" + std::to_string(n) + "\n")) << s.run.stderr_text;
        // Pinned to n processors of the allowed ones: "Cpus_allowed_list:\t0-1" or "\t0".
        const std::string marker = "Cpus_allowed_list:\t";
        const std::size_t at = s.run.stderr_text.find(marker);
        ASSERT_NE(at, std::string::npos) << s.run.stderr_text;
        // Cuts the list out of the reported line, from behind the marker to the end of that line.
        // For two threads it may read 0-1 or 0,2, which is why it is parsed instead of being
        // compared as text.
        const std::string list = s.run.stderr_text.substr(at + marker.size(),
                                                          s.run.stderr_text.find('\n', at) - at - marker.size());
        const std::optional<std::vector<int>> pinned = velmo::parse_processor_list(list);
        ASSERT_TRUE(pinned) << list;
        // As many processors as threads: with fewer the threads would share one, and with more the
        // measurement would not be that of n processors. Each of them also has to belong to the
        // set that this process was given.
        EXPECT_EQ(pinned->size(), static_cast<std::size_t>(n)) << list;
        for (int cpu : *pinned)
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), cpu), allowed.end()) << list;
    }
    // Three runs in all: ips4o-par on 1 and on 2 threads, pdqsort once. Every count is 1, so the
    // sweep did not repeat pdqsort for the second thread count.
    EXPECT_EQ(runs, (std::map<std::pair<std::string, std::int64_t>, int>{
                        {{"ips4o-par", 1}, 1}, {{"ips4o-par", 2}, 1}, {{"pdqsort", 1}, 1}}));
    const program_result again = sweep(args);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(contains(again.err, "all 3 runs are stored already")) << again.err;
    // compare keeps the counts apart and sets the single-thread program beside each.
    const program_result c = sweep({"compare", "--programs", "pdqsort,ips4o-par", db});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_TRUE(contains(c.out, "int u 3000 1 thread ")) << c.out;
    EXPECT_TRUE(contains(c.out, "int u 3000 2 threads ")) << c.out;
    // The tables give each count a row.
    const program_result table = sweep({"export", "--format", "markdown", db});
    EXPECT_TRUE(contains(table.out, "| ips4o-par, 1 thread |")) << table.out;
    EXPECT_TRUE(contains(table.out, "| ips4o-par, 2 threads |")) << table.out;
}

TEST(SweepRun, InterruptionStopsTheRunKeepsTheFinishedOnesAndTellsHowToResume)
{
    const std::vector<std::string> matrix = {"--mode", "external", "--programs", "tamberel,ostrine", "--dists",
                                             "u,r,k,e", "--sizes", "1e5..1e6"};
    // A sweep that measures again what is stored resumes by finishing itself.
    const struct {
        // The cases differ in more than the signal. The first interrupts a sweep into a new
        // database; the second one with --again, whose database already holds the full plan.
        int sig;
        bool again;
    } cases[] = {{SIGINT, false}, {SIGTERM, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig);
        scoped_temp_dir dir;
        const std::string db = dir.file("results.db");
        // Fills the database first, so that --again has something to measure a second time.
        // Looking at what is stored could not tell such a sweep what it has left, which is why its
        // resume command takes another form below.
        if (c.again) {
            ASSERT_EQ(sweep(with({"run"}, with(matrix, {db}))).status, 0);
        }
        const std::vector<std::string> args = with(c.again ? std::vector<std::string>{"run", "--again"}
                                                           : std::vector<std::string>{"run"},
                                                   with(matrix, {db}));
        background b(args, dir, "sweep");
        // At least two runs have to be finished before the signal, so that there is something to
        // keep.
        ASSERT_TRUE(b.wait_for_runs(2)) << read_file(b.err);
        EXPECT_EQ(b.stop(c.sig), 1);
        const std::string err = read_file(b.err);
        const std::size_t at = err.find("sweep: resume with: ");
        ASSERT_NE(at, std::string::npos) << err;
        EXPECT_FALSE(has_scratch_dir(dir.path()));
        std::size_t kept = 0;
        // Counts only the runs of the interrupted sweep. In the second case the database also
        // holds the 16 runs of the complete sweep before it, which say nothing about what the
        // interruption kept.
        for (const sweep::stored_run& s : stored(db))
            kept += s.sweep.outcome == "interrupted";
        EXPECT_GE(kept, 2u);
        // Two programs, four distributions and two sizes make 16 runs. With fewer than 16 stored,
        // the sweep was really stopped midway and had not simply finished before the signal
        // reached it.
        EXPECT_LT(kept, 16u);

        // The 20 characters skipped are those of the search text "sweep: resume with: ". What
        // follows up to the line end is the command that a user would copy, and it is run below
        // exactly as printed.
        const std::string resume = err.substr(at + 20, err.find('\n', at) - at - 20);
        const std::string rest = "--mode external --programs tamberel,ostrine --dists u,r,k,e --sizes 1e5..1e6 " + db;
        // A plain repetition of --again would measure all 16 runs afresh. The printed command
        // therefore continues the interrupted sweep by its id, while in the other case the
        // original command is enough, because stored runs are skipped.
        if (c.again) {
            EXPECT_EQ(resume.rfind(program_path("sweep") + " run --continue ", 0), 0u) << resume;
            EXPECT_EQ(resume.substr(resume.size() - rest.size()), rest);
        } else {
            EXPECT_EQ(resume, program_path("sweep") + " run " + rest);
        }
        ASSERT_EQ(std::system((resume + " 2>/dev/null").c_str()), 0);
        // After resuming, every planned key has to be there exactly once, or twice where a full
        // sweep came before. The added keys come from a second call to planned_keys, because
        // inserting into the multiset while walking through it could go on without end.
        std::multiset<sweep::run_key> expected = planned_keys(matrix);
        if (c.again)
            for (const sweep::run_key& k : planned_keys(matrix))
                expected.insert(k);
        EXPECT_EQ(keys_of(stored(db)), expected);
    }
}

TEST(SweepRun, DatabaseSurvivesKillsAtRandomMoments)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    // Four programs, two types, four distributions and two sizes make 64 runs, enough work for the
    // kills to fall into the middle of it.
    const std::vector<std::string> matrix = {"--mode", "external", "--programs", "tamberel,corvane,ostrine,pellatra", "--types", "i,p",
                                             "--dists", "u,i,r,k", "--sizes", "1e4,1e5"};
    // The seed is drawn anew each time, so repeated test runs hit different moments. A failure may
    // therefore not show again at once; the message of the check names the round in which it
    // occurred.
    std::mt19937 random(std::random_device{}());
    for (int i = 0; i < 6; ++i) {
        background b(with({"run"}, with(matrix, {db})), dir, "kill" + std::to_string(i));
        // Between 20 and 700 ms covers a sweep that is still starting, one that is creating its
        // database and one that is storing results. Every round goes on with the database that the
        // last kill left.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<>(20, 700)(random)));
        b.stop(SIGKILL);
        // The kill came before the database file was made, so there is nothing to check in this
        // round.
        if (!fs::exists(db))
            continue;
        // Checked as the sqlite3 shell would: a kill before the schema was
        // committed leaves an empty database, which the store refuses to read
        // but which is whole.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        std::string verdict;
        // SQLite answers a whole database with the single row ok and a damaged one with a row per
        // problem. The callback joins all rows, so any finding makes the text differ from ok and
        // is printed by the failed check.
        sqlite3_exec(raw, "PRAGMA integrity_check",
                     [](void* out, int, char** values, char**) {
                         *static_cast<std::string*>(out) += values[0] ? values[0] : "";
                         return 0;
                     },
                     &verdict, nullptr);
        sqlite3_close(raw);
        EXPECT_EQ(verdict, "ok") << "after kill " << i;
    }
    // A last sweep that is left alone has to finish the plan. It starts from whatever the six
    // kills left, including a lock file whose holder is gone.
    const program_result last = sweep(with({"run"}, with(matrix, {db})));
    ASSERT_EQ(last.status, 0) << last.err;
    sweep::store s(db);
    EXPECT_TRUE(s.integrity_ok());
    // Each configuration once: a killed run is lost, never stored twice.
    EXPECT_EQ(keys_of(s.runs({})), planned_keys(matrix));
}

TEST(SweepRun, SweepsStartedTogetherWithWaitShareOneNewDatabase)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    std::vector<std::unique_ptr<background>> sweeps;
    // Four sweeps, one per program, start at the same moment on a database that does not exist
    // yet. They compete for creating it, and --wait makes the later ones queue instead of being
    // refused. The program name also serves as the tag of the output files.
    for (const char* p : {"tamberel", "corvane", "ostrine", "pellatra"})
        sweeps.push_back(std::make_unique<background>(
            std::vector<std::string>{"run", "--wait", "--programs", p, "--mode", "external", "--dists", "u", "--sizes", "1e4", db},
            dir, p));
    for (auto& b : sweeps) {
        const int status = b->child.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(b->err);
    }
    const std::vector<sweep::stored_run> runs = stored(db);
    ASSERT_EQ(runs.size(), 4u);
    // All four runs have to point to one machine row. A sweep that did not find the row written by
    // the one before it would have added a second row for the same host.
    for (const sweep::stored_run& r : runs)
        EXPECT_EQ(r.machine_id, runs[0].machine_id);
}

// Waits until `path` exists, at most 60 s.
bool wait_for_file(const std::string& path)
{
    // Polls for a file that a script touches when it has started. The final look decides the
    // result, so a file that appears during the last pause still counts, and after 60 s without it
    // the answer is false.
    for (int i = 0; i < 1200 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(path);
}

// A second sweep on a database would measure beside the first and disturb
// its times: it is refused at once, naming the holder, or waits with --wait;
// a holder killed with SIGKILL holds nothing.
TEST(SweepRun, OneSweepAtATimeMeasuresIntoADatabase)
{
    scoped_temp_dir dir;
    bin_dir bin;
    // A program that is running until the test lets it end.
    bin.script("holder", "touch " + dir.file("started") + "; while [ ! -e " + dir.file("release") +
                             " ]; do sleep 0.05; done; rm -f " + dir.file("started"));
    // The script above removes its started file when it ends. That lets the file be used again:
    // once the first two sweeps are over it is gone, and its next appearance belongs to the
    // program of a later sweep.
    const std::string db = dir.file("results.db");
    // The time limit ends a second sweep that measured at once instead of being refused.
    const std::vector<std::string> args = {"run", "--programs", "holder", "--dists", "u", "--sizes", "1000", "--timeout", "60",
                                           "--bin", bin.dir.path()};
    char host[256] = "";
    // One byte less than the array is offered, and the array begins zeroed, so the name is
    // terminated even if the system cuts a long one short.
    gethostname(host, sizeof host - 1);

    background first(with(args, {db}), dir, "first");
    // Waiting for the script, not merely for the process, makes sure that the first sweep is
    // measuring and holds the database when the second is started.
    ASSERT_TRUE(wait_for_file(dir.file("started"))) << read_file(first.err);
    const program_result refused = sweep(with(args, {db}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "cannot measure into " + db + ": the sweep of process " +
                                          std::to_string(first.child.pid()) + " on " + host + " is measuring into it"))
        << refused.err;
    EXPECT_TRUE(contains(refused.err, "--wait")) << refused.err;

    background waiting(with(with(args, {"--wait"}), {db}), dir, "waiting");
    // Waits until the second sweep reports that it is waiting. Releasing the first one earlier
    // could let the second find the database free, and the message would never be printed.
    for (int i = 0; i < 1200 && !contains(read_file(waiting.err), "waiting for the sweep of process"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(contains(read_file(waiting.err), "waiting for the sweep of process " + std::to_string(first.child.pid())))
        << read_file(waiting.err);
    EXPECT_FALSE(contains(read_file(waiting.err), "runs stored")) << "it waits";
    // From here on the file release exists, so the program of the first sweep ends, and the
    // program of the waiting sweep returns as soon as it looks.
    testing_support::write_file(dir.file("release"), "");
    first.child.wait();
    waiting.child.wait();
    EXPECT_TRUE(contains(read_file(waiting.err), "1 runs stored in " + db)) << read_file(waiting.err);
    // Both sweeps ask for the same configuration and yet two rows are stored. The script writes no
    // record, so the first run is a failure, and the second sweep measures it again instead of
    // finding it done.
    EXPECT_EQ(stored(db).size(), 2u);
    EXPECT_FALSE(fs::exists(db + ".lock")) << "the hold goes with its sweep";

    // Takes the release away again, so that the next sweep's program stays running and the kill
    // meets a sweep in the middle of a measurement.
    fs::remove(dir.file("release"));
    background killed(with(args, {db}), dir, "killed");
    ASSERT_TRUE(wait_for_file(dir.file("started"))) << read_file(killed.err);
    killed.stop(SIGKILL);
    // Set before the next sweep starts, so that its program ends at once. The sweep itself runs
    // without --wait: if the killed one still counted as the holder, it would be refused and store
    // nothing.
    testing_support::write_file(dir.file("release"), "");
    const program_result next = sweep(with(args, {db}));
    EXPECT_TRUE(contains(next.err, "1 runs stored in " + db)) << next.err;
}

// Every signal that asks a program to stop ends the sweep the same way: the
// running program stopped, the scratch directory removed, the sweep closed.
TEST(SweepRun, EveryStopSignalEndsTheSweepCleanly)
{
    const std::pair<int, const char*> signals[] = {
        {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
    for (const auto& [sig, name] : signals) {
        SCOPED_TRACE(name);
        scoped_temp_dir dir;
        bin_dir bin;
        bin.link("seedloom");
        // The script replaces itself by a long sleep, so the sweep can end early only by stopping
        // it. A sweep that waited for its program would keep the test for a minute.
        bin.script("holder", "touch " + dir.file("started") + "; exec sleep 60");
        const std::string db = dir.file("results.db");
        background b({"run", "--programs", "holder", "--mode", "external", "--dists", "u", "--sizes", "1000", "--bin",
                      bin.dir.path(), db},
                     dir, "sweep");
        ASSERT_TRUE(wait_for_file(dir.file("started"))) << read_file(b.err);
        EXPECT_EQ(b.stop(sig), 1);
        EXPECT_TRUE(contains(read_file(b.err), std::string("interrupted by ") + name)) << read_file(b.err);
        EXPECT_FALSE(has_scratch_dir(dir.path()));
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        std::string outcome;
        // The outcome is read with plain SQL from the sweep's own row. The helper used elsewhere
        // lists runs, and no run was finished here that could carry it. A missing value is spelled
        // NULL, so that a sweep which was never closed shows up as such in the failed comparison.
        sqlite3_exec(raw, "SELECT outcome FROM sweep",
                     [](void* out, int, char** values, char**) {
                         *static_cast<std::string*>(out) += values[0] ? values[0] : "NULL";
                         return 0;
                     },
                     &outcome, nullptr);
        sqlite3_close(raw);
        EXPECT_EQ(outcome, "interrupted");
    }
}

// On a full disk a sweep says so, naming the database, and leaves no
// half-made new one; the commands that only read still read a database that
// was closed.
TEST(SweepRun, AFullDiskIsNamedAndReadingGoesOn)
{
    scoped_temp_dir dir;
    const testing_support::small_disk small(dir.file("small"), 600);
    if (!small.mounted())
        GTEST_SKIP() << small.why();
    const std::string db = small.file("r.db"), fresh = small.file("new.db");
    // This database is made while there is still room and its sweep has ended before the disk is
    // filled. It is the one that the reading commands use later.
    ASSERT_EQ(sweep({"run", "--programs", "tamberel", "--mode", "external", "--dists", "u", "--sizes", "1000", db}).status, 0);
    // Left by a killed sweep, so that the hold needs no new block.
    testing_support::write_file(fresh + ".lock", "process 1 on elsewhere\n");
    // With the lock file already in place, the new sweep gets past taking its hold and fails at
    // the next step, creating the database. This is how the message about the database itself can
    // be reached on a full disk.
    small.fill();

    program_result r = sweep({"run", "--programs", "tamberel", "--dists", "u", "--sizes", "1000", fresh});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "sweep: " + fresh + ": cannot switch to WAL mode: the disk that holds it is full"))
        << r.err;
    // In WAL mode SQLite keeps two more files beside the database. All three have to be gone,
    // since any one left behind would look like a database to the next sweep.
    for (const std::string& f : {fresh, fresh + "-wal", fresh + "-shm"})
        EXPECT_FALSE(fs::exists(f)) << f << " is left half-made";
    r = sweep({"export", db});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "tamberel,int,u,")) << r.out;
    // The report is written outside the small disk, so only reading the database there is put to
    // the test.
    r = sweep({"report", db, "--out", dir.file("report")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Removing the lock file gives back a little space, so the disk is filled again. The sweep
    // after that has to create a new lock file, and it is this first write that fails and is
    // named.
    fs::remove(fresh + ".lock");
    small.fill();
    r = sweep({"run", "--programs", "tamberel", "--dists", "u", "--sizes", "1000", db});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "cannot write " + db + ".lock: the disk is full")) << r.err;
}

// A minimal reader of RFC 4180 CSV: quoted fields with doubled quotes.
std::vector<std::vector<std::string>> read_csv(const std::string& text)
{
    // The table starts with one row that has one empty field, so characters can be appended to the
    // last field without asking whether there is one. The input a,"b""c" followed by CR LF gives a
    // single row with the fields a and b"c.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Two quotes inside a quoted field stand for one. The second is the one appended, and
            // stepping over it keeps it from being read as the end of the field. The look ahead
            // stops at the end of the text.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                rows.back().back() += text[++i];
            else if (c == '"')
                quoted = false;
            else
                rows.back().back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            // Each new row begins with one empty field, like the first. Only CR followed by LF
            // ends a row; a single LF is kept as part of the field.
            rows.emplace_back(1);
        } else {
            rows.back().back() += c;
        }
    }
    // The line end after the last record has opened one row too many, which holds a single empty
    // field and is removed here. By the same rule an empty text gives no rows.
    if (rows.back().size() == 1 && rows.back()[0].empty())
        rows.pop_back();
    return rows;
}

TEST(SweepExport, FormatsParseAndFiltersSelect)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    ASSERT_EQ(sweep(with({"run"}, with(external_matrix, {db}))).status, 0);
    bin_dir bin;
    // The message contains quotes, a comma and a line break, the characters that CSV has to
    // protect. The script's failure is stored with this text, and the export has to bring it back.
    bin.script("crasher", "echo 'a \"quoted\", two-line\nmessage' >&2; exit 3");
    ASSERT_EQ(sweep({"run", "--programs", "crasher", "--dists", "u", "--sizes", "10", "--bin", bin.dir.path(), db}).status, 1);

    const program_result csv = sweep({"export", db, "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto rows = read_csv(csv.out);
    // One header row, the 32 external runs and the crasher's run make 34 rows.
    ASSERT_EQ(rows.size(), 34u);
    // Looks a column up by its title. For a title that is not there the result equals the number
    // of columns, so comparing it with that number shows whether the column exists, and this has
    // to be done before it is used as an index.
    const auto column = [&rows](const std::string& name) {
        return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
    };
    EXPECT_EQ(rows[0][1], "program");
    for (std::size_t i = 1; i < rows.size(); ++i)
        ASSERT_EQ(rows[i].size(), rows[0].size());
    ASSERT_LT(column("time_per_element_ns"), rows[0].size());
    EXPECT_LT(column("build"), rows[0].size()) << "two builds stay apart in a default export";
    // Whether a program was parallel when measured, and its threads: none of these is.
    ASSERT_LT(column("parallel"), rows[0].size());
    ASSERT_LT(column("threads"), rows[0].size());
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][column("parallel")], "0") << rows[i][1];
        EXPECT_EQ(rows[i][column("threads")], "1") << rows[i][1];
    }
    const double median = std::stod(rows[1].at(column("median_time_s")));
    EXPECT_GT(median, 0);
    // The exported value has to be the median divided by the element count. The permitted
    // difference is one billionth of the median in nanoseconds, so it scales with the time: a
    // median of 0.00002 s allows 0.00002 ns.
    EXPECT_NEAR(std::stod(rows[1][column("time_per_element_ns")]),
                median * 1e9 / std::stod(rows[1][column("size_elements")]), 1e-9 * median * 1e9);
    EXPECT_EQ(rows[1].at(column("distribution")), "u");
    EXPECT_EQ(rows[1].at(column("distribution_name")), "uniform");
    // The crasher was measured last and stands in the last row. Its error text begins with the
    // exit status and takes only the first line of the message, so the word after the line break
    // is missing.
    EXPECT_EQ(rows[33][1], "crasher");
    EXPECT_EQ(rows[33].at(column("error_text")), "exit status 3: a \"quoted\", two-line");

    const program_result json =
        sweep({"export", db, "--format", "json", "--types", "r", "--sizes", "1e4", "--status", "ok", "--columns",
               "program,element_type,size_elements,median_time_s,settled"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    // The type and the size are fixed by the filters, so two programs, two distributions and two
    // repetitions remain, 8 objects in all.
    ASSERT_EQ(parsed.size(), 2u * 2 * 2);
    for (const auto& o : parsed) {
        // Five columns were asked for, and each object has exactly these five members. A value
        // that was not measured is present as null instead of being left out.
        EXPECT_EQ(o.size(), 5u);
        EXPECT_EQ(o["element_type"], "record");
        EXPECT_EQ(o["size_elements"], 10000);
        EXPECT_GT(o["median_time_s"].get<double>(), 0);
        EXPECT_TRUE(o["settled"].is_null());  // external mode
    }

    const program_result md = sweep({"export", db, "--format", "markdown", "--mode", "external", "--baseline", "tamberel"});
    ASSERT_EQ(md.status, 0) << md.err;
    const std::vector<std::string> lines = lines_of(md.out);
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("### ", 0) != 0)
            continue;
        titles.push_back(lines[i]);
        // A table is checked by its distance from the title: the header four lines below, the
        // separator five, the two programs six and seven. The bound makes a table that is cut
        // short fail here, before any of those lines is read.
        ASSERT_LT(i + 7, lines.size());
        EXPECT_EQ(lines[i + 4], "| program | 1000 | 10000 |");
        EXPECT_EQ(lines[i + 5], "|---|---:|---:|");
        // The baseline program stands in the first row and is compared with itself, which makes
        // its ratio 1.00.
        EXPECT_EQ(lines[i + 6].rfind("| tamberel | ", 0), 0u);
        // A mark may follow the ratio, as the repetitions' spread decides.
        EXPECT_TRUE(contains(lines[i + 6], "(1.00×)")) << lines[i + 6];
        EXPECT_EQ(lines[i + 7].rfind("| corvane | ", 0), 0u);
        // Four bars enclose three cells: the program and the two sizes. The ratio and a possible
        // mark therefore have to share the cell of their time.
        EXPECT_EQ(std::count(lines[i + 7].begin(), lines[i + 7].end(), '|'), 4);
    }
    // The type changes slowest and the distribution within it, so the tables come in the order in
    // which the matrix names them.
    EXPECT_EQ(titles, (std::vector<std::string>{"### int, uniform (external)", "### int, killer (external)",
                                                "### record, uniform (external)", "### record, killer (external)"}));

    const program_result bad = sweep({"export", db, "--columns", "program,nonsense"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(contains(bad.err, "unknown column \"nonsense\"")) << bad.err;
}

// The reading commands never write: an older database is upgraded by
// `sweep upgrade`, which they name, and which creates nothing.
TEST(SweepUpgrade, AnOlderDatabaseIsUpgradedOnlyWhenAsked)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("old.db");
    // Makes a database with the layout of the first version, so the test needs no old file kept
    // beside it.
    sweep::store::create_at_version(db, 1);
    // Three commands that read: an export, a comparison, and a dry run, which looks into the
    // database for its estimate. Each of them has to refuse the old layout and print the command
    // that upgrades this very file.
    for (const std::vector<std::string>& reading :
         {std::vector<std::string>{"export", db}, {"compare", db, "--programs", "a,b"},
          {"run", "--dry-run", "--programs", "tamberel", "--sizes", "10", db}}) {
        SCOPED_TRACE(reading[0]);
        const program_result r = sweep(reading);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "; upgrade it with `sweep upgrade " + db + "`, which keeps every run")) << r.err;
    }
    const program_result up = sweep({"upgrade", db});
    EXPECT_EQ(up.status, 0) << up.err;
    // The export that was refused before is now accepted, without any other change to the file.
    EXPECT_EQ(sweep({"export", db}).status, 0);
    const program_result missing = sweep({"upgrade", dir.file("nosuch.db")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(fs::exists(dir.file("nosuch.db")));
}

// A merge that cannot read a source leaves no new empty target behind.
TEST(SweepMerge, AnUnreadableSourceMakesNoTarget)
{
    scoped_temp_dir dir;
    testing_support::write_file(dir.file("junk.db"), "not a database at all, but long enough to be read as one....");
    // One source does not exist and the other is a file that is no database. Both are named in the
    // message, and neither may leave a new target, which could be taken for the result of a merge
    // that worked.
    for (const std::string& source : {dir.file("missing.db"), dir.file("junk.db")}) {
        SCOPED_TRACE(source);
        const program_result r = sweep({"merge", dir.file("new.db"), source});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, source)) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("new.db")));
    }
}

TEST(SweepMerge, ShardsMergeIntoTheWholeSweepOnce)
{
    scoped_temp_dir dir;
    // The first character of the shard gives the file its name, so 1/2 goes into s1.db and 2/2
    // into s2.db.
    for (const char* shard : {"1/2", "2/2"})
        ASSERT_EQ(sweep(with({"run"}, with(external_matrix, {"--shard", shard, dir.file(std::string("s") + shard[0] + ".db")})))
                      .status,
                  0);
    const std::string all = dir.file("all.db");
    const program_result r = sweep({"merge", all, dir.file("s1.db"), dir.file("s2.db")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The two halves together have to be the whole plan, each key once. A shard rule that left a
    // run out or gave it to both halves would show up here.
    EXPECT_EQ(keys_of(stored(all)), planned_keys(external_matrix));
    const program_result again = sweep({"merge", all, dir.file("s2.db")});
    // Merging a source for the second time adds nothing, so an interrupted or repeated merge can
    // simply be run again. The total below stays at 32.
    EXPECT_TRUE(contains(again.err, "s2.db: 0 runs added")) << again.err;
    EXPECT_EQ(stored(all).size(), 32u);
}

TEST(SweepMerge, PlanRunByGnuParallelMergesIntoThePlannedSweep)
{
    // The shell returns another status than 0 when the program is missing, and the test is then
    // skipped.
    if (std::system("parallel --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU parallel is not installed";
    scoped_temp_dir dir;
    const std::vector<std::string> matrix = {"--programs", "tamberel,ostrine", "--mode", "external", "--dists", "u", "--sizes", "1e4,1e5"};
    std::string plan = program_path("sweep") + " plan";
    for (const std::string& a : matrix)
        plan += " " + a;
    // The guide's example (docs/guide/clusters.md), on this one machine.
    const std::string script = "cd " + dir.path() + " && " + plan + " results.db | parallel --will-cite -j1 && " +
                               program_path("sweep") + " merge results.db results-*.db";
    // The parentheses make the redirection apply to the whole chain. The pattern results-*.db
    // matches the numbered files only, not results.db, so the target is not among its own sources.
    ASSERT_EQ(std::system(("(" + script + ") 2>/dev/null").c_str()), 0);
    EXPECT_EQ(keys_of(stored(dir.file("results.db"))), planned_keys(matrix));
}

// Every program of one configuration and repetition is given the same seed,
// every other configuration or repetition another, and the run stores it.
TEST(SweepRun, ProgramsOfOneConfigurationAndRepetitionShareTheirSeed)
{
    bin_dir bin;
    scoped_temp_dir dir;
    const std::string log = dir.file("arguments");
    for (const char* name : {"alpha", "beta"})
        bin.script(name, std::string("echo \"$0 $*\" >> ") + log +
                             "; printf '\\t<run>\\n\\t\\t<time unit=\"s\">0.5</time>\\n\\t</run>\\n'");
    const std::string db = dir.file("results.db");
    // The spread rule adds no words to the programs' command lines read below.
    const program_result r = sweep({"run", "--programs", "alpha,beta", "--dists", "u", "--sizes", "10,20", "--repeat", "2",
                                    "--stop", "spread", "--bin", bin.dir.path(), db});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "sort the same inputs")) << r.err;
    EXPECT_FALSE(contains(read_file(log), "--cache")) << "the default mode's command line as before";

    // The seed by size and repetition, as the programs were given it.
    std::map<std::pair<std::string, std::string>, std::set<std::string>> given;
    std::istringstream lines(read_file(log));
    // Reads five words for each call: path, seed, type, distribution and size. This only works
    // while the command line has exactly these words, so an additional argument would shift
    // everything after it.
    for (std::string program, seed, type, dist, size; lines >> program >> seed >> type >> dist >> size;) {
        ASSERT_EQ(seed.rfind("--seed=", 0), 0u) << seed;
        given[{size, seed}].insert(fs::path(program).filename().string());
    }
    // Two sizes and two repetitions make four pairs of size and seed. If each program had a seed
    // of its own there would be eight, and each set would hold one name instead of two.
    ASSERT_EQ(given.size(), 4u);
    for (const auto& g : given)
        EXPECT_EQ(g.second, (std::set<std::string>{"alpha", "beta"})) << g.first.second;

    const std::vector<sweep::stored_run> runs = stored(db);
    ASSERT_EQ(runs.size(), 8u);
    for (const sweep::stored_run& s : runs) {
        ASSERT_TRUE(s.run.seed);
        // The seed in the database has to be one that a program received for this size, so a
        // stored run can be repeated with the seed it names.
        EXPECT_TRUE(given.count({std::to_string(s.run.key.size_elements), "--seed=" + std::to_string(*s.run.seed)}));
        EXPECT_EQ(s.run.cache_mode, "flushed");
    }

    // Another cache mode is another measurement: nothing is skipped, every
    // program is told the mode, and every run stores it.
    ::unlink(log.c_str());
    // The same program, distribution and size as before, with another cache mode. The check of the
    // log shows that alpha was started again, so the stored runs of the other mode did not count
    // as this one.
    const program_result warm = sweep({"run", "--programs", "alpha", "--dists", "u", "--sizes", "10", "--cache", "warm", "--bin",
                                       bin.dir.path(), db});
    ASSERT_EQ(warm.status, 0) << warm.err;
    EXPECT_TRUE(contains(read_file(log), " --cache=warm --stop=interval --budget=5 -ei -du 10")) << read_file(log);
    EXPECT_EQ(stored(db).back().run.cache_mode, "warm");
    // The cache mode is refused together with external mode rather than being ignored, so nobody
    // gets times under a mode that had no effect.
    EXPECT_NE(sweep({"run", "--mode", "external", "--dists", "u", "--sizes", "10", "--cache", "warm", db}).status, 0);
}

// The interval rule reaches every program with its settings, and what ended
// each run is stored from its batches line.
TEST(SweepRun, TheStoppingRuleReachesTheProgramsAndWhatStoppedARunIsStored)
{
    bin_dir bin;
    scoped_temp_dir dir;
    const std::string log = dir.file("arguments");
    // The record carries a batches line that says budget for what ended the run. The script makes
    // this up, so the value found in the database can only have come from reading the record.
    bin.script("alpha", std::string("echo \"$*\" >> ") + log +
                            "; printf '\\t<run>\\n\\t\\t<time unit=\"s\">0.5</time>\\n"
                            "\\t\\t<batches settled=\"yes\" runs=\"63\" preempted=\"0\" stopped-by=\"budget\">3</batches>\\n"
                            "\\t</run>\\n'");
    const std::string db = dir.file("results.db");
    const program_result r = sweep({"run", "--programs", "alpha", "--dists", "u", "--sizes", "10", "--stop", "interval", "--budget",
                                    "5", "--bin", bin.dir.path(), db});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(read_file(log), " --stop=interval --budget=5 -ei -du 10")) << read_file(log);
    // The same rule without asking; the spread rule by name adds no words.
    for (const std::string rule : {"", "spread"}) {
        // Empties the log before each rule, so that the words looked for cannot come from an
        // earlier sweep.
        std::ofstream(log, std::ios::trunc);
        std::vector<std::string> args = {"run", "--programs", "alpha", "--sizes", "20", "--dists", "u", "--bin",
                                         bin.dir.path()};
        if (!rule.empty())
            args.insert(args.end(), {"--stop", rule});
        // Each rule gets a new database, rule.db and spreadrule.db. The first database therefore
        // still holds one run when it is read below.
        args.push_back(dir.file(rule + "rule.db"));
        ASSERT_EQ(sweep(args).status, 0);
        // The expected answer depends on the rule: without --stop the interval words have to be
        // there, and with the spread rule no stopping option may appear at all.
        EXPECT_EQ(contains(read_file(log), " --stop=interval --budget=5 -ei -du 20"), rule.empty()) << read_file(log);
        EXPECT_EQ(contains(read_file(log), "--stop"), rule.empty()) << read_file(log);
    }
    const std::vector<sweep::stored_run> runs = stored(db);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].run.record.stopped_by, std::optional<std::string>("budget"));

    // Refused are the interval rule in external mode, a precision given to the spread rule, a
    // precision above 1 and a rule that does not exist.
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"--mode", "external", "--stop", "interval"}, {"--stop", "spread", "--precision", "0.05"},
          {"--stop", "interval", "--precision", "1.5"}, {"--stop", "sometimes"}}) {
        std::vector<std::string> args = {"run", "--programs", "alpha", "--dists", "u", "--sizes", "10", "--bin", bin.dir.path()};
        args.insert(args.end(), refused.begin(), refused.end());
        args.push_back(db);
        EXPECT_EQ(sweep(args).status, 1) << refused.back();
    }
}

// Why valgrind cannot simulate the programs of this build, or empty.
std::string why_no_simulation()
{
#if defined(__SANITIZE_ADDRESS__)
    return "valgrind cannot run a program built with the address sanitizer";
#else
    // Walks through the directories of PATH as a shell would and looks for an executable of that
    // name. Without a PATH the list is empty and the answer is that valgrind is not there; empty
    // entries are passed over.
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && access((d + "/valgrind").c_str(), X_OK) == 0)
            return "";
    return "valgrind is not on PATH";
#endif
}

// --events simulated reaches every program, and each run is stored with
// the source simulated: the counts of real programs, no TLB misses, and a
// run whose simulation failed with NULL counts. A sweep of the counters
// does not take the simulated runs for its own, nor the other way round;
// the dry run adds the simulated sorts to its estimate.
TEST(SweepRun, SimulatedEventsAreStoredWithTheirSourceForEveryRun)
{
    scoped_temp_dir dir;
    bin_dir bin;
    const std::string log = dir.file("arguments");
    // Plays a program whose simulation could not start: it still writes a record, with an error in
    // it, and exits with 1. No valgrind is needed for that, so this half of the test runs on every
    // machine.
    bin.script("alpha", std::string("echo \"$*\" >> ") + log +
                            "; printf '\\t<run>\\n\\t\\t<algorithm>alpha</algorithm>\\n\\t\\t<error>Caught "
                            "std::exception: simulated events: valgrind is not on PATH</error>\\n\\t</run>\\n'; exit 1");
    const std::string failing = dir.file("failing.db");
    sweep({"run", "--programs", "alpha", "--dists", "u", "--sizes", "10", "--events", "simulated", "--bin",
           bin.dir.path(), failing});
    EXPECT_TRUE(contains(read_file(log), " --events=simulated ")) << read_file(log);
    const std::vector<sweep::stored_run> failed = stored(failing);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_FALSE(failed[0].run.ok);
    // The source is stored although nothing was counted. Without it a failed simulation could not
    // be told from a run of the hardware counters.
    EXPECT_EQ(failed[0].run.events_source, "simulated");
    EXPECT_FALSE(failed[0].run.record.instructions.value);

    // Placed after the first half on purpose: only the part with real programs depends on
    // valgrind.
    if (const std::string why = why_no_simulation(); !why.empty())
        GTEST_SKIP() << why;
    const std::string db = dir.file("results.db");
    const std::vector<std::string> matrix = {"--programs", "tamberel,std-sort", "--dists", "u", "--sizes", "2000",
                                             "--budget", "0.1"};
    std::vector<std::string> simulated = {"run", "--events", "simulated"};
    simulated.insert(simulated.end(), matrix.begin(), matrix.end());
    simulated.push_back(db);
    const program_result r = sweep(simulated);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<sweep::stored_run> runs = stored(db);
    ASSERT_EQ(runs.size(), 2u);
    for (const sweep::stored_run& s : runs) {
        SCOPED_TRACE(s.run.key.program);
        EXPECT_EQ(s.run.events_source, "simulated");
        // Sorting 2000 elements takes more than one instruction for each of them, so a count above
        // 2000 is a lower bound that any real simulation passes.
        EXPECT_GT(s.run.record.instructions.value.value_or(0), 2000);
        EXPECT_GT(s.run.record.l1_misses.value.value_or(0), 0);
        EXPECT_GT(s.run.record.branch_mispredicts.value.value_or(0), 0);
        // The simulation yields no such count, and the field stays empty. A zero would read as a
        // measurement that found no misses.
        EXPECT_FALSE(s.run.record.tlb_misses.value);
    }
    std::vector<std::string> dry = simulated;
    // The option goes directly behind the command, so that the rest of the line, with the database
    // at its end, is the same as in the sweep that was measured.
    dry.insert(dry.begin() + 1, "--dry-run");
    EXPECT_TRUE(contains(sweep(dry).out, ", with each run's simulated sort\n")) << sweep(dry).out;
    EXPECT_TRUE(contains(sweep(simulated).err, "all 2 runs are stored already"));

    std::vector<std::string> counters = {"run"};
    counters.insert(counters.end(), matrix.begin(), matrix.end());
    counters.push_back(db);
    ASSERT_EQ(sweep(counters).status, 0);
    const std::vector<sweep::stored_run> all = stored(db);
    // Two simulated runs and two of the counters on one matrix. If the event source were not
    // compared, the second sweep would have found all its runs stored already.
    ASSERT_EQ(all.size(), 4u) << "the counters' sweep measures its own runs";
    for (std::size_t i : {2u, 3u})
        EXPECT_NE(all[i].run.events_source, "simulated");
}

// A data file's runs: each program reads the file whole and at every prefix
// of --sizes, without a seed; the file's name, length and digest are stored
// with each run, and the export names the file where a distribution would stand.
TEST(SweepRun, DataFilesAreMeasuredWholeAndAtPrefixes)
{
    bin_dir bin;
    scoped_temp_dir dir;
    const std::string log = dir.file("arguments");
    // The record names the file as the programs do, by the path given.
    bin.script("alpha", std::string("echo \"$*\" >> ") + log +
                            "; printf '\\t<run>\\n\\t\\t<distribution>file:%s</distribution>\\n"
                            "\\t\\t<time unit=\"s\">0.5</time>\\n\\t</run>\\n' \"$3\"");
    const std::string keys = dir.file("keys.dat");
    // The 40 bytes divide evenly by both element sizes, so the whole file is 5 elements of one
    // type and 10 of the other. Whole and prefix runs can then be told apart by their size alone.
    testing_support::write_file(keys, std::string(40, '\x07'));  // five uint64, ten int
    const std::string db = dir.file("results.db");
    const program_result r =
        sweep({"run", "--programs", "alpha", "--types", "l,i", "--data", keys, "--sizes", "3", "--stop", "spread", "--bin",
               bin.dir.path(), db});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string path = fs::absolute(keys).string();
    // The log has to match completely, which fixes the order as well: all sizes of the first type,
    // then those of the second, the prefix before the whole file. No seed appears, since the keys
    // come from the file.
    EXPECT_EQ(read_file(log), "-el -f " + path + " 3\n-el -f " + path + " 5\n-ei -f " + path + " 3\n-ei -f " + path +
                                  " 10\n");
    const std::vector<sweep::stored_run> runs = stored(db);
    ASSERT_EQ(runs.size(), 4u);
    const std::optional<std::string> digest = sweep::file_digest(keys);
    for (const sweep::stored_run& s : runs) {
        EXPECT_EQ(s.run.key.distribution, "file:keys.dat");
        EXPECT_EQ(s.run.data_file_name, "keys.dat");
        EXPECT_EQ(s.run.data_file_bytes, 40);
        EXPECT_EQ(s.run.data_file_digest, digest);
        EXPECT_FALSE(s.run.seed);
    }
    const program_result md = sweep({"export", db, "--format", "markdown"});
    EXPECT_TRUE(contains(md.out, "### uint64, keys.dat (internal)")) << md.out;
    // The filter is given the name as it is stored, the way a distribution would be. It finds all
    // four runs under file:keys.dat and none under u or another file, and an export without runs
    // still prints its header, hence the one line more.
    for (const auto& [dists, rows] : {std::pair<std::string, std::size_t>("file:keys.dat", 4), {"u", 0}, {"file:other.dat,u", 0}}) {
        const program_result csv = sweep({"export", db, "--dists", dists, "--columns", "distribution"});
        EXPECT_EQ(csv.status, 0) << csv.err;
        EXPECT_EQ(lines_of(csv.out).size(), rows + 1) << dists << "\n" << csv.out;
    }
    const program_result dry = sweep({"run", "--dry-run", "--programs", "alpha", "--types", "l,i", "--data", keys,
                                      "--sizes", "3", "--repeat", "2", "--bin", bin.dir.path(), db});
    // Each type has the size 3 and its own whole length, so there are 4 sizes; two repetitions
    // make 8 runs. The lengths differ by type, which is why the sizes are listed for each type
    // separately.
    EXPECT_TRUE(contains(dry.out, "\n8 runs: 1 program x 4 sizes (of 1 data file as 2 types, below) x 2 repetitions\n"
                                  "sizes of keys.dat as uint64: 3, 5\nsizes of keys.dat as int: 3, 10\n"))
        << dry.out;

    // Refused before anything is measured.
    const std::string odd = dir.file("odd.dat"), bad_name = dir.file("two words.dat");
    testing_support::write_file(odd, std::string(7, '\1'));
    testing_support::write_file(bad_name, std::string(8, '\1'));
    fs::create_directory(dir.file("other"));
    // A second file of the same name in another directory. Runs are stored under the file name
    // without its directory, so the two could not be told apart afterwards, and giving both is
    // refused.
    const std::string namesake = dir.file("other/keys.dat");
    testing_support::write_file(namesake, std::string(16, '\2'));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refusals[] = {
        {{"--types", "l", "--data", odd}, "--data: 'odd.dat' holds 7 bytes, not a whole number of 8-byte uint64 elements"},
        {{"--types", "l", "--data", keys, "--sizes", "6"}, "--sizes: 6 exceeds the 5 uint64 elements of 'keys.dat'"},
        {{"--data", dir.file("missing.dat")}, "--data: cannot read the length of"},
        {{"--data", bad_name}, "is not 1 to 64 letters"},
        {{"--data", keys, "--dists", "u"}, "--dists excludes --data"},
        {{"--data", keys, "--mode", "external"}, "--data: data files are measured in internal mode only"},
        {{"--types", "l", "--data", keys + "," + namesake}, "' share the file name 'keys.dat', by which their runs"},
    };
    for (const auto& c : refusals) {
        std::vector<std::string> args = {"run", "--programs", "alpha", "--bin", bin.dir.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(dir.file("refused.db"));
        const program_result refused = sweep(args);
        EXPECT_EQ(refused.status, 1) << c.message;
        EXPECT_TRUE(contains(refused.err, c.message)) << refused.err;
    }
    // One path served all the refused sweeps, and after the last of them it still does not exist.
    EXPECT_FALSE(fs::exists(dir.file("refused.db")));

    // Another content under a stored name would share its cells: refused.
    const std::string keys_before = testing_support::read_file(keys);
    // The new content has the same length as the old, so name and size agree and only the digest
    // can reveal the change.
    testing_support::write_file(keys, std::string(40, '\3'));
    const program_result changed =
        sweep({"run", "--programs", "alpha", "--types", "l", "--data", keys, "--stop", "spread", "--again", "--bin", bin.dir.path(), db});
    EXPECT_EQ(changed.status, 1);
    EXPECT_TRUE(contains(changed.err, "holds runs of another 'keys.dat' (its content has changed since")) << changed.err;
    // And so is a database whose 'keys.dat' has another content, at merge.
    const std::string other = dir.file("other.db");
    // The changed file can be measured into a database of its own. That gives a second database
    // which is sound in itself but uses the same file name for other keys.
    ASSERT_EQ(sweep({"run", "--programs", "alpha", "--types", "l", "--data", keys, "--stop", "spread", "--bin", bin.dir.path(), other}).status, 0);
    const std::size_t stored_before = stored(db).size();
    const program_result merged = sweep({"merge", db, other});
    EXPECT_EQ(merged.status, 1);
    EXPECT_TRUE(contains(merged.err, "its data file 'keys.dat' has another content than the runs of " + db +
                                         " under that name; nothing merged"))
        << merged.err;
    // The refused merge has added nothing, not even the part that would not have been in conflict.
    EXPECT_EQ(stored(db).size(), stored_before);
    testing_support::write_file(keys, keys_before);
}

// What cannot be measured is refused before anything is read, allocated or
// run, in the dry run too: a data file beyond the size limit (before its
// digest), a NaN among doubles, processors this process may not use, a
// build directory without a planned program, a thread axis that cannot be
// measured as asked, and a run beyond the memory.
TEST(SweepRun, WhatCannotBeMeasuredIsRefusedBeforeTheWork)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("r.db"), huge = dir.file("huge.dat"), nan = dir.file("nan.dat");
    {
        // Sparse: one int more than a run sorts.
        std::ofstream f(huge, std::ios::binary);
        // Seeks past the largest permitted count of 4-byte elements and writes one more behind it.
        // The file claims 2147483648 ints, 8 GiB, but occupies hardly any disk space, so the limit
        // can be tested without a real file of that size.
        f.seekp(static_cast<std::streamoff>(catalogue::max_elements) * 4);
        f.write("\0\0\0\0", 4);
    }
    // The NaN is the second value. The message counts from 0 and has to call it element 1.
    const double values[] = {1.0, std::nan(""), 2.0};
    testing_support::write_file(nan, std::string(reinterpret_cast<const char*>(values), sizeof values));
    fs::create_directory(dir.file("empty-bin"));
    const std::vector<std::string> tamberel = {"--programs", "tamberel", "--sizes", "10"};
    // One more than the number of processors allowed here is the smallest thread count that has to
    // be refused, whatever machine the test runs on.
    const int allowed = velmo::allowed_processor_count();
    const std::string first_cpu = std::to_string(velmo::allowed_processors().front());
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--programs", "tamberel", "--types", "i", "--data", huge},
         "sweep: --data: 'huge.dat' holds 2147483648 int elements, more than the 2147483647 that a run sorts"},
        {{"--programs", "tamberel", "--types", "f", "--data", nan},
         "sweep: --data: 'nan.dat' holds a NaN as its double element 1, which no sort can order"},
        {with(tamberel, {"--cpus", "1048575"}), "sweep: --cpus 1048575: processor 1048575 is not one this process may"},
        {with(tamberel, {"--build", "a=" + dir.file("empty-bin")}),
         "sweep: --build a: " + dir.file("empty-bin") + " holds no program tamberel; build it there"},
        // The thread axis: a count of none, beyond the processors, for no parallel program, beyond --cpus.
        {{"--programs", "ips4o-par", "--threads", "1,0"}, "sweep: --threads 0: a sort runs on 1 thread at least"},
        {{"--programs", "ips4o-par", "--threads", std::to_string(allowed + 1)},
         "sweep: --threads " + std::to_string(allowed + 1) + ": this process may run on " + std::to_string(allowed) +
             " processor"},
        {with(tamberel, {"--threads", "2"}), "sweep: --threads: tamberel sorts on one thread only; the parallel "
                                             "programs are ips4o-par,"},
        {{"--programs", "ips4o-par", "--threads", "1,2", "--cpus", first_cpu},
         "sweep: --threads 2: --cpus " + first_cpu + " names 1 processor, fewer than the threads"},
        {{"--programs", "ips4o-par", "--threads", "1,2", "--sizes-per-thread", "2e9"},
         "sweep: --sizes-per-thread 2e9: at 2 threads the size is more than the 2147483647 elements a run may sort"},
    };
    // Every case is tried as a dry run and as a real one and has to give the same message, so a
    // user who checks a sweep with --dry-run is not surprised by a refusal later on.
    for (const auto& c : cases)
        for (const bool dry : {true, false}) {
            SCOPED_TRACE(::testing::PrintToString(c.args) + (dry ? " --dry-run" : ""));
            std::vector<std::string> args = with({"run"}, c.args);
            if (dry)
                args.push_back("--dry-run");
            args.push_back(db);
            const program_result r = sweep(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
            EXPECT_FALSE(fs::exists(db));
        }
    // 200 GiB of records: beyond this machine's memory, unless it has more.
    const std::int64_t records = static_cast<std::int64_t>(catalogue::max_elements);
    // The comparison stands for a record of 100 bytes: memory divided by 100 is the number of
    // records that fit. Only where fewer fit than the run would sort can the refusal be expected.
    if (sweep::physical_memory_bytes() / 100 < records) {
        const program_result r = sweep({"run", "--dry-run", "--programs", "tamberel", "--types", "r", "--sizes",
                                        std::to_string(records), db});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "of memory for its 1 array of 2147483647 record elements, more than the")) << r.err;
    }
}

// A samples file that claims what the run cannot have done fails that run
// alone; the sweep goes on and ends with its failures named.
TEST(SweepRun, SamplesBeyondTheRunFailItsRunAndTheSweepEnds)
{
    bin_dir bin;
    scoped_temp_dir dir;
    const std::string keys = dir.file("keys.dat");
    testing_support::write_file(keys, std::string(16, '\x07'));
    // Each case is a samples file with one contradiction: the same run number twice, a batch
    // beyond the number of batches in the record, and times whose sum does not fit. In the last
    // one the largest signed 64-bit value and 5 are added, so a plain sum would overflow.
    const struct {
        const char* name;
        const char* lines;
        const char* message;
    } cases[] = {
        {"dup", "1 1 0 1 5 0 0 0 0 0 0 0\\n1 1 0 1 5 0 0 0 0 0 0 0", "the samples file has run number 1 twice"},
        {"late", "1 1 0 1 5 0 0 0 0 0 0 0\\n2 3 0 1 5 0 0 0 0 0 0 0", "run 2 is of batch 3, the record has 1 batches"},
        {"long", "1 1 0 1 9223372036854775807 0 0 0 0 0 0 0\\n2 1 0 1 5 0 0 0 0 0 0 0",
         "the samples file's times add up to"},
    };
    std::string programs;
    for (const auto& c : cases) {
        // The script writes the samples to the path that it finds in its environment and then
        // prints a record that is in order by itself. Nothing but the samples can therefore make
        // the run fail.
        bin.script(c.name, std::string("printf 'samples 1\\ncounted\\nruns 2\\nrun batch preempted median time_ns "
                                       "pagefaults l1misses l2misses l3misses tlbmisses branch-misspredict "
                                       "instruction-count\\n") +
                               c.lines + "\\n' > \"$BENCH_SAMPLES_FILE\"; printf '\\t<run>\\n\\t\\t<distribution>"
                                         "file:%s</distribution>\\n\\t\\t<time unit=\"s\">0.5</time>\\n\\t\\t"
                                         "<batches settled=\"yes\" runs=\"2\" preempted=\"0\">1</batches>\\n"
                                         "\\t</run>\\n' \"$3\"");
        programs += (programs.empty() ? "" : ",") + std::string(c.name);
    }
    const std::string db = dir.file("results.db");
    const program_result r =
        sweep({"run", "--programs", programs, "--types", "l", "--data", keys, "--stop", "spread", "--bin", bin.dir.path(), db});
    EXPECT_EQ(r.status, 1);
    const std::vector<sweep::stored_run> runs = stored(db);
    // All three runs are stored, so the failure of one did not keep the sweep from starting the
    // next.
    ASSERT_EQ(runs.size(), std::size(cases)) << r.err;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        for (const sweep::stored_run& s : runs)
            if (s.run.key.program == c.name) {
                EXPECT_FALSE(s.run.ok);
                EXPECT_TRUE(contains(s.run.error_text.value_or(""), c.message)) << *s.run.error_text;
                EXPECT_EQ(s.sweep.outcome, "failures");
            }
    }
}

// A data file that changes during a sweep (here rewritten, same length, by
// the second run) stops the sweep before the next run; only what was
// measured on the original is stored.
TEST(SweepRun, ADataFileThatChangesStopsTheSweepKeepingWhatWasMeasuredOnIt)
{
    bin_dir bin;
    scoped_temp_dir dir;
    const std::string keys = dir.file("keys.dat"), count = dir.file("count");
    testing_support::write_file(keys, std::string(40, '\x07'));
    // The script keeps the number of its calls in a file, because each call is a new process. On
    // the second one it overwrites the keys with 40 zero digits, the same length as before, so the
    // length alone does not betray the change.
    bin.script("alpha", "n=$(($(cat " + count + " 2>/dev/null || echo 0) + 1)); echo $n > " + count +
                            "; [ $n = 2 ] && printf '%040d' 0 > " + keys +
                            "; printf '\\t<run>\\n\\t\\t<distribution>file:%s</distribution>\\n"
                            "\\t\\t<time unit=\"s\">0.5</time>\\n\\t</run>\\n' \"$3\"");
    const std::string db = dir.file("results.db");
    const program_result r =
        sweep({"run", "--programs", "alpha", "--types", "l,i", "--data", keys, "--stop", "spread", "--sizes", "3", "--bin", bin.dir.path(), db});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "keys.dat' changed during the sweep: its digest was")) << r.err;
    // Four runs were planned, two types at two sizes each. The count stays at 2, so the third was
    // not started.
    EXPECT_EQ(read_file(count), "2\n") << "no run after the change";
    const std::vector<sweep::stored_run> runs = stored(db);
    // The second run had begun on the original file and ended on another one. Its times belong to
    // neither for certain, so only the first run is kept.
    ASSERT_EQ(runs.size(), 1u) << "the run that saw the change is not stored";
    EXPECT_EQ(runs[0].run.key.size_elements, 3);
    EXPECT_EQ(runs[0].sweep.outcome, "interrupted");

    // A file only touched goes on being measured.
    fs::remove(count);
    // Puts the original content back. The runs already stored carry its digest, so the file is
    // accepted again under its name.
    testing_support::write_file(keys, std::string(40, '\x07'));
    bin.script("toucher", "touch " + keys +
                              "; printf '\\t<run>\\n\\t\\t<distribution>file:%s</distribution>\\n"
                              "\\t\\t<time unit=\"s\">0.5</time>\\n\\t</run>\\n' \"$3\"");
    const program_result touched = sweep({"run", "--programs", "toucher", "--types", "l,i", "--data", keys, "--stop",
                                          "spread", "--sizes", "3", "--bin", bin.dir.path(), db});
    EXPECT_EQ(touched.status, 0) << touched.err;
    // The one run kept above and the four of this sweep make 5. Touching the file changes its time
    // but not its digest, and the digest is what decides.
    EXPECT_EQ(stored(db).size(), 5u);
}

TEST(SweepRun, InternalSweepStoresTheMeasurement)
{
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db");
    const program_result r = sweep({"run", "--programs", "tamberel", "--types", "p", "--dists", "u", "--sizes", "2e4", db});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<sweep::stored_run> runs = stored(db);
    ASSERT_EQ(runs.size(), 1u);
    const sweep::run_row& run = runs[0].run;
    // The whole key is compared, including the repetition 1, the empty build name and the one
    // thread that a sequential program has.
    EXPECT_EQ(run.key, (sweep::run_key{"tamberel", "pair", "u", 20000, "internal", 1, "", 1}));
    EXPECT_EQ(run.record.size_elements, 20000);
    EXPECT_GT(*run.record.median_time_s, 0);
    EXPECT_TRUE(run.record.time_err_plus_s && run.record.time_err_minus_s);
    // An event the program did not count is stored as NULL, one it counted
    // with its value; the record has a value either way.
    ASSERT_TRUE(run.events_counted);
    // The list is padded with a space at both ends so that the name is found as a whole word,
    // wherever it stands, and not as a part of a longer name.
    const bool counted = contains(" " + *run.events_counted + " ", " instructions ");
    EXPECT_EQ(run.record.instructions.value.has_value(), counted) << *run.events_counted;
    EXPECT_TRUE(contains(*run.record_text, "<instruction-count>"));
    if (contains(*run.record_text, "<batches")) {
        EXPECT_GE(*run.record.batches, 1);
        // A batch consists of 21 timed sorts, so 3 batches have to report 63 runs.
        EXPECT_EQ(*run.record.batch_runs, 21 * *run.record.batches);
        EXPECT_TRUE(run.record.settled.has_value());
    } else {
        EXPECT_FALSE(run.record.batches);
    }
    EXPECT_TRUE(runs[0].machine.hardware_events_counted.has_value());

    // Every timed sort is stored, and the median set's middle is the record's median.
    const sweep::table samples = sweep::store(db, sweep::store::access::read_only)
                                     .select_detail({"time_ns", "in_median"}, {}, sweep::store::detail::samples);
    // There is one row for each timed sort, as many as the record says were made, including those
    // that did not enter the median.
    ASSERT_EQ(static_cast<std::int64_t>(samples.rows.size()), *run.record.batch_runs);
    std::vector<std::int64_t> kept;
    // Only the samples marked as belonging to the median's set are kept. The others were timed and
    // stored, but the record's median does not rest on them.
    for (const auto& row : samples.rows)
        if (std::get<std::int64_t>(row[1]))
            kept.push_back(std::get<std::int64_t>(row[0]));
    std::sort(kept.begin(), kept.end());
    ASSERT_FALSE(kept.empty());
    // After 100 batches without settling (a loaded machine), the samples left
    // stand in order but for the first, which holds the former second-slowest:
    // the record's median is then one rank below the middle of the kept set.
    // A contended run's samples stand in order.
    const bool out_of_order = run.record.settled == false && run.record.stopped_by != std::optional<std::string>("contended");
    // With 21 samples kept, the middle is index 10 after sorting, and in the out of order case
    // index 9.
    const std::size_t middle = out_of_order ? kept.size() / 2 - 1 : kept.size() / 2;
    EXPECT_NEAR(static_cast<double>(kept[middle]) / 1e9, *run.record.median_time_s,
                *run.record.median_time_s * 1e-5);
    // The export computes the median's 95 % interval from the same samples.
    const program_result csv = sweep({"export", db, "--columns", "median_low_s,program,median_high_s"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto exported = read_csv(csv.out);
    ASSERT_EQ(exported.size(), 2u) << csv.out;
    // The columns come in the order in which they were asked for, with the program between the two
    // bounds, not in the order of the default export.
    EXPECT_EQ(exported[0], (std::vector<std::string>{"median_low_s", "program", "median_high_s"}));
    const std::optional<sweep::rank_interval> ranks = sweep::median_rank_interval(static_cast<std::int64_t>(kept.size()));
    ASSERT_TRUE(ranks);
    // The ranks count from 1 and the vector from 0, hence the subtraction. The difference allowed,
    // 1e-12 s, is a thousandth of a nanosecond, while the samples are whole nanoseconds, so a
    // bound taken from a neighbouring rank with another time would be noticed.
    EXPECT_NEAR(std::stod(exported[1][0]), static_cast<double>(kept[static_cast<std::size_t>(ranks->lower - 1)]) / 1e9, 1e-12);
    EXPECT_NEAR(std::stod(exported[1][2]), static_cast<double>(kept[static_cast<std::size_t>(ranks->upper - 1)]) / 1e9, 1e-12);
    ASSERT_TRUE(run.events_counted.has_value());
}

}  // namespace
