// The run-record reader of sweep, on records as the benchmark programs write
// them.

#include <gtest/gtest.h>

#include <string>

#include "tools/sweep/record.h"

namespace {

// Ends right after the opening run tag, so that each test can append its own body and closing tag,
// or leave the closing tag out to get an unfinished record.
const std::string header = "\t<run buildtime=\"Dec 22 2026 07:07:16\" compiler=\"GNU C++ 12.2.0\" execstatus=\"0\">\n";

// Has no closing tag either, which leaves room for a batches line before it. It must stay below
// header: objects at namespace scope in one file are initialized in the order of their
// definitions. Several counters have different plus and minus errors, such as 2 and 1 for the L1
// misses, so that a mix-up of the two directions would show.
const std::string internal_record =
    header +
    "\t\t<algorithm>tamberel</algorithm>\n"
    "\t\t<distribution>Missing-Merge(sqrt)</distribution>\n"
    "\t\t<type>pair</type>\n"
    "\t\t<size>10000</size>\n"
    "\t\t<time unit=\"s\">0.000735</time><time-err unit=\"s\" dir=\"plus\">8.6e-05</time-err>"
    "<time-err unit=\"s\" dir=\"minus\">0.000116</time-err>\n"
    "\t\t<l1misses>11</l1misses><l1misses-err dir=\"plus\">2</l1misses-err><l1misses-err dir=\"minus\">1</l1misses-err>\n"
    "\t\t<l2misses>0</l2misses><l2misses-err dir=\"plus\">0</l2misses-err><l2misses-err dir=\"minus\">0</l2misses-err>\n"
    "\t\t<l3misses>0</l3misses><l3misses-err dir=\"plus\">0</l3misses-err><l3misses-err dir=\"minus\">0</l3misses-err>\n"
    "\t\t<tlbmisses>0</tlbmisses><tlbmisses-err dir=\"plus\">0</tlbmisses-err><tlbmisses-err dir=\"minus\">0</tlbmisses-err>\n"
    "\t\t<branch-misspredict>7</branch-misspredict><branch-misspredict-err dir=\"plus\">3</branch-misspredict-err>"
    "<branch-misspredict-err dir=\"minus\">4</branch-misspredict-err>\n"
    "\t\t<instruction-count>18446744073</instruction-count><instruction-count-err dir=\"plus\">5</instruction-count-err>"
    "<instruction-count-err dir=\"minus\">6</instruction-count-err>\n"
    "\t\t<pagefaults>2</pagefaults><pagefaults-err dir=\"plus\">1</pagefaults-err><pagefaults-err dir=\"minus\">0</pagefaults-err>\n";

TEST(SweepRecord, InternalRecordWithBatchesLine)
{
    const sweep::record_fields f = sweep::parse_record(
        internal_record + "\t\t<batches settled=\"no\" runs=\"2100\" preempted=\"17\">100</batches>\n\t</run>\n");
    EXPECT_EQ(f.algorithm, "tamberel");
    EXPECT_EQ(f.distribution_name, "Missing-Merge(sqrt)");
    EXPECT_EQ(f.element_type, "pair");
    EXPECT_EQ(f.size_elements, 10000);
    // The time and its errors are dereferenced because EXPECT_DOUBLE_EQ compares plain doubles;
    // the fields can be absent, as the external record below shows.
    EXPECT_DOUBLE_EQ(*f.median_time_s, 0.000735);
    EXPECT_DOUBLE_EQ(*f.time_err_plus_s, 8.6e-05);
    EXPECT_DOUBLE_EQ(*f.time_err_minus_s, 0.000116);
    EXPECT_EQ(f.l1_misses.value, 11);
    EXPECT_EQ(f.l1_misses.err_plus, 2);
    EXPECT_EQ(f.l1_misses.err_minus, 1);
    EXPECT_EQ(f.branch_mispredicts.err_minus, 4);
    // This count is above 4294967295, so it would not survive being read into 32 bits.
    EXPECT_EQ(f.instructions.value, 18446744073);
    EXPECT_EQ(f.page_faults.value, 2);
    EXPECT_EQ(f.page_faults.err_plus, 1);
    EXPECT_EQ(f.batches, 100);
    EXPECT_EQ(f.batch_runs, 2100);
    EXPECT_EQ(f.preempted_runs, 17);
    // An empty optional does not compare equal to false, so this holds only if the "no" was really
    // read. The next test checks absence instead.
    EXPECT_EQ(f.settled, false);
    EXPECT_FALSE(f.error);
}

TEST(SweepRecord, RecordWithoutBatchesLineLeavesThemAbsent)
{
    const sweep::record_fields f = sweep::parse_record(internal_record + "\t</run>\n");
    // A zero in the record is a value and not an absence: the minus error equals 0 here, while the
    // batch fields below hold nothing at all.
    EXPECT_EQ(f.page_faults.err_minus, 0);
    EXPECT_FALSE(f.batches);
    EXPECT_FALSE(f.batch_runs);
    EXPECT_FALSE(f.preempted_runs);
    EXPECT_FALSE(f.settled);
}

TEST(SweepRecord, ExternalRecordHasNoErrorsNorDistribution)
{
    // Each value stands here without its error tags, so a counter can have a value and no errors.
    // The blank line before the closing tag must not disturb the reader.
    const sweep::record_fields f = sweep::parse_record(header +
                                                       "\t\t<algorithm>corvane</algorithm>\n"
                                                       "\t\t<type>int</type>\n"
                                                       "\t\t<size>10240</size>\n"
                                                       "\t\t<time unit=\"s\">0.000577</time>\n"
                                                       "\t\t<pagefaults>0</pagefaults>\n"
                                                       "\n"
                                                       "\t</run>\n");
    EXPECT_EQ(f.size_elements, 10240);
    EXPECT_DOUBLE_EQ(*f.median_time_s, 0.000577);
    EXPECT_FALSE(f.time_err_plus_s);
    EXPECT_EQ(f.page_faults.value, 0);
    EXPECT_FALSE(f.page_faults.err_plus);
    EXPECT_FALSE(f.l1_misses.value);
    EXPECT_FALSE(f.distribution_name);
}

TEST(SweepRecord, ErrorLineIsRead)
{
    const sweep::record_fields f = sweep::parse_record(
        header + "\t\t<algorithm>tamberel</algorithm>\n\t\t<type>int</type>\n\t\t<error>no_file_exception</error>\n\t</run>\n");
    EXPECT_EQ(f.error, "no_file_exception");
    // A record that carries an error is still accepted without a time; the missing time is left
    // absent rather than set to zero.
    EXPECT_FALSE(f.median_time_s);
}

TEST(SweepRecord, MalformedRecordsAreRefusedWithAReason)
{
    // Each message is only a fragment of the expected reason. The bodies with a bad value also
    // lack the algorithm, type and size, yet the reason must name the bad value and not the
    // missing fields.
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"empty output", "", "no run record"},
        // A usage error leaves the record unfinished after its distribution tag.
        {"unfinished record", header + "\t\t<algorithm>tamberel</algorithm>\n\t\t<distribution>", "does not parse"},
        {"two records", header + "\t</run>\n" + header + "\t</run>\n", "more than one"},
        {"text that is not a number", header + "\t\t<time unit=\"s\">fast</time>\n\t</run>\n", "not a number"},
        {"negative count", header + "\t\t<pagefaults>-1</pagefaults>\n\t</run>\n", "not a count"},
        {"bad settled flag",
         header + "\t\t<batches settled=\"maybe\" runs=\"21\" preempted=\"0\">1</batches>\n\t</run>\n",
         "neither yes nor no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Reaching the line after this call means that nothing was thrown. ADD_FAILURE records
            // that without leaving the loop, so the remaining cases still run. An exception of
            // another type is not caught here and fails the whole test.
            sweep::parse_record(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const sweep::record_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
