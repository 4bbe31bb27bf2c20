#ifndef TESTS_SUPPORT_RECORD_PATTERNS_H
#define TESTS_SUPPORT_RECORD_PATTERNS_H

// What the lines of a run record look like, for the end-to-end tests: fixed
// text exactly, numbers by pattern. In a pattern, "{n}" stands for a
// non-negative number in the stream's default double format (0.0123, 15,
// 1.5e-05), "{u}" for an unsigned integer, "{t}" for a build time
// ("Jan  3 2004 22:33:39"), "{v}" for a version ("12.2.0"), "{b}" for
// "yes" or "no", and "{s}" for what a batches line may add on a shared
// machine: nothing, or the samples a load shift dropped and a contended end.

#include <cctype>
#include <string>
#include <vector>

namespace record_patterns {

namespace detail {

inline bool digits(const std::string& s, std::size_t& i)
{
    const std::size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i;
    return i > start;
}

inline bool number(const std::string& s, std::size_t& i)
{
    if (!digits(s, i))
        return false;
    if (i < s.size() && s[i] == '.' && !(++i, digits(s, i)))
        return false;
    if (i < s.size() && s[i] == 'e') {
        ++i;
        if (i >= s.size() || (s[i] != '-' && s[i] != '+'))
            return false;
        ++i;
        return digits(s, i);
    }
    return true;
}

inline bool build_time(const std::string& s, std::size_t& i)
{
    static const char shape[] = "Aaa D9 9999 99:99:99";  // A upper, a lower, D blank or digit, 9 digit
    for (const char* c = shape; *c; ++c, ++i) {
        if (i >= s.size())
            return false;
        const unsigned char x = static_cast<unsigned char>(s[i]);
        const bool ok = *c == 'A'   ? std::isupper(x)
                        : *c == 'a' ? std::islower(x)
                        : *c == 'D' ? (x == ' ' || std::isdigit(x))
                        : *c == '9' ? std::isdigit(x)
                                    : x == static_cast<unsigned char>(*c);
        if (!ok)
            return false;
    }
    return true;
}

inline bool yes_or_no(const std::string& s, std::size_t& i)
{
    for (const char* word : {"yes", "no"})
        if (s.compare(i, std::char_traits<char>::length(word), word) == 0) {
            i += std::char_traits<char>::length(word);
            return true;
        }
    return false;
}

inline bool version(const std::string& s, std::size_t& i)
{
    return digits(s, i) && i < s.size() && s[i++] == '.' && digits(s, i) && i < s.size() && s[i++] == '.' &&
           digits(s, i);
}

// ` dropped="N"`, then ` stopped-by="contended"`, each there or not.
inline bool shared_machine(const std::string& s, std::size_t& i)
{
    const std::string dropped = " dropped=\"", contended = " stopped-by=\"contended\"";
    if (s.compare(i, dropped.size(), dropped) == 0) {
        std::size_t j = i + dropped.size();
        if (digits(s, j) && j < s.size() && s[j] == '"')
            i = j + 1;
    }
    if (s.compare(i, contended.size(), contended) == 0)
        i += contended.size();
    return true;
}

}  // namespace detail

inline bool matches(const std::string& line, const std::string& pattern)
{
    std::size_t i = 0;
    for (std::size_t p = 0; p < pattern.size();) {
        if (pattern.compare(p, 3, "{n}") == 0 || pattern.compare(p, 3, "{u}") == 0 ||
            pattern.compare(p, 3, "{t}") == 0 || pattern.compare(p, 3, "{v}") == 0 ||
            pattern.compare(p, 3, "{b}") == 0 || pattern.compare(p, 3, "{s}") == 0) {
            const char kind = pattern[p + 1];
            const bool ok = kind == 'n'   ? detail::number(line, i)
                            : kind == 'u' ? detail::digits(line, i)
                            : kind == 't' ? detail::build_time(line, i)
                            : kind == 'b' ? detail::yes_or_no(line, i)
                            : kind == 's' ? detail::shared_machine(line, i)
                                          : detail::version(line, i);
            if (!ok)
                return false;
            p += 3;
        } else {
            if (i >= line.size() || line[i] != pattern[p])
                return false;
            ++i;
            ++p;
        }
    }
    return i == line.size();
}

inline const std::string header = "\t<run buildtime=\"{t}\" compiler=\"GNU C++ {v}\" execstatus=\"0\">";

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (std::string::size_type nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    if (start != text.size())
        out.push_back(text.substr(start) + "<no newline>");
    return out;
}

// The measurement lines of internal mode, in order: the eight of the median
// with its errors, then the batches line, which on a shared machine may
// say that a load shift dropped samples or that the run was contended.
inline std::vector<std::string> measurement()
{
    std::vector<std::string> out;
    out.push_back("\t\t<time unit=\"s\">{n}</time><time-err unit=\"s\" dir=\"plus\">{n}</time-err>"
                  "<time-err unit=\"s\" dir=\"minus\">{n}</time-err>");
    for (const char* tag : {"l1misses", "l2misses", "l3misses", "tlbmisses", "branch-misspredict",
                            "instruction-count"}) {
        const std::string t = tag;
        out.push_back("\t\t<" + t + ">0</" + t + "><" + t + "-err dir=\"plus\">0</" + t + "-err><" + t +
                      "-err dir=\"minus\">0</" + t + "-err>");
    }
    out.push_back("\t\t<pagefaults>{u}</pagefaults><pagefaults-err dir=\"plus\">{u}</pagefaults-err>"
                  "<pagefaults-err dir=\"minus\">{u}</pagefaults-err>");
    out.push_back("\t\t<batches settled=\"{b}\" runs=\"{u}\" preempted=\"{u}\"{s}>{u}</batches>");
    return out;
}

}  // namespace record_patterns

#endif
