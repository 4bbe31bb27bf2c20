// Replays every committed input of every fuzz target, the seed corpus and the
// regression inputs of past findings, through the targets' checking bodies.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/checks.h"

namespace fuzz_checks {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// target; failure output then shows the target's name instead of its raw bytes.
void PrintTo(const target& t, std::ostream* os) { *os << t.name; }

}  // namespace fuzz_checks

namespace {

namespace fs = std::filesystem;

// A missing directory yields an empty list, so a target may lack one of the two kinds.
// Subdirectories are not entered.
std::vector<fs::path> inputs_in(const fs::path& dir)
{
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            if (e.is_regular_file())
                files.push_back(e.path());
    // Directory iteration has no specified order; sorting keeps failures in the same order from
    // run to run.
    std::sort(files.begin(), files.end());
    return files;
}

class Replay : public ::testing::TestWithParam<fuzz_checks::target> {};

TEST_P(Replay, EveryCommittedInputPasses)
{
    const fs::path root = VELMO_FUZZ_DIR;
    std::size_t count = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        for (const fs::path& file : inputs_in(root / kind / GetParam().name)) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(fuzz_checks::run_check(GetParam().run, bytes.data(), bytes.size()), "") << file;
            ++count;
        }
    }
    // Without this, a target whose two directories are missing or empty would pass without
    // checking anything.
    EXPECT_GT(count, 0u) << "no committed inputs for " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, ::testing::ValuesIn(fuzz_checks::targets),
                         [](const ::testing::TestParamInfo<fuzz_checks::target>& p) { return std::string(p.param.name); });

}  // namespace
