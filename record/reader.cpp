/*
 * Turns the text of one run record into a record_fields value by way of an XML tree. parse_record
 * builds the tree, insists on exactly one run element and looks up each line by its element name,
 * so the order of the lines does not matter. An element that is absent leaves its optional empty,
 * while one that is present with unusable text raises record_error. The counted fields are matched
 * to their members through member_of, and mismatch_with_plan then compares a parsed record with
 * the run that was planned.
 */
#include "record/reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace record_format {

namespace {

std::int64_t integer(const char* text, const char* what)
{
    // strtoull sets errno on overflow but never clears it, so an earlier failure would otherwise
    // be taken for one of this call.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // Empty text leaves end at text, and trailing characters leave it short of the terminator.
    // strtoull accepts a minus sign and wraps, turning "-1" into 2^64 - 1, hence the look at the
    // first character. The upper bound keeps the cast below from changing the value.
    if (end == text || *end != '\0' || errno != 0 || text[0] == '-' || v > INT64_MAX)
        throw record_error(std::string("the record's ") + what + " is not a count: \"" + text + "\"");
    return static_cast<std::int64_t>(v);
}

double real(const char* text, const char* what)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0)
        throw record_error(std::string("the record's ") + what + " is not a number: \"" + text + "\"");
    return v;
}

// The error element beside `name` in the direction `dir` ("plus" or "minus").
pugi::xml_node error_sibling(pugi::xml_node run, const std::string& name, const char* dir)
{
    // For "time" and "plus" this finds <time-err dir="plus">; the result is a null node when there
    // is none.
    return run.find_child_by_attribute((name + "-err").c_str(), "dir", dir);
}

counted read_counted(pugi::xml_node run, const char* name)
{
    counted c;
    const pugi::xml_node n = run.child(name);
    // An absent field is no error: all three optionals stay empty, unlike a measured count of 0.
    if (!n)
        return c;
    c.value = integer(n.child_value(), name);
    if (const pugi::xml_node p = error_sibling(run, name, "plus"))
        c.err_plus = integer(p.child_value(), name);
    if (const pugi::xml_node m = error_sibling(run, name, "minus"))
        c.err_minus = integer(m.child_value(), name);
    return c;
}

std::optional<std::string> text_of(pugi::xml_node run, const char* name)
{
    const pugi::xml_node n = run.child(name);
    // An element that is present but empty gives an empty string, not nullopt.
    return n ? std::optional<std::string>(n.child_value()) : std::nullopt;
}

}  // namespace

counted record_fields::*member_of(field f)
{
    // Without a default label, a compiler that checks enum switches can point out a new field that
    // has no case here.
    switch (f) {
    case l1misses: return &record_fields::l1_misses;
    case l2misses: return &record_fields::l2_misses;
    case l3misses: return &record_fields::l3_misses;
    case tlbmisses: return &record_fields::tlb_misses;
    case branch_mispredicts: return &record_fields::branch_mispredicts;
    case instructions: return &record_fields::instructions;
    case pagefaults: return &record_fields::page_faults;
    case time:
    case field_count: break;
    }
    throw std::logic_error("the time is not a count");
}

std::optional<std::string> mismatch_with_plan(const record_fields& f, const std::string& program,
                                              const std::string& type,
                                              const std::optional<std::string>& distribution)
{
    const auto differs = [](const std::optional<std::string>& got, const std::string& planned, const char* what)
        -> std::optional<std::string> {
        // A value the record lacks counts as no mismatch, so a record cut short by an error can
        // still match. Only the first difference found is reported.
        if (got && *got != planned)
            return std::string("the record's ") + what + " is \"" + *got + "\", not the planned \"" + planned + "\"";
        return std::nullopt;
    };
    if (auto e = differs(f.algorithm, program, "algorithm"))
        return e;
    if (auto e = differs(f.element_type, type, "element type"))
        return e;
    if (distribution)
        return differs(f.distribution_name, *distribution, "distribution");
    return std::nullopt;
}

record_fields parse_record(const std::string& text)
{
    const std::string wrapped = "<records>" + text + "</records>";
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(wrapped.data(), wrapped.size());
    if (!parsed) {
        // The parser counts from the start of the wrapped text, whose "<records>" is 9 characters
        // long: offset 25 is 16 in the caller's text. The clamps keep an error found in either
        // wrapper tag within 0 and the text's length.
        const std::ptrdiff_t at = std::max<std::ptrdiff_t>(0, parsed.offset - 9);
        throw record_error(std::string("the run record does not parse: ") + parsed.description() +
                           " at offset " + std::to_string(std::min<std::ptrdiff_t>(at, text.size())));
    }
    const pugi::xml_node records = doc.child("records");
    const pugi::xml_node run = records.child(run_tag);
    if (!run)
        throw record_error("the output holds no run record");
    if (run.next_sibling(run_tag))
        throw record_error("the output holds more than one run record");

    record_fields f;
    f.algorithm = text_of(run, algorithm_tag);
    f.distribution_name = text_of(run, distribution_tag);
    f.element_type = text_of(run, type_tag);
    f.error = text_of(run, error_tag);
    if (const pugi::xml_node n = run.child(size_tag))
        f.size_elements = integer(n.child_value(), "size");
    if (const pugi::xml_node n = run.child(threads_tag))
        f.threads = integer(n.child_value(), "thread count");
    if (const pugi::xml_node n = run.child(events_tag)) {
        const std::string source = n.child_value();
        if (source != "simulated" && source != "none" && source != "hardware")
            throw record_error("the record's events line names no source of counts: \"" + source + "\"");
        f.events_source = source;
    }
    if (const pugi::xml_node n = run.child(tag(time))) {
        f.median_time_s = real(n.child_value(), "time");
        if (const pugi::xml_node p = error_sibling(run, tag(time), "plus"))
            f.time_err_plus_s = real(p.child_value(), "time error");
        if (const pugi::xml_node m = error_sibling(run, tag(time), "minus"))
            f.time_err_minus_s = real(m.child_value(), "time error");
    }
    // counted_fields leaves out the time, for which member_of would throw.
    for (const field c : counted_fields)
        f.*member_of(c) = read_counted(run, tag(c));
    if (const pugi::xml_node b = run.child(batches_tag)) {
        f.batches = integer(b.child_value(), "batch count");
        // A missing attribute reads as an empty string, which integer refuses, so runs and
        // preempted are required on a batches line. Only dropped may be missing, and then means 0.
        f.batch_runs = integer(b.attribute("runs").value(), "run count");
        f.preempted_runs = integer(b.attribute("preempted").value(), "preempted run count");
        const pugi::xml_attribute dropped = b.attribute("dropped");
        f.dropped_runs = dropped ? integer(dropped.value(), "dropped run count") : 0;
        const std::string settled = b.attribute("settled").value();
        if (settled != "yes" && settled != "no")
            throw record_error("the record's settled attribute is neither yes nor no: \"" + settled + "\"");
        f.settled = settled == "yes";
        if (const pugi::xml_attribute by = b.attribute("stopped-by"))
            f.stopped_by = std::string(by.value());
    }
    return f;
}

}  // namespace record_format
