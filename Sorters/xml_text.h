#ifndef SORTERS_XML_TEXT_H
#define SORTERS_XML_TEXT_H

#include <string>

namespace bench_detail {

// `text` as the content of a run-record element: the characters that markup
// gives a meaning (a file name may hold any of them) written as references,
// and control characters, which no XML document may hold, as '?'.
inline std::string xml_text(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r' ? '?' : c;
        }
    }
    return escaped;
}

}  // namespace bench_detail

#endif
