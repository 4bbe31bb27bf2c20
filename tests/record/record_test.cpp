// The run record: the reader on records as the benchmark programs write
// them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Sorters/bench.h"
#include "record/reader.h"

namespace {

using harness::sample_set;
using harness::write_median_lines;
using harness::write_batches_line;

// The run element is left open here, so every text built on this constant has to add its own
// closing line; without one the reader refuses the record as one that does not parse.
const std::string header = "\t<run buildtime=\"Dec 22 2026 07:07:16\" compiler=\"GNU C++ 12.2.0\" execstatus=\"0\">\n";

// This has to stay below the header constant, because strings at namespace scope are initialized
// in order of definition within a file and this one copies the header. It stops after the page
// faults and leaves the run open, so a test can append a batches line, or nothing, before the
// closing tag.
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

// The interval rule's batches line names what ended the measurement; the
// default rule's line names nothing.
TEST(Record, TheBatchesLineNamesWhatEndedAnIntervalMeasurement)
{
    const record_format::record_fields f = record_format::parse_record(
        internal_record +
        "\t\t<batches settled=\"no\" runs=\"63\" preempted=\"0\" stopped-by=\"budget\">3</batches>\n\t</run>\n");
    // The names in these checks come from attributes of the batches line, while the number of
    // batches is the text of the element: here 3 batches of 21 runs give runs="63".
    EXPECT_EQ(f.stopped_by, "budget");
    EXPECT_EQ(f.batches, 3);
    // Comparing with false also demands that the flag was read. An EXPECT_FALSE on the optional
    // itself would pass for a missing flag and fail for one that holds false.
    EXPECT_EQ(f.settled, false);
    // This line has no dropped attribute, and the count then reads as 0. A missing stopped-by is
    // treated differently: its field stays empty, as the plain record below shows.
    EXPECT_EQ(f.dropped_runs, 0);
    const record_format::record_fields plain = record_format::parse_record(
        internal_record + "\t\t<batches settled=\"yes\" runs=\"21\" preempted=\"0\">1</batches>\n\t</run>\n");
    EXPECT_FALSE(plain.stopped_by);
    // Either rule's line may say that load shifts dropped samples and that
    // the measurement ended contended.
    const record_format::record_fields shared = record_format::parse_record(
        internal_record +
        "\t\t<batches settled=\"no\" runs=\"84\" preempted=\"60\" dropped=\"18\" stopped-by=\"contended\">4</batches>\n\t</run>\n");
    EXPECT_EQ(shared.dropped_runs, 18);
    EXPECT_EQ(shared.stopped_by, "contended");
    // An optional attribute may be left out, but one that is present must be a number. A bad value
    // refuses the whole record instead of being read as if the attribute were missing.
    EXPECT_THROW(record_format::parse_record(internal_record +
                                             "\t\t<batches settled=\"no\" runs=\"84\" preempted=\"60\" dropped=\"x\">4</batches>\n\t</run>\n"),
                 record_format::record_error);
}

TEST(Record, InternalRecordWithBatchesLine)
{
    const record_format::record_fields f = record_format::parse_record(
        internal_record + "\t\t<batches settled=\"no\" runs=\"2100\" preempted=\"17\">100</batches>\n\t</run>\n");
    EXPECT_EQ(f.algorithm, "tamberel");
    EXPECT_EQ(f.distribution_name, "Missing-Merge(sqrt)");
    EXPECT_EQ(f.element_type, "pair");
    EXPECT_EQ(f.size_elements, 10000);
    // EXPECT_DOUBLE_EQ takes plain doubles, so the optional is dereferenced, which requires that
    // the time line was read. The comparison allows a few units in the last place.
    EXPECT_DOUBLE_EQ(*f.median_time_s, 0.000735);
    EXPECT_DOUBLE_EQ(*f.time_err_plus_s, 8.6e-05);
    EXPECT_DOUBLE_EQ(*f.time_err_minus_s, 0.000116);
    EXPECT_EQ(f.l1_misses.value, 11);
    // Both errors use the same tag and differ in their dir attribute alone. The unequal 2 and 1
    // would show the two directions being swapped.
    EXPECT_EQ(f.l1_misses.err_plus, 2);
    EXPECT_EQ(f.l1_misses.err_minus, 1);
    EXPECT_EQ(f.branch_mispredicts.err_minus, 4);
    // The value is above 4294967295, so it would not survive a pass through a 32-bit integer.
    EXPECT_EQ(f.instructions.value, 18446744073);
    EXPECT_EQ(f.page_faults.value, 2);
    EXPECT_EQ(f.page_faults.err_plus, 1);
    EXPECT_EQ(f.batches, 100);
    EXPECT_EQ(f.batch_runs, 2100);
    EXPECT_EQ(f.preempted_runs, 17);
    EXPECT_EQ(f.settled, false);
    EXPECT_FALSE(f.error);
}

TEST(Record, RecordWithoutBatchesLineLeavesThemAbsent)
{
    const record_format::record_fields f = record_format::parse_record(internal_record + "\t</run>\n");
    EXPECT_EQ(f.page_faults.err_minus, 0);
    // A missing batches line leaves these fields empty, not zero or false, so a caller can tell a
    // record without batch data from one that reports zero preempted runs.
    EXPECT_FALSE(f.batches);
    EXPECT_FALSE(f.batch_runs);
    EXPECT_FALSE(f.preempted_runs);
    EXPECT_FALSE(f.settled);
}

TEST(Record, ExternalRecordHasNoErrorsNorDistribution)
{
    // This layout has a blank line before the closing tag and gives single values without error
    // elements. The reader has to accept both.
    const record_format::record_fields f = record_format::parse_record(header +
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
    // A count of 0 that was written is a present value, while the L1 misses below were not written
    // and stay empty. The two must not be merged into one default.
    EXPECT_EQ(f.page_faults.value, 0);
    EXPECT_FALSE(f.page_faults.err_plus);
    EXPECT_FALSE(f.l1_misses.value);
    EXPECT_FALSE(f.distribution_name);
}

TEST(Record, ErrorLineIsRead)
{
    // The record ends at its error, with neither size nor time. It still parses, so a caller has
    // to look at the error and the empty fields, since no exception reports the failed run.
    const record_format::record_fields f = record_format::parse_record(
        header + "\t\t<algorithm>tamberel</algorithm>\n\t\t<type>int</type>\n\t\t<error>no_file_exception</error>\n\t</run>\n");
    EXPECT_EQ(f.error, "no_file_exception");
    EXPECT_FALSE(f.median_time_s);
}

TEST(Record, MalformedRecordsAreRefusedWithAReason)
{
    // The message is a fragment that must occur somewhere in the exception's text, not the full
    // wording. The surrounding text may therefore change, but these fragments may not without
    // changing the table.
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
        {"events of no known source", header + "\t\t<events>guessed</events>\n\t</run>\n", "no source of counts"},
        {"bad settled flag",
         header + "\t\t<batches settled=\"maybe\" runs=\"21\" preempted=\"0\">1</batches>\n\t</run>\n",
         "neither yes nor no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_THROW would check the type of the exception but not its text, hence the explicit
        // try. ADD_FAILURE does not end the test, so the remaining cases still run after one
        // record is wrongly accepted.
        try {
            record_format::parse_record(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const record_format::record_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace

namespace {

// The harness's writer and the sweep's reader of the measured fields, on one
// sample set: every value and error comes back as written.
TEST(Record, ReadsBackWhatTheHarnessWrites)
{
    sample_set s;
    for (int i = 0; i < sample_set::batch_runs; ++i) {
        measure m;
        // The time and the counts all grow with i, so a slower sample also has the higher counts.
        // The checks below subtract unsigned counts, slowest minus median and median minus
        // fastest, and would wrap around if a count fell while the time rose.
        m.time = 0.001 * (100 + i);
        m.pf = 10 + static_cast<unsigned long>(i);
        m.l1 = 1000 + static_cast<std::uint64_t>(i);
        m.l2 = 200 + static_cast<std::uint64_t>(i);
        m.l3 = 30 + static_cast<std::uint64_t>(i);
        m.tlb = 4 + static_cast<std::uint64_t>(i);
        m.bmsp = 50 + static_cast<std::uint64_t>(i);
        m.ins = 6000000000ULL + static_cast<std::uint64_t>(i);
        // The flag marks a sample as preempted. With 21 runs in a batch it is set for i = 0, 5,
        // 10, 15 and 20, which gives the 5 preempted runs expected at the end; a batch size
        // outside 21 to 25 would change that number.
        s.add(m, i % 5 == 0);
    }
    // The assertion is fatal because the rest of the test works on a settled set: the median and
    // its errors are compared, and the batches line must read back as settled.
    ASSERT_TRUE(s.settle());
    std::ostringstream out;
    out << header << "\t\t<algorithm>tamberel</algorithm>\n";
    write_median_lines(out, s);
    write_batches_line(out, s);
    out << "\t</run>\n";
    const record_format::record_fields f = record_format::parse_record(out.str());
    // The expected values are taken from the sample set itself, not from the text, so an error in
    // either the writer or the reader breaks the match.
    const measure m = s.median();
    EXPECT_DOUBLE_EQ(*f.median_time_s, m.time);
    // The errors are distances from the median to the extremes, not a deviation. With 21 runs the
    // times go from 0.100 to 0.120, so a median of 0.110 has an error of 0.010 on both sides.
    EXPECT_DOUBLE_EQ(*f.time_err_plus_s, s.slowest().time - m.time);
    EXPECT_DOUBLE_EQ(*f.time_err_minus_s, m.time - s.fastest().time);
    // Each row pairs the count read from the record with the three sample values it derives from.
    // The read member is a reference into f, so f must outlive the table.
    const struct {
        const record_format::counted& read;
        std::uint64_t median, slowest, fastest;
    } counts[] = {
        {f.page_faults, m.pf, s.slowest().pf, s.fastest().pf},
        {f.l1_misses, m.l1, s.slowest().l1, s.fastest().l1},
        {f.l2_misses, m.l2, s.slowest().l2, s.fastest().l2},
        {f.l3_misses, m.l3, s.slowest().l3, s.fastest().l3},
        {f.tlb_misses, m.tlb, s.slowest().tlb, s.fastest().tlb},
        {f.branch_mispredicts, m.bmsp, s.slowest().bmsp, s.fastest().bmsp},
        {f.instructions, m.ins, s.slowest().ins, s.fastest().ins},
    };
    for (const auto& c : counts) {
        EXPECT_EQ(c.read.value, static_cast<std::int64_t>(c.median));
        // The subtraction is done on unsigned values and the result is then cast to the signed
        // type the reader stores.
        EXPECT_EQ(c.read.err_plus, static_cast<std::int64_t>(c.slowest - c.median));
        EXPECT_EQ(c.read.err_minus, static_cast<std::int64_t>(c.median - c.fastest));
    }
    EXPECT_EQ(f.batches, 1);
    EXPECT_EQ(f.batch_runs, sample_set::batch_runs);
    EXPECT_EQ(f.preempted_runs, 5);
    EXPECT_EQ(f.settled, true);
}

// A simulated record as the harness writes it: the counts of the one
// simulated sort with errors of 0, no TLB line, and the events line that
// says where they come from.
TEST(Record, ASimulatedRecordReadsBackWithItsSourceAndNoTlbMisses)
{
    sample_set s;
    for (int i = 0; i < sample_set::batch_runs; ++i) {
        measure m;
        // Equal times leave no spread between the samples, so the set settles after one batch.
        m.time = 0.001;
        s.add(m, false);
    }
    ASSERT_TRUE(s.settle());
    // The five values are, in order, L1, L2 and L3 misses, branch mispredictions and instructions,
    // as the checks below read them. There is no place for a TLB count, which is why that field
    // must come back empty, not 0.
    const harness::simulated_counts sim{11, 22, 33, 44, 55};
    std::ostringstream out;
    out << header << "\t\t<algorithm>tamberel</algorithm>\n";
    write_median_lines(out, s, &sim);
    write_batches_line(out, s);
    harness::write_events_line(out, harness::event_source::simulated);
    out << "\t</run>\n";
    const record_format::record_fields f = record_format::parse_record(out.str());
    EXPECT_EQ(f.events_source, "simulated");
    EXPECT_EQ(f.l1_misses.value, 11);
    EXPECT_EQ(f.l2_misses.value, 22);
    EXPECT_EQ(f.l3_misses.value, 33);
    EXPECT_EQ(f.branch_mispredicts.value, 44);
    EXPECT_EQ(f.instructions.value, 55);
    EXPECT_EQ(f.instructions.err_plus, 0);
    EXPECT_FALSE(f.tlb_misses.value);

    std::ostringstream none;
    none << header;
    // An explicit null pointer is not the same as leaving the argument out. The two-argument call
    // in the test above writes the samples' own counts, while null writes no cache miss counts at
    // all.
    write_median_lines(none, s, nullptr);
    harness::write_events_line(none, harness::event_source::none);
    none << "\t</run>\n";
    const record_format::record_fields n = record_format::parse_record(none.str());
    EXPECT_EQ(n.events_source, "none");
    EXPECT_FALSE(n.l1_misses.value);
    // A record without an events line has no source, which differs from one whose line says
    // "none".
    EXPECT_EQ(record_format::parse_record(internal_record + "\t</run>\n").events_source, std::nullopt);
}

TEST(Record, ARecordOfAnotherRunThanPlannedIsNamed)
{
    // The fields are filled in directly, without parsing, so this test depends on the comparison
    // alone.
    record_format::record_fields f;
    f.algorithm = "tamberel";
    f.element_type = "pair";
    f.distribution_name = "Missing-Merge(sqrt)";
    const std::string dist = "Missing-Merge(sqrt)";
    EXPECT_EQ(record_format::mismatch_with_plan(f, "tamberel", "pair", dist), std::nullopt);
    // A plan without a distribution skips that comparison, even when the record names one.
    EXPECT_EQ(record_format::mismatch_with_plan(f, "tamberel", "pair", std::nullopt), std::nullopt);
    // Each mismatching call differs from the record in one name, so the returned text shows which
    // comparison found it. The record's value is quoted first, the planned one second.
    EXPECT_EQ(record_format::mismatch_with_plan(f, "ostrine", "pair", dist),
              "the record's algorithm is \"tamberel\", not the planned \"ostrine\"");
    EXPECT_EQ(record_format::mismatch_with_plan(f, "tamberel", "int", dist),
              "the record's element type is \"pair\", not the planned \"int\"");
    EXPECT_EQ(record_format::mismatch_with_plan(f, "tamberel", "pair", std::string("uniform")),
              "the record's distribution is \"Missing-Merge(sqrt)\", not the planned \"uniform\"");
    // What a record does not say is not held against it.
    EXPECT_EQ(record_format::mismatch_with_plan(record_format::record_fields(), "tamberel", "pair", dist), std::nullopt);
}

}  // namespace

namespace {

namespace rf = record_format;

// The value a round trip writes for a field, distinct for every field and
// near the top of what the reader takes, so that a field read from another
// element or cut short shows.
std::int64_t count_of(rf::field f, int part) { return INT64_MAX - 10 * static_cast<int>(f) - part; }

// The writer's record of one mode, every field that mode carries written
// with distinct values, as the harness lays it out; the reader gives every
// value back and nothing that the mode does not carry.
TEST(Record, EveryFieldOfEitherModeReadsBackAsWritten)
{
    for (const rf::mode_bits mode : {rf::internal_mode, rf::external_mode}) {
        const bool internal = mode == rf::internal_mode;
        SCOPED_TRACE(internal ? "internal" : "external");
        std::ostringstream out;
        rf::write_head(out, "Dec 25 2026 00:00:00", "GNU C++ 12.2.0");
        rf::write_line(out, rf::algorithm_tag, "tamberel");
        // The distribution line belongs to internal records. The name holds markup characters, so
        // it is escaped before writing, and the check below expects the plain text back.
        if (internal)
            rf::write_line(out, rf::distribution_tag, rf::escaped("file:<a&b> \"c\".dat"));
        rf::write_line(out, rf::type_tag, "pair");
        rf::write_line(out, rf::size_tag, 2147483647);
        // The fields are numbered from 0 up to field_count without gaps, so the cast reaches each
        // of them, and those the mode does not carry are skipped.
        for (int i = 0; i < rf::field_count; ++i) {
            const rf::field f = static_cast<rf::field>(i);
            if (!rf::carried_in(f, mode))
                continue;
            // Time is written as doubles and the counts as integers, so the two need separate
            // calls. The internal line holds the value, then the plus error, then the minus error.
            if (internal && f == rf::time)
                rf::write_value_line(out, f, 0.000735, 8.6e-05, 1.5e-07);
            else if (internal)
                rf::write_value_line(out, f, count_of(f, 0), count_of(f, 1), count_of(f, 2));
            else {
                // write_value puts out the element alone, so the indentation and the line end of
                // an external record are added here.
                out << "\t\t";
                if (f == rf::time)
                    rf::write_value(out, f, 0.000735);
                else
                    rf::write_value(out, f, count_of(f, 0));
                out << '\n';
            }
        }
        // The arguments follow the order of the attributes, which are settled, runs, preempted,
        // dropped and stopped-by, and the number of batches, the element's text, comes last.
        if (internal)
            rf::write_batches_line(out, false, 2100, 17, 0, "budget", 100);
        rf::write_end(out);

        const rf::record_fields r = rf::parse_record(out.str());
        EXPECT_EQ(r.algorithm, "tamberel");
        EXPECT_EQ(r.distribution_name, internal ? std::optional<std::string>("file:<a&b> \"c\".dat") : std::nullopt);
        EXPECT_EQ(r.element_type, "pair");
        EXPECT_EQ(r.size_elements, 2147483647);
        // This comparison is exact, unlike the EXPECT_DOUBLE_EQ checks above: the written text
        // must give back the identical double.
        EXPECT_EQ(r.median_time_s, 0.000735);
        EXPECT_EQ(r.time_err_plus_s, internal ? std::optional<double>(8.6e-05) : std::nullopt);
        EXPECT_EQ(r.time_err_minus_s, internal ? std::optional<double>(1.5e-07) : std::nullopt);
        for (const rf::field f : rf::counted_fields) {
            SCOPED_TRACE(rf::tag(f));
            // The call binds tighter than the member access, so member_of first picks the pointer
            // to member for the field, which is then applied to the record.
            const rf::counted& c = r.*rf::member_of(f);
            const bool carried = rf::carried_in(f, mode);
            // Part 0 is the value, 1 the plus error and 2 the minus error. Fields lie 10 apart, so
            // field 3 gives INT64_MAX less 30, 31 and 32, and no two parts coincide. For a part
            // that was not written the result is empty, so a stray value fails too.
            const auto expected = [&](int part, bool written) {
                return written ? std::optional<std::int64_t>(count_of(f, part)) : std::nullopt;
            };
            EXPECT_EQ(c.value, expected(0, carried));
            EXPECT_EQ(c.err_plus, expected(1, carried && internal));
            EXPECT_EQ(c.err_minus, expected(2, carried && internal));
        }
        EXPECT_EQ(r.batches, internal ? std::optional<std::int64_t>(100) : std::nullopt);
        EXPECT_EQ(r.batch_runs, internal ? std::optional<std::int64_t>(2100) : std::nullopt);
        EXPECT_EQ(r.preempted_runs, internal ? std::optional<std::int64_t>(17) : std::nullopt);
        EXPECT_EQ(r.settled, internal ? std::optional<bool>(false) : std::nullopt);
        EXPECT_EQ(r.stopped_by, internal ? std::optional<std::string>("budget") : std::nullopt);
        EXPECT_FALSE(r.error);
    }
}

// A record that ends early: the error text comes back as the program had
// it, markup included; what cannot stand in a record reads as '?'.
TEST(Record, AnErrorLineReadsBackAsWritten)
{
    std::ostringstream out;
    rf::write_head(out, "Dec 25 2026 00:00:00", "GNU C++ 12.2.0");
    rf::write_line(out, rf::algorithm_tag, "corvane");
    // No call to write_end follows, because error_lines also closes the run; the record would not
    // parse otherwise. The \x07 is a control character that XML 1.0 does not allow even when
    // escaped, so it is replaced, while the markup characters are escaped and restored.
    out << rf::error_lines("file_exception: cannot open '<a&b>.dat'\x07: No such file or directory");
    const rf::record_fields r = rf::parse_record(out.str());
    EXPECT_EQ(r.algorithm, "corvane");
    EXPECT_EQ(r.error, "file_exception: cannot open '<a&b>.dat'?: No such file or directory");
    EXPECT_FALSE(r.size_elements);
    EXPECT_FALSE(r.median_time_s);
}

}  // namespace
