#include "Sorters/harness/external_mode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

using testing_support::read_file;
using testing_support::write_file;

// Sorters that leave their range as it was: a wrong result must not be
// reported as a measurement.
struct idle_inplace {
    static constexpr const char* name = "idle";
    using inplace = velmo::true_type;
    template <class It>
    static void sort(It, It)
    {
    }
};

struct copying_output {
    static constexpr const char* name = "copier";
    using inplace = velmo::false_type;
    template <class It>
    static void sort(It b, It e, It out)
    {
        std::copy(b, e, out);
    }
};

std::string ints(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.append(reinterpret_cast<const char*>(&v), sizeof v);
    return s;
}

template <class S>
void expect_unsorted_refused(const std::string& in, const std::string& out, const std::string& message)
{
    std::ostringstream os;
    try {
        do_ext_sort<S, int>(in.c_str(), out.c_str(), os, typename S::inplace());
        ADD_FAILURE() << "an unsorted result was measured";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(os.str(), "\t\t<size>4</size>\n") << "the measurement was written";
}

TEST(ExtSort, UnsortedResultIsAnErrorNotAMeasurement)
{
    testing_support::scoped_temp_dir dir;
    const std::string in = dir.file("in"), out = dir.file("out");
    write_file(in, ints({1, 2, 2, 0}));
    expect_unsorted_refused<idle_inplace>(in, out, "idle did not sort: element 3 is less than the one before it");
    // A failed run leaves its mapping, and with it the lock on its file, to
    // the process: the next run sorts a file of its own.
    const std::string in2 = dir.file("in2");
    write_file(in2, ints({1, 2, 2, 0}));
    expect_unsorted_refused<copying_output>(in2, out,
                                            "copier did not sort: element 3 is less than the one before it");
    EXPECT_EQ(read_file(out), ints({1, 2, 2, 0}) + std::string(4096 - 16, '\0'));
}

TEST(ExtSort, SortedResultIsMeasured)
{
    testing_support::scoped_temp_dir dir;
    const std::string in = dir.file("in");
    write_file(in, ints({-3, 0, 0, 9}));
    std::ostringstream os;
    do_ext_sort<idle_inplace, int>(in.c_str(), "unused", os, velmo::true_type());
    const std::string head = "\t\t<size>4</size>\n\t\t<time unit=\"s\">";
    EXPECT_EQ(os.str().substr(0, head.size()), head);
}

// The files this process has mapped, by the path the kernel shows.
std::vector<std::string> mapped_files()
{
    std::vector<std::string> paths;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::string::size_type slash = line.find('/');
        if (slash != std::string::npos)
            paths.push_back(line.substr(slash));
    }
    return paths;
}

// A shared mapping shows nothing in the file: only the process's own map
// tells whether a run released it.
TEST(ExtSort, ACompleteRunLeavesNoMappingOfItsFiles)
{
    testing_support::scoped_temp_dir dir;
    const std::string in = dir.file("in"), out = dir.file("out");
    write_file(in, ints({-3, 0, 0, 9}));
    std::ostringstream os;
    do_ext_sort<idle_inplace, int>(in.c_str(), out.c_str(), os, velmo::true_type());
    do_ext_sort<copying_output, int>(in.c_str(), out.c_str(), os, velmo::false_type());
    const std::vector<std::string> mapped = mapped_files();
    for (const std::string& f : {in, out}) {
        const std::string path = std::filesystem::canonical(f).string();
        EXPECT_EQ(std::count(mapped.begin(), mapped.end(), path), 0) << path << " is still mapped";
    }
}

}  // namespace

namespace {

// A file that another process shortens to 10 bytes the moment it is mapped,
// before the constructor writes its elements.
struct shortened_when_mapped : velmo::system_files {
    static void* map(std::size_t len, int prot, int fd, off_t offset)
    {
        void* region = velmo::system_files::map(len, prot, fd, offset);
        if (region != MAP_FAILED && ::ftruncate(fd, 10) != 0)
            std::abort();
        return region;
    }
};

}  // namespace

// The output is written as it is mapped (set to zero): a file shortened then
// ends the run with the same messages as one shortened under the sort.
TEST(ExtSortDeathTest, AnOutputShortenedDuringItsZeroFillIsReported)
{
    testing_support::scoped_temp_dir dir;
    const std::string out = dir.file("out.dat");
    const auto map = [&out] {
        velmo::bus_error_guard bus;
        harness::external::map_output<copying_output, int, shortened_when_mapped>(bus, out.c_str(), 100000);
    };
    EXPECT_EXIT(map(),
        ::testing::ExitedWithCode(1), "^copier: '.*out\\.dat' became shorter while it was mapped \\(bus error\\)");
}
