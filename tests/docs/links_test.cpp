// Every relative link of the documentation resolves: the file or directory
// it names exists, and the heading it names after '#' is a heading of that
// file. The documentation is every markdown file of the source tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::scoped_temp_dir;
using testing_support::write_file;

// The code point of the UTF-8 sequence at text[i], advancing i past it; a
// byte that starts no sequence reads as itself.
char32_t next_code_point(const std::string& text, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    const int length = c < 0x80 ? 1 : c >> 5 == 0x6 ? 2 : c >> 4 == 0xe ? 3 : c >> 3 == 0x1e ? 4 : 1;
    if (length == 1 || i + length > text.size()) {
        ++i;
        return c;
    }
    char32_t cp = c & (0x7f >> length);
    for (int k = 1; k < length; ++k)
        cp = cp << 6 | (byte(i + k) & 0x3f);
    i += length;
    return cp;
}

// The punctuation and symbols beyond ASCII that an anchor drops: those of
// Latin-1 but the micro sign, times and divide, and the blocks from general
// punctuation to the miscellaneous symbols and arrows (dashes, daggers,
// arrows, mathematical operators).
bool dropped_beyond_ascii(char32_t cp)
{
    return (cp >= 0xa0 && cp <= 0xbf && cp != 0xb5) || cp == 0xd7 || cp == 0xf7 || (cp >= 0x2000 && cp <= 0x2bff);
}

// A heading's text as it reads: link targets, images' targets and HTML tags
// removed, code spans' backticks dropped.
std::string rendered_heading(std::string text)
{
    text = std::regex_replace(text, std::regex(R"(!?\[([^\]]*)\]\([^)]*\))"), "$1");
    text = std::regex_replace(text, std::regex("<[^>]*>"), "");
    return text;
}

// The anchor GitHub gives a heading: lower case; every character but
// letters, digits, spaces, '-' and '_' dropped; each space made '-'.
std::string anchor_of(const std::string& heading)
{
    const std::string text = rendered_heading(heading);
    std::string anchor;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = next_code_point(text, i);
        if (cp >= 0x80) {
            if (!dropped_beyond_ascii(cp))
                anchor += text.substr(start, i - start);
        } else if (std::isalnum(static_cast<int>(cp)) || cp == '-' || cp == '_') {
            anchor += static_cast<char>(std::tolower(static_cast<int>(cp)));
        } else if (cp == ' ') {
            anchor += '-';
        }
    }
    return anchor;
}

// A markdown file as the links and headings see it: the lines of fenced
// code blocks blanked, and the contents of code spans (which may run over a
// line break) made spaces, keeping the line breaks so that line numbers
// still count.
std::string prose_of(const std::string& markdown)
{
    std::string prose;
    std::istringstream in(markdown);
    std::string fence;  // the fence of the open code block, or empty
    const std::regex fence_line(R"(^\s*(`{3,}|~{3,}).*)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (fence.empty() && std::regex_match(line, m, fence_line)) {
            fence = m[1];
            line.clear();
        } else if (!fence.empty()) {
            const std::size_t first = line.find_first_not_of(" \t");
            if (first != std::string::npos && line.compare(first, fence.size(), fence) == 0 &&
                line.find_first_not_of(fence[0], first) == std::string::npos)
                fence.clear();
            line.clear();
        }
        prose += line + "\n";
    }
    // Code spans: a run of backticks up to the next run of the same length.
    for (std::size_t i = 0; i < prose.size();) {
        if (prose[i] != '`') {
            ++i;
            continue;
        }
        const std::size_t run = prose.find_first_not_of('`', i) - i;
        const std::string ticks(run, '`');
        std::size_t end = prose.find(ticks, i + run);
        while (end != std::string::npos && end + run < prose.size() && prose[end + run] == '`')
            end = prose.find(ticks, prose.find_first_not_of('`', end));
        if (end == std::string::npos) {
            i += run;
            continue;
        }
        for (std::size_t k = i + run; k < end; ++k)
            if (prose[k] != '\n')
                prose[k] = ' ';
        i = end + run;
    }
    return prose;
}

// The anchors of a markdown file: its headings' anchors (a repeated one gets
// -1, -2, ... as GitHub numbers them) and the ids of its HTML anchors.
std::set<std::string> anchors_in(const std::string& markdown)
{
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    std::istringstream in(markdown);
    std::istringstream raw(markdown);
    const std::regex heading(R"(^ {0,3}#{1,6}[ \t]+(.*?)[ \t#]*$)");
    const std::regex html_anchor(R"re(<a\s+(?:name|id)="([^"]+)")re");
    // Headings are read from the raw lines (a code span in a heading keeps
    // its text), at the lines that the prose shows are outside code blocks.
    const std::string prose = prose_of(markdown);
    std::istringstream prose_in(prose);
    std::string line, prose_line;
    while (std::getline(raw, line) && std::getline(prose_in, prose_line)) {
        std::smatch m;
        if (!prose_line.empty() && std::regex_match(line, m, heading)) {
            const std::string a = anchor_of(m[1]);
            const int n = seen[a]++;
            anchors.insert(n == 0 ? a : a + "-" + std::to_string(n));
        }
        for (std::sregex_iterator it(prose_line.begin(), prose_line.end(), html_anchor), end; it != end; ++it)
            anchors.insert((*it)[1]);
    }
    return anchors;
}

struct link {
    int line;
    std::string target;
};

// The link targets of a markdown file outside code: inline links and images,
// `[text](target "title")` and `[text](<target>)`, and link definitions
// `[label]: target`.
std::vector<link> links_in(const std::string& markdown)
{
    const std::string prose = prose_of(markdown);
    std::vector<link> links;
    const auto line_at = [&](std::size_t pos) {
        return 1 + static_cast<int>(std::count(prose.begin(), prose.begin() + pos, '\n'));
    };
    for (std::size_t pos = prose.find("]("); pos != std::string::npos; pos = prose.find("](", pos + 2)) {
        std::size_t start = pos + 2;
        std::size_t end;
        if (start < prose.size() && prose[start] == '<') {
            ++start;
            end = prose.find('>', start);
        } else {
            end = prose.find_first_of(" \t\n)", start);
        }
        if (end == std::string::npos)
            continue;
        links.push_back({line_at(pos), prose.substr(start, end - start)});
    }
    const std::regex definition(R"((^|\n) {0,3}\[[^\]]+\]:[ \t]*<?([^\s>]+))");
    for (std::sregex_iterator it(prose.begin(), prose.end(), definition), end; it != end; ++it)
        links.push_back({line_at(static_cast<std::size_t>(it->position(2))), (*it)[2]});
    return links;
}

bool is_relative(const std::string& target)
{
    return !target.empty() && !std::regex_search(target, std::regex("^[A-Za-z][A-Za-z0-9+.-]*:"));
}

// What is wrong with each relative link of the markdown file `file` of the
// tree at `root`, as "FILE:LINE: TARGET: why".
std::vector<std::string> broken_links_of(const fs::path& root, const fs::path& file)
{
    std::vector<std::string> broken;
    const std::string name = fs::relative(file, root).string();
    for (const link& l : links_in(read_file(file))) {
        if (!is_relative(l.target))
            continue;
        const std::size_t hash = l.target.find('#');
        const std::string path = l.target.substr(0, hash);
        const std::string anchor = hash == std::string::npos ? "" : l.target.substr(hash + 1);
        const fs::path resolved = path.empty()         ? file
                                  : path.front() == '/' ? root / path.substr(1)
                                                        : file.parent_path() / path;
        const std::string where = name + ":" + std::to_string(l.line) + ": " + l.target + ": ";
        if (!fs::exists(resolved)) {
            broken.push_back(where + "no such file or directory");
        } else if (!anchor.empty() && resolved.extension() == ".md" && !anchors_in(read_file(resolved)).count(anchor)) {
            broken.push_back(where + "no heading with the anchor '" + anchor + "' in " +
                             fs::relative(resolved, root).string());
        }
    }
    return broken;
}

// The markdown files of the tree at `root`, leaving out hidden directories
// and build directories (a CMake cache, or the presets' build/).
std::vector<fs::path> markdown_files(const fs::path& root)
{
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() &&
            (name.front() == '.' || name == "build" || fs::exists(it->path() / "CMakeCache.txt"))) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().extension() == ".md")
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> broken_links(const fs::path& root)
{
    std::vector<std::string> broken;
    for (const fs::path& file : markdown_files(root))
        for (std::string& b : broken_links_of(root, file))
            broken.push_back(std::move(b));
    return broken;
}

std::string lines(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& line : v)
        s += line + "\n";
    return s;
}

TEST(DocsLinks, AnchorsAreTheHeadingsAsGitHubWritesThem)
{
    const struct {
        const char* heading;
        const char* anchor;
    } cases[] = {
        {"Quick start", "quick-start"},
        {"Reports: `sweep report`", "reports-sweep-report"},
        {"Builds apart, and `sweep compare`", "builds-apart-and-sweep-compare"},
        {"Time to settle under both rules, 1,000,000 elements", "time-to-settle-under-both-rules-1000000-elements"},
        {"`machine`: where runs were measured", "machine-where-runs-were-measured"},
        {"The view `run_detail`", "the-view-run_detail"},
        {"corvane's slow inputs", "corvanes-slow-inputs"},
        {"Task → command", "task--command"},
        {"Sizes in µs — and more", "sizes-in-µs--and-more"},
        {"See [the guide](docs/guide/sweeps.md) first", "see-the-guide-first"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(anchor_of(c.heading), c.anchor) << c.heading;
}

TEST(DocsLinks, AHeadingOrLinkInCodeIsNone)
{
    const std::string md = "# Top\n"
                           "\n"
                           "```sh\n"
                           "# build, then run\n"
                           "see [x](missing.md)\n"
                           "```\n"
                           "\n"
                           "  ~~~\n"
                           "  [y](missing.md)\n"
                           "  ~~~\n"
                           "A span `[z](missing.md)` over\n"
                           "`two\n"
                           "[w](missing.md) lines` and [a link](#top).\n"
                           "## Top\n";
    EXPECT_EQ(anchors_in(md), (std::set<std::string>{"top", "top-1"}));
    const std::vector<link> links = links_in(md);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].target, "#top");
    EXPECT_EQ(links[0].line, 13);
}

TEST(DocsLinks, EachBrokenFileOrAnchorIsNamedWithItsLine)
{
    scoped_temp_dir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "docs" / "guide");
    fs::create_directories(root / "build" / "release");
    write_file(root / "docs" / "guide" / "a.md", "# A page\n\n## One part\n");
    write_file(root / "build" / "release" / "ignored.md", "[gone](nowhere.md)\n");
    write_file(root / "README.md",
               "# Top\n"
               "[fine](docs/guide/a.md#one-part), [dir](docs/guide/), [here](#top),\n"
               "[web](https://example.org/x.md), [mail](mailto:a@b),\n"
               "[no file](docs/guide/b.md) and [no part](docs/guide/a.md#two-parts)\n"
               "and [no anchor here](#bottom).\n"
               "\n"
               "[def]: docs/missing.md\n");
    EXPECT_EQ(lines(broken_links(root)),
              "README.md:4: docs/guide/b.md: no such file or directory\n"
              "README.md:4: docs/guide/a.md#two-parts: no heading with the anchor 'two-parts' in docs/guide/a.md\n"
              "README.md:5: #bottom: no heading with the anchor 'bottom' in README.md\n"
              "README.md:7: docs/missing.md: no such file or directory\n");
}

TEST(DocsLinks, EveryRelativeLinkOfTheTreeResolves)
{
    const fs::path root = VELMO_SOURCE_DIR;
    ASSERT_TRUE(fs::exists(root / "README.md"));
    EXPECT_EQ(lines(broken_links(root)), "");
}

}  // namespace
