// The data file generator and the memory filler, run as programs.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <string>
#include <vector>

#include "support/small_disk.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/usage_texts.h"
#include "tools/seedloom_cli.h"

namespace {

using testing_support::exists;
using testing_support::page_size;
using testing_support::program_path;
using testing_support::ramflood_usage;
using testing_support::read_file;
using testing_support::round_to_pages;
using testing_support::run_program;
using testing_support::scoped_temp_dir;
using testing_support::seedloom_usage;
using testing_support::write_file;

testing_support::program_result seedloom(const std::vector<std::string>& args)
{
    return run_program(program_path("seedloom"), args);
}

class SeedloomProgram : public ::testing::Test {
protected:
    scoped_temp_dir dir;
    const std::string file = dir.file("data");
};

TEST_F(SeedloomProgram, MalformedCommandLinesGiveTheUsageTextAndCreateNothing)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-ei", "-du", "10"},
        {"-ei", "-du", "10", file, "extra"},
        {"-xi", "-du", "10", file},
        {"ei", "-du", "10", file},
        {"-ei", "-xu", "10", file},
        {"-ei", "du", "10", file},
        {"-ex", "-du", "10", file},
        {"-e", "-du", "10", file},
        {"-eI", "-du", "10", file},
        {"--seed=1x", "-ei", "-du", "10", file},
        {"--seed=4294967296", "-ei", "-du", "10", file},
        {"--seed", "-ei", "-du", "10", file},
        {"--size=1", "-ei", "-du", "10", file},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto r = seedloom(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, seedloom_usage);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(exists(file));
    }
}

TEST_F(SeedloomProgram, WritesEveryTypeAndDistributionInWholePages)
{
    struct type_case {
        const char* option;
        std::size_t size;
    } type_cases[] = {{"-ei", 4}, {"-epair", 8}, {"-erecord", 100}, {"-el", 8}, {"-ef", 8}};
    for (const type_case& t : type_cases) {
        for (const char* dist : {"-du", "-di", "-dm", "-dM", "-dd", "-dD", "-de", "-dE", "-dr", "-dR", "-dk"}) {
            SCOPED_TRACE(std::string(t.option) + " " + dist);
            const std::size_t n = 1000;
            const auto r = seedloom({t.option, dist, std::to_string(n), file});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, "");
            const std::string bytes = read_file(file);
            ASSERT_EQ(bytes.size(), round_to_pages(n * t.size));
            EXPECT_EQ(bytes.substr(n * t.size), std::string(bytes.size() - n * t.size, '\0'));
            if (dist[2] == 'i') {
                for (std::size_t i = 1; i < n; ++i)
                    ASSERT_EQ(bytes.compare(i * t.size, t.size, bytes, 0, t.size), 0) << "element " << i;
            }
            // The new file starts zeroed: a generated last element is not all zero bytes.
            EXPECT_NE(bytes.substr((n - 1) * t.size, t.size), std::string(t.size, '\0'));
            ::unlink(file.c_str());
        }
    }
}

// A seed gives the same file on every run and every machine (the 48-bit
// generator's sequence for it); another seed gives another file.
TEST_F(SeedloomProgram, ASeedGivesTheSameFile)
{
    for (const char* args : {"-ei -du", "-epair -dm", "-er -dE"}) {
        SCOPED_TRACE(args);
        const std::string type(args, std::strchr(args, ' ')), dist(std::strchr(args, ' ') + 1);
        const auto made = [&](const char* seed) {
            EXPECT_EQ(seedloom({seed, type, dist, "1000", file}).status, 0);
            const std::string bytes = read_file(file);
            ::unlink(file.c_str());
            return bytes;
        };
        const std::string first = made("--seed=12345");
        EXPECT_EQ(made("--seed=12345"), first);
        EXPECT_NE(made("--seed=12346"), first);
        if (type == "-ei") {
            EXPECT_EQ(first.substr(0, 4), std::string("\x21\x21\xaf\x39", 4));  // 967778593
        }
    }
}

TEST_F(SeedloomProgram, SizeIsReadLikeStrtol)
{
    struct Case {
        const char* size;
        std::size_t count;
    } cases[] = {{"12abc", 12}, {" 41", 41}, {"+7", 7}, {"1025", 1025}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto r = seedloom({"-er", "-du", c.size, file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(file).size(), round_to_pages(c.count * 100));
        ::unlink(file.c_str());
    }
}

TEST_F(SeedloomProgram, ExistingFileHasOnlyItsArrayRewritten)
{
    const std::string old(10000, '\x5a');
    write_file(file, old);
    ASSERT_EQ(seedloom({"-ei", "-du", "100", file}).status, 0);
    const std::string longer = read_file(file);
    ASSERT_EQ(longer.size(), old.size());
    EXPECT_NE(longer.substr(0, 400), old.substr(0, 400));
    EXPECT_EQ(longer.substr(400), old.substr(400));

    // A shorter file grows to hold the array, and no further.
    write_file(file, "abc");
    ASSERT_EQ(seedloom({"-ep", "-di", "100", file}).status, 0);
    EXPECT_EQ(read_file(file).size(), 800u);
}

TEST_F(SeedloomProgram, FailuresAreReportedWithTheirMessage)
{
    const std::string existing = dir.file("existing");
    const std::string old(5000, '\x11');
    write_file(existing, old);
    const std::string letters = "u, i, m, M, d, D, e, E, r, R, k";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-ei", "-du", "0", file}, "Cannot create zero-sized map_array"},
        {{"-ei", "-du", "none", file}, "Cannot create zero-sized map_array"},
        {{"-ei", "-du", "-5", file}, "seedloom size must not be negative"},
        {{"-ei", "-du", "2147483648", file}, "map_array count above 2147483647 elements"},
        {{"-er", "-du", "99999999999999999999", file}, "map_array count above 2147483647 elements"},
        {{"-ei", "-du", "0", existing}, "Cannot create zero-sized map_array"},
        {{"-ei", "-du", "-1", existing}, "seedloom size must not be negative"},
        {{"-ei", "-du", "10", dir.file("nodir/data")},
         "file_exception: cannot open '" + dir.file("nodir/data") + "': No such file or directory"},
        {{"-ei", "-du", "10", dir.path()}, "file_exception: cannot open '" + dir.path() + "': Is a directory"},
        // The letter is checked before any file is touched.
        {{"-ei", "-dx", "1000", existing}, "Unknown distribution 'x'; the distributions are " + letters},
        {{"-ei", "-dU", "10", file}, "Unknown distribution 'U'; the distributions are " + letters},
        {{"-ei", "-d", "10", file}, "Unknown distribution ''; the distributions are " + letters},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto r = seedloom(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Exception in seedloom: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(exists(file));
        EXPECT_EQ(read_file(existing), old);
    }
}

// Writing generated elements into blocks the disk does not have would be a
// bus error; the blocks are reserved first, and their lack is reported.
TEST_F(SeedloomProgram, FullDiskIsReportedAndTheNewFileRemoved)
{
    const testing_support::small_disk small(dir.file("small"), 64);
    if (!small.mounted())
        GTEST_SKIP() << small.why();
    const std::string target = small.file("data");
    const auto r = seedloom({"-ei", "-du", "100000", target});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Exception in seedloom: " + testing_support::no_space_message(target, round_to_pages(400000)) + "\n");
    EXPECT_FALSE(exists(target));

    // What fits is written.
    EXPECT_EQ(seedloom({"-ei", "-du", "1000", target}).status, 0);
    EXPECT_EQ(read_file(target).size(), round_to_pages(4000));
}

// Files whose mapping is followed at once by what may come at any moment:
// a request to stop, or another process shortening the file. Both arrive
// while the mapping writes the new file's elements.
struct stopped_when_mapped : velmo::system_files {
    static void* map(std::size_t len, int prot, int fd, off_t offset)
    {
        void* region = velmo::system_files::map(len, prot, fd, offset);
        ::raise(SIGTERM);
        return region;
    }
};
struct shortened_when_mapped : velmo::system_files {
    static void* map(std::size_t len, int prot, int fd, off_t offset)
    {
        void* region = velmo::system_files::map(len, prot, fd, offset);
        if (::ftruncate(fd, 10) != 0)
            std::abort();
        return region;
    }
};

template <class Files>
void generate_ints(const std::string& name)
{
    const seedloom_cli::request r{'i', 'u', 100000, name.c_str(), false, std::nullopt, "100000"};
    seedloom_cli::generate<int, Files>(r);
}

TEST_F(SeedloomProgram, StopsAndBusErrorsWhileTheFileIsCreatedLeaveNoFile)
{
    EXPECT_EXIT(generate_ints<stopped_when_mapped>(file), ::testing::ExitedWithCode(1),
                "^Exception in seedloom: interrupt_exception: interrupted by SIGTERM; '.*' was removed unfinished\n$");
    EXPECT_FALSE(exists(file));
    EXPECT_EXIT(generate_ints<shortened_when_mapped>(file), ::testing::ExitedWithCode(1),
                "^Exception in seedloom: file_exception: '.*' became shorter while it was being written \\(bus "
                "error\\), probably truncated by another process; it was removed unfinished\n$");
    EXPECT_FALSE(exists(file));
}

// Too little memory for the killer's index array must be found out before
// the first byte of an existing file changes.
TEST_F(SeedloomProgram, TooLittleMemoryLeavesAnExistingFileAsItWas)
{
    // 40 MB of file and 40 MB of indices do not fit into 60000 KiB of address
    // space; the file alone does.
    const auto limited = [](const std::string& args) {
        return run_program("/bin/sh", {"-c", "ulimit -v 60000 && exec " + program_path("seedloom") + " " + args});
    };
    if (limited("-ei -du 10000000 " + file).status != 0)
        GTEST_SKIP() << "seedloom does not run in 60000 KiB of address space here (a sanitizer build?)";
    // A file of the full length, and a short one that the mapping would extend.
    for (const std::string& old : {std::string(40000000, '\x5a'), std::string("hello")}) {
        SCOPED_TRACE(old.size());
        write_file(file, old);
        const auto r = limited("-ei -dk 10000000 " + file);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Exception in seedloom: "), std::string::npos) << r.err;
        EXPECT_TRUE(read_file(file) == old) << "the existing file was changed";
    }
}

TEST(RamfloodProgram, MalformedCommandLinesAndSizesOutsideOneTo4095GiveTheUsageLine)
{
    const std::vector<std::vector<std::string>> cases = {
        {}, {"1", "2"}, {"0"}, {"-1"}, {"abc"}, {""}, {"4096"}, {"99999999999999999999"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto r = run_program(program_path("ramflood"), args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, ramflood_usage);
        EXPECT_EQ(r.out, "");
    }
}

// The status the filler must end with: its words follow the recurrence from
// the first two numbers of the unseeded rand(), and the third picks a word.
int expected_status(std::uint32_t megabytes)
{
    std::srand(1);  // the sequence of a process that never seeds
    const std::uint32_t bytes = megabytes << 20;
    std::vector<std::uint32_t> a(bytes / 4);
    a[0] = static_cast<std::uint32_t>(std::rand());
    a[1] = static_cast<std::uint32_t>(std::rand());
    for (std::size_t i = 2; i < a.size(); ++i)
        a[i] = 2 * a[i - 2] - a[i - 1];
    const std::uint32_t k = static_cast<std::uint32_t>(std::rand()) % bytes / 4;
    return static_cast<int>((a.back() - a[k]) & 0xff);
}

TEST(RamfloodProgram, ExitStatusComesFromTheWrittenWords)
{
    struct Case {
        const char* arg;
        std::uint32_t megabytes;
        bool warned;  // of the characters after the number
    } cases[] = {{"1", 1, false}, {"2", 2, false}, {"3MB", 3, true}, {" 5", 5, false}, {"+17", 17, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        const auto r = run_program(program_path("ramflood"), {c.arg});
        EXPECT_EQ(r.status, expected_status(c.megabytes));
        EXPECT_EQ(r.err, c.warned ? "ramflood: size '" + std::string(c.arg) + "' read as " +
                                        std::to_string(c.megabytes) + "; characters after the number are ignored\n"
                                  : "");
        EXPECT_EQ(r.out, "");
    }
}

TEST(RamfloodProgram, FailedAllocationIsReported)
{
    // The address space is limited below the request; the sanitizers need
    // theirs unlimited and set an allocation limit of their own instead.
    const std::string message = "ramflood: cannot allocate 1000 MB\n";
#if defined(__SANITIZE_ADDRESS__)
    const std::string script = "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=200 exec \"$0\" 1000";
#else
    const std::string script = "ulimit -v 200000 && exec \"$0\" 1000";
#endif
    const auto r = run_program("/bin/sh", {"-c", script, program_path("ramflood")});
    EXPECT_NE(r.status, 0);
    EXPECT_LT(r.status, 128) << "ended by a signal";
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer warns of the failed allocation before the program does.
    ASSERT_GE(r.err.size(), message.size());
    EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message);
#else
    EXPECT_EQ(r.err, message);
#endif
    EXPECT_EQ(r.out, "");
}

}  // namespace
