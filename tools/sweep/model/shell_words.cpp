/*
 * Quotes each word on its own, so that a POSIX shell splits the joined line back into the same
 * words.
 */
#include "tools/sweep/model/shell_words.h"

namespace sweep {

std::string shell_quote(const std::string& word)
{
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789-_./=:,+%@") == std::string::npos;
    if (plain)
        return word;
    std::string q = "'";
    // A single-quoted string cannot hold a quote, so it closes, adds \' and reopens: it's becomes
    // 'it'\''s'.
    for (char c : word)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string shell_join(const std::vector<std::string>& words)
{
    std::string s;
    for (std::size_t i = 0; i < words.size(); ++i)
        s += (i ? " " : "") + shell_quote(words[i]);
    return s;
}

}  // namespace sweep
