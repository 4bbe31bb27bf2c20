#ifndef SORTERS_HARNESS_STATUS_LINE_H
#define SORTERS_HARNESS_STATUS_LINE_H

// The live status of an internal-mode measurement on a terminal.

#include <ostream>
#include <string>

#include "Sorters/harness/samples.h"
#include "velmo/terminal.h"

namespace harness {

// The live status of a measurement on standard error: one line, rewritten in
// place as the runs go and erased at the end. It writes nothing unless the
// stream is a terminal, which `columns` says: its width, 0 for anything else.
class status_line {
public:
    status_line(const char* program, std::ostream& os, int columns);
    ~status_line();
    status_line(const status_line&) = delete;
    status_line& operator=(const status_line&) = delete;

    // After every run and every batch: redraws after a batch, and after a
    // run when the line is a fifth of a second old.
    void update(const sample_set& s, bool batch_end);

private:
    const char* program;
    std::ostream& os;
    int columns;
    bool drawn;
    double started, last_drawn;
};

// The status text: the batch in progress out of 100, the last stopping test's
// median and how far its fastest and slowest lay from it, and the elapsed time.
std::string status_text(const char* program, const sample_set& s, double elapsed_seconds);

using velmo::terminal_columns;

}  // namespace harness

#endif
