// The internal-mode driver of every sorter on every element type, in process,
// with a fake clock, usage source and cache flush in place of the system's: a
// clock under which the runs settle at once gives exact record lines, one
// under which they never settle makes the driver run all 100 batches.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Sorters/all_sorters.h"
#include "Sorters/bench.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/sorter_combinations.h"

namespace {

using harness::samples_file_variable;
using harness::do_file_sort;
using harness::system_cache_flush;

// A monotonic clock that moves on by the next of its steps at every reading.
struct stepping_clock {
    static std::vector<long> steps;  // nanoseconds, taken in turn
    static std::size_t reads;
    static long long now;
    static int read(timespec* ts)
    {
        now += steps[reads++ % steps.size()];
        ts->tv_sec = static_cast<time_t>(now / 1000000000);
        ts->tv_nsec = static_cast<long>(now % 1000000000);
        return 0;
    }
};
std::vector<long> stepping_clock::steps;
std::size_t stepping_clock::reads;
long long stepping_clock::now;

// Resource usage in which every interval between a start and a stop has one
// major fault, and every third interval one involuntary switch.
struct fake_usage {
    static unsigned long reads;
    static int read(velmo::usage_counts* c)
    {
        const unsigned long stops = (reads + 1) / 2;  // readings alternate: start, stop
        c->major_faults = stops;
        c->involuntary_switches = (stops + 1) / 3;
        ++reads;
        return 0;
    }
};
unsigned long fake_usage::reads;

struct counted_flush {
    static int flushes;
    static harness::cache_mode mode;  // of the last flush
    static std::size_t bytes;              // of the last flush's input
    static void prepare(harness::cache_mode) {}
    static void flush(harness::cache_mode m, const void*, std::size_t n)
    {
        ++flushes;
        mode = m;
        bytes = n;
    }
};
int counted_flush::flushes;
harness::cache_mode counted_flush::mode;
std::size_t counted_flush::bytes;

// The sorter under test, counting its sorts.
template <class S> struct counted : S {
    static int sorts;
    template <class... It> static void sort(It... it)
    {
        ++sorts;
        S::sort(it...);
    }
};
template <class S> int counted<S>::sorts;

template <class C> class IntSort : public ::testing::Test {
protected:
    using S = counted<typename C::sorter>;
    using T = typename C::type;

    void SetUp() override
    {
        stepping_clock::reads = 0;
        stepping_clock::now = 1000000000000LL;
        fake_usage::reads = 0;
        counted_flush::flushes = 0;
        S::sorts = 0;
    }

    // The record lines the driver writes for 50 elements of the uniform distribution.
    std::vector<std::string> run(std::vector<long> steps)
    {
        stepping_clock::steps = std::move(steps);
        std::ostringstream out;
        do_int_sort<S, T, stepping_clock, counted_flush, fake_usage>(50, 'u', out, typename S::inplace());
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The counts of the hardware events, which this test does not fake.
    static void expect_event_lines(const std::vector<std::string>& lines)
    {
        const char* const tags[] = {"l1misses", "l2misses", "l3misses", "tlbmisses", "branch-misspredict",
                                    "instruction-count"};
        for (int i = 0; i < 6; ++i) {
            const std::string t = tags[i];
            const std::regex line("\t\t<" + t + ">[0-9]+</" + t + "><" + t + "-err dir=\"plus\">[0-9]+</" + t +
                                  "-err><" + t + "-err dir=\"minus\">[0-9]+</" + t + "-err>");
            EXPECT_TRUE(std::regex_match(lines[2 + i], line)) << lines[2 + i];
        }
    }
};

TYPED_TEST_SUITE_P(IntSort);

// Every reading 1 ms after the one before: calibration takes the largest
// overhead, 200 us, and every run reads 0.8 ms.
TYPED_TEST_P(IntSort, RunsThatSettleAtOnceMakeOneBatch)
{
    const std::vector<std::string> lines = this->run({1000000});
    ASSERT_EQ(lines.size(), 10u);
    this->expect_event_lines(lines);
    EXPECT_EQ(lines[0], "\t\t<size>50</size>");
    EXPECT_EQ(lines[1], "\t\t<time unit=\"s\">0.0008</time><time-err unit=\"s\" dir=\"plus\">0</time-err>"
                        "<time-err unit=\"s\" dir=\"minus\">0</time-err>");
    EXPECT_EQ(lines[8], "\t\t<pagefaults>1</pagefaults><pagefaults-err dir=\"plus\">0</pagefaults-err>"
                        "<pagefaults-err dir=\"minus\">0</pagefaults-err>");
    EXPECT_EQ(lines[9], "\t\t<batches settled=\"yes\" runs=\"21\" preempted=\"7\">1</batches>");
    EXPECT_EQ(TestFixture::S::sorts, 21);
    EXPECT_EQ(counted_flush::flushes, 21);
}

// Steps of 1, 1, 1 and 3 ms: the runs read 0.8 and 2.8 ms in turn, so that
// among the runs that were not preempted (two of every three) the slowest
// always lies beyond 1.2 times the median.
TYPED_TEST_P(IntSort, RunsThatNeverSettleTakeAllHundredBatches)
{
    const std::vector<std::string> lines = this->run({1000000, 1000000, 1000000, 3000000});
    ASSERT_EQ(lines.size(), 10u);
    this->expect_event_lines(lines);
    EXPECT_EQ(lines[1], "\t\t<time unit=\"s\">0.0008</time><time-err unit=\"s\" dir=\"plus\">0.002</time-err>"
                        "<time-err unit=\"s\" dir=\"minus\">0</time-err>");
    EXPECT_EQ(lines[9], "\t\t<batches settled=\"no\" runs=\"2100\" preempted=\"700\">100</batches>");
    EXPECT_EQ(TestFixture::S::sorts, 2100);
    EXPECT_EQ(counted_flush::flushes, 2100);
}

REGISTER_TYPED_TEST_SUITE_P(IntSort, RunsThatSettleAtOnceMakeOneBatch, RunsThatNeverSettleTakeAllHundredBatches);

struct combination_names {
    template <class C> static std::string GetName(int)
    {
        using T = typename C::type;
        const char* type = catalogue::info_of<T>().name;
        // A dash in a test filter starts the tests to leave out.
        std::string name = std::string(C::sorter::name) + "_" + type;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    }
};

// Every sorter of the build with every element type it sorts.
INSTANTIATE_TYPED_TEST_SUITE_P(EverySorter, IntSort, testing_support::sorted_combinations<all_sorters>::type,
                               combination_names);

// Remembers a digest of every input it is given, then sorts it.
struct input_recorder {
    static constexpr const char* name = "recorder";
    using inplace = velmo::true_type;
    static std::vector<std::uint64_t> inputs;
    template <class It> static void sort(It b, It e)
    {
        inputs.push_back(std::accumulate(b, e, std::uint64_t(0),
                                         [](std::uint64_t h, int x) { return h * 1000003 + unsigned(x); }));
        std::sort(b, e);
    }
};
std::vector<std::uint64_t> input_recorder::inputs;

// A count precision whose generator counts its calls, then draws as the
// float one does: it shows how often the driver builds its inputs.
struct counted_precision {
    static int killer_builds, draws;
};
int counted_precision::killer_builds, counted_precision::draws;

struct generation_recorder : input_recorder {
    using count_precision = counted_precision;
};

}  // namespace

template <>
void seedloom<int, counted_precision, int*>(int* b, int* e, char d)
{
    ++(d == 'k' ? counted_precision::killer_builds : counted_precision::draws);
    seedloom<int, float>(b, e, d);
}

namespace {

// The killer input costs several sorts to build and depends only on the
// size: it is built once per measurement, every other input before every run.
TEST(IntSortInputs, TheKillerIsBuiltOnceAndEveryOtherInputForEveryRun)
{
    stepping_clock::steps = {1000000};
    for (const char dist : {'k', 'u'}) {
        SCOPED_TRACE(dist);
        counted_precision::killer_builds = counted_precision::draws = 0;
        input_recorder::inputs.clear();
        std::ostringstream out;
        do_int_sort<generation_recorder, int, stepping_clock, counted_flush, fake_usage>(300, dist, out,
                                                                                        velmo::true_type());
        ASSERT_EQ(input_recorder::inputs.size(), 21u);
        EXPECT_EQ(counted_precision::killer_builds, dist == 'k' ? 1 : 0);
        EXPECT_EQ(counted_precision::draws, dist == 'k' ? 0 : 21);
    }
}

// The killer input, built once, is copied in before every run: no run sorts
// what the run before it left sorted.
TEST(IntSortInputs, EveryRunSortsTheKillerInput)
{
    std::vector<int> killer(300);
    seedloom<int>(killer.data(), killer.data() + killer.size(), 'k');
    const std::uint64_t killer_digest =
        std::accumulate(killer.begin(), killer.end(), std::uint64_t(0),
                        [](std::uint64_t h, int x) { return h * 1000003 + unsigned(x); });
    stepping_clock::steps = {1000000};
    input_recorder::inputs.clear();
    std::ostringstream out;
    do_int_sort<input_recorder, int, stepping_clock, counted_flush, fake_usage>(300, 'k', out, velmo::true_type());
    ASSERT_EQ(input_recorder::inputs.size(), 21u);
    EXPECT_EQ(std::count(input_recorder::inputs.begin(), input_recorder::inputs.end(), killer_digest), 21);
}

// Every run sorts a new input, also when the runs follow each other within a
// second, and a seed given before the measurement brings back the same
// inputs in the same order.
TEST(IntSortInputs, EveryRunSortsANewInputThatASeedReproduces)
{
    stepping_clock::steps = {1000000};
    const auto inputs = [](char dist) {
        input_recorder::inputs.clear();
        std::ostringstream out;
        do_int_sort<input_recorder, int, stepping_clock, counted_flush, fake_usage>(300, dist, out,
                                                                                   velmo::true_type());
        return input_recorder::inputs;
    };
    for (const char dist : std::string("uimMdDeErR")) {
        SCOPED_TRACE(dist);
        std::vector<std::uint64_t> batch = inputs(dist);
        ASSERT_EQ(batch.size(), 21u);
        std::sort(batch.begin(), batch.end());
        EXPECT_EQ(std::unique(batch.begin(), batch.end()), batch.end());

        seed_generator(77);
        const std::vector<std::uint64_t> seeded = inputs(dist);
        seed_generator(77);
        EXPECT_EQ(inputs(dist), seeded);
    }
}

// A warm-up sorts inputs of its own, and the timed runs after it sort the
// inputs that the same seed gives them without one: 30 ms of 1 ms clock
// readings is one batch set aside.
TEST(IntSortInputs, AWarmUpLeavesTheTimedInputsAsTheSeedGivesThem)
{
    stepping_clock::steps = {1000000};
    harness::measurement_settings s;
    s.cache = harness::cache_mode::warm;
    const auto inputs = [&s](double warm_up_s) {
        s.warm_up_s = warm_up_s;
        input_recorder::inputs.clear();
        std::ostringstream out;
        seed_generator(77);
        do_int_sort<input_recorder, int, stepping_clock, counted_flush, fake_usage>(300, 'u', out, s,
                                                                                   velmo::true_type());
        return input_recorder::inputs;
    };
    const std::vector<std::uint64_t> timed = inputs(0);
    ASSERT_EQ(timed.size(), 21u);
    const std::vector<std::uint64_t> all = inputs(0.03);
    ASSERT_EQ(all.size(), 42u);
    const std::vector<std::uint64_t> warm_up(all.begin(), all.begin() + 21);
    EXPECT_EQ(std::vector<std::uint64_t>(all.begin() + 21, all.end()), timed);
    for (std::uint64_t d : warm_up)
        EXPECT_EQ(std::count(timed.begin(), timed.end(), d), 0);
}

// The samples file is written beside the record, which stays the same to the
// byte; a file that cannot be written fails the run.
TEST(IntSortSamples, TheFileHoldsEveryRunAndTheRecordIsUnchanged)
{
    const auto record = [](const char* samples_file) {
        if (samples_file)
            setenv(samples_file_variable, samples_file, 1);
        else
            unsetenv(samples_file_variable);
        stepping_clock::steps = {1000000, 1000000, 2000000};
        stepping_clock::reads = 0;
        fake_usage::reads = 0;
        std::ostringstream out;
        // Unset also when the run fails, so that no later test writes there.
        struct unset_after {
            ~unset_after() { unsetenv(samples_file_variable); }
        } unset;
        do_int_sort<tamberel_sorter, int, stepping_clock, counted_flush, fake_usage>(50, 'u', out,
                                                                                     velmo::true_type());
        return out.str();
    };
    char path[] = "/tmp/int_sort_samples_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string with = record(path), without = record(nullptr);
    EXPECT_EQ(with, without);
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    unlink(path);
    std::smatch runs;
    ASSERT_GE(lines.size(), 4u);
    ASSERT_TRUE(std::regex_match(lines[2], runs, std::regex("runs ([0-9]+)")));
    EXPECT_EQ(lines.size(), 4 + std::stoul(runs[1]));
    EXPECT_NE(with.find("runs=\"" + runs[1].str() + "\""), std::string::npos);

    // A file that cannot be written is named with the system's reason; a
    // FIFO without a reader is refused at once instead of waiting for one.
    char fifo_dir[] = "/tmp/int_sort_fifo_XXXXXX";
    ASSERT_TRUE(mkdtemp(fifo_dir));
    const std::string fifo = std::string(fifo_dir) + "/samples";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> unwritable[] = {
        {"/nonexistent-directory/samples", ": No such file or directory"},
        {fifo, ": it is a FIFO that no process reads"},
    };
    for (const auto& [file, why] : unwritable) {
        try {
            record(file.c_str());
            ADD_FAILURE() << "wrote " << file;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("'" + file + "' named by BENCH_SAMPLES_FILE" + why),
                      std::string::npos)
                << e.what();
        }
    }
    unlink(fifo.c_str());
    rmdir(fifo_dir);
}

// The digest input_recorder keeps of an input of int.
std::uint64_t int_digest(const int* b, const int* e)
{
    return std::accumulate(b, e, std::uint64_t(0), [](std::uint64_t h, int x) { return h * 1000003 + unsigned(x); });
}

std::string int_bytes(const std::vector<int>& v)
{
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(int));
}

// A file's elements are read once; every run sorts a fresh, unsorted copy
// of them (or of the prefix asked for), never what the run before left.
TEST(FileSort, EveryRunSortsACopyOfTheFilesElements)
{
    testing_support::scoped_temp_dir dir;
    std::vector<int> values(300);
    seedloom<int>(values.data(), values.data() + values.size(), 'u');
    ASSERT_FALSE(std::is_sorted(values.begin(), values.end()));
    const std::string name = dir.file("keys.dat");
    testing_support::write_file(name, int_bytes(values));
    stepping_clock::steps = {1000000};
    for (const std::optional<std::size_t> prefix : {std::optional<std::size_t>(), std::optional<std::size_t>(120)}) {
        const std::size_t n = prefix ? *prefix : values.size();
        input_recorder::inputs.clear();
        counted_flush::flushes = 0;
        std::ostringstream out;
        do_file_sort<input_recorder, int, stepping_clock, counted_flush, fake_usage>(name.c_str(), prefix, out);
        ASSERT_EQ(input_recorder::inputs.size(), 21u);
        EXPECT_EQ(std::count(input_recorder::inputs.begin(), input_recorder::inputs.end(),
                             int_digest(values.data(), values.data() + n)),
                  21);
        EXPECT_EQ(counted_flush::flushes, 21);
        EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "\t\t<size>" + std::to_string(n) + "</size>");
    }
}

// A sparse file of `bytes` bytes: as long as asked, without the disk space.
void make_sparse(const std::string& name, off_t bytes)
{
    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, bytes), 0);
    ::close(fd);
}

// What cannot be measured is refused before anything is allocated, sorted
// or written.
TEST(FileSort, RefusalsComeBeforeAnyMeasurement)
{
    testing_support::scoped_temp_dir dir;
    const std::string empty = dir.file("empty"), odd = dir.file("odd"), ints = dir.file("ints"),
                      huge = dir.file("huge");
    testing_support::write_file(empty, "");
    testing_support::write_file(odd, std::string(10, '\1'));
    testing_support::write_file(ints, int_bytes({3, 1, 2}));
    make_sparse(huge, off_t(1) << 33);  // 2^31 ints, one more than the sorters index
    struct Case {
        std::string name;
        std::optional<std::size_t> prefix;
        std::string message;
    } cases[] = {
        {empty, {}, "file_exception: '" + empty + "' is empty"},
        {odd, {}, "file_exception: '" + odd + "' holds 10 bytes, not a whole number of 4-byte elements"},
        {ints, 4, "size 4 exceeds the 3 elements of '" + ints + "'"},
        {dir.file("missing"), {}, "file_exception: cannot open '" + dir.file("missing") + "': No such file or directory"},
        {huge, {}, "'" + huge + "' holds 2147483648 elements, above the limit of 2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        input_recorder::inputs.clear();
        std::ostringstream out;
        try {
            do_file_sort<input_recorder, int, stepping_clock, counted_flush, fake_usage>(c.name.c_str(), c.prefix, out);
            ADD_FAILURE() << "not refused";
        } catch (const velmo::exception& e) {
            std::ostringstream text;
            text << e;
            EXPECT_EQ(text.str(), c.message);
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(out.str(), "");
        EXPECT_TRUE(input_recorder::inputs.empty());
    }
    // Records of a file that size need more memory than any machine of the
    // limit's size has: refused as too large for memory, before allocation.
    const std::size_t records = testing_support::count_beyond_memory(sizeof(record), 2).value_or(0);
    if (records == 0)
        GTEST_SKIP() << "records up to the index limit fit into this machine's memory";
    make_sparse(huge, static_cast<off_t>(records * sizeof(record)));
    std::ostringstream out;
    EXPECT_THROW((do_file_sort<std_sort_sorter, record, stepping_clock, counted_flush, fake_usage>(huge.c_str(), {},
                                                                                                   out)),
                 std::bad_alloc);
    EXPECT_EQ(out.str(), "");
}

// A NaN has no place in any order: a file of doubles holding one is refused
// in both modes before anything is sorted, and the file stays as it was.
TEST(FileSort, ADoubleFileWithANanIsRefusedInBothModes)
{
    testing_support::scoped_temp_dir dir;
    const std::vector<double> values = {0.5, -1, std::nan(""), 2};
    const std::string bytes(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
    const std::string name = dir.file("readings.dat");
    testing_support::write_file(name, bytes);
    const std::string message = "file_exception: '" + name + "' holds a NaN at element 2; with NaN a sort's order is undefined";
    const auto refusal = [](auto run) {
        try {
            run();
        } catch (const velmo::file_exception& e) {
            std::ostringstream text;
            text << e;
            return text.str();
        }
        return std::string("not refused");
    };
    std::ostringstream internal, external;
    EXPECT_EQ(refusal([&] {
                  do_file_sort<std_sort_sorter, double, stepping_clock, counted_flush, fake_usage>(name.c_str(), {},
                                                                                                   internal);
              }),
              message);
    EXPECT_EQ(refusal([&] {
                  do_ext_sort<std_sort_sorter, double>(name.c_str(), dir.file("out").c_str(), external,
                                                       velmo::true_type());
              }),
              message);
    EXPECT_EQ(internal.str(), "");
    EXPECT_EQ(external.str(), "");
    EXPECT_EQ(testing_support::read_file(name), bytes);
}

// The cache mode of the command line reaches every flush with the run's
// input, and a mode other than the default says so in the record's last line.
TEST(IntSortInputs, TheCacheModeReachesTheFlushAndTheRecord)
{
    using harness::cache_mode;
    stepping_clock::steps = {1000000};
    for (const auto& [mode, line] : {std::pair<cache_mode, const char*>{cache_mode::flushed, nullptr},
                                     {cache_mode::input_cold, "\t\t<cache>input-cold</cache>"},
                                     {cache_mode::warm, "\t\t<cache>warm</cache>"}}) {
        SCOPED_TRACE(harness::cache_mode_name(mode));
        harness::measurement_settings settings;
        settings.cache = mode;
        counted_flush::flushes = 0;
        std::ostringstream out;
        do_int_sort<input_recorder, int, stepping_clock, counted_flush, fake_usage>(300, 'u', out, settings,
                                                                                   velmo::true_type());
        EXPECT_EQ(counted_flush::flushes, 21);
        EXPECT_EQ(counted_flush::mode, mode);
        EXPECT_EQ(counted_flush::bytes, 300 * sizeof(int));
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        ASSERT_EQ(lines.size(), line ? 11u : 10u);
        if (line) {
            EXPECT_EQ(lines.back(), line);
        }
    }
    // Evicting the input's lines leaves it as it was.
    std::vector<int> v(1000);
    std::iota(v.begin(), v.end(), 0);
    system_cache_flush::flush(cache_mode::input_cold, v.data(), v.size() * sizeof(int));
    EXPECT_EQ(v[999], 999);
    EXPECT_EQ(std::accumulate(v.begin(), v.end(), 0), 999 * 1000 / 2);
}

// A clock that moves on by a nanosecond at every reading, and by what the
// scripted sorter says while it sorts: each run reads its scripted time.
struct scripted_clock {
    static long long now;
    static long long cold_ns;  // what the next reading costs beyond 1 ns
    static int read(timespec* ts)
    {
        ++now;
        ts->tv_sec = static_cast<time_t>(now / 1000000000);
        ts->tv_nsec = static_cast<long>(now % 1000000000);
        now += cold_ns;
        cold_ns = 0;
        return 0;
    }
};
long long scripted_clock::now = 1000000000000LL;
long long scripted_clock::cold_ns = 0;

struct scripted_sorter {
    static constexpr const char* name = "scripted";
    using inplace = velmo::true_type;
    static std::vector<long> times_ns;  // of the runs in turn; the last one repeats
    static std::size_t runs;
    template <class It> static void sort(It b, It e)
    {
        std::sort(b, e);
        scripted_clock::now += times_ns[std::min(runs++, times_ns.size() - 1)];
    }
};
std::vector<long> scripted_sorter::times_ns;
std::size_t scripted_sorter::runs;

// Resource usage in which the process was switched out during every
// interval: another process takes its processor throughout.
struct taken_usage {
    static unsigned long reads;
    static int read(velmo::usage_counts* c)
    {
        c->major_faults = 0;
        c->involuntary_switches = reads++;
        return 0;
    }
};
unsigned long taken_usage::reads;

// Resource usage in which the process was switched out during every interval
// but ran on its processor for the given share of the clock's time: 1 when
// the kernel's own short work switched it out, less when another process
// took the processor for a while.
template <int PerMille> struct switched_usage {
    static unsigned long reads;
    static int read(velmo::usage_counts* c)
    {
        c->major_faults = 0;
        c->involuntary_switches = reads++;
        c->cpu_seconds = static_cast<double>(scripted_clock::now) * 1e-9 * PerMille / 1000;
        return 0;
    }
};
template <int PerMille> unsigned long switched_usage<PerMille>::reads;

// A flush after which the next clock reading costs 500 ns more, as the
// clock's code and data come back from memory.
struct cold_clock_flush {
    static void prepare(harness::cache_mode) {}
    static void flush(harness::cache_mode m, const void*, std::size_t)
    {
        if (m == harness::cache_mode::flushed)
            scripted_clock::cold_ns = 500;
    }
};

// The batches line of a measurement of the scripted times under `settings`.
template <class Usage = fake_usage, class Flush = counted_flush>
std::string batches_line(const std::vector<long>& times, const harness::measurement_settings& settings,
                         std::string* time_line = nullptr)
{
    scripted_sorter::times_ns = times;
    scripted_sorter::runs = 0;
    std::ostringstream out;
    do_int_sort<scripted_sorter, int, scripted_clock, Flush, Usage>(10, 'u', out, settings,
                                                                            velmo::true_type());
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    if (time_line)
        *time_line = lines.at(1);
    for (const std::string& l : lines)
        if (l.rfind("\t\t<batches", 0) == 0)
            return l;
    return "";
}

// Two batches of load (runs of 1.5 to 3 ms), then a calm machine (1 ms within
// 0.5 %): two calm batches are a load shift, which takes the runs of the
// load out of the samples under either rule, and the batches line counts
// them; the interval rule's window would have held 28 of them, the spread
// rule's samples 23 after dropping extremes.
TEST(StoppingRule, ALoadShiftTakesTheRunsOfTheLoadOut)
{
    std::vector<long> times;
    for (int i = 0; i < 42; ++i)
        times.push_back(1500000 + 50000 * ((i * 7) % 31));
    for (int i = 0; i < 2100; ++i)
        times.push_back(1000000 + 5000 * (i % 3) - 5000);
    harness::measurement_settings interval;
    interval.stop = harness::stop_rule::interval;
    std::string time_line;
    EXPECT_EQ(batches_line(times, interval, &time_line),
              "\t\t<batches settled=\"yes\" runs=\"84\" preempted=\"28\" dropped=\"28\" stopped-by=\"interval\">4</batches>");
    EXPECT_EQ(time_line.substr(0, 32), "\t\t<time unit=\"s\">0.001005</time>");  // a calm run
    EXPECT_EQ(batches_line(times, {}, &time_line),
              "\t\t<batches settled=\"yes\" runs=\"84\" preempted=\"28\" dropped=\"23\">4</batches>");
    EXPECT_EQ(time_line.substr(0, 32), "\t\t<time unit=\"s\">0.001005</time>");
}

// A run preempted throughout ends after three batches as contended under
// either rule, never as settled, however alike its times.
TEST(StoppingRule, ARunPreemptedThroughoutEndsContended)
{
    harness::measurement_settings interval;
    interval.stop = harness::stop_rule::interval;
    for (const harness::measurement_settings& rule : {harness::measurement_settings{}, interval}) {
        std::string time_line;
        EXPECT_EQ(batches_line<taken_usage>({2000000}, rule, &time_line),
                  "\t\t<batches settled=\"no\" runs=\"63\" preempted=\"63\" stopped-by=\"contended\">3</batches>");
        EXPECT_EQ(time_line.substr(0, time_line.find("</time>")), "\t\t<time unit=\"s\">0.002");
    }
}

// A switch that cost the sort almost none of its time leaves it a sample; one
// that cost it 2 % makes it preempted.
TEST(StoppingRule, OnlyASwitchThatTookTimeMakesASortPreempted)
{
    EXPECT_EQ(batches_line<switched_usage<1000>>({2000000}, {}),
              "\t\t<batches settled=\"yes\" runs=\"21\" preempted=\"0\">1</batches>");
    EXPECT_EQ(batches_line<switched_usage<980>>({2000000}, {}),
              "\t\t<batches settled=\"no\" runs=\"63\" preempted=\"63\" stopped-by=\"contended\">3</batches>");
    // A parallel sort's threads may wait for one another: its processor
    // time cannot tell, so any switch counts.
    EXPECT_TRUE(harness::preempted(0.1, 1.6, 1, true));
    EXPECT_FALSE(harness::preempted(0.1, 0.0, 0, true));
}

// Times that never settle end at the time budget, or after the last batch
// when the budget is larger; both are named in the batches line.
TEST(StoppingRule, UnsettledRunsEndAtTheBudgetOrTheLastBatch)
{
    const std::vector<long> noisy = {1000000, 2000000, 3000000, 1000000, 2000000};
    harness::measurement_settings s;
    s.stop = harness::stop_rule::interval;
    s.budget_s = 0.1;  // two batches of 21 runs of about 2 ms, a third would pass it
    std::vector<long> times;
    for (int i = 0; i < 2100; ++i)
        times.push_back(noisy[i % noisy.size()]);
    EXPECT_EQ(batches_line(times, s),
              "\t\t<batches settled=\"no\" runs=\"63\" preempted=\"21\" stopped-by=\"budget\">3</batches>");
    s.budget_s = 1e6;
    EXPECT_EQ(batches_line(times, s),
              "\t\t<batches settled=\"no\" runs=\"2100\" preempted=\"700\" stopped-by=\"batches\">100</batches>");
}

// With grouping on, a sort of 10 ns against a clock resolution of 1 ns is
// timed in groups of ten (warm), and the record says so and gives one sort's time;
// every sort of a group is one of the scripted sorter's, so each input was
// sorted (and checked) once. A sort of 1 ms is timed alone and its batches
// line is the one without grouping.
TEST(TinySorts, AreTimedInGroupsThatTheRecordNames)
{
    harness::measurement_settings grouping;
    grouping.group_tiny = true;
    grouping.cache = harness::cache_mode::warm;
    std::string time_line;
    const std::string line = batches_line({10}, grouping, &time_line);
    EXPECT_TRUE(std::regex_match(line, std::regex("\t\t<batches settled=\"yes\" runs=\"21\" preempted=\"[0-9]+\" "
                                                  "group=\"10\">1</batches>")))
        << line;
    EXPECT_EQ(time_line.substr(0, time_line.find("</time>")), "\t\t<time unit=\"s\">1e-08");
    EXPECT_EQ(scripted_sorter::runs, harness::calibration_sorts + 21u * 10);
    EXPECT_EQ(batches_line({1000000}, grouping), batches_line({1000000}, {}));
}

// A warm-up runs whole batches as the timed ones and sets them aside until
// its time on the stopwatch's clock has passed, counted from the
// calibration on: of 1 us, the calibration takes about 160 ns, and one
// batch of 21 groups of 100 ns the rest. The record is the one without
// it. A calibration sort that outlasts it leaves none, and so does a flush
// before every run.
TEST(TinySorts, AWarmUpOfWholeBatchesComesBeforeTheTimedOnes)
{
    harness::measurement_settings grouping;
    grouping.group_tiny = true;
    grouping.cache = harness::cache_mode::warm;
    const std::string without = batches_line({10}, grouping);
    grouping.warm_up_s = 1e-6;
    EXPECT_EQ(batches_line({10}, grouping), without);
    EXPECT_EQ(scripted_sorter::runs, harness::calibration_sorts + 2 * 21u * 10);
    batches_line({1000000}, grouping);
    EXPECT_EQ(scripted_sorter::runs, 1u + 21u);
    grouping.cache = harness::cache_mode::flushed;
    batches_line({10}, grouping);
    EXPECT_EQ(scripted_sorter::runs, harness::calibration_sorts + 21u * 40);
    // Without the calibration, the warm-up alone: a batch of 1 us sorts.
    grouping.cache = harness::cache_mode::warm;
    grouping.group_tiny = false;
    batches_line({1000}, grouping);
    EXPECT_EQ(scripted_sorter::runs, 2 * 21u);
}

// The group size comes from warm readings in every cache mode, even where a
// flush makes the first clock reading after it slow: 10 ns sorts against a
// 1 ns clock make groups of ten, and of four times as many after a flush,
// which pay the 500 ns cold start once (10 + 500 / 40 ns a sort). A size
// from the cold readings would be 100, the largest group.
TEST(TinySorts, GroupSizesComeFromWarmReadingsInEveryCacheMode)
{
    for (harness::cache_mode mode : {harness::cache_mode::warm, harness::cache_mode::input_cold,
                                     harness::cache_mode::flushed}) {
        harness::measurement_settings grouping;
        grouping.group_tiny = true;
        grouping.cache = mode;
        std::string time_line;
        const std::string line = batches_line<fake_usage, cold_clock_flush>({10}, grouping, &time_line);
        const bool flushed = mode == harness::cache_mode::flushed;
        EXPECT_NE(line.find(flushed ? " group=\"40\">" : " group=\"10\">"), std::string::npos) << line;
        EXPECT_EQ(time_line.substr(0, time_line.find("</time>")),
                  flushed ? "\t\t<time unit=\"s\">2.25e-08" : "\t\t<time unit=\"s\">1e-08");
    }
}

}  // namespace
