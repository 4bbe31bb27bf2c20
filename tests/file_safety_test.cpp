// Data files that the programs map writable survive what happens to them on
// a real machine: signals at any moment, another program on the same file,
// another process shortening it, a full disk and a file-size limit. Each case
// checks the file afterwards: it must still hold all the elements it held.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/data_files.h"
#include "support/small_disk.h"
#include "support/run_program.h"
#include "velmo/signals.h"
#include "velmo/spawn.h"

namespace {

using testing_support::program_path;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::scoped_temp_dir;
using testing_support::write_file;
using namespace data_files;
using clock_type = std::chrono::steady_clock;

// A program running as a child, for tests that act while it runs: wait for a
// text on its standard output, signal it, then collect the rest. No core
// files: SIGQUIT may arrive before the program holds it back.
class running_program {
public:
    running_program(const std::string& path, const std::vector<std::string>& args)
        : child([&] {
              velmo::spawn_options o;
              o.argv = {path};
              o.argv.insert(o.argv.end(), args.begin(), args.end());
              o.streams = {{1, velmo::child_stream::to_parent()}, {2, velmo::child_stream::to_parent()}};
              o.no_core_files = true;
              return o;
          }())
    {
        fds[0] = child.pipe_fd(1);
        fds[1] = child.pipe_fd(2);
    }

    // Reads until standard output holds `text`; false if the program closed
    // its output first or `seconds` passed.
    bool wait_for(const std::string& text, double seconds = 20)
    {
        const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
        while (result.out.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count())))
                return false;
        }
        return true;
    }

    void signal(int sig) { child.signal(sig); }

    program_result finish()
    {
        while (read_some(-1)) {
        }
        result.status = velmo::exit_code(child.wait());
        return result;
    }

private:
    // One poll and the reads it allows; false once both pipes are closed.
    bool read_some(int timeout_ms)
    {
        pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (fds[0] < 0 && fds[1] < 0)
            return false;
        if (::poll(p, 2, timeout_ms) < 0)
            return errno == EINTR;
        std::string* sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[65536];
            const ssize_t n = ::read(fds[i], buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                child.close_pipe(i + 1);
                fds[i] = -1;
            }
        }
        return true;
    }

    velmo::child_process child;  // killed and reaped when the test ends early
    int fds[2] = {-1, -1};
    program_result result;
};

std::string size_line(std::size_t count) { return "\t\t<size>" + std::to_string(count) + "</size>\n"; }

// The error line of the record (without its tags), or "" if it has none.
std::string error_of(const std::string& record)
{
    const std::string open = "\t\t<error>", close = "</error>";
    const std::size_t b = record.find(open);
    if (b == std::string::npos)
        return "";
    const std::size_t e = record.find(close, b);
    return record.substr(b + open.size(), e == std::string::npos ? std::string::npos : e - b - open.size());
}

// The first `count` ints of a file, sorted: equal for two files that hold
// the same elements.
std::vector<int> sorted_ints(const std::string& bytes, std::size_t count)
{
    if (bytes.size() < count * sizeof(int))
        return {};
    std::vector<int> v = elements_of<int>(bytes, count);
    std::sort(v.begin(), v.end());
    return v;
}

// ---------------------------------------------------------------------------
// Signals at random moments.

class Interrupted : public ::testing::TestWithParam<program> {
protected:
    const program& prog() const { return GetParam(); }

    // An input of `n` uniform ints, to be copied to `in` by start_over().
    void make_input(const char* n)
    {
        const auto made = run_program(program_path("seedloom"), {"-ei", "-du", n, dir.file("made")});
        ASSERT_EQ(made.status, 0) << made.err;
        original = read_file(dir.file("made"));
        count = original.size() / 4;
        all = sorted_ints(original, count);
    }

    // What the record says about where the elements are, checked against
    // the files. Returns how the run ended: "complete", "before", "during"
    // or "killed".
    std::string check_outcome(const program_result& r)
    {
        const std::string input = read_file(in), output = prog().inplace ? std::string() : read_file(out);
        const std::string& result = prog().inplace ? input : output;
        // In order and a permutation of the original.
        const auto expect_sorted_whole = [&] {
            EXPECT_TRUE(in_order<int>(result, count) && sorted_ints(result, count) == all)
                << "not the sorted elements";
        };
        const std::string error = error_of(r.out);
        const std::string signal_prefix = "interrupt_exception: interrupted by SIG";
        if (r.status == 0) {
            EXPECT_EQ(error, "");
            expect_sorted_whole();
            return "complete";
        }
        if (r.status == 1) {
            EXPECT_EQ(error.compare(0, signal_prefix.size(), signal_prefix), 0) << r.out << r.err;
            const bool during = error.find(" during the sort, which was completed first; ") != std::string::npos;
            const std::string where =
                prog().inplace ? "'" + in + "' holds all its elements, "
                               : during ? "the output '" + out + "' holds all the elements, in order (the input '"
                                              + in + "' was working space)"
                                        : "the input '" + in + "' holds all its elements, unchanged";
            EXPECT_NE(error.find(where), std::string::npos) << error;
            if (during) {
                expect_sorted_whole();
            } else {
                EXPECT_NE(error.find(" before the sort; "), std::string::npos) << error;
                EXPECT_TRUE(input == original) << "the input changed before the sort";
            }
            return during ? "during" : "before";
        }
        // Ended by the signal, before the program held it back or after it let go.
        EXPECT_GT(r.status, 128) << r.out << r.err;
        if (prog().inplace) {
            EXPECT_TRUE(sorted_ints(input, count) == all) << "elements lost";
        } else {
            const bool input_whole = input == original;
            const bool output_whole = sorted_ints(output, count) == all;
            EXPECT_TRUE(input_whole || output_whole) << "neither file holds all elements";
        }
        return "killed";
    }

    void start_over()
    {
        write_file(in, original);
        ::unlink(out.c_str());
    }

    scoped_temp_dir dir;
    const std::string in = dir.file("in"), out = dir.file("out");
    std::string original;
    std::size_t count = 0;
    std::vector<int> all;  // the original elements, sorted
};

// A signal that arrives after the count line waits for the sort. The sort
// lasts a good tenth of a second, so that the signal nearly always falls into
// it; a test process held off the processor for longer signals after the
// sort's last check, and the program ends by the signal ("killed", with the
// files checked whole). Only that outcome is tried again, at most twice.
// Each program gets another of the four signals.
TEST_P(Interrupted, SignalDuringTheSortWaitsForItsEnd)
{
    make_input("3000000");
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    int sig = signals[0];
    for (std::size_t i = 0; i < std::size(programs); ++i)
        if (std::string(programs[i].name) == prog().name)
            sig = signals[i % 4];
    std::string outcome;
    for (int attempt = 0; attempt < 3 && !HasFailure() && outcome != "during"; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        start_over();
        running_program p(program_path(prog().name), {"-ei", in, out});
        ASSERT_TRUE(p.wait_for(size_line(count)));
        p.signal(sig);
        const program_result r = p.finish();
        outcome = check_outcome(r);
        if (outcome == "killed")
            continue;
        EXPECT_EQ(outcome, "during");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(error_of(r.out).find("interrupted by " + velmo::signal_name(sig) + " "), std::string::npos)
            << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(outcome, "during");
}

TEST_P(Interrupted, NoElementIsLostToASignalAtAnyMoment)
{
    // Big enough that the sort takes most of the program's time; the length
    // of a whole run sets the range of the random moments.
    make_input("500000");
    start_over();
    const auto t0 = clock_type::now();
    check_outcome(run_program(program_path(prog().name), {"-ei", in, out}));
    const double run_seconds = std::chrono::duration<double>(clock_type::now() - t0).count();

    std::mt19937 random(12345);
    std::uniform_real_distribution<double> moment(0, run_seconds * 1.1);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    std::map<std::string, int> outcomes;
    for (int i = 0; i < 16; ++i) {
        const double delay = moment(random);
        SCOPED_TRACE("run " + std::to_string(i) + ", signal after " + std::to_string(delay) + " s");
        start_over();
        running_program p(program_path(prog().name), {"-ei", in, out});
        ::usleep(static_cast<useconds_t>(delay * 1e6));
        p.signal(signals[i % 4]);
        ++outcomes[check_outcome(p.finish())];
        if (HasFailure())
            break;
    }
    std::string summary;
    for (const auto& o : outcomes)
        summary += o.first + " " + std::to_string(o.second) + "  ";
    RecordProperty("outcomes", summary);
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, Interrupted, ::testing::ValuesIn(programs),
                         [](const ::testing::TestParamInfo<program>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Files that other processes use or change.

class SharedFile : public ::testing::TestWithParam<program> {
protected:
    const program& prog() const { return GetParam(); }

    void SetUp() override
    {
        // The sort lasts a good tenth of a second: the test acts while it runs.
        const auto made = run_program(program_path("seedloom"), {"-ei", "-du", "3000000", in});
        ASSERT_EQ(made.status, 0) << made.err;
        original = read_file(in);
        count = original.size() / 4;
    }

    scoped_temp_dir dir;
    const std::string in = dir.file("in"), out = dir.file("out");
    std::string original;
    std::size_t count = 0;
};

// Truncating the file under the sort ends the run with a message on standard
// error and the record's error line, not a silent bus error. The file's name
// holds markup characters, which the record's line writes as references.
TEST_P(SharedFile, FileShortenedDuringTheSortEndsTheRunWithAMessage)
{
    const std::string marked = dir.file("in <&>");
    ASSERT_EQ(std::rename(in.c_str(), marked.c_str()), 0);
    running_program p(program_path(prog().name), {"-ei", marked, out});
    ASSERT_TRUE(p.wait_for(size_line(count)));
    ASSERT_EQ(::truncate(marked.c_str(), 4096), 0);
    const program_result r = p.finish();
    const std::string what = "became shorter while it was mapped (bus error), "
                             "probably truncated by another process; the run is abandoned";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(prog().name) + ": '" + marked + "' " + what + "\n");
    const std::vector<std::string> body = record_body(r.out, prog().name);
    const std::vector<std::string> expected = {
        "\t\t<type>int</type>", size_line(count).substr(0, size_line(count).size() - 1),
        "\t\t<error>file_exception: '" + dir.file("in &lt;&amp;&gt;") + "' " + what + "</error>", "\t</run>"};
    EXPECT_EQ(body, expected) << r.out;
}

// One writer per file: a second program (or seedloom) on a file that a
// sort holds is refused before it reads or writes it, and the first one
// finishes undisturbed.
TEST_P(SharedFile, SecondWriterIsRefusedAndTheFirstFinishes)
{
    running_program first(program_path("tamberel"), {"-ei", in, "unused"});
    ASSERT_TRUE(first.wait_for(size_line(count)));
    const std::string in_use = "file_exception: '" + in + "' is in use by another process";
    const program_result second = run_program(program_path(prog().name), {"-ei", in, out});
    expect_error_record(second, prog().name, int_type, std::nullopt, in_use);
    EXPECT_FALSE(exists(out));
    if (!prog().inplace) {
        // As the output of corvane, after the count of its own input.
        const std::string other = dir.file("other");
        write_file(other, std::string(4000, '\x01'));
        expect_error_record(run_program(program_path("corvane"), {"-ei", other, in}), "corvane", int_type, 1000,
                            in_use);
        const program_result seed = run_program(program_path("seedloom"), {"-ei", "-du", "100", in});
        EXPECT_EQ(seed.status, 1);
        EXPECT_EQ(seed.err, "Exception in seedloom: " + in_use + "\n");
    }
    const program_result r = first.finish();
    expect_complete_record(r, "tamberel", int_type, count);
    const std::string after = read_file(in);
    EXPECT_TRUE(in_order<int>(after, count) && sorted_ints(after, count) == sorted_ints(original, count));
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, SharedFile, ::testing::ValuesIn(programs),
                         [](const ::testing::TestParamInfo<program>& p) { return std::string(p.param.name); });

// seedloom cannot finish a file usefully after a request to stop: it ends at
// once, and removes the file if it was creating it.
TEST(SeedloomInterrupted, StopsAtOnceAndRemovesTheFileItWasCreating)
{
    scoped_temp_dir dir;
    const std::string data = dir.file("data");
    struct Case {
        bool existed;
        int sig;
        std::string end;
    } cases[] = {{false, SIGINT, "' was removed unfinished\n"}, {true, SIGTERM, "' is only partly written\n"}};
    // The file takes its full length (in whole pages) when seedloom maps it,
    // after its stop handling is in place and before the elements, which take
    // about a second, are written; an existing file has its old length until
    // then. Polled, however long a loaded machine takes to get there.
    const auto full_length = [&data] {
        struct stat st;
        return ::stat(data.c_str(), &st) == 0 && st.st_size >= off_t(5000000) * off_t(sizeof(int));
    };
    // One run, signalled once the file is mapped; "finished" when seedloom
    // was done before the signal came (the test held off the processor for
    // the whole second), which alone is tried again, at most twice.
    const auto interrupted_run = [&](const Case& c) {
        ::unlink(data.c_str());
        if (c.existed)
            write_file(data, "abcd");
        running_program p(program_path("seedloom"), {"-ei", "-dk", "5000000", data});
        const auto deadline = clock_type::now() + std::chrono::seconds(120);
        while (!full_length() && clock_type::now() < deadline)
            ::usleep(1000);
        EXPECT_TRUE(full_length()) << "seedloom never mapped " << data;
        p.signal(c.sig);
        return p.finish();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        program_result r = interrupted_run(c);
        for (int again = 0; again < 2 && r.status == 0 && r.err.empty(); ++again)
            r = interrupted_run(c);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Exception in seedloom: interrupt_exception: interrupted by " + velmo::signal_name(c.sig) +
                             "; '" + data + c.end);
        EXPECT_EQ(exists(data), c.existed);
    }
}

// ---------------------------------------------------------------------------
// Full disks and file-size limits.

// A sparse file: `data` at its start, then a hole up to `length` bytes.
void write_sparse(const std::string& path, const std::string& data, off_t length)
{
    write_file(path, data);
    ASSERT_EQ(::truncate(path.c_str(), length), 0);
}

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!small.mounted())
            GTEST_SKIP() << small.why();
    }

    scoped_temp_dir dir;
    const testing_support::small_disk small{dir.file("small"), 64};
};

// The holes of an existing sparse file have no blocks on a full disk: the
// run is refused before anything is written, and the file is as it was.
TEST_F(FullDisk, SparseFilesAreRefusedBeforeAnythingIsWritten)
{
    const std::string data = made_by_hand(8192, 21), sparse = small.file("sparse");
    const off_t length = 1 << 20;
    for (const program& p : programs) {
        SCOPED_TRACE(p.name);
        write_sparse(sparse, data, length);
        expect_error_record(run_program(program_path(p.name), {"-ei", sparse, dir.file("out")}), p.name, int_type,
                            std::nullopt, testing_support::no_space_message(sparse, length));
        EXPECT_EQ(read_file(sparse), data + std::string(length - data.size(), '\0'));
    }

    // corvane's existing sparse output, after the count of its input.
    const std::string in = dir.file("in"), input = made_by_hand(400000, 22);
    write_file(in, input);
    write_sparse(sparse, data, length);
    expect_error_record(run_program(program_path("corvane"), {"-ei", in, sparse}), "corvane", int_type, 100000,
                        testing_support::no_space_message(sparse, round_to_pages(400000)));
    EXPECT_EQ(read_file(in), input);
    EXPECT_EQ(read_file(sparse), data + std::string(length - data.size(), '\0'));

    // seedloom over an existing sparse file.
    const program_result r = run_program(program_path("seedloom"), {"-ei", "-du", "200000", sparse});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Exception in seedloom: " + testing_support::no_space_message(sparse, round_to_pages(800000)) + "\n");
    EXPECT_EQ(read_file(sparse), data + std::string(length - data.size(), '\0'));
}

// Under a file-size limit, growing a file is an error of the reservation,
// not SIGXFSZ; a file the run created is removed again.
TEST(FileSizeLimit, GrowingBeyondItIsAnErrorAndTheNewFileIsRemoved)
{
    scoped_temp_dir dir;
    const std::string in = dir.file("in"), out = dir.file("out"), data = dir.file("data");
    write_file(in, made_by_hand(400000, 23));
    const auto limited = [](const std::vector<std::string>& command) {
        std::vector<std::string> args = {"-c", "ulimit -f 64 && exec \"$@\"", "sh"};
        args.insert(args.end(), command.begin(), command.end());
        return run_program("/bin/sh", args);
    };
    const std::string too_large = "bytes of disk space for '";
    const program_result c = limited({program_path("corvane"), "-ei", in, out});
    expect_error_record(c, "corvane", int_type, 100000,
                        "file_exception: cannot reserve " + std::to_string(round_to_pages(400000)) + " " + too_large +
                            out + "': File too large");
    EXPECT_FALSE(exists(out));

    const program_result s = limited({program_path("seedloom"), "-ei", "-du", "100000", data});
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.err, "Exception in seedloom: file_exception: cannot reserve " + std::to_string(round_to_pages(400000)) +
                         " " + too_large + data + "': File too large\n");
    EXPECT_FALSE(exists(data));
}

// Generation that runs out of memory removes the file it created.
TEST(SeedloomOutOfMemory, TheNewFileIsRemoved)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#else
    scoped_temp_dir dir;
    const std::string data = dir.file("data");
    // The killer's index of 48 MB fits below the limit, and is acquired
    // first; the mapping of as many bytes does not fit beside it.
    const program_result r = run_program(
        "/bin/sh", {"-c", "ulimit -v 80000 && exec \"$0\" -ei -dk 12000000 \"$1\"", program_path("seedloom"), data});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Exception in seedloom: mapping_exception: cannot map '" + data + "': Cannot allocate memory\n");
    EXPECT_FALSE(exists(data));
#endif
}

}  // namespace
