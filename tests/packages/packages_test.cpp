// The one list of Debian packages against what the build looks for, and the
// installer that reads it, run against stand-ins for dpkg-query, apt-get,
// sudo and id.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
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
using testing_support::run_program;
using testing_support::scoped_temp_dir;
using testing_support::write_file;

const std::string source_dir = VELMO_SOURCE_DIR;
const std::string binary_dir = VELMO_BINARY_DIR;

// Package names separated by whitespace, with `#` starting a comment anywhere in a line. Being a
// set, it hides a name listed twice.
std::set<std::string> listed_packages()
{
    std::set<std::string> names;
    std::istringstream in(read_file(source_dir + "/packages/debian.txt"));
    for (std::string line; std::getline(in, line);) {
        // Without a `#`, find gives npos and substr keeps the whole line. "cmake   # the build
        // system" yields just "cmake"; a blank or comment line yields no words.
        std::istringstream words(line.substr(0, line.find('#')));
        for (std::string w; words >> w;)
            names.insert(w);
    }
    return names;
}

// Every CMake file of the source tree with its comments removed.
std::map<std::string, std::string> cmake_files()
{
    std::map<std::string, std::string> files;
    // Written with an explicit iterator because disable_recursion_pending() has to be called on
    // it; a range-for would give access to the entries alone. Build output and .git are not
    // descended into, so generated CMake files do not count as sources.
    for (auto it = fs::recursive_directory_iterator(source_dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename();
        if (it->is_directory() && (name == "build" || name == ".git" || name == "out")) {
            it.disable_recursion_pending();
            continue;
        }
        if (name != "CMakeLists.txt" && it->path().extension() != ".cmake")
            continue;
        std::istringstream in(read_file(it->path()));
        std::string text;
        // Dropping comments keeps a commented-out call from matching the tests' patterns. The
        // newline is put back so that the last word of one line and the first of the next stay
        // apart.
        for (std::string line; std::getline(in, line);)
            text += line.substr(0, line.find('#')) + "\n";
        // The key is relative to the source root, for example "tests/CMakeLists.txt", which lets a
        // caller look for the same directory under the build root.
        files[fs::relative(it->path(), source_dir)] = text;
    }
    return files;
}

// The build's cache: name -> (type, value).
std::map<std::string, std::pair<std::string, std::string>> cache_entries()
{
    std::map<std::string, std::pair<std::string, std::string>> entries;
    std::istringstream in(read_file(binary_dir + "/CMakeCache.txt"));
    // The pattern must match the whole line, so the cache's comment and blank lines fall out. The
    // value may be empty and may itself contain `=` or `:`, since the name and type before it
    // cannot hold either.
    const std::regex entry(R"(^([A-Za-z0-9_.+-]+):([A-Z]+)=(.*)$)");
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, m, entry))
            entries[m[1]] = {m[2], m[3]};
    return entries;
}

std::string upper(std::string s)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The packages that installed `path`, by dpkg's own records; a symbolic link
// is asked about under its own name first (a development package owns the
// unversioned link, a runtime package the file it points to).
std::set<std::string> owners(const std::string& path)
{
    std::set<std::string> packages;
    // The resolved path is asked about only when the first name has no owner. weakly_canonical
    // accepts a path that does not exist, so a stale cache value gives an empty set, not an
    // exception.
    for (const std::string& p : {path, fs::weakly_canonical(path).string()}) {
        const auto r = run_program("/usr/bin/dpkg", {"-S", p});
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            // Splits at the first colon followed by a space, which passes over the architecture's
            // colon. "libfoo:amd64, libbar: /usr/include/x" leaves "libfoo:amd64, libbar", from
            // which the loop below takes libfoo and libbar. Diversion lines name no owner in this
            // place and are skipped.
            const auto colon = line.find(": ");
            if (colon == std::string::npos || line.rfind("diversion", 0) == 0)
                continue;
            std::istringstream names(line.substr(0, colon));
            for (std::string name; std::getline(names, name, ',');) {
                name.erase(0, name.find_first_not_of(' '));
                packages.insert(name.substr(0, name.find(':')));
            }
        }
        if (!packages.empty())
            break;
    }
    return packages;
}

TEST(PackageList, HoldsEveryPackageOfABenchmarkProgram)
{
    const auto listed = listed_packages();
    // The argument list runs to the first closing parenthesis and may span lines, as the class
    // [^)] also matches newlines.
    const std::regex call(R"(velmo_add_benchmark_program\s*\(([^)]*)\))");
    int with_packages = 0;
    for (const auto& [file, text] : cmake_files()) {
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
            std::istringstream words((*it)[1].str());
            // Once PACKAGES is seen, each later word of the call is taken as a package name, so
            // another keyword placed after it would be looked up in the list too.
            bool after_keyword = false;
            for (std::string w; words >> w;) {
                if (w == "PACKAGES") {
                    after_keyword = true;
                    ++with_packages;
                } else if (after_keyword) {
                    EXPECT_TRUE(listed.count(w)) << file << ": " << (*it)[0] << " needs " << w
                                                 << ", which packages/debian.txt does not list";
                }
            }
        }
    }
    EXPECT_GT(with_packages, 0) << "no benchmark program with PACKAGES found: the scan is broken";
}

// What a find_package, find_program, find_path or find_library call found is
// read from the build's cache (or, for a program, from PATH) and traced to
// its Debian package. Calls in
// directories this build did not configure (the micro-benchmarks unless
// asked for) have nothing in the cache and are passed over.
TEST(PackageList, HoldsThePackageOfEverythingTheBuildFinds)
{
    const auto listed = listed_packages();
    const auto cache = cache_entries();
    const std::regex call(R"((find_package|find_program|find_path|find_library)\s*\(\s*([A-Za-z0-9_-]+))");
    int traced = 0;
    for (const auto& [file, text] : cmake_files()) {
        // A CMakeLists.txt in "tests" is scanned if the build root has a "tests" directory; for
        // the top-level file dir is empty and the build root itself is checked. Files ending in
        // .cmake have no such directory and are scanned in any case.
        const fs::path dir = fs::path(file).parent_path();
        if (fs::path(file).filename() == "CMakeLists.txt" && !fs::exists(fs::path(binary_dir) / dir))
            continue;
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
            const std::string kind = (*it)[1], name = (*it)[2];
            std::vector<std::string> found;
            for (const auto& [key, entry] : cache) {
                // For find_package the name is the package, whose cache variables start with it as
                // written or in capitals: GTest accepts both GTest_DIR and GTEST_ variables. For
                // the other calls the first argument is the cache variable itself and must match
                // exactly.
                const bool ours = kind == "find_package"
                                      ? key.rfind(name + "_", 0) == 0 || key.rfind(upper(name) + "_", 0) == 0
                                      : key == name;
                const auto& [type, value] = entry;
                // CMake stores a failed search as a value ending in NOTFOUND; such entries and
                // empty ones are no path to trace.
                if (ours && (type == "PATH" || type == "FILEPATH") && !value.empty() &&
                    value.find("NOTFOUND") == std::string::npos)
                    found.push_back(value);
            }
            // A script run at build time (cmake -P) keeps no cache: a
            // program it looks for is traced from where PATH finds it.
            if (found.empty()) {
                std::string program = name;
                for (char& c : program)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // `command` is built into the shell, hence the call through sh. The name needs no
                // quoting, as the pattern above admits only letters, digits, underscores and
                // hyphens. The lookup uses the variable's name in lower case, so GNUPLOT is sought
                // as gnuplot.
                const auto r = run_program("/bin/sh", {"-c", "command -v " + program});
                if (r.status == 0 && !r.out.empty())
                    found.push_back(r.out.substr(0, r.out.find('\n')));
            }
            EXPECT_FALSE(found.empty()) << file << ": " << kind << "(" << name
                                        << "): nothing found in the build's cache to trace to a package";
            for (const std::string& path : found) {
                const auto from = owners(path);
                // One listed owner is enough, since a directory can belong to several packages.
                // With no owner at all this is false, and the message below says so without
                // touching from.begin().
                const bool in_list = std::any_of(from.begin(), from.end(),
                                                 [&](const std::string& p) { return listed.count(p) > 0; });
                EXPECT_TRUE(in_list) << file << ": " << kind << "(" << name << ") found " << path
                                     << (from.empty() ? ", which no Debian package installed"
                                                      : ", installed by " + *from.begin() +
                                                            ", which packages/debian.txt does not list");
                ++traced;
            }
        }
    }
    EXPECT_GT(traced, 5) << "too few finds traced: the scan is broken";
}

// The installer, copied beside a small list, with stand-ins first on PATH:
// dpkg-query reports the packages named in `installed` as installed (and one
// as removed with its configuration kept), apt-get and sudo write their
// calls to a log.
class Installer : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so files written by one test are not seen by the
    // next.
    scoped_temp_dir tmp;

    void SetUp() override
    {
        fs::create_directories(tmp.file("packages"));
        fs::create_directories(tmp.file("bin"));
        fs::copy_file(source_dir + "/packages/install", tmp.file("packages/install"));
        // Covers the forms the installer has to read: a comment line, a trailing comment, a blank
        // line and an indented name.
        write_file(tmp.file("packages/debian.txt"),
                   "# build\ng++\ncmake   # the build system\n\n  gnuplot-nox\nold-config\n");
        // Arguments starting with `-` are skipped as options. grep compares whole lines as fixed
        // text, so the plus signs of g++ are literal. The exit status is 1 even when every package
        // is installed, so the installer has to go by the output.
        stand_in("dpkg-query",
                 "for a; do case $a in -*) ;; *)\n"
                 "  if grep -qxF \"$a\" \"$DIR/installed\"; then echo \"$a install ok installed\";\n"
                 "  elif [ \"$a\" = old-config ]; then echo \"$a deinstall ok config-files\";\n"
                 "  else echo \"dpkg-query: no packages found matching $a\" >&2; fi;; esac; done\n"
                 "exit 1\n");
        stand_in("apt-get", "echo \"apt-get $*\" >>\"$DIR/log\"\n");
        // Logs its own name and then runs the command it was given, so a call through sudo leaves
        // two lines in the log: "sudo", then the apt-get line.
        stand_in("sudo", "echo sudo >>\"$DIR/log\"; exec \"$@\"\n");
        stand_in("id", "echo \"$FAKE_UID\"\n");
    }

    void stand_in(const std::string& name, const std::string& body)
    {
        write_file(tmp.file("bin/" + name), "#!/bin/sh\n" + body);
        fs::permissions(tmp.file("bin/" + name), fs::perms::owner_all);
    }

    testing_support::program_result install(const std::string& installed, int uid)
    {
        write_file(tmp.file("installed"), installed);
        write_file(tmp.file("log"), "");
        return run_program("/usr/bin/env", {"PATH=" + tmp.file("bin") + ":/usr/bin:/bin", "DIR=" + tmp.path(),
                                            "FAKE_UID=" + std::to_string(uid), "bash",
                                            tmp.file("packages/install")});
    }
};

TEST_F(Installer, InstallsOnlyWhatIsMissingAndSaysSo)
{
    // Root calls apt-get directly, while any other user needs sudo before both the update and the
    // install. old-config is expected in the install because a package with only its configuration
    // left counts as missing.
    struct {
        int uid;
        std::string expected_log;
    } cases[] = {
        {0, "apt-get update -qq\napt-get install -y -qq --no-install-recommends cmake old-config\n"},
        {1000, "sudo\napt-get update -qq\nsudo\napt-get install -y -qq --no-install-recommends cmake old-config\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("uid " + std::to_string(c.uid));
        const auto r = install("g++\ngnuplot-nox\n", c.uid);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("installing cmake old-config\n"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(tmp.file("log")), c.expected_log);
    }
}

TEST_F(Installer, DoesNothingWhenEverythingIsInstalled)
{
    // Replaces the list from SetUp before the script runs; the 2 in the expected message is the
    // number of names here. The empty log shows that not even sudo was called.
    write_file(tmp.file("packages/debian.txt"), "g++\ncmake # comment\n");
    const auto r = install("g++\ncmake\n", 1000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(tmp.file("log")), "");
    EXPECT_NE(r.out.find("all 2 packages"), std::string::npos) << r.out;
}

TEST_F(Installer, FailsWhenTheInstallFails)
{
    // Fails whatever its arguments are. With nothing installed every listed package is missing, so
    // apt-get is reached, and the script has to end with some nonzero status, not necessarily 100.
    stand_in("apt-get", "echo \"E: Unable to locate package $*\" >&2; exit 100\n");
    const auto r = install("", 0);
    EXPECT_NE(r.status, 0);
}

}  // namespace
