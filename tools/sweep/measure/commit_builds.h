#ifndef TOOLS_SWEEP_MEASURE_COMMIT_BUILDS_H
#define TOOLS_SWEEP_MEASURE_COMMIT_BUILDS_H

// The commits of a git repository of this suite and their builds, for
// `sweep history` and `sweep bisect`. A commit's tree is exported with
// `git archive` into a scratch directory outside the user's checkout and
// built there; the user's work tree, index and branches are only read. The
// programs a build made are kept in a cache by commit hash.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/sweep/store/store.h"

namespace sweep {

// A git command failed, a revision is unknown, or the repository is not one
// of this suite.
struct repository_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct commit_info {
    std::string hash;        // the full hash
    std::string short_hash;  // its first short_hash_length digits: the build's name
    std::string time_utc;    // the committer's time, "2026-12-22T07:20:00Z"
    std::string subject;
};

// The length of the short hashes that name builds, fixed so that a history
// resumed after the repository grew keeps its builds' names.
constexpr std::size_t short_hash_length = 10;

class repository {
public:
    // The repository whose work tree holds `dir`; throws repository_error
    // when there is none or git cannot be run.
    explicit repository(const std::string& dir);

    const std::string& top() const { return top_; }

    // One revision ("HEAD", a branch, a hash) as a commit.
    commit_info commit(const std::string& revision) const;
    // The commits of a revision range as git takes it ("A..B": those of B
    // that A does not have; "B": B and all before it), along the first
    // parents, oldest first.
    std::vector<commit_info> range(const std::string& revisions) const;
    // True when `ancestor` is `descendant` or one of its ancestors.
    bool is_ancestor(const std::string& ancestor, const std::string& descendant) const;
    // True when the commit's tree is this suite's (its top-level CMake
    // project).
    bool is_suite(const std::string& hash) const;
    // The checked-out commit, if any, and whether the work tree or index
    // has changes to tracked files.
    std::optional<std::string> head() const;
    bool has_uncommitted_changes() const;
    // Writes the commit's tree into `dir`, which exists and is empty.
    void export_tree(const std::string& hash, const std::string& dir) const;

private:
    std::string git(const std::vector<std::string>& args) const;
    std::string top_;
};

// How the commits are built and where their programs are kept.
struct build_recipe {
    std::vector<std::string> programs;  // the executables a history needs
    // A shell command run in the commit's exported tree with SWEEP_COMMIT,
    // SWEEP_PROGRAMS and SWEEP_BIN_DIR set; empty: the release preset,
    // configured without the tests, building only the programs.
    std::string command;
    std::string cache_dir;  // a directory per commit hash
};

// Where a build's programs are taken from, relative to the exported tree:
// the release preset's directory of programs.
extern const char* const built_programs_dir;

struct build_outcome {
    bool built = false;
    bool cached = false;   // found in the cache, nothing built
    std::string bin_dir;   // of the programs, when built
    std::string error;     // why it did not build: the last lines of its output
};

// Builds the programs of a commit unless the cache holds them: a build that
// failed with the same recipe is not tried again, one that lacks a program
// is built again. `note` hears what is being built.
build_outcome build_commit(const repository& repo, const commit_info& c, const build_recipe& recipe,
                           const std::function<void(const std::string&)>& note);

// Refuses, with repository_error, commits of a repository that is not this
// suite (judged by the newest of them), and a checked-out commit among them
// while the work tree has uncommitted changes, which the build would leave out.
void refuse_foreign_or_dirty(const repository& repo, const std::vector<commit_info>& commits);

// Builds the commit (build_commit) and stores it in the database as the
// build at `position` in commit order, built or failed.
build_outcome build_and_store(store& db, const repository& repo, const commit_info& c, std::int64_t position,
                              const build_recipe& recipe, const std::function<void(const std::string&)>& note);

// The seed base of every history's runs: the runs of one repetition sort
// the same input on every commit, in every history of a database.
inline constexpr const char* history_seed_base = "history";

}  // namespace sweep

#endif
