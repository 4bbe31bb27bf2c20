// A sweep's measuring without real programs: which runs it skips and
// resumes, the loop that stores them, and how it ends.

#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/stored_runs.h"
#include "tools/sweep/measure/runner.h"
#include "tools/sweep/measure/session.h"

namespace {

using testing_support::scoped_temp_dir;

// Answers every run with a row of its own key; fails the programs named in
// `failing` and is interrupted before the run numbered `stop_before`.
struct scripted_measurer : sweep::run_measurer {
    std::vector<std::string> failing;
    // Larger than any plan in these tests, so a measurer is interrupted only where a test lowers
    // it.
    std::size_t stop_before = 1000;
    std::vector<std::string> measured;
    std::vector<bool> last_of_input;

    sweep::run_row measure(const sweep::planned_run& r, bool last) override
    {
        // Checked before the run is recorded, so the size counts finished runs: with 3, three runs
        // are answered and the fourth call throws.
        if (measured.size() == stop_before)
            throw sweep::interrupted(SIGINT);
        measured.push_back(r.describe());
        last_of_input.push_back(last);
        const bool fails = std::find(failing.begin(), failing.end(), r.program) != failing.end();
        // The description makes the uid distinct within a plan.
        sweep::run_row row = testing_support::a_run("uid-" + r.describe(), r.program, r.size, !fails);
        // The planned key replaces the one from a_run, because runs_to_measure has to recognise
        // the stored run as the planned one.
        row.key = r.key();
        return row;
    }
};

// The plan goes size by size with the programs inside: a and b at 10 and 20 give a 10, b 10, a 20,
// b 20. The expected orders and last-run flags below rest on this.
std::vector<sweep::planned_run> plan_of(const std::vector<std::string>& programs, const std::vector<std::int64_t>& sizes)
{
    sweep::matrix m;
    m.programs = programs;
    m.types = {'i'};
    m.dists = {'u'};
    m.sizes = sizes;
    return sweep::make_plan(m);
}

struct SweepSession : ::testing::Test {
    scoped_temp_dir dir;
    sweep::store db{dir.file("r.db")};
    // Members are initialised in the order they are declared: the database needs the directory,
    // and this id needs the database.
    std::int64_t machine = db.machine_id(testing_support::a_machine());
    std::ostringstream err;

    sweep::session_outcome run(const std::vector<sweep::planned_run>& todo, scripted_measurer& m,
                               const std::string& uid = "s1")
    {
        const std::int64_t sweep = db.begin_sweep(machine, testing_support::a_sweep(uid));
        sweep::progress prog(err, todo, false);
        return sweep::measure_all(db, sweep, todo, m, prog, false);
    }
    sweep::resume_rule rule() const
    {
        sweep::resume_rule r;
        r.machine_id = machine;
        r.digests = {{{"", "a"}, std::string("d-a")}, {{"", "b"}, std::string("d-b")}};
        r.cache_mode = "flushed";  // the cache mode of an internal run stored without one
        return r;
    }
};

TEST_F(SweepSession, StoresEveryRunNamesTheFailuresAndTellsTheLastRunOfEachInput)
{
    const std::vector<sweep::planned_run> plan = plan_of({"a", "b"}, {10, 20});
    scripted_measurer m;
    m.failing = {"b"};
    const sweep::session_outcome out = run(plan, m);
    // Failed runs are stored too, so two failures out of four still leave four rows.
    EXPECT_EQ(out.stored, 4u);
    EXPECT_EQ(out.ending(), "failures");
    EXPECT_EQ(out.failures, (std::vector<std::string>{"b -ei -du 10 #1: no_file_exception",
                                                      "b -ei -du 20 #1: no_file_exception"}));
    EXPECT_EQ(m.last_of_input, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(db.runs({}).size(), 4u);
}

// What is stored successfully by the same build is skipped; failed runs,
// other builds and --again are measured again; --continue skips only what
// its own sweep stored.
TEST_F(SweepSession, SkipsWhatIsStoredAndResumesOnlyItsOwnSweep)
{
    const std::vector<sweep::planned_run> plan = plan_of({"a", "b"}, {10, 20});
    scripted_measurer first;
    first.failing = {"b"};
    first.stop_before = 3;
    // Measures a 10, b 10 and a 20, then stops before b 20. The interruption comes back as an
    // outcome and does not leave measure_all as an exception.
    const sweep::session_outcome cut = run(plan, first, "s1");
    EXPECT_EQ(cut.ending(), "interrupted");
    EXPECT_EQ(cut.stored, 3u);

    const auto described = [](const std::vector<sweep::planned_run>& runs) {
        std::vector<std::string> v;
        for (const sweep::planned_run& r : runs)
            v.push_back(r.describe());
        return v;
    };
    // a 10 and a 20 are stored; b 10 failed; b 20 was never measured.
    EXPECT_EQ(described(sweep::runs_to_measure(db, plan, rule())),
              (std::vector<std::string>{"b -ei -du 10 #1", "b -ei -du 20 #1"}));

    sweep::resume_rule rebuilt = rule();
    // The two stored runs of a no longer match and join the two of b that were due anyway.
    rebuilt.digests[{"", "a"}] = std::string("another build");
    EXPECT_EQ(sweep::runs_to_measure(db, plan, rebuilt).size(), 4u);

    sweep::resume_rule again = rule();
    again.again = true;
    EXPECT_EQ(sweep::runs_to_measure(db, plan, again).size(), 4u);

    // Stores a 30 successfully, but in another sweep. Continuing s1 must still list it below,
    // although its program and build match.
    scripted_measurer other;
    run(plan_of({"a"}, {30}), other, "s2");
    sweep::resume_rule continued = rule();
    continued.continued = db.sweep_id("s1", machine);
    // Without an id the rule would not be a continuation, and the comparison below would test
    // something else.
    ASSERT_TRUE(continued.continued);
    const std::vector<sweep::planned_run> wider = plan_of({"a", "b"}, {10, 20, 30});
    EXPECT_EQ(described(sweep::runs_to_measure(db, wider, continued)),
              (std::vector<std::string>{"b -ei -du 10 #1", "b -ei -du 20 #1", "a -ei -du 30 #1", "b -ei -du 30 #1"}));
}

}  // namespace
