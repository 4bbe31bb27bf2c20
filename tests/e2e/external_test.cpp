// External mode of the four benchmark programs: each sorts a data file made by
// seedloom or by hand, and the files are checked byte for byte afterwards.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "e2e/private_mounts.h"
#include "e2e/record_format.h"
#include "elements.h"
#include "support/run_program.h"

namespace {

using testing_support::program_path;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::scoped_temp_dir;
using testing_support::write_file;

// Runs the sort programs as child processes and judges each run by its exit status, the record it
// prints and the bytes left in the files. The tables of programs and element types drive
// ExternalMode, whose tests repeat for each program, while SeparateOutput covers what happens to
// corvane's output file. A successful run goes through the record checks first, then through
// expect_sorted_permutation, which compares the result with a copy of the input. That copy must be
// taken before the program starts, because a sort may overwrite its input.
struct program {
    const char* name;
    bool inplace;  // false: the sorted sequence goes to the output file
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `program`; without it a failing parameter is printed as raw bytes.
void PrintTo(const program& p, std::ostream* os) { *os << p.name; }

// An entry added here runs through all ExternalMode tests, and its `inplace` flag decides which
// file they expect the result in.
const program programs[] = {
    {"tamberel", true},
    {"pellatra", true},
    {"ostrine", true},
    {"corvane", false},
};

struct element_type {
    char letter;
    const char* name;  // in the run record
    // Must equal sizeof of the matching C++ type: expect_sorted_permutation checks lengths with
    // this value, but in_order copies count * sizeof(T) bytes.
    std::size_t size;
};

const element_type types[] = {{'i', "int", 4}, {'p', "pair", 8}, {'r', "record", 100}};

std::size_t page_size() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
// Rounds up, and leaves exact multiples and zero alone: with 4096-byte pages 1000 gives 4096, 4096
// stays 4096 and 80000 gives 81920.
std::size_t round_to_pages(std::size_t n) { return (n + page_size() - 1) / page_size() * page_size(); }

bool exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing. Any failure of
    // the call reads as "not there".
    return ::lstat(path.c_str(), &st) == 0;
}

// The header, algorithm and type lines; returns the lines after them.
std::vector<std::string> record_body(const std::string& out, const std::string& program, const element_type& t)
{
    std::vector<std::string> l = record_format::lines(out);
    if (l.size() < 3) {
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and an empty body returned, which the callers' own comparisons then reject too.
        ADD_FAILURE() << "run record too short:\n" << out;
        return {};
    }
    EXPECT_TRUE(record_format::matches(l[0], record_format::header)) << l[0];
    EXPECT_EQ(l[1], "\t\t<algorithm>" + program + "</algorithm>");
    EXPECT_EQ(l[2], std::string("\t\t<type>") + t.name + "</type>");
    return std::vector<std::string>(l.begin() + 3, l.end());
}

void expect_complete_record(const std::string& out, const std::string& program, const element_type& t,
                            std::size_t count)
{
    const std::vector<std::string> body = record_body(out, program, t);
    // Guards the indexing below. It returns from this helper only; the calling test goes on.
    ASSERT_EQ(body.size(), 5u) << out;
    EXPECT_EQ(body[0], "\t\t<size>" + std::to_string(count) + "</size>");
    EXPECT_TRUE(record_format::matches(body[1], "\t\t<time unit=\"s\">{n}</time>")) << body[1];
    EXPECT_TRUE(record_format::matches(body[2], "\t\t<pagefaults>{u}</pagefaults>")) << body[2];
    EXPECT_EQ(body[3], "");
    EXPECT_EQ(body[4], "\t</run>");
}

// A record that ends with `error`, after the size line if `count` is given.
void expect_error_record(const std::string& out, const std::string& program, const element_type& t,
                         std::optional<std::size_t> count, const std::string& error)
{
    std::vector<std::string> expected;
    if (count)
        expected.push_back("\t\t<size>" + std::to_string(*count) + "</size>");
    expected.push_back("\t\t<error>" + error + "</error>");
    expected.push_back("\t</run>");
    // Comparing the whole list also rejects extra lines, such as a time line before the error or a
    // size line when no count was given.
    EXPECT_EQ(record_body(out, program, t), expected) << out;
}

template <class T>
std::vector<T> elements_of(const std::string& bytes, std::size_t count)
{
    std::vector<T> v(count);
    // Copying avoids reading T through a char buffer that may not be aligned for it. The caller
    // must have checked that `bytes` holds `count` elements.
    std::memcpy(static_cast<void*>(v.data()), bytes.data(), count * sizeof(T));
    return v;
}

std::vector<std::string> sorted_chunks(const std::string& bytes, std::size_t size, std::size_t count)
{
    std::vector<std::string> chunks;
    for (std::size_t i = 0; i < count; ++i)
        chunks.push_back(bytes.substr(i * size, size));
    // Plain string order, unrelated to the order of the element type. It only brings two equal
    // multisets into the same sequence, and duplicates are kept, so a lost or doubled element
    // shows.
    std::sort(chunks.begin(), chunks.end());
    return chunks;
}

template <class T>
bool in_order(const std::string& bytes, std::size_t count)
{
    const std::vector<T> v = elements_of<T>(bytes, count);
    // Elements that tie may stand in either order, so a sort need not be stable to pass.
    return std::is_sorted(v.begin(), v.end());
}

// The first `count` elements of `after` are in the order of the element type
// and, as whole elements, a permutation of the first `count` of `before`.
void expect_sorted_permutation(const element_type& t, const std::string& before, const std::string& after,
                               std::size_t count)
{
    ASSERT_GE(before.size(), count * t.size);
    ASSERT_GE(after.size(), count * t.size);
    // Any letter other than 'i' and 'p' is taken as a record, so a new element type needs its own
    // branch here.
    const bool sorted = t.letter == 'i' ? in_order<int>(after, count)
                        : t.letter == 'p' ? in_order<element>(after, count)
                                          : in_order<record>(after, count);
    EXPECT_TRUE(sorted) << "not in order";
    // Elements with equal keys but different remaining bytes count as different here, which
    // catches a sort that moves keys without the rest. EXPECT_TRUE on the comparison keeps a
    // failure from printing thousands of binary chunks.
    EXPECT_TRUE(sorted_chunks(before, t.size, count) == sorted_chunks(after, t.size, count))
        << "not a permutation of the input";
}

// Bytes with many zeros and repeats, so that records tie under their order
// while differing after the first zero byte.
std::string made_by_hand(std::size_t n, std::uint32_t seed)
{
    static const char alphabet[] = {'\0', '\0', '\x01', 'a', 'b', '\x7f', '\x80', '\xff'};
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, hence the shift. From seed 1 the first
        // state is 1103527590; shifted it is 16838, and 16838 % 8 = 6 picks '\x80'. Two of the
        // eight entries are zero, and the bytes around 0x80 tell unsigned from signed comparison.
        c = alphabet[(seed >> 16) % sizeof alphabet];
    }
    return s;
}

class ExternalMode : public ::testing::TestWithParam<program> {
protected:
    testing_support::program_result sort(const element_type& t, const std::string& in, const std::string& out)
    {
        // The in-place programs are given an output path as well, so that the tests can check that
        // they leave it alone.
        return run_program(program_path(GetParam().name), {std::string("-e") + t.letter, in, out});
    }

    // Sorts `in` and checks the record and the files; `before` is the input's content.
    void expect_sorted_run(const element_type& t, const std::string& in, const std::string& before)
    {
        // The name is the same for each run, so callers that loop unlink it afterwards: a leftover
        // output would keep its old length and tail, and the size check below expects a new file.
        const std::string out = dir.file("sorted");
        const std::size_t count = before.size() / t.size;
        const std::size_t bytes = count * t.size;
        const testing_support::program_result r = sort(t, in, out);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        expect_complete_record(r.out, GetParam().name, t, count);
        const std::string input_after = read_file(in);
        // Equal lengths also keep the substr calls below in range, since `bytes` is at most
        // before.size().
        ASSERT_EQ(input_after.size(), before.size());
        // Only the tail is compared for both kinds of program: the elements are rearranged in
        // place, or, with a separate output, the input may serve as working space.
        EXPECT_EQ(input_after.substr(bytes), before.substr(bytes)) << "bytes after the array changed";
        if (GetParam().inplace) {
            expect_sorted_permutation(t, before, input_after, count);
            EXPECT_FALSE(exists(out)) << "the in-place variant made an output file";
        } else {
            const std::string sorted = read_file(out);
            // A new output takes whole pages, zero after the array. A 1050-byte record file has 10
            // elements, so with 4096-byte pages the output is 4096 bytes: 1000 sorted and 3096
            // zero.
            ASSERT_EQ(sorted.size(), round_to_pages(bytes));
            expect_sorted_permutation(t, before, sorted, count);
            EXPECT_EQ(sorted.substr(bytes), std::string(sorted.size() - bytes, '\0'));
        }
    }

    scoped_temp_dir dir;
};

TEST_P(ExternalMode, SortsGeneratedFilesOfEveryType)
{
    for (const element_type& t : types) {
        for (const char* dist : {"u", "e", "k"}) {
            SCOPED_TRACE(std::string(t.name) + " " + dist);
            const std::string in = dir.file(std::string("gen-") + t.letter + dist);
            const auto made = run_program(program_path("seedloom"),
                                          {std::string("-e") + t.letter, std::string("-d") + dist, "3000", in});
            ASSERT_EQ(made.status, 0) << made.err;
            // The argument is read before the call starts the sort, so it holds the unsorted
            // content.
            expect_sorted_run(t, in, read_file(in));
            ::unlink(dir.file("sorted").c_str());
        }
    }
}

// Whole elements are sorted; the bytes after the last one stay as they were.
TEST_P(ExternalMode, SortsHandMadeFilesOfOddLengths)
{
    // 1050 bytes are 10 records and 50 spare bytes, 4098 are 1024 ints and 2 spare, 7 are one int
    // and 3 spare, and 13 are one pair and 5 spare. The other two lengths have no tail.
    struct Case {
        const element_type& type;
        std::size_t bytes;
    } cases[] = {
        {types[2], 1050}, {types[2], 100}, {types[0], 4098}, {types[0], 7}, {types[1], 13}, {types[1], 80000},
    };
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type.name) + " " + std::to_string(c.bytes) + " bytes");
        const std::string in = dir.file("hand");
        const std::string before = made_by_hand(c.bytes, seed++);
        write_file(in, before);
        expect_sorted_run(c.type, in, before);
        ::unlink(dir.file("sorted").c_str());
    }
}

TEST_P(ExternalMode, InputsThatCannotBeSortedGiveTheErrorLine)
{
    const std::string empty = dir.file("empty"), short_record = dir.file("short");
    write_file(empty, "");
    write_file(short_record, std::string(99, 'r'));
    struct Case {
        std::string input;
        const element_type& type;
        const char* error;
    } cases[] = {
        {dir.file("missing"), types[0], "no_file_exception"},
        {empty, types[1], "mapping_exception"},         // a zero-length region
        {short_record, types[2], "mapping_exception"},  // no whole element
        {dir.path(), types[0], "file_exception"},       // a directory cannot be opened for writing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string out = dir.file("out");
        const auto r = sort(c.type, c.input, out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        // No count is passed: these runs fail before the size line is printed. The error is
        // reported in the record alone, with standard error empty.
        expect_error_record(r.out, GetParam().name, c.type, std::nullopt, c.error);
        EXPECT_FALSE(exists(out));
    }
    EXPECT_EQ(read_file(short_record), std::string(99, 'r'));
}

TEST_P(ExternalMode, ReadOnlyInputIsAFileFailure)
{
    const std::string in = dir.file("frozen");
    const std::string before = made_by_hand(4096, 7);
    write_file(in, before);
    // A read-only mount refuses writing even to root, whom permission bits would not stop. Where
    // the mount cannot be made the test is skipped, not failed.
    testing_support::private_mount ro;
    std::string why;
    if (!ro.read_only(in, why))
        GTEST_SKIP() << why;
    const auto r = sort(types[0], in, dir.file("out"));
    EXPECT_EQ(r.status, 1);
    expect_error_record(r.out, GetParam().name, types[0], std::nullopt, "file_exception");
    EXPECT_EQ(read_file(in), before);
}

// The program name becomes the last part of the test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllPrograms, ExternalMode, ::testing::ValuesIn(programs),
                         [](const ::testing::TestParamInfo<program>& p) { return std::string(p.param.name); });

// The separate-output variant, with its output file.
class SeparateOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        before = made_by_hand(4000, 11);
        write_file(in, before);
    }

    testing_support::program_result sort(const std::string& output)
    {
        return run_program(program_path("corvane"), {"-ei", in, output});
    }

    scoped_temp_dir dir;
    // Initialized from `dir`, so it must be declared after it.
    const std::string in = dir.file("in");
    std::string before;
};

TEST_F(SeparateOutput, ExistingOutputKeepsItsBytesAfterTheArray)
{
    const std::string out = dir.file("out");
    // 6000 bytes against an array of 4000: the first 4000 are replaced and the last 2000 must
    // survive. Another seed makes the old content differ from the input.
    const std::string old = made_by_hand(6000, 12);
    write_file(out, old);
    const auto r = sort(out);
    EXPECT_EQ(r.status, 0) << r.out;
    expect_complete_record(r.out, "corvane", types[0], 1000);
    const std::string after = read_file(out);
    ASSERT_EQ(after.size(), old.size());
    expect_sorted_permutation(types[0], before, after, 1000);
    EXPECT_EQ(after.substr(4000), old.substr(4000));
}

TEST_F(SeparateOutput, ShortOutputIsExtendedToHoldTheArray)
{
    const std::string out = dir.file("out");
    write_file(out, "xyz");
    const auto r = sort(out);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string after = read_file(out);
    // An existing file grows just to the end of the array, not to a whole page as a new output
    // does.
    ASSERT_EQ(after.size(), 4000u);
    expect_sorted_permutation(types[0], before, after, 1000);
}

// The zeroed output would overwrite the input before the sort.
TEST_F(SeparateOutput, OutputThatIsTheInputIsRefusedBeforeAnythingIsWritten)
{
    // Both names lead to the input's inode under a different path, so comparing path strings would
    // not detect them.
    const std::string hard = dir.file("hard"), soft = dir.file("soft");
    ASSERT_EQ(::link(in.c_str(), hard.c_str()), 0);
    ASSERT_EQ(::symlink(in.c_str(), soft.c_str()), 0);
    for (const std::string& out : {in, hard, soft}) {
        SCOPED_TRACE(out);
        const auto r = sort(out);
        EXPECT_EQ(r.status, 1);
        expect_error_record(r.out, "corvane", types[0], std::nullopt,
                            "Caught std::exception: the output file is the input file");
        EXPECT_EQ(read_file(in), before);
    }
}

TEST_F(SeparateOutput, UnwritableOutputIsAFileFailureAfterTheSizeLine)
{
    const std::string subdir = dir.file("sub");
    ASSERT_EQ(::mkdir(subdir.c_str(), 0755), 0);
    // A missing parent directory, then a directory in place of a file. Both fail after the input
    // has been counted, hence the 1000 in the record, but before the sort touches the input.
    for (const std::string& out : {dir.file("nodir/out"), subdir}) {
        SCOPED_TRACE(out);
        const auto r = sort(out);
        EXPECT_EQ(r.status, 1);
        expect_error_record(r.out, "corvane", types[0], 1000, "file_exception");
        EXPECT_EQ(read_file(in), before);
    }

    testing_support::private_mount ro;
    std::string why;
    // Skipping here affects only the third case; failures of the two above are already recorded.
    if (!ro.read_only(subdir, why))
        GTEST_SKIP() << why;
    const auto r = sort(subdir + "/out");
    EXPECT_EQ(r.status, 1);
    expect_error_record(r.out, "corvane", types[0], 1000, "file_exception");
}

// Writing through a mapping of blocks the disk does not have would be a bus
// error; the blocks are reserved first, and their lack is reported.
TEST_F(SeparateOutput, FullDiskForTheOutputIsAFileFailure)
{
    const std::string big = made_by_hand(400000, 13);
    // Replaces the input from SetUp, so `before` no longer describes it and the last check
    // compares with `big`. Its 400000 bytes are 100000 ints, more than the small file system can
    // take.
    write_file(in, big);
    const std::string small = dir.file("small");
    ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
    testing_support::private_mount fs;
    std::string why;
    if (!fs.small_tmpfs(small, 64, why))
        GTEST_SKIP() << why;
    const std::string out = small + "/out";
    const auto r = sort(out);
    EXPECT_EQ(r.status, 1);
    expect_error_record(r.out, "corvane", types[0], 100000, "file_exception");
    EXPECT_FALSE(exists(out)) << "the output this run created was not removed";
    EXPECT_EQ(read_file(in), big);
}

}  // namespace
