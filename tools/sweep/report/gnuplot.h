#ifndef TOOLS_SWEEP_REPORT_GNUPLOT_H
#define TOOLS_SWEEP_REPORT_GNUPLOT_H

// Runs gnuplot over scripts that `sweep report` writes, and quotes text for
// those scripts.

#include <stdexcept>
#include <string>
#include <vector>

namespace sweep {

// gnuplot could not be found or run, or failed on the scripts.
struct gnuplot_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The path of the program: `name` itself when it holds a slash, else the
// first executable of that name in a directory of PATH. Throws gnuplot_error
// when there is none.
std::string find_gnuplot(const std::string& name);

// Runs gnuplot once over the scripts, in `dir`, where the scripts name their
// data and output files relatively. Throws gnuplot_error with gnuplot's
// messages when it fails.
void run_gnuplot(const std::string& gnuplot, const std::string& dir, const std::vector<std::string>& scripts);

// A string literal of a gnuplot script, in single quotes (no escapes and no
// command substitution are interpreted there; a quote is doubled), with
// control characters written as '?'.
std::string gnuplot_string(const std::string& text);

// Text for a comment line of a script or its data: control characters
// written as '?'.
std::string script_text(const std::string& text);

}  // namespace sweep

#endif
