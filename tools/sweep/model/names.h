#ifndef TOOLS_SWEEP_MODEL_NAMES_H
#define TOOLS_SWEEP_MODEL_NAMES_H

// The names a run is stored under (program, element type, distribution)
// reach commands, gnuplot scripts and file names, and a merged database may
// come from anyone. `run`, `merge` and `report` accept only names from these
// safe sets (docs/guide/sweeps.md, "The store and its names"):
//   program       1 to 64 letters, digits, '.', '_', '+', '-', starting with a letter or digit
//   element type  1 to 16 lower-case letters and digits, starting with a letter
//   distribution  one ASCII letter, or "file:" and a data file's name of the program set
//   label         a sweep's --label: the set of program names
//   build         1 to 64 letters, digits, '.', '_', '-' (a new one starting with a letter or digit)
//   cache mode    1 to 16 lower-case letters, digits, '-'

#include <optional>
#include <string>
#include <vector>

#include "tools/sweep/model/run.h"

namespace sweep {

bool safe_program_name(const std::string& name);
bool safe_element_type(const std::string& name);
// One letter, or "file:" and a safe file name (a data file's runs).
bool safe_distribution(const std::string& text);
// A data file's name: the set of program names.
bool safe_file_name(const std::string& name);

// A build name as stored: 1 to 64 letters, digits, '.', '_' and '-'. A new
// one (sweep run --build) also starts with a letter or digit, so that it is
// never "..", "-" or an option's look-alike "-x".
bool safe_stored_build_name(const std::string& name);
bool safe_build_name(const std::string& name);
// A cache mode names plot files: 1 to 16 lower-case letters, digits and '-'.
bool safe_cache_mode(const std::string& name);

// What is wrong with the names of a key ("program name \"a\\nb\" is not ..."),
// or nothing when all three are safe.
std::optional<std::string> unsafe_name(const run_key& k);
// The same for a sweep's label; an absent or empty one is safe.
std::optional<std::string> unsafe_label(const std::optional<std::string>& label);
// The first fault of a stored run's names (its key's, its build's and its
// cache mode's) and its sweep's label: what `merge` and `report` refuse alike.
std::optional<std::string> unsafe_stored_names(const stored_run& r);

// Gives each build of a program a name of its own, so that no table or plot
// merges two builds: "tamberel (before)" for a run of --build before=DIR, and,
// where one program has runs of more than one executable without build
// names, "tamberel (3fa9c1d2)" from the digest's first characters. Programs
// with one build keep their name. Throws std::runtime_error for a stored
// build name that is not letters, digits, '.', '_' and '-'.
void tell_builds_apart(std::vector<stored_run>& runs);

// A text shown in a message: quoted, with control characters and bytes
// outside ASCII written as \xNN.
std::string quoted_for_message(const std::string& text);

}  // namespace sweep

#endif
