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

#include "support/data_files.h"
#include "support/private_mounts.h"
#include "support/small_disk.h"
#include "support/record_patterns.h"
#include "elements.h"
#include "support/files.h"
#include "support/run_program.h"

namespace {

using testing_support::exists;
using testing_support::program_path;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::scoped_temp_dir;
using testing_support::write_file;
using namespace data_files;

// Each test here runs once for every entry of `programs`, and each run gets a fresh fixture with
// its own temporary directory. All the programs are called with the same three arguments: element
// type, input and output.
class ExternalMode : public ::testing::TestWithParam<program> {
protected:
    testing_support::program_result sort(const element_type& t, const std::string& in, const std::string& out)
    {
        return run_program(program_path(GetParam().name), {std::string("-e") + t.letter, in, out});
    }

    // Sorts `in` and checks the record and the files; `before` is the input's content.
    void expect_sorted_run(const element_type& t, const std::string& in, const std::string& before)
    {
        // The qualified name is needed: inside the class this member hides the helper of the same
        // name, and an unqualified call would not compile.
        data_files::expect_sorted_run(GetParam(), t, in, before, dir.file("sorted"));
    }

    scoped_temp_dir dir;
};

TEST_P(ExternalMode, SortsGeneratedFilesOfEveryType)
{
    for (const element_type& t : types) {
        for (const char* dist : {"u", "e", "k"}) {
            SCOPED_TRACE(std::string(t.name) + " " + dist);
            // The type letter and the distribution are both part of the name, so no combination
            // reuses another's input.
            const std::string in = dir.file(std::string("gen-") + t.letter + dist);
            const auto made = run_program(program_path("seedloom"),
                                          {std::string("-e") + t.letter, std::string("-d") + dist, "3000", in});
            // Without a generated file there is nothing to sort, so a failure here ends the test.
            ASSERT_EQ(made.status, 0) << made.err;
            // The content is read before the program starts, to serve as the reference for the
            // result. The unlink afterwards lets the next run begin without an output file, since
            // corvane keeps whatever an existing one holds after its array.
            expect_sorted_run(t, in, read_file(in));
            ::unlink(dir.file("sorted").c_str());
        }
    }
}

// Whole elements are sorted; the bytes after the last one stay as they were.
TEST_P(ExternalMode, SortsHandMadeFilesOfOddLengths)
{
    // The lengths leave a remainder or hold very few elements. With 100-byte records, 1050 bytes
    // are 10 records and 50 bytes over; with 4-byte elements, 4098 bytes are 1024 and 2 over, and
    // 7 bytes are one and 3 over.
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
    // No case may create the output, so all of them can share one name for it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string out = dir.file("out");
        const auto r = sort(c.type, c.input, out);
        EXPECT_EQ(r.status, 1);
        // The failure is told in the record on standard output; standard error stays empty. The
        // absent count means that the run failed before it reported a size.
        EXPECT_EQ(r.err, "");
        expect_error_record(r, GetParam().name, c.type, std::nullopt, c.error);
        EXPECT_FALSE(exists(out));
    }
    EXPECT_EQ(read_file(short_record), std::string(99, 'r'));
}

// A read-only mount refuses writing even to root, whom permission bits would not stop. Where the
// mount cannot be set up, the test is skipped with the reason.
TEST_P(ExternalMode, ReadOnlyInputIsAFileFailure)
{
    const std::string in = dir.file("frozen");
    const std::string before = made_by_hand(4096, 7);
    write_file(in, before);
    testing_support::private_mount ro;
    std::string why;
    if (!ro.read_only(in, why))
        GTEST_SKIP() << why;
    const auto r = sort(types[0], in, dir.file("out"));
    EXPECT_EQ(r.status, 1);
    expect_error_record(r, GetParam().name, types[0], std::nullopt, "file_exception");
    EXPECT_EQ(read_file(in), before);
}

// The program's name becomes the suffix of the test name, so it must be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(AllPrograms, ExternalMode, ::testing::ValuesIn(programs),
                         [](const ::testing::TestParamInfo<program>& p) { return std::string(p.param.name); });

// The separate-output variant, with its output file.
class SeparateOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 4000 bytes are 1000 elements of 4 bytes, the count that the records below are checked
        // against.
        before = made_by_hand(4000, 11);
        write_file(in, before);
    }

    testing_support::program_result sort(const std::string& output)
    {
        return run_program(program_path("corvane"), {"-ei", in, output});
    }

    // Must stay declared before `in`, whose initializer calls it: members are built in the order
    // of declaration.
    scoped_temp_dir dir;
    const std::string in = dir.file("in");
    std::string before;
};

TEST_F(SeparateOutput, ExistingOutputKeepsItsBytesAfterTheArray)
{
    const std::string out = dir.file("out");
    const std::string old = made_by_hand(6000, 12);
    write_file(out, old);
    const auto r = sort(out);
    EXPECT_EQ(r.status, 0) << r.out;
    expect_complete_record(r, "corvane", types[0], 1000);
    const std::string after = read_file(out);
    // Must hold before the tail is compared, because substr throws when its start lies beyond the
    // end of the string.
    ASSERT_EQ(after.size(), old.size());
    expect_sorted_permutation(types[0], before, after, 1000);
    // The array covers the first 4000 of 6000 bytes; the other 2000 must be the old ones.
    EXPECT_EQ(after.substr(4000), old.substr(4000));
}

TEST_F(SeparateOutput, ShortOutputIsExtendedToHoldTheArray)
{
    const std::string out = dir.file("out");
    write_file(out, "xyz");
    const auto r = sort(out);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string after = read_file(out);
    ASSERT_EQ(after.size(), 4000u);
    expect_sorted_permutation(types[0], before, after, 1000);
}

// The zeroed output would overwrite the input before the sort.
TEST_F(SeparateOutput, OutputThatIsTheInputIsRefusedBeforeAnythingIsWritten)
{
    // One file under three names. Comparing paths would miss both links.
    const std::string hard = dir.file("hard"), soft = dir.file("soft");
    ASSERT_EQ(::link(in.c_str(), hard.c_str()), 0);
    ASSERT_EQ(::symlink(in.c_str(), soft.c_str()), 0);
    for (const std::string& out : {in, hard, soft}) {
        SCOPED_TRACE(out);
        const auto r = sort(out);
        EXPECT_EQ(r.status, 1);
        expect_error_record(r, "corvane", types[0], std::nullopt,
                            "Caught std::exception: the output file is the input file");
        EXPECT_EQ(read_file(in), before);
    }
}

TEST_F(SeparateOutput, UnwritableOutputIsAFileFailureAfterTheSizeLine)
{
    const std::string subdir = dir.file("sub");
    ASSERT_EQ(::mkdir(subdir.c_str(), 0755), 0);
    // The first path lies in a directory that does not exist; the second is itself a directory.
    for (const std::string& out : {dir.file("nodir/out"), subdir}) {
        SCOPED_TRACE(out);
        const auto r = sort(out);
        EXPECT_EQ(r.status, 1);
        // The count is present here, unlike in the refusal above: the input is already open and
        // measured when the output fails.
        expect_error_record(r, "corvane", types[0], 1000, "file_exception");
        EXPECT_EQ(read_file(in), before);
    }

    testing_support::private_mount ro;
    std::string why;
    // A skip here gives up only the last case, creating a new file in a read-only directory; the
    // checks above have already run.
    if (!ro.read_only(subdir, why))
        GTEST_SKIP() << why;
    const auto r = sort(subdir + "/out");
    EXPECT_EQ(r.status, 1);
    expect_error_record(r, "corvane", types[0], 1000, "file_exception");
}

// Writing through a mapping of blocks the disk does not have would be a bus
// error; the blocks are reserved first, and their lack is reported.
TEST_F(SeparateOutput, FullDiskForTheOutputIsAFileFailure)
{
    const std::string big = made_by_hand(400000, 13);
    // Replaces the input from SetUp with 100000 elements, so the final check compares with `big`
    // and not with `before`. Only the output goes to the small disk.
    write_file(in, big);
    const testing_support::small_disk small(dir.file("small"), 64);
    if (!small.mounted())
        GTEST_SKIP() << small.why();
    const std::string out = small.file("out");
    const auto r = sort(out);
    EXPECT_EQ(r.status, 1);
    expect_error_record(r, "corvane", types[0], 100000, "file_exception");
    EXPECT_FALSE(exists(out)) << "the output this run created was not removed";
    EXPECT_EQ(read_file(in), big);
}

}  // namespace
