/*
 * Works out which files of an existing output directory a new report may overwrite, and installs a
 * finished report there from a temporary directory beside it. The set that replaceable_files
 * returns is what move_into_place later accepts as overwritable, so it has to be read from the
 * same directory first. Names in these sets are relative to the directory and compared as plain
 * strings. The staging object's path tells its destructor what to delete: nothing after a plain
 * rename, the earlier report after an exchange, and the leftovers after a move file by file.
 */
#include "tools/sweep/report/report_dir.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/sweep/analysis/report_model.h"

namespace sweep {

namespace fs = std::filesystem;

namespace {

std::string not_a_report(const fs::path& dir, const std::string& why)
{
    return dir.string() + " exists and is not a report of sweep (" + why +
           "); remove it or choose another --out";
}

// A manifest's line names a file inside the directory, and nothing else.
bool inside_name(const std::string& line)
{
    // A NUL would end the name early in a system call, so that the file touched would not be the
    // one checked.
    if (line.empty() || line.find('\0') != std::string::npos)
        return false;
    const fs::path p(line);
    // Only the normal spelling passes: "plots/../a" normalises to "a" and is refused. Other
    // spellings would not match the names of files_under.
    if (p.is_absolute() || p.lexically_normal().string() != line)
        return false;
    // Normalising keeps a leading "..", so "../x" passes the test above and is caught only here.
    for (const fs::path& part : p)
        if (part == ".." || part == ".")
            return false;
    return true;
}

// One bad line rejects the whole manifest, since the names returned here are later overwritten or
// removed.
std::set<std::string> manifest_files(const fs::path& dir)
{
    const fs::path manifest = dir / report_manifest_name;
    std::ifstream in(manifest, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != report_manifest_header)
        throw report_error(not_a_report(dir, "its " + std::string(report_manifest_name) + " is not a manifest of sweep"));
    // The manifest does not list itself. Without this entry move_into_place would take the old
    // manifest for a user's file and refuse to replace it.
    std::set<std::string> files = {report_manifest_name};
    while (std::getline(in, line)) {
        if (!inside_name(line))
            throw report_error(not_a_report(dir, "its manifest names \"" + line + "\", which is not a file inside it"));
        files.insert(line);
    }
    // The loop ends at a read error as well as at the end of the file; a list cut short would make
    // the remaining report files look like the user's own.
    if (in.bad())
        throw report_error("cannot read " + manifest.string() + ": " + std::strerror(errno));
    return files;
}

bool plot_file_name(const fs::path& name)
{
    const std::string ext = name.extension().string();
    return ext == ".gp" || ext == ".dat" || ext == ".svg" || ext == ".png";
}

// An earlier sweep's report, written before reports had a manifest.
std::set<std::string> shaped_files(const fs::path& dir)
{
    // Stays empty for an empty directory, which is thereby accepted.
    std::set<std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // Links are not followed, so a symbolic link named index.html or plots is refused like any
        // foreign entry.
        const fs::file_status st = e.symlink_status();
        if ((name == "index.html" || name == "report.md") && fs::is_regular_file(st)) {
            files.insert(name);
        } else if (name == "plots" && fs::is_directory(st)) {
            for (const fs::directory_entry& p : fs::directory_iterator(e.path())) {
                if (!fs::is_regular_file(p.symlink_status()) || !plot_file_name(p.path().filename()))
                    throw report_error(not_a_report(dir, "it holds " + p.path().string()));
                files.insert("plots/" + p.path().filename().string());
            }
        } else {
            throw report_error(not_a_report(dir, "it holds " + e.path().string()));
        }
    }
    return files;
}

// Every file (anything but a directory) under `dir`, relative to it; the
// directories go to `dirs` when given.
std::set<std::string> files_under(const fs::path& dir, std::set<std::string>* dirs = nullptr)
{
    std::set<std::string> files;
    // The iterator does not descend into links to directories; such a link counts as one file.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(dir).string();
        if (fs::is_directory(it->symlink_status())) {
            if (dirs)
                dirs->insert(rel);
        } else {
            files.insert(rel);
        }
    }
    return files;
}

void write_manifest(const fs::path& path, const std::set<std::string>& files)
{
    std::ofstream out(path, std::ios::binary);
    out << report_manifest_header << "\n";
    for (const std::string& f : files)
        if (f != report_manifest_name)
            out << f << "\n";
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, is still
    // seen by the check below.
    out.close();
    if (!out)
        throw report_error("cannot write " + path.string() + ": " + std::strerror(errno));
}

void rename_or_throw(const fs::path& from, const fs::path& to)
{
    if (rename(from.c_str(), to.c_str()) != 0)
        throw report_error("cannot rename " + from.string() + " to " + to.string() + ": " + std::strerror(errno));
}

// The manifest replaced in one step, so that it is never half-written.
void put_manifest(const fs::path& out, const fs::path& staging, const std::set<std::string>& files)
{
    // Written in the staging directory first, because a rename replaces the old manifest
    // atomically where writing over it would not.
    const fs::path next = staging / (std::string(report_manifest_name) + ".next");
    write_manifest(next, files);
    rename_or_throw(next, out / report_manifest_name);
}

}  // namespace

std::set<std::string> replaceable_files(const fs::path& dir)
{
    // Does not follow a link, so a symbolic link to a directory is refused too, as is a path that
    // does not exist.
    if (!fs::is_directory(fs::symlink_status(dir)))
        throw report_error(not_a_report(dir, "it is not a directory"));
    // A manifest that is present decides alone: when it is malformed, the shape is not tried
    // instead.
    if (fs::exists(fs::symlink_status(dir / report_manifest_name)))
        return manifest_files(dir);
    return shaped_files(dir);
}

report_staging::report_staging(const fs::path& out)
{
    // Beside the target because rename works only within one file system. For "x/report" the
    // template is "x/.report.tmp-XXXXXX", whose X's mkdtemp replaces in place.
    std::string tmpl = (out.parent_path() / ("." + out.filename().string() + ".tmp-XXXXXX")).string();
    if (!mkdtemp(tmpl.data()))
        throw report_error("cannot create a directory beside " + out.string() + ": " + std::strerror(errno));
    dir = tmpl;
    // As an ordinary new directory, not only for its owner.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old value goes back at once.
    umask(mask);
    // With a mask of 022 this gives 0755 in place of the 0700 of mkdtemp.
    fs::permissions(dir, static_cast<fs::perms>(0777 & ~mask));
}

report_staging::~report_staging()
{
    if (!dir.empty()) {
        std::error_code ignored;
        // The overload with an error code does not throw for a failed removal, which in a
        // destructor would end the program.
        fs::remove_all(dir, ignored);
    }
}

void report_staging::move_into_place(const fs::path& out, const std::set<std::string>& replaceable)
{
    std::set<std::string> new_dirs;
    std::set<std::string> files = files_under(dir, &new_dirs);
    // The files were listed before the manifest existed, so its name is added to the set
    // afterwards.
    write_manifest(dir / report_manifest_name, files);
    files.insert(report_manifest_name);

    if (!fs::exists(fs::symlink_status(out))) {
        rename_or_throw(dir, out);
        dir.clear();
        return;
    }

    // Nothing of the user's in it: the new report takes its place whole, in
    // one step.
    std::set<std::string> old_dirs;
    const std::set<std::string> old_files = files_under(out, &old_dirs);
    bool only_ours = true;
    for (const std::string& f : old_files)
        only_ours = only_ours && replaceable.count(f);
    // A directory the new report lacks, even an empty one, rules out the exchange, which would
    // delete it with the staging directory.
    for (const std::string& d : old_dirs)
        only_ours = only_ours && new_dirs.count(d);
    if (only_ours) {
        if (renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) == 0)
            return;  // the staging directory now holds the earlier report and removes it
        // These two errors mean that the exchange is not supported; after another error the call
        // stops with `out` unchanged.
        if (errno != EINVAL && errno != ENOSYS)
            throw report_error("cannot replace " + out.string() + ": " + std::strerror(errno));
        // A file system without the exchange: the files one by one below.
    }

    // Both loops of checks finish before the first change, so a refusal leaves `out` as it was. A
    // directory in a file's place is refused even when its name is replaceable, since a file
    // cannot be renamed over it.
    for (const std::string& f : files) {
        const fs::path target = out / f;
        const fs::file_status st = fs::symlink_status(target);
        if (fs::exists(st) && (!replaceable.count(f) || fs::is_directory(st)))
            throw report_error("the report would replace " + target.string() +
                               ", which is not a file of an earlier report; move it away or choose another --out");
    }
    for (const std::string& d : new_dirs) {
        const fs::file_status st = fs::symlink_status(out / d);
        if (fs::exists(st) && !fs::is_directory(st))
            throw report_error("the report would replace " + (out / d).string() +
                               ", which is not a directory of an earlier report; move it away or choose another "
                               "--out");
    }

    // While the files move, the manifest lists the old and the new ones, so
    // that an interruption leaves a directory the next report recognises.
    std::set<std::string> both = files;
    for (const std::string& f : replaceable)
        both.insert(f);
    put_manifest(out, dir, both);
    for (const std::string& d : new_dirs)
        fs::create_directories(out / d);
    // The manifest is held back: the one in `out` must go on listing old and new files until the
    // last step.
    for (const std::string& f : files)
        if (f != report_manifest_name)
            rename_or_throw(dir / f, out / f);
    // Removing a file that is already gone sets no error, so an earlier file the user deleted does
    // not stop the report.
    for (const std::string& f : replaceable)
        if (!files.count(f)) {
            std::error_code ec;
            fs::remove(out / f, ec);
            if (ec)
                throw report_error("cannot remove " + (out / f).string() + " of the earlier report: " + ec.message());
        }
    // Comes last, so that if a move or removal above throws, the manifest in `out` still names the
    // files left behind.
    put_manifest(out, dir, files);
}

}  // namespace sweep
