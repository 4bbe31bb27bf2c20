#include "Sorters/harness/samples_file.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "record/format.h"
#include "velmo/hardware_events.h"

namespace harness {

void write_samples(std::ostream& out, const sample_set& s, const std::array<bool, velmo::event_slots>& counted)
{
    out << record_format::samples_version_line << "\ncounted";
    for (int e = 0; e < velmo::event_slots; ++e)
        if (counted[static_cast<std::size_t>(e)])
            out << ' ' << velmo::event_name(e);
    out << "\nruns " << s.log().size() << '\n' << record_format::sample_column_names[0];
    for (std::size_t c = 1; c < std::size(record_format::sample_column_names); ++c)
        out << ' ' << record_format::sample_column_names[c];
    for (const record_format::field f : record_format::counted_fields)
        out << ' ' << record_format::tag(f);
    out << '\n';
    const std::vector<bool> kept = s.in_median_set();
    for (std::size_t i = 0; i < s.log().size(); ++i) {
        const sample_set::logged_run& r = s.log()[i];
        const measure& m = r.m;
        // The stopwatch sums whole nanoseconds divided by 1e9; this undoes it exactly.
        out << m.run << ' ' << r.batch << ' ' << r.preempted << ' ' << kept[i] << ' '
            << std::llround(m.time * 1e9) << ' ' << m.pf << ' ' << m.l1 << ' ' << m.l2 << ' ' << m.l3 << ' '
            << m.tlb << ' ' << m.bmsp << ' ' << m.ins << '\n';
    }
}

void write_samples_file(const sample_set& s)
{
    const char* const path = std::getenv(samples_file_variable);
    if (!path || !*path)
        return;
    std::array<bool, velmo::event_slots> counted{};
    for (int e = 0; e < velmo::event_slots; ++e)
        counted[static_cast<std::size_t>(e)] = velmo::process_events().counted(e);
    std::ofstream file(path, std::ios::trunc);
    if (file)
        write_samples(file, s, counted);
    file.close();
    if (!file)
        throw std::runtime_error(std::string("cannot write the samples file '") + path + "' named by " +
                                 samples_file_variable);
}

}  // namespace harness
