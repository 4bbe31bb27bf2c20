#ifndef TOOLS_SWEEP_REPORT_REPORT_DIR_H
#define TOOLS_SWEEP_REPORT_REPORT_DIR_H

// The directory a report is written into. A report lists the files it wrote
// in a manifest beside them; a later report replaces exactly those files and
// leaves everything else in the directory alone, so that a user's own files
// there are never lost. A directory of an earlier sweep that wrote no
// manifest is recognised by its shape: index.html, report.md and a plots
// directory of plot files only.

#include <filesystem>
#include <set>
#include <string>

namespace sweep {

// The manifest's name and its first line.
inline constexpr const char* report_manifest_name = ".sweep-report";
inline constexpr const char* report_manifest_header = "sweep report manifest 1";

// The files of an existing directory that a report may replace or remove,
// relative to it ("index.html", "plots/size-int.svg"). Throws report_error
// when `dir` is not a directory, or holds neither a manifest nor the shape of
// an earlier report and is not empty.
std::set<std::string> replaceable_files(const std::filesystem::path& dir);

// A new directory beside `out` that is removed again unless it was moved
// into place.
class report_staging {
public:
    explicit report_staging(const std::filesystem::path& out);
    ~report_staging();
    report_staging(const report_staging&) = delete;
    report_staging& operator=(const report_staging&) = delete;

    const std::filesystem::path& path() const { return dir; }

    // Writes the manifest of every file now in the staging directory, then
    // puts them at `out`: the directory itself when `out` does not exist or
    // holds nothing but `replaceable` (exchanged whole), else file by file,
    // removing the files of `replaceable` that the new report no longer has.
    // Refuses, before changing anything, a new file whose place holds a file
    // that is not in `replaceable`.
    void move_into_place(const std::filesystem::path& out, const std::set<std::string>& replaceable);

private:
    std::filesystem::path dir;
};

}  // namespace sweep

#endif
