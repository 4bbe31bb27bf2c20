/*
 * Checks the names that identify runs against narrow sets of ASCII characters and lengths, and
 * words the complaints. The safe_ functions answer yes or no; the unsafe_ functions build on them
 * and return a message for the first name that does not fit, or nothing when all fit. Text quoted
 * in a message goes through quoted_for_message, which leaves only printable ASCII.
 * tell_builds_apart works on whole lists of runs instead, and extends program names that would
 * otherwise be ambiguous.
 */
#include "tools/sweep/model/names.h"

#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

namespace sweep {

namespace {

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
// Spelled out as ranges because isalpha depends on the locale.
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool safe_file_name(const std::string& name) { return safe_program_name(name); }

bool safe_program_name(const std::string& name)
{
    // The first character must be a letter or digit, so names such as "-x" or ".." do not pass,
    // although '-' and '.' are allowed further on.
    if (name.empty() || name.size() > 64 || !(letter(name[0]) || (name[0] >= '0' && name[0] <= '9')))
        return false;
    for (char c : name)
        if (!(letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '+' || c == '-'))
            return false;
    return true;
}

bool safe_element_type(const std::string& name)
{
    // letter() lets a capital through here, but the loop below refuses it: "Int" fails there, and
    // "4int" fails here.
    if (name.empty() || name.size() > 16 || !letter(name[0]))
        return false;
    for (char c : name)
        if (!lower_or_digit(c))
            return false;
    return true;
}

bool safe_distribution(const std::string& text)
{
    // "file:" with nothing after it fails, as an empty file name is not accepted.
    return (text.size() == 1 && letter(text[0])) || (text.rfind("file:", 0) == 0 && safe_file_name(text.substr(5)));
}

std::optional<std::string> unsafe_name(const run_key& k)
{
    if (!safe_program_name(k.program))
        return "program name " + quoted_for_message(k.program) +
               " is not 1 to 64 letters, digits, '.', '_', '+' or '-' starting with a letter or digit";
    if (!safe_element_type(k.element_type))
        return "element type " + quoted_for_message(k.element_type) +
               " is not 1 to 16 lower-case letters and digits starting with a letter";
    if (!safe_distribution(k.distribution))
        return "distribution " + quoted_for_message(k.distribution) +
               " is not one ASCII letter nor file: and a safe file name";
    return std::nullopt;
}

std::optional<std::string> unsafe_label(const std::optional<std::string>& label)
{
    // No label and an empty label are both fine; only a label with text in it is checked.
    if (!label || label->empty() || safe_program_name(*label))
        return std::nullopt;
    return "label " + quoted_for_message(*label) +
           " is not 1 to 64 letters, digits, '.', '_', '+' or '-' starting with a letter or digit";
}

// Looser than safe_build_name: a name may start with '.', '_' or '-' here.
bool safe_stored_build_name(const std::string& name)
{
    return !name.empty() && name.size() <= 64 &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
               std::string::npos;
}

bool safe_build_name(const std::string& name)
{
    // The first check also rules out an empty name, so name[0] exists when it is read.
    return safe_stored_build_name(name) && (letter(name[0]) || (name[0] >= '0' && name[0] <= '9'));
}

bool safe_cache_mode(const std::string& name)
{
    return !name.empty() && name.size() <= 16 &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
}

std::optional<std::string> unsafe_stored_names(const stored_run& r)
{
    if (auto fault = unsafe_name(r.run.key))
        return fault;
    // An empty build name is let through, since it stands for a run without a named build.
    if (!r.run.key.build.empty() && !safe_stored_build_name(r.run.key.build))
        return "build name " + quoted_for_message(r.run.key.build) +
               " is not 1 to 64 letters, digits, '.', '_' and '-'";
    if (r.run.cache_mode && !safe_cache_mode(*r.run.cache_mode))
        return "cache mode " + quoted_for_message(*r.run.cache_mode) +
               " is not 1 to 16 lower-case letters, digits and '-'";
    return unsafe_label(r.sweep.label);
}

std::string quoted_for_message(const std::string& text)
{
    std::string s = "\"";
    for (char c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed. Quotes and
        // backslashes are escaped as well, so the end of the quoted text stays clear: a"b becomes
        // "a\x22b".
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            s += buf;
        } else {
            s += c;
        }
    }
    return s + "\"";
}

// Changes the program names in place, so it should be called once on a list: a second call would
// append to them again. The pairs of build and digest are all collected before any name changes,
// because the second pass looks them up by the original name.
void tell_builds_apart(std::vector<stored_run>& runs)
{
    std::map<std::string, std::set<std::pair<std::string, std::string>>> builds;  // program: (build, digest)
    for (const stored_run& s : runs)
        builds[s.run.key.program].insert({s.run.key.build, s.run.program_digest.value_or("")});
    for (stored_run& s : runs) {
        run_key& k = s.run.key;
        if (!k.build.empty()) {
            // Checked before the build name becomes part of the program name.
            if (!safe_stored_build_name(k.build))
                throw std::runtime_error("run " + std::to_string(s.run_id) +
                                         ": the build name is not letters, digits, '.', '_' and '-'");
            k.program += " (" + k.build + ")";
        } else if (builds[k.program].size() > 1) {
            // Reached only when the program occurs with several builds or digests. A digest of
            // 1234abcd99887766 gives "name (1234abcd)"; a missing one is cut to "no diges", which
            // is not hexadecimal and so becomes "other build".
            std::string digest = s.run.program_digest.value_or("no digest").substr(0, 8);
            if (digest.find_first_not_of("0123456789abcdef") != std::string::npos)
                digest = "other build";
            k.program += " (" + digest + ")";
        }
    }
}

}  // namespace sweep
