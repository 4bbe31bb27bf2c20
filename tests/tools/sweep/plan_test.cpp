// The plan of sweep: option values, the order of the runs and the shards.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "catalogue.h"
#include "tools/sweep/plan/plan.h"

namespace {

// Option texts are parsed into lists, the lists fill a sweep::matrix, and make_plan expands that
// into planned runs whose order, number and contents are checked. Later tests take such plans
// further: shuffling them within slots, splitting them into shards, refusing ones that are too
// large, and comparing runs with the memory and disk space of a machine. Several tests start from
// the matrix of a_matrix and change a copy, so their expected counts depend on its three programs
// and three repetitions.
TEST(SweepPlan, SizesListsAndRanges)
{
    // A range multiplies by 10 unless x gives another factor, and stops at the last size not above
    // its end: 1e3..1e4x2 ends at 8000, and 10000 appears only when listed too. Rounding applies
    // to the size given out, not to the value carried on: from 100 by 1.5 come 225, 337.5 (338),
    // 506.25 (506) and 759.375 (759), whereas going on from 338 would give 507. The result is in
    // ascending order whatever the order of the items.
    struct Case {
        std::vector<std::string> items;
        std::vector<std::int64_t> sizes;
    } cases[] = {
        {{"1000"}, {1000}},
        {{"1e6", "1000"}, {1000, 1000000}},
        {{"2.5e3"}, {2500}},
        {{"1e3..1e6"}, {1000, 10000, 100000, 1000000}},
        {{"1e3..1e4x2"}, {1000, 2000, 4000, 8000}},
        {{"1e3..1e4x2", "1e4"}, {1000, 2000, 4000, 8000, 10000}},
        {{"100..1000x1.5"}, {100, 150, 225, 338, 506, 759}},
        {{"5..5"}, {5}},
        {{"2147483647"}, {2147483647}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items[0]);
        EXPECT_EQ(sweep::parse_sizes(c.items), c.sizes);
    }
}

TEST(SweepPlan, BadOptionValuesAreRefusedNamingTheOption)
{
    // The parsers return different types, so the lambdas below drop the result and return an empty
    // list to share this one signature. They capture nothing, which is what lets them convert to a
    // function pointer.
    struct Case {
        std::vector<std::string> (*parse)(const std::vector<std::string>&);
        std::vector<std::string> items;
        const char* option;
    };
    const auto sizes = [](const std::vector<std::string>& v) {
        sweep::parse_sizes(v);
        return std::vector<std::string>();
    };
    const auto types = [](const std::vector<std::string>& v) {
        sweep::parse_types(v);
        return std::vector<std::string>();
    };
    const auto dists = [](const std::vector<std::string>& v) {
        sweep::parse_dists(v);
        return std::vector<std::string>();
    };
    // The 8 stands for the processors of the machine; the values refused below are bad whatever
    // that number is.
    const auto threads = [](const std::vector<std::string>& v) {
        sweep::parse_threads(v, 8);
        return std::vector<std::string>();
    };
    // 2147483648 is one more than the largest size the test above accepts. The last threads row
    // shows that one bad item refuses the whole list, even after a good one.
    const Case cases[] = {
        {sizes, {"0"}, "--sizes"},         {sizes, {"1.5"}, "--sizes"},
        {sizes, {"-5"}, "--sizes"},        {sizes, {"2147483648"}, "--sizes"},
        {sizes, {"1e4..1e3"}, "--sizes"},  {sizes, {"1e3..1e4x1"}, "--sizes"},
        {sizes, {"1e3.."}, "--sizes"},     {sizes, {"lots"}, "--sizes"},
        // Read as something else by a lenient parser: 1e3..1e4, and 16.
        {sizes, {"1e3...1e5"}, "--sizes"}, {sizes, {"0x10"}, "--sizes"},
        // Without end, or beyond the bound, before any size is made.
        {sizes, {"1e3..1e5x1.0000000001"}, "--sizes"}, {sizes, {"1e9..2e9x1.000000001"}, "--sizes"},
        {types, {"x"}, "--types"},         {types, {"ip"}, "--types"},
        {dists, {"t"}, "--dists"},         {dists, {"uu"}, "--dists"},
        {sweep::parse_programs, {"../evil"}, "--programs"},
        {threads, {"0"}, "--threads"},     {threads, {"1.5"}, "--threads"},
        {threads, {"some"}, "--threads"},  {threads, {"2", "-1"}, "--threads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items[0]);
        try {
            c.parse(c.items);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // rfind from position 0 finds the option only at the very start of the message. An
            // exception of another type is not caught here and fails the test.
            EXPECT_EQ(std::string(e.what()).rfind(c.option, 0), 0u) << e.what();
        }
    }
    // A shard is written index/count, with the index counted from 1 up to the count, so 0/2 and
    // 3/2 both lie just outside.
    EXPECT_THROW(sweep::parse_shard("3/2"), std::invalid_argument);
    EXPECT_THROW(sweep::parse_shard("0/2"), std::invalid_argument);
    EXPECT_THROW(sweep::parse_shard("1-2"), std::invalid_argument);
    EXPECT_EQ(sweep::parse_shard("2/5").index, 2);
}

// The thread axis: a parallel program once per count at each size, a
// single-thread one once on one thread; weak scaling makes each count's
// size. Without counts a parallel program takes a thread per processor.
TEST(SweepPlan, ParallelProgramsRunAtEachThreadCount)
{
    // The counts come back sorted and without repeats, with all standing for the 8 processors
    // passed in.
    EXPECT_EQ(sweep::parse_threads({"4", "1", "all", "2", "4"}, 8), (std::vector<int>{1, 2, 4, 8}));
    sweep::matrix m;
    m.programs = {"par", "single"};
    m.parallel = {"par"};
    m.types = {'i'};
    m.dists = {'u'};
    m.sizes = {1000, 2000};
    m.processors = 6;
    // Reduces each run to what this test compares. The last field tells a thread count that was
    // asked for from one that was filled in.
    const auto runs = [](const sweep::matrix& m) {
        std::vector<std::tuple<std::string, std::int64_t, int, bool>> out;
        for (const sweep::planned_run& r : sweep::make_plan(m))
            out.emplace_back(r.program, r.size, r.key().threads, r.threads_given);
        return out;
    };
    using run = std::tuple<std::string, std::int64_t, int, bool>;
    EXPECT_EQ(runs(m), (std::vector<run>{{"par", 1000, 6, false}, {"single", 1000, 1, false},
                                          {"par", 2000, 6, false}, {"single", 2000, 1, false}}));
    // Only the program listed in parallel is multiplied by the counts. The other keeps one run per
    // size, on one thread and not marked as given.
    m.threads = {1, 4};
    EXPECT_EQ(runs(m), (std::vector<run>{{"par", 1000, 1, true}, {"par", 1000, 4, true}, {"single", 1000, 1, false},
                                          {"par", 2000, 1, true}, {"par", 2000, 4, true}, {"single", 2000, 1, false}}));
    // The runs of one size at 1 and 4 threads are two runs, not one repeated.
    const std::vector<sweep::planned_run> plan = sweep::make_plan(m);
    EXPECT_FALSE(plan[0].key() == plan[1].key());
    // The description shows the thread option only where a count was given, so the run of the
    // single-thread program at plan[2] has none.
    EXPECT_NE(plan[1].describe().find("--threads=4"), std::string::npos) << plan[1].describe();
    EXPECT_EQ(plan[2].describe().find("--threads"), std::string::npos) << plan[2].describe();
    // The sizes now come from the counts instead of m.sizes: 1 thread gives 500 and 4 threads give
    // 2000. The single-thread program runs once at each of these sizes, so that it can be compared
    // with the parallel one.
    m.size_per_thread = 500;
    EXPECT_EQ(runs(m), (std::vector<run>{{"par", 500, 1, true}, {"single", 500, 1, false},
                                          {"par", 2000, 4, true}, {"single", 2000, 1, false}}));
}

TEST(SweepPlan, AllNamesEveryProgramTypeAndDistributionOnce)
{
    // Naming a program beside all must not plan it twice.
    const std::vector<std::string> programs = sweep::parse_programs({"all", "tamberel"});
    EXPECT_NE(std::find(programs.begin(), programs.end(), "tamberel"), programs.end());
    EXPECT_EQ(std::set<std::string>(programs.begin(), programs.end()).size(), programs.size());
    EXPECT_EQ(sweep::parse_types({"all"}), (std::vector<char>{'i', 'p', 'r', 'l', 'f'}));
    const std::vector<char> dists = sweep::parse_dists({"all"});
    EXPECT_EQ(std::string(dists.begin(), dists.end()), "uimMdDeErRk");
    // Distributions keep the order in which they were first typed, unlike sizes and thread counts,
    // and upper and lower case are different distributions.
    EXPECT_EQ(sweep::parse_dists({"M", "m", "M"}), (std::vector<char>{'M', 'm'}));
}

// The base matrix gives 3 programs x 2 types x 2 distributions x 3 sizes x 3 repetitions = 108
// runs, that is 36 slots of three programs. The tests below step through plans by that three, so
// another program here means changing them too.
sweep::matrix a_matrix()
{
    sweep::matrix m;
    m.programs = {"a", "b", "c"};
    m.types = {'i', 'r'};
    m.dists = {'u', 'k'};
    m.sizes = {10, 1000, 100000};
    m.repeat = 3;
    return m;
}

TEST(SweepPlan, ProgramsFollowEachOtherAndRepetitionsSpreadOverTheSweep)
{
    const sweep::matrix m = a_matrix();
    const std::vector<sweep::planned_run> plan = sweep::make_plan(m);
    ASSERT_EQ(plan.size(), 3u * 2 * 2 * 3 * 3);
    // 36 runs. Index 40, for example, must be program 40 % 3 = 1, which is b, in repetition 40 /
    // 36 + 1 = 2.
    const std::size_t per_repetition = plan.size() / 3;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const sweep::planned_run& r = plan[i];
        EXPECT_EQ(r.program, m.programs[i % 3]);
        EXPECT_EQ(r.repetition, static_cast<int>(i / per_repetition) + 1);
        // The first run of the slot that holds i; the programs of a slot may differ in nothing but
        // the program.
        const sweep::planned_run& group = plan[i - i % 3];
        EXPECT_TRUE(r.type == group.type && r.dist == group.dist && r.size == group.size);
    }
    EXPECT_EQ(plan[3].size, 1000);  // sizes inside distributions
    // Three sizes of three programs fill the first nine runs, so the distribution changes at index
    // 9.
    EXPECT_EQ(plan[9].dist, 'k');

    sweep::matrix one = m;
    // Planning one repetition alone keeps its number, so the runs are marked 2 and not renumbered
    // from 1.
    one.only_repetition = 2;
    const std::vector<sweep::planned_run> second = sweep::make_plan(one);
    ASSERT_EQ(second.size(), per_repetition);
    EXPECT_TRUE(std::all_of(second.begin(), second.end(), [](const auto& r) { return r.repetition == 2; }));
}

// Within each configuration and repetition the programs run in an order of
// the seed's: the slots stay where they were, each holds its programs, the
// same seed gives the same order, and every program runs first somewhere.
TEST(SweepPlan, ShufflingKeepsTheSlotsAndVariesWhoRunsFirst)
{
    const std::vector<sweep::planned_run> plan = sweep::make_plan(a_matrix());
    // The shuffle works in place, so each seed gets its own copy and the plan stays as the
    // reference.
    std::vector<sweep::planned_run> shuffled = plan, again = plan, other = plan;
    sweep::shuffle_within_slots(shuffled, 7);
    sweep::shuffle_within_slots(again, 7);
    sweep::shuffle_within_slots(other, 8);
    std::set<std::string> first;
    bool moved = false, differs = false;
    for (std::size_t start = 0; start < plan.size(); start += 3) {
        // Comparing the programs of a slot as multisets ignores their order but catches one that
        // is lost, doubled or moved to another slot.
        std::multiset<std::string> planned, got;
        for (std::size_t i = start; i < start + 3; ++i) {
            planned.insert(plan[i].program);
            got.insert(shuffled[i].program);
            EXPECT_EQ(shuffled[i].key().size_elements, plan[start].key().size_elements);
            EXPECT_EQ(shuffled[i].repetition, plan[start].repetition);
            EXPECT_EQ(shuffled[i].dist, plan[start].dist);
            EXPECT_EQ(shuffled[i].program, again[i].program);
            moved |= shuffled[i].program != plan[i].program;
            differs |= shuffled[i].program != other[i].program;
        }
        EXPECT_EQ(planned, got);
        first.insert(shuffled[start].program);
    }
    // Both are gathered over the whole plan, since a single slot may by chance keep its order or
    // come out alike for two seeds.
    EXPECT_TRUE(moved && differs);
    EXPECT_EQ(first.size(), 3u);
}

TEST(SweepPlan, LeavesOutTheTypesAProgramDoesNotSort)
{
    sweep::matrix m = a_matrix();
    // A program without an entry, here c, is planned for all types. The p listed for a is not in
    // the matrix and adds nothing.
    m.types_sorted = {{"b", "i"}, {"a", "ipr"}};
    const std::vector<sweep::planned_run> plan = sweep::make_plan(m);
    // The type i keeps three programs, 54 runs, and r only a and c, 36 runs, so 90 are planned
    // instead of 108.
    EXPECT_EQ(plan.size(), 3u * 2 * 3 * 3 + 2u * 2 * 3 * 3);
    EXPECT_TRUE(std::none_of(plan.begin(), plan.end(), [](const auto& r) { return r.program == "b" && r.type == 'r'; }));
    EXPECT_EQ(sweep::left_out_runs(m), std::vector<std::string>{"b does not sort record: the plan leaves out those runs"});
}

TEST(SweepPlan, ShardsAreDisjointCompleteBalancedAndKeepProgramsTogether)
{
    sweep::matrix uneven = a_matrix();
    uneven.types_sorted = {{"c", "i"}};  // groups of three and of two programs
    for (const sweep::matrix& m : {a_matrix(), uneven}) {
        const std::vector<sweep::planned_run> plan = sweep::make_plan(m);
        // A group holds at most three programs, so three times the dearest run is an upper limit
        // for the cost of one group. A shard that is the least loaded carries no more than the
        // average, total / count, and can exceed it by at most the one group it then receives.
        double total = 0, largest_group = 0;
        for (const auto& r : plan) {
            total += sweep::run_cost(r);
            largest_group = std::max(largest_group, 3 * sweep::run_cost(r));
        }
        for (int count : {1, 2, 3, 7}) {
            SCOPED_TRACE(count);
            // Counts how often each run turns up over all shards. As many keys as the plan has
            // runs means none is missing, and a count of 1 for each means none is on two shards.
            std::map<sweep::run_key, int> seen;
            std::map<std::tuple<int, char, char, std::int64_t>, int> shard_of_group;
            for (int index = 1; index <= count; ++index) {
                sweep::matrix s = m;
                s.shard = sweep::shard_spec{index, count};
                double cost = 0;
                for (const sweep::planned_run& r : sweep::make_plan(s)) {
                    ++seen[r.key()];
                    cost += sweep::run_cost(r);
                    // emplace leaves an existing entry alone and returns it, so the first run of a
                    // group fixes the shard and a later one found elsewhere shows the earlier
                    // index.
                    const int shard = shard_of_group.emplace(std::make_tuple(r.repetition, r.type, r.dist, r.size), index)
                                          .first->second;
                    EXPECT_EQ(shard, index) << "programs of one configuration on two shards";
                }
                // Greedy assignment to the least loaded shard bounds every shard.
                EXPECT_LE(cost, total / count + largest_group);
            }
            EXPECT_EQ(seen.size(), plan.size());
            EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& e) { return e.second == 1; }));
        }
    }
}

}  // namespace

// A plan beyond the bound is refused before its runs are made.
TEST(SweepPlan, APlanOfMoreThanAMillionRunsIsRefused)
{
    sweep::matrix m;
    m.programs = {"tamberel", "corvane"};
    m.types = {'i'};
    m.dists = {'u'};
    m.sizes = {1000};
    // Two programs at one type, distribution and size make 2 x 500001 = 1000002 runs, the first
    // even number above the bound.
    m.repeat = 500001;
    try {
        sweep::make_plan(m);
        ADD_FAILURE() << "planned";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("1000002 runs, more than the 1000000"), std::string::npos) << e.what();
    }
}

// A run the machine cannot hold is named with what it needs: memory for its
// arrays in memory (two for a data file's), room for the data file and its
// copy in external mode.
TEST(SweepPlan, ARunBeyondTheMachineIsNamedWithWhatItNeeds)
{
    using sweep::run_mode;
    sweep::planned_run small, big;
    small.program = big.program = "tamberel";
    small.size = 1000;
    big.type = 'r';
    // The message below puts 2^30 records at 100.0 GiB, so a record takes 100 bytes.
    big.size = 1 << 30;
    sweep::planned_run on_file = small;
    on_file.size = 1 << 28;  // 1 GiB of ints
    on_file.data = sweep::data_source{"/d/keys.dat", "keys.dat", std::int64_t(1) << 30, "0", {}};
    sweep::planned_run external = big;
    external.mode = run_mode::external;
    // 64 bits wide, because products such as 200 * gib do not fit in an int.
    const std::int64_t gib = std::int64_t(1) << 30;
    // With 200 GiB of memory none of the three is too large. None runs in external mode, so no
    // scratch space is given.
    EXPECT_FALSE(sweep::run_beyond_machine({small, big, on_file}, 200 * gib, std::nullopt));
    // The limits lie between what fits and what does not: 1.5 GiB would hold one array of on_file
    // but not both. The external run gets a single byte of memory and is still reported for its
    // scratch space, 2 x 100 GiB.
    const struct {
        std::vector<sweep::planned_run> plan;
        std::int64_t memory;
        std::optional<std::int64_t> scratch;
        std::string message;
    } cases[] = {
        {{small, big}, 99 * gib, std::nullopt,
         "tamberel -er -du 1073741824 #1 needs at least 100.0 GiB of memory for its 1 array of 1073741824 record "
         "elements, more than the 99.0 GiB of this machine"},
        {{on_file}, gib + gib / 2, std::nullopt, "needs at least 2.0 GiB of memory for its 2 arrays"},
        {{external}, 1, 150 * gib,
         "needs at least 200.0 GiB in the scratch directory for its data file and the copy it sorts, more than the "
         "150.0 GiB free there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::optional<std::string> fault = sweep::run_beyond_machine(c.plan, c.memory, c.scratch);
        // Stops here when there is no message, since the next line dereferences it.
        ASSERT_TRUE(fault);
        EXPECT_NE(fault->find(c.message), std::string::npos) << *fault;
    }
}

namespace {

// A data file is measured at the matrix's sizes and whole: a size equal to
// its element count is planned once, one element more is refused, and so is
// a file of more elements than a run sorts.
TEST(SweepPlan, DataFilePrefixSizesAtTheFilesLength)
{
    // The size of the file is given in bytes and an element of type i takes 4, so 400 bytes are
    // 100 elements.
    const auto sizes_of = [](std::vector<std::int64_t> sizes, std::int64_t bytes) {
        sweep::matrix m;
        m.sizes = std::move(sizes);
        return sweep::data_sizes(m, sweep::data_source{"/d/k.dat", "k.dat", bytes, "0", {}}, 'i');
    };
    EXPECT_EQ(sizes_of({10, 100}, 400), (std::vector<std::int64_t>{10, 100}));
    EXPECT_EQ(sizes_of({100}, 400), (std::vector<std::int64_t>{100}));
    EXPECT_EQ(sizes_of({99}, 400), (std::vector<std::int64_t>{99, 100}));
    EXPECT_THROW(sizes_of({101}, 400), std::invalid_argument);
    // 402 bytes are not a whole number of 4-byte elements, so the file is refused even though the
    // size of 10 would fit.
    EXPECT_THROW(sizes_of({10}, 402), std::invalid_argument);
    const auto most = static_cast<std::int64_t>(catalogue::max_elements);
    // With no sizes in the matrix only the whole file is planned, which tests the largest element
    // count on its own.
    EXPECT_EQ(sizes_of({}, most * 4), (std::vector<std::int64_t>{most}));
    EXPECT_THROW(sizes_of({}, (most + 1) * 4), std::invalid_argument);
}

}  // namespace
