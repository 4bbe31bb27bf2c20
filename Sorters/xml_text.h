#ifndef SORTERS_XML_TEXT_H
#define SORTERS_XML_TEXT_H

#include <cstddef>
#include <string>

namespace bench_detail {

// The length of the well-formed UTF-8 sequence at the start of [p, end) of
// a character that XML allows, or 0 when there is none there.
inline std::size_t utf8_length(const unsigned char* p, const unsigned char* end)
{
    const auto follows = [&](std::size_t i, unsigned char lo, unsigned char hi) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    if (c >= 0xc2 && c <= 0xdf)
        return follows(1, 0x80, 0xbf) ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        const unsigned char lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
        if (!follows(1, lo, hi) || !follows(2, 0x80, 0xbf))
            return 0;
        // U+FFFE and U+FFFF are no characters of XML.
        return c == 0xef && p[1] == 0xbf && p[2] >= 0xbe ? 0 : 3;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        const unsigned char lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
        return follows(1, lo, hi) && follows(2, 0x80, 0xbf) && follows(3, 0x80, 0xbf) ? 4 : 0;
    }
    return 0;
}

// `text` as the content of a run-record element: the characters that markup
// gives a meaning (a file name may hold any of them) written as references,
// and what no XML document may hold, control characters and bytes that are
// not UTF-8 (a file name is any bytes), as '?'.
inline std::string xml_text(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const std::size_t n = utf8_length(p, end);
        if (n > 1) {
            escaped.append(reinterpret_cast<const char*>(p), n);
            p += n;
            continue;
        }
        const char c = static_cast<char>(*p++);
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default:
            escaped += n == 0 || (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') ? '?' : c;
        }
    }
    return escaped;
}

}  // namespace bench_detail

#endif
