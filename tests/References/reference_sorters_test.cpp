// The reference sorter programs end to end, in external mode: each sorts a
// data file of every element type it sorts and refuses the others, in either
// mode, before it reads a file or measures, as its help text says. Their real
// internal-mode runs stand with the others' in internal_test.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "Sorters/all_sorters.h"
#include "benchmark_programs.h"
#include "Sorters/bench.h"
#include "support/data_files.h"
#include "support/files.h"
#include "support/run_program.h"
#include "velmo/processors.h"

namespace {

using namespace data_files;
using testing_support::program_path;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::scoped_temp_dir;

struct reference_program {
    program p;
    std::vector<element_type> sorted, refused;
    std::string sorted_names;  // as the refusal names them
};

void PrintTo(const reference_program& r, std::ostream* os) { *os << r.p.name; }

template <class S> reference_program describe()
{
    reference_program r{{S::name, std::is_same<typename S::inplace, velmo::true_type>::value}, {}, {}, {}};
    const auto add = [&r](bool sorted, const element_type& t) { (sorted ? r.sorted : r.refused).push_back(t); };
    catalogue::for_each_element_type([&](auto e) {
        add(harness::sorts<S, typename decltype(e)::type>::value, {e.info.letter, e.info.name, e.info.bytes});
    });
    r.sorted_names = harness::sorted_type_names<S>();
    return r;
}

template <class... S> std::vector<reference_program> describe_all(sorter_list<S...>) { return {describe<S>()...}; }

class ReferenceProgram : public ::testing::TestWithParam<reference_program> {
protected:
    scoped_temp_dir dir;
};

TEST_P(ReferenceProgram, SortsAFileOfEveryTypeItSorts)
{
    const reference_program& r = GetParam();
    for (const element_type& t : r.sorted) {
        SCOPED_TRACE(t.name);
        const std::string in = dir.file(std::string("in-") + t.letter);
        const auto made = run_program(program_path("seedloom"), {std::string("-e") + t.letter, "-du", "1000", in});
        ASSERT_EQ(made.status, 0) << made.err;
        expect_sorted_run(r.p, t, in, read_file(in), dir.file("sorted"));
    }
}

// The programs that sort only some element types.
class TypeRefusal : public ReferenceProgram {};

TEST_P(TypeRefusal, EveryOtherTypeEndsTheRecordBeforeAFileIsReadOrARunBegun)
{
    const reference_program& r = GetParam();
    const std::string in = dir.file("in");
    const std::string bytes(4096, '\x5a');
    testing_support::write_file(in, bytes);
    for (const element_type& t : r.refused) {
        SCOPED_TRACE(t.name);
        const std::string error = std::string(r.p.name) + " does not sort " + t.name + ", only " + r.sorted_names;
        expect_error_record(run_program(program_path(r.p.name), {std::string("-e") + t.letter, in, dir.file("out")}),
                            r.p.name, t, std::nullopt, error);
        EXPECT_EQ(read_file(in), bytes);
        EXPECT_FALSE(testing_support::exists(dir.file("out")));

        // A size beyond the index limit would end a begun run with its own error.
        const auto internal = run_program(program_path(r.p.name), {std::string("-e") + t.letter, "-du", "2147483648"});
        EXPECT_EQ(internal.status, 1);
        EXPECT_NE(internal.out.find("\t\t<type>" + std::string(t.name) + "</type>\n\t\t<error>" + error +
                                    "</error>\n\t</run>\n"),
                  std::string::npos)
            << internal.out;
    }
    const auto help = run_program(program_path(r.p.name), {"--help"});
    EXPECT_NE(help.out.find("(" + std::string(r.p.name) + " sorts " + r.sorted_names + " only; the others end in an error line)\n"),
              std::string::npos)
        << help.out;
}

// --threads: a parallel program of the program list takes up to the
// processors it may run on and records the count last; one more is refused,
// with the number allowed, before anything is written. A single-thread
// program refuses any count but 1.
TEST(Threads, ParallelProgramsTakeUpToTheProcessorsAllowed)
{
    const std::string allowed = std::to_string(velmo::allowed_processor_count());
    const std::string above = std::to_string(velmo::allowed_processor_count() + 1);
    for (const benchmark_program& p : benchmark_programs) {
        if (!*p.threads)
            continue;
        SCOPED_TRACE(p.name);
        const auto ran = run_program(program_path(p.name), {"--threads=" + allowed, "-ei", "-du", "1000"});
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_NE(ran.out.find("</batches>\n\t\t<threads>" + allowed + "</threads>\n\t</run>\n"), std::string::npos)
            << ran.out;
        const auto refused = run_program(program_path(p.name), {"--threads", above, "-ei", "-du", "1000"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err.rfind(std::string(p.name) + ": --threads=" + above + " is more than the " + allowed +
                                        " processors this process may run on\n",
                                    0),
                  0u)
            << refused.err;
    }
    const auto single = run_program(program_path("std-sort"), {"--threads=2", "-ei", "-du", "10"});
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(single.out, "");
    EXPECT_EQ(single.err.rfind("std-sort: std-sort sorts on one thread: --threads takes 1 only, not 2\n", 0), 0u)
        << single.err;
}

std::string program_case_name(const ::testing::TestParamInfo<reference_program>& info)
{
    std::string name = info.param.p.name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

const std::vector<reference_program> programs = describe_all(reference_sorters());

std::vector<reference_program> refusing_programs()
{
    std::vector<reference_program> some;
    for (const reference_program& r : programs)
        if (!r.refused.empty())
            some.push_back(r);
    return some;
}

INSTANTIATE_TEST_SUITE_P(Reference, ReferenceProgram, ::testing::ValuesIn(programs), program_case_name);
INSTANTIATE_TEST_SUITE_P(Reference, TypeRefusal, ::testing::ValuesIn(refusing_programs()), program_case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TypeRefusal);

}  // namespace
