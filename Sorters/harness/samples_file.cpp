/*
 * Turns the run log of a measurement into text and writes it to the file that an environment
 * variable names. write_samples_file gathers which events were counted, has write_samples format
 * the whole text in memory, and only then opens the file, so the descriptor is held just for the
 * writing. Failures on the way from open to close end in an exception that carries the path and
 * the system's reason.
 */
#include "Sorters/harness/samples_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <iterator>
#include <sstream>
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
    // The first column name goes out without a space before it, so the loop over the others starts
    // at 1.
    out << "\nruns " << s.log().size() << '\n' << record_format::sample_column_names[0];
    for (std::size_t c = 1; c < std::size(record_format::sample_column_names); ++c)
        out << ' ' << record_format::sample_column_names[c];
    for (const record_format::field f : record_format::counted_fields)
        out << ' ' << record_format::tag(f);
    out << '\n';
    // Indexed by log position: add() numbers runs from 1 in log order, so kept[i] belongs to
    // log()[i].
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
    std::ostringstream text;
    write_samples(text, s, counted);
    const std::string bytes = text.str();
    const auto fail = [path](const std::string& why) {
        return std::runtime_error(std::string("cannot write the samples file '") + path + "' named by " +
                                  samples_file_variable + ": " + why);
    };
    // Opened without waiting: a FIFO that no process reads would hold the
    // program here for ever. Once open, writes wait as usual.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        throw fail(errno == ENXIO ? std::string("it is a FIFO that no process reads") : std::strerror(errno));
    // Left non-blocking, a full pipe would make write fail with EAGAIN, which the loop below
    // reports as an error.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        // Saved first, as close may overwrite errno.
        const int e = errno;
        ::close(fd);
        throw fail(std::strerror(e));
    }
    // A write may take only part of the bytes, so the next one starts where it stopped; an
    // interrupted write is repeated unchanged.
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            throw fail(std::strerror(e));
        }
        at += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0)
        throw fail(std::strerror(errno));
}

}  // namespace harness
