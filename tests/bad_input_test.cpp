// The bad inputs that a user or a script will eventually hand to the six
// programs, each with the exit status, the message and the file state it must
// end in. Missing, empty and directory inputs, read-only inputs on a read-only
// mount, outputs in missing or read-only directories, an output that is the
// input for corvane and a full disk for corvane's output and seedloom's file
// are tested in external_test and tools_test; this table holds the rest.
//
// Internal mode is only run where it ends at once: a measurement whose times
// never settle takes 2100 sorts and cache flushes.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Sorters/tamberel/tamberel.h"
#include "support/data_files.h"
#include "support/private_mounts.h"
#include "support/small_disk.h"
#include "support/record_patterns.h"
#include "elements.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/usage_texts.h"

namespace {

using testing_support::benchmark_usage;
using testing_support::exists;
using testing_support::program_path;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::scoped_temp_dir;
using testing_support::write_file;
using namespace data_files;

std::string program_name(const ::testing::TestParamInfo<program>& p) { return p.param.name; }

// One line: the prefix, a class of the file failures, and the file's name.
void expect_seedloom_file_failure(const std::string& err, const std::string& name)
{
    const std::string prefix = "Exception in seedloom: ";
    EXPECT_EQ(err.compare(0, prefix.size(), prefix), 0) << err;
    EXPECT_NE(err.find("_exception: "), std::string::npos) << err;
    EXPECT_NE(err.find("'" + name + "'"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

bool is_fifo(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Runs a program under a time limit, so that a program waiting on a FIFO
// fails the test (status 124) instead of stalling the suite.
program_result run_bounded(const std::string& name, const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"30", program_path(name)};
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/usr/bin/timeout", all);
}

template <class T> std::string image_of(const T& x) { return std::string(reinterpret_cast<const char*>(&x), sizeof x); }

std::string largest_image(const element_type& t)
{
    return t.letter == 'i'   ? image_of(std::numeric_limits<int>::max())
           : t.letter == 'p' ? image_of(std::numeric_limits<element>::max())
                             : image_of(std::numeric_limits<record>::max());
}

// Sets the immutable attribute of a file for its lifetime: even root cannot
// open the file for writing then. Where the file system or the process's
// rights do not allow it, set() says why.
class immutable_file {
public:
    explicit immutable_file(std::string path) : path(std::move(path)) {}
    immutable_file(const immutable_file&) = delete;
    immutable_file& operator=(const immutable_file&) = delete;
    ~immutable_file()
    {
        if (done)
            change(false);
    }

    bool set(std::string& why)
    {
        if (!change(true)) {
            why = "cannot make " + path + " immutable: " + std::strerror(errno);
            return false;
        }
        done = true;
        return true;
    }

private:
    bool change(bool on)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd == -1)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return ok;
    }

    std::string path;
    bool done = false;
};

// ---------------------------------------------------------------------------
// Sizes on the benchmark programs' command line, internal mode: every one
// ends before anything is allocated.

const char* const limit_error = "size exceeds the limit of 2147483647 elements";

struct SizeCase {
    const char* name;  // of the test case
    const char* type_option;
    const element_type& type;
    const char* size;
    bool usage;  // the size does not read as a number: usage text, no record
    const char* error = limit_error;
    const char* read_as = nullptr;  // characters after the number are ignored: the size read
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.type_option << " '" << c.size << "'"; }

const SizeCase size_cases[] = {
    // trailing garbage after a size above the limit: a warning, then the refusal
    {"above_limit_with_letters", "-ei", int_type, "2147483648abc", false, limit_error, "2147483648"},
    // blanks and a plus sign before it
    {"blanks_and_plus", "-ep", pair_type, " \t+4294967296", false},
    // the largest count there is
    {"largest_count", "-er", record_type, "18446744073709551615", false},
    // the extraction would wrap a minus sign to a huge count
    {"minus_one", "-ei", int_type, "-1", false, "size must not be negative"},
    {"large_negative", "-ep", pair_type, "-2147483647", false, "size must not be negative"},
    {"negative_with_letters", "-er", record_type, "\t-12abc", false, "size must not be negative"},
    // one more does not fit the count
    {"count_overflow", "-ei", int_type, "18446744073709551616", true},
    {"negative_overflow", "-er", record_type, "-99999999999999999999", true},
    {"plus_only", "-ei", int_type, "+", true},
    {"minus_blank_digit", "-ep", pair_type, "- 5", true},
};

class InternalSize : public ::testing::TestWithParam<std::tuple<program, SizeCase>> {};

TEST_P(InternalSize, IsRefusedAtOnce)
{
    const program& p = std::get<0>(GetParam());
    const SizeCase& c = std::get<1>(GetParam());
    const program_result r = run_program(program_path(p.name), {c.type_option, "-du", c.size});
    EXPECT_EQ(r.status, 1);
    if (c.usage) {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, benchmark_usage(p.name));
        return;
    }
    EXPECT_EQ(r.err, c.read_as ? p.name + std::string(": size '") + c.size + "' read as " + c.read_as +
                                     "; characters after the number are ignored\n"
                               : "");
    const std::vector<std::string> expected = {
        "\t\t<distribution>uniform</distribution>",
        std::string("\t\t<type>") + c.type.name + "</type>",
        std::string("\t\t<error>Caught std::exception: ") + c.error + "</error>",
        "\t</run>",
    };
    EXPECT_EQ(record_body(r.out, p.name), expected) << r.out;
}

std::string size_case_name(const ::testing::TestParamInfo<InternalSize::ParamType>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, InternalSize,
                         ::testing::Combine(::testing::ValuesIn(programs), ::testing::ValuesIn(size_cases)),
                         size_case_name);

// ---------------------------------------------------------------------------
// External mode: inputs and outputs that are not plain files.

class ExternalFiles : public ::testing::TestWithParam<program> {
protected:
    const program& prog() const { return GetParam(); }

    scoped_temp_dir dir;
    const std::string in = dir.file("in");
    const std::string before = made_by_hand(4000, 3);
};

TEST_P(ExternalFiles, SpecialInputsHaveNoElementsToMap)
{
    const std::string fifo = dir.file("fifo"), out = dir.file("out");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string input;
        const char* error;
    } cases[] = {
        {fifo, "mapping_exception"},       // opened without waiting for a writer; no length to map
        {"/dev/null", "mapping_exception"},
        {"", "no_file_exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("input '" + c.input + "'");
        expect_error_record(run_bounded(prog().name, {"-ei", c.input, out}), prog().name, int_type, std::nullopt,
                            c.error);
        EXPECT_FALSE(exists(out));
    }
    EXPECT_TRUE(is_fifo(fifo));
}

// Root may write a read-only file, but not an immutable one.
TEST_P(ExternalFiles, ImmutableFilesAreNotWritten)
{
    const std::string out = dir.file("out");
    const std::string old_output = made_by_hand(8000, 4);
    write_file(in, before);
    write_file(out, old_output);
    {
        immutable_file frozen(in);
        std::string why;
        if (!frozen.set(why))
            GTEST_SKIP() << why;
        expect_error_record(run_program(program_path(prog().name), {"-ep", in, dir.file("none")}), prog().name,
                            pair_type, std::nullopt, "file_exception");
        EXPECT_EQ(read_file(in), before);
    }
    immutable_file frozen(out);
    std::string why;
    ASSERT_TRUE(frozen.set(why)) << why;
    if (prog().inplace) {
        expect_sorted_run(prog(), int_type, in, before, out);
    } else {
        expect_error_record(run_program(program_path(prog().name), {"-ei", in, out}), prog().name, int_type, 1000,
                            "file_exception");
        EXPECT_EQ(read_file(in), before);
    }
    EXPECT_EQ(read_file(out), old_output);
}

// The in-place programs do not touch the output name, whatever it names,
// even the input; corvane cannot create or map these outputs and says so
// after the count (an output that is its input is refused: external_test).
TEST_P(ExternalFiles, OutputsThatCannotBeWritten)
{
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> outputs = {std::string(), fifo, dir.file("nodir/out")};
    if (prog().inplace)
        outputs.push_back(in);
    for (const std::string& out : outputs) {
        SCOPED_TRACE("output '" + out + "'");
        write_file(in, before);
        if (prog().inplace) {
            expect_sorted_run(prog(), int_type, in, before, out);
        } else {
            expect_error_record(run_bounded(prog().name, {"-ei", in, out}), prog().name, int_type, 1000,
                                "file_exception");
            EXPECT_EQ(read_file(in), before);
        }
    }
    EXPECT_TRUE(is_fifo(fifo));
    EXPECT_FALSE(exists(dir.file("nodir")));
}

// Sorting in place needs no new block of the disk, and corvane needs new
// blocks only for its output.
TEST_P(ExternalFiles, InputOnAFullFileSystemIsSorted)
{
    const testing_support::small_disk small(dir.file("small"), 128);
    if (!small.mounted())
        GTEST_SKIP() << small.why();
    const std::string input = small.file("in"), data = made_by_hand(100 * 1000 + 37, 5);
    write_file(input, data);
    small.fill();
    expect_sorted_run(prog(), record_type, input, data, dir.file("out"));
}

// ---------------------------------------------------------------------------
// Files full of the element type's largest value, which corvane's merge uses
// as the sentinel behind its runs. The files span several of corvane's runs
// (256 KiB each) and end in a part of an element that must stay untouched.

struct LargestCase {
    const element_type& type;
    std::size_t count;
    int every;  // every `every`th element is the largest value, the others small; 1: all of them
};

TEST_P(ExternalFiles, FilesOfTheLargestValue)
{
    const LargestCase cases[] = {
        {int_type, 3 * 65536 + 5, 1}, {pair_type, 3 * 32768 + 5, 1}, {record_type, 3 * 2621 + 5, 1},
        {int_type, 2 * 65536 + 7, 3}, {pair_type, 2 * 32768 + 7, 2}, {record_type, 2 * 2621 + 7, 5},
    };
    for (const LargestCase& c : cases) {
        SCOPED_TRACE(std::string(c.type.name) + ", every " + std::to_string(c.every) + "th of " +
                     std::to_string(c.count));
        const std::string top = largest_image(c.type), small = made_by_hand(c.count * c.type.size, 6);
        std::string data;
        for (std::size_t i = 0; i < c.count; ++i)
            data += i % c.every == 0 ? top : small.substr(i * c.type.size, c.type.size);
        data += std::string(c.type.size - 1, '\xff');
        write_file(in, data);
        expect_sorted_run(prog(), c.type, in, data, dir.file("out"));
        ::unlink(dir.file("out").c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, ExternalFiles, ::testing::ValuesIn(programs), program_name);

// ---------------------------------------------------------------------------
// The deepest partitioning of tamberel's textbook quicksort, under a stack
// of 1024 KiB.
//
// The input is made by watching tamberel's own sort: a value is decided only
// when a comparison needs it. Undecided values count as smaller than every
// decided one, and when two undecided ones meet, one of them (the current
// pivot guess, where it is one) gets the largest value not yet given. So
// every pivot ends up near the top of its range, and every left part holds
// almost all of it: a plain recursion would nest n / 2 calls deep, about
// 1.5 MB of stack for this size.

class depth_adversary {
public:
    explicit depth_adversary(int n) : value(static_cast<std::size_t>(n), 0), next(n) {}

    bool less(int x, int y)
    {
        ++comparisons;
        if (undecided(x) && undecided(y))
            decide(x == candidate ? x : y);
        if (undecided(x)) {
            candidate = x;
            return true;
        }
        if (undecided(y)) {
            candidate = y;
            return false;
        }
        return value[x] < value[y];
    }

    // The values, a permutation of 1 to n, once the sort is done.
    std::vector<int> finish()
    {
        for (std::size_t x = 0; x < value.size(); ++x)
            if (value[x] == 0)
                value[x] = next--;
        return value;
    }

    long long comparisons = 0;

private:
    bool undecided(int x) const { return value[static_cast<std::size_t>(x)] == 0; }
    void decide(int x) { value[static_cast<std::size_t>(x)] = next--; }

    std::vector<int> value;  // 0: not decided yet
    int next;                // the largest value not yet given
    int candidate = -1;
};

depth_adversary* watching = nullptr;

// An element that is only its starting position; comparisons ask the adversary.
struct watched {
    int position;
    bool operator<(const watched& o) const { return watching->less(position, o.position); }
};

TEST(DeepestQuicksort, EveryProgramSortsTheFileUnderASmallStack)
{
    const int n = 60000;
    depth_adversary adversary(n);
    watching = &adversary;
    std::vector<watched> probe(n);
    for (int i = 0; i < n; ++i)
        probe[static_cast<std::size_t>(i)].position = i;
    tamberel_sorter::sort(probe.data(), probe.data() + n);
    watching = nullptr;
    const std::vector<int> values = adversary.finish();
    // Quadratic: each partitioning step leaves all but a few elements in one part.
    ASSERT_GT(adversary.comparisons, static_cast<long long>(n) * n / 8);

    scoped_temp_dir dir;
    const std::string in = dir.file("deep"), data(reinterpret_cast<const char*>(values.data()), n * sizeof(int));
    for (const program& p : programs) {
        SCOPED_TRACE(p.name);
        write_file(in, data);
        expect_sorted_run(p, int_type, in, data, dir.file("out"), 1024);
        ::unlink(dir.file("out").c_str());
    }
}

// ---------------------------------------------------------------------------
// seedloom: sizes and file names it must refuse, and the file each leaves.

class SeedloomBad : public ::testing::Test {
protected:
    program_result seedloom(const std::vector<std::string>& args)
    {
        return run_bounded("seedloom", args);
    }

    scoped_temp_dir dir;
    const std::string file = dir.file("data");
};

TEST_F(SeedloomBad, SizesAreRefusedBeforeTheFileIsMade)
{
    struct Case {
        const char* size;
        const char* message;
        const char* read_as;  // characters after the number are ignored: the size read, warned first
    } cases[] = {
        {"2147483648abc", "map_array count above 2147483647 elements", "2147483648"},
        {"9223372036854775808", "map_array count above 2147483647 elements", nullptr},  // strtol stops at its largest
        {"-9223372036854775809", "seedloom size must not be negative", nullptr},
        {"  -7", "seedloom size must not be negative", nullptr},
        {"-0", "Cannot create zero-sized map_array", nullptr},
        {"+0x10", "Cannot create zero-sized map_array", "0"},  // base 10: the number is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const program_result r = seedloom({"-ep", "-du", c.size, file});
        EXPECT_EQ(r.status, 1);
        const std::string warning = c.read_as ? std::string("seedloom: size '") + c.size + "' read as " + c.read_as +
                                                    "; characters after the number are ignored\n"
                                              : "";
        EXPECT_EQ(r.err, warning + "Exception in seedloom: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(exists(file));
    }
}

TEST_F(SeedloomBad, NamesThatCannotBeWritten)
{
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {std::string(), fifo}) {
        SCOPED_TRACE("name '" + name + "'");
        const program_result r = seedloom({"-ei", "-du", "10", name});
        EXPECT_EQ(r.status, 1);
        expect_seedloom_file_failure(r.err, name);
    }
    EXPECT_TRUE(is_fifo(fifo));
}

TEST_F(SeedloomBad, ImmutableFileIsNotWritten)
{
    const std::string old(5000, '\x22');
    write_file(file, old);
    immutable_file frozen(file);
    std::string why;
    if (!frozen.set(why))
        GTEST_SKIP() << why;
    const program_result r = seedloom({"-ei", "-du", "10", file});
    EXPECT_EQ(r.status, 1);
    expect_seedloom_file_failure(r.err, file);
    EXPECT_EQ(read_file(file), old);
}

TEST_F(SeedloomBad, ReadOnlyFileOrDirectoryIsNotWritten)
{
    const std::string sub = dir.file("sub"), existing = dir.file("existing");
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const std::string old(5000, '\x33');
    write_file(existing, old);
    testing_support::private_mount ro_file, ro_dir;
    std::string why;
    if (!ro_file.read_only(existing, why) || !ro_dir.read_only(sub, why))
        GTEST_SKIP() << why;
    for (const std::string& name : {existing, sub + "/data"}) {
        SCOPED_TRACE(name);
        const program_result r = seedloom({"-ei", "-du", "10", name});
        EXPECT_EQ(r.status, 1);
        expect_seedloom_file_failure(r.err, name);
    }
    EXPECT_EQ(read_file(existing), old);
    EXPECT_FALSE(exists(sub + "/data"));
}

// The largest size that passes the limit needs 8 GiB of disk; an existing
// short file that would have to grow on a full disk keeps what it had.
TEST_F(SeedloomBad, FullDiskLeavesNoFileAndExistingFilesAsTheyWere)
{
    const testing_support::small_disk small(dir.file("small"), 64);
    if (!small.mounted())
        GTEST_SKIP() << small.why();
    const std::string target = small.file("data");
    program_result r = seedloom({"-ei", "-du", "2147483647", target});
    EXPECT_EQ(r.status, 1);
    expect_seedloom_file_failure(r.err, target);
    EXPECT_FALSE(exists(target));

    const std::string old(3000, '\x44');
    write_file(target, old);
    r = seedloom({"-ei", "-du", "100000", target});
    EXPECT_EQ(r.status, 1);
    expect_seedloom_file_failure(r.err, target);
    EXPECT_EQ(read_file(target), old);
}

// ---------------------------------------------------------------------------
// ramflood: sizes that would wrap in 32 bits or read as another number.

TEST(RamfloodBad, SizesThatWrapOrTrailGarbageGiveTheUsageLine)
{
    for (const char* size : {"4294967297", "-4294967295", "4096abc", "0x10", "  +0", "-0"}) {
        SCOPED_TRACE(size);
        const program_result r = run_program(program_path("ramflood"), {size});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, testing_support::ramflood_usage);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
