/*
 * Runs git to look up commits, builds a commit's exported tree in a scratch directory and keeps
 * the resulting programs in a cache entry named by the full hash. Git trouble is thrown as
 * repository_error, whereas a commit that does not build is an ordinary build_outcome with an
 * error text, so a history can go on past it. build_and_store drives the path: build_commit
 * consults the cache, exports, runs the steps and copies the programs out, then the outcome
 * becomes a database row. An entry counts only once its status file exists, and that file is
 * written last.
 */
#include "tools/sweep/measure/commit_builds.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/sweep/measure/runner.h"
#include "velmo/spawn.h"

namespace sweep {

namespace fs = std::filesystem;

// The header's extern declaration gives this constant external linkage; without it a const at
// namespace scope would be local to this file.
const char* const built_programs_dir = "build/release/bin";

namespace {

// The last lines of a program's output: enough to see why a build failed.
std::string tail_of(const std::string& text, std::size_t lines = 15)
{
    std::size_t at = text.size();
    while (at > 0 && text[at - 1] == '\n')
        --at;
    const std::size_t end = at;
    // Walks back over `lines` newlines and stops just after the last one counted. With "a\nb\n"
    // and one line, end is 3, the walk stops at 2, and the result is "b". Shorter texts are
    // returned from their start.
    for (std::size_t n = 0; at > 0 && n < lines; --at)
        if (text[at - 1] == '\n' && ++n == lines)
            break;
    return text.substr(at, end - at);
}

// Without a newline, find gives npos and the whole text is returned; an empty text stays empty.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// A file that cannot be opened reads as an empty string, which build_commit relies on: an entry
// without a recipe file then matches no recipe, as a recipe text is never empty.
std::string read_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
    // Closing flushes the buffer, so the check below also sees a write that fails only at that
    // point, as on a full disk.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + p.string() + ": " + std::strerror(errno));
}

// Turns git's decimal seconds since 1970 into UTC text, whatever the local time zone: "1700000000"
// becomes "2023-11-14T22:13:20Z". Text that is no number makes stoll throw.
std::string utc_of(const std::string& seconds)
{
    const std::time_t t = static_cast<std::time_t>(std::stoll(seconds));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// A revision as the user gave it, refused where git would read it as an option.
void refuse_option_like(const std::string& revision)
{
    if (revision.empty() || revision[0] == '-')
        throw repository_error("\"" + revision + "\" is not a revision");
}

// A tool that the builds need, found on PATH.
std::string tool(const std::string& name)
{
    if (const std::optional<std::string> path = velmo::find_on_path(name))
        return *path;
    throw repository_error(name + " is not on PATH; a history needs git, tar and (for the preset build) cmake");
}

// A scratch directory that is removed with everything in it.
class scratch {
public:
    scratch()
    {
        std::string templ = (fs::temp_directory_path() / "sweep-build-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the string must be writable and holds the real
        // name only afterwards.
        if (!mkdtemp(templ.data()))
            throw std::runtime_error(std::string("cannot make a scratch directory for a build: ") + std::strerror(errno));
        dir = templ;
    }
    ~scratch()
    {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A copy would remove the directory while the other object still uses it.
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    fs::path dir;
};

}  // namespace

repository::repository(const std::string& dir)
{
    // Calls run_process directly because git() needs top_, which is only known from this answer.
    const process_result p = run_process({tool("git"), "-C", dir, "rev-parse", "--show-toplevel"}, std::nullopt);
    if (p.start_error)
        throw repository_error("cannot run git: " + *p.start_error);
    if (p.exit_status != 0)
        throw repository_error(dir + " is not in a git repository: " + first_line(p.err));
    top_ = first_line(p.out);
}

// Takes the arguments as separate words, with no shell between, so spaces and quotes in a revision
// need no escaping. `args` must not be empty, as its first word names the command in the error. An
// empty exit_status also compares unequal to 0 and counts as a failure.
std::string repository::git(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = {tool("git"), "-C", top_};
    argv.insert(argv.end(), args.begin(), args.end());
    const process_result p = run_process(argv, std::nullopt);
    if (p.start_error)
        throw repository_error("cannot run git: " + *p.start_error);
    if (p.exit_status != 0)
        throw repository_error("git " + args.front() + " in " + top_ + " failed: " + first_line(p.err));
    return p.out;
}

commit_info repository::commit(const std::string& revision) const
{
    refuse_option_like(revision);
    std::string hash;
    try {
        // The ^{commit} suffix follows an annotated tag to its commit and makes git fail for a
        // tree or a file's hash.
        hash = first_line(git({"rev-parse", "--verify", "--quiet", "--end-of-options", revision + "^{commit}"}));
    } catch (const repository_error&) {
        throw repository_error(top_ + " has no commit \"" + revision + "\"");
    }
    const std::string out = git({"show", "-s", "--no-show-signature", "--format=%ct%x00%s", hash, "--"});
    // The format puts a NUL between time and subject, which neither can contain: "1700000000",
    // NUL, "Fix" splits into the time and "Fix".
    const std::size_t nul = out.find('\0');
    if (nul == std::string::npos)
        throw repository_error("git show gave no commit time for " + hash);
    commit_info c;
    c.hash = hash;
    c.short_hash = hash.substr(0, short_hash_length);
    c.time_utc = utc_of(out.substr(0, nul));
    c.subject = first_line(out.substr(nul + 1));
    return c;
}

std::vector<commit_info> repository::range(const std::string& revisions) const
{
    refuse_option_like(revisions);
    // Each end must be a commit, or git's message would be the only word.
    const std::size_t dots = revisions.find("..");
    // For "v1..v2", dots is 2, and the ends are "v1" and "v2". Both ends must be written out:
    // "v1.." leaves an empty end, which commit() refuses.
    if (dots != std::string::npos) {
        if (revisions.find("...") != std::string::npos)
            throw repository_error("\"" + revisions + "\": give a range as A..B");
        // Called only for the exception that an unknown end raises; the results are dropped.
        commit(revisions.substr(0, dots));
        commit(revisions.substr(dots + 2));
    } else {
        commit(revisions);
    }
    std::vector<commit_info> commits;
    // Oldest first matters to refuse_foreign_or_dirty, which takes the last element as the newest
    // commit. A range without commits gives an empty vector.
    std::istringstream hashes(git({"rev-list", "--first-parent", "--reverse", "--end-of-options", revisions}));
    for (std::string h; std::getline(hashes, h);)
        if (!h.empty())
            commits.push_back(commit(h));
    return commits;
}

bool repository::is_ancestor(const std::string& ancestor, const std::string& descendant) const
{
    try {
        // Git answers "no" with a non-zero exit status, which git() turns into the exception
        // caught below.
        git({"merge-base", "--is-ancestor", ancestor, descendant});
        return true;
    } catch (const repository_error&) {
        return false;
    }
}

bool repository::is_suite(const std::string& hash) const
{
    try {
        // The space after the name keeps a project whose name merely begins with velmo from
        // matching. A tree without a top-level CMakeLists.txt makes git fail and gives false.
        return git({"show", hash + ":CMakeLists.txt"}).find("project(velmo ") != std::string::npos;
    } catch (const repository_error&) {
        return false;
    }
}

std::optional<std::string> repository::head() const
{
    try {
        return first_line(git({"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}));
    } catch (const repository_error&) {
        return std::nullopt;  // a repository without commits
    }
}

bool repository::has_uncommitted_changes() const
{
    // Porcelain output has a line for each changed path, so empty output means no change.
    return !git({"status", "--porcelain", "--untracked-files=no"}).empty();
}

// `dir` should be absolute: git runs with -C top_ and would place a relative archive path there,
// while tar looks from the caller's directory.
void repository::export_tree(const std::string& hash, const std::string& dir) const
{
    const std::string archive = (fs::path(dir) / ".tree.tar").string();
    git({"archive", "--format=tar", "-o", archive, hash});
    const process_result p = run_process({tool("tar"), "-xf", archive, "-C", dir}, std::nullopt);
    // Removed before the result is checked, so the archive stays in the tree neither after success
    // nor after a failed unpacking.
    fs::remove(archive);
    if (p.start_error || p.exit_status != 0)
        throw repository_error("cannot unpack the tree of " + hash + ": " + (p.start_error ? *p.start_error : first_line(p.err)));
}

build_outcome build_commit(const repository& repo, const commit_info& c, const build_recipe& recipe,
                           const std::function<void(const std::string&)>& note)
{
    const fs::path entry = fs::path(recipe.cache_dir) / c.hash;
    const fs::path bin = entry / "bin";
    const std::string recipe_text = recipe.command.empty() ? "the release preset" : recipe.command;
    build_outcome out;
    out.bin_dir = bin.string();
    // A build of the same recipe stands: its programs, or its failure.
    if (fs::exists(entry / "status") && read_text(entry / "recipe") == recipe_text) {
        const std::string status = read_text(entry / "status");
        // rfind with position 0 tests only the start of the text; the 7 below is the length of
        // "failed\n", and what follows is the stored error.
        if (status.rfind("failed\n", 0) == 0) {
            out.cached = true;
            out.error = status.substr(7);
            return out;
        }
        // The recipe text does not list the programs, so an entry that was built for fewer of them
        // is caught here and falls through to a new build.
        bool complete = status == "ok\n";
        for (const std::string& p : recipe.programs)
            complete = complete && fs::exists(bin / p);
        if (complete) {
            out.built = out.cached = true;
            return out;
        }
    }
    fs::create_directories(bin);
    // The old status must go before the new recipe is written: a stop between the two would
    // otherwise leave an old result that passes for the new recipe's.
    fs::remove(entry / "status");
    write_text(entry / "recipe", recipe_text);

    // Removed on every way out of this function, exceptions included, so the programs must be
    // copied into the cache before it returns.
    scratch tree;
    repo.export_tree(c.hash, tree.dir.string());
    std::string programs;
    for (const std::string& p : recipe.programs)
        programs += (programs.empty() ? "" : " ") + p;
    note("building " + c.short_hash + " (" + c.subject + "): " + programs);
    std::vector<std::vector<std::string>> steps;
    child_setup setup;
    setup.directory = tree.dir.string();
    if (recipe.command.empty()) {
        steps.push_back({tool("cmake"), "--preset", "release", "-DVELMO_BUILD_TESTS=OFF"});
        steps.push_back({tool("cmake"), "--build", "--preset", "release", "--target"});
        steps.back().insert(steps.back().end(), recipe.programs.begin(), recipe.programs.end());
    } else {
        // The command is the user's own; what it builds comes to it in the
        // environment, never spliced into its text.
        steps.push_back({"/bin/sh", "-c", recipe.command});
        // SWEEP_BIN_DIR lies inside the scratch tree, and the command has to leave its programs
        // there: the loop after the steps looks nowhere else.
        setup.environment = {"SWEEP_COMMIT=" + c.hash, "SWEEP_PROGRAMS=" + programs,
                             "SWEEP_BIN_DIR=" + (tree.dir / built_programs_dir).string()};
    }
    std::string log;
    std::optional<std::string> failure;
    // The first failing step ends the loop, so nothing is built after a failed configuration; its
    // output is already in the log by then.
    for (const auto& argv : steps) {
        const process_result p = run_process(argv, std::nullopt, {}, setup);
        log += "$";
        for (const std::string& word : argv)
            log += " " + word;
        log += "\n" + p.out + p.err;
        if (p.start_error)
            failure = *p.start_error;
        else if (p.term_signal)
            failure = argv[0] + " was killed by signal " + std::to_string(*p.term_signal);
        else if (p.exit_status != 0)
            failure = argv[0] + " ended with exit status " + std::to_string(*p.exit_status);
        if (failure)
            break;
    }
    // An exit status of 0 is not enough, as a command may succeed without making a requested
    // program. That counts as the commit's failure and is cached, while a failed copy throws and
    // leaves no status, so the next call builds again.
    if (!failure)
        for (const std::string& p : recipe.programs) {
            const fs::path made = tree.dir / built_programs_dir / p;
            std::error_code ec;
            if (!fs::is_regular_file(made) || ::access(made.c_str(), X_OK) != 0) {
                failure = "the build made no program " + std::string(built_programs_dir) + "/" + p;
                break;
            }
            fs::copy_file(made, bin / p, fs::copy_options::overwrite_existing, ec);
            if (ec)
                throw std::runtime_error("cannot copy " + made.string() + " into " + bin.string() + ": " + ec.message());
        }
    write_text(entry / "build.log", log);
    if (failure) {
        // The cause comes first, then up to 15 lines of output; build_and_store depends on this
        // order when it quotes the first line.
        out.error = *failure + "\n" + tail_of(log);
        write_text(entry / "status", "failed\n" + out.error);
        return out;
    }
    // Written after the programs are in place, so an interrupted build leaves an entry that is not
    // taken as finished.
    write_text(entry / "status", "ok\n");
    out.built = true;
    return out;
}

void refuse_foreign_or_dirty(const repository& repo, const std::vector<commit_info>& commits)
{
    if (commits.empty())
        return;
    const commit_info& newest = commits.back();
    if (!repo.is_suite(newest.hash))
        throw repository_error(repo.top() + " is not a repository of this suite: the top-level CMakeLists.txt of " +
                               newest.short_hash + " declares no project velmo");
    const std::optional<std::string> head = repo.head();
    if (!head)
        return;
    // The work tree matters only if HEAD is among the commits; the status query runs just for that
    // one.
    for (const commit_info& c : commits)
        if (c.hash == *head && repo.has_uncommitted_changes())
            throw repository_error("the work tree of " + repo.top() + " has uncommitted changes, and its commit " +
                                   c.short_hash + " is to be measured: only what is committed is built, so commit "
                                   "or stash the changes first, or leave that commit out");
}

build_outcome build_and_store(store& db, const repository& repo, const commit_info& c, std::int64_t position,
                              const build_recipe& recipe, const std::function<void(const std::string&)>& note)
{
    const build_outcome b = build_commit(repo, c, recipe, note);
    commit_build row;
    row.build = c.short_hash;
    row.commit_hash = c.hash;
    row.commit_time_utc = c.time_utc;
    row.subject = c.subject;
    row.position = position;
    row.built = b.built;
    if (!b.built)
        row.build_error = b.error;
    // Failed builds get a row too, and it is stored before the note that says so.
    db.put_commit_build(row);
    // For the error "/bin/sh ended with exit status 2\n$ /bin/sh\nboom" the note quotes the first
    // line and then "boom" as the last words.
    if (b.built)
        note(c.short_hash + (b.cached ? " is built already" : " built"));
    else
        note(c.short_hash + " did not build" + (b.cached ? " (as before)" : "") + ", stored as a failed build: " +
             first_line(b.error) + (b.error.find('\n') != std::string::npos ? "; its last words: " + tail_of(b.error, 1) : ""));
    return b;
}

}  // namespace sweep
