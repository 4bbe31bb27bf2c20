/*
 * Runs real child processes and checks what passes between them and the parent: streams, working
 * directory, exit status and the reason when a start fails. Tests with output to collect read the
 * pipes until they close and only then wait for the status. The last test needs no child; it looks
 * up a program by name in directories it makes itself and changes PATH for the whole process while
 * it runs.
 */
#include "velmo/spawn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/run_program.h"

namespace {

using velmo::child_stream;

velmo::spawn_options shell(const std::string& script)
{
    velmo::spawn_options o;
    o.argv = {"/bin/sh", "-c", script};
    return o;
}

TEST(Spawn, StreamsReachTheirPipesAndFilesAndTheStatusComesBack)
{
    testing_support::scoped_temp_dir dir;
    // The read meets end of file at once, so the variable stays empty and the brackets come out as
    // []. Stream 4 shares the pipe of stream 1, which puts that text after "out".
    velmo::spawn_options o = shell("read line; echo out; echo err >&2; echo log >&3; echo \"[$line]\" >&4; exit 3");
    o.streams = {{0, child_stream::null()},
                 {1, child_stream::to_parent()},
                 {2, child_stream::to_parent()},
                 {3, child_stream::to_file(dir.file("log"))},
                 {4, child_stream::like(1)}};
    velmo::child_process child(o);
    EXPECT_FALSE(child.start_error());
    std::string out, err;
    // Both pipes are emptied before the wait, since a child blocked on a full pipe would never
    // exit.
    velmo::read_until_closed(child, {{1, &out}, {2, &err}});
    EXPECT_EQ(velmo::exit_code(child.wait()), 3);
    EXPECT_EQ(out, "out\n[]\n");  // standard input was /dev/null
    EXPECT_EQ(err, "err\n");
    EXPECT_EQ(testing_support::read_file(dir.file("log")), "log\n");
}

TEST(Spawn, APipeToTheChildAndAMergedStreamInAnotherDirectory)
{
    testing_support::scoped_temp_dir dir;
    // Stream 2 is merged into stream 1, so what cat copies from stream 3 arrives in the same
    // string as the output of pwd.
    velmo::spawn_options o = shell("pwd; cat <&3 >&2");
    o.streams = {{1, child_stream::to_parent()}, {2, child_stream::like(1)}, {3, child_stream::from_parent()}};
    o.directory = dir.path();
    velmo::child_process child(o);
    ASSERT_EQ(write(child.pipe_fd(3), "fed\n", 4), 4);
    // Until the parent closes its end, cat sees no end of file and keeps running, and the read
    // below would not return.
    child.close_pipe(3);
    std::string out;
    velmo::read_until_closed(child, {{1, &out}});
    EXPECT_EQ(velmo::exit_code(child.wait()), 0);
    EXPECT_EQ(out, dir.path() + "\nfed\n");
}

// A program that cannot be executed, or a child that cannot be set up,
// ends with 127 and says which.
TEST(Spawn, FailuresToStartAreReportedApartFromTheProgramsOwnStatus)
{
    velmo::spawn_options missing;
    missing.argv = {"/nonexistent/program"};
    velmo::child_process a(missing);
    // Must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(a.start_error());
    EXPECT_EQ(*a.start_error(), "cannot run /nonexistent/program: No such file or directory");
    EXPECT_FALSE(a.set_up_failed());
    EXPECT_EQ(velmo::exit_code(a.wait()), 127);

    velmo::spawn_options nowhere = shell("exit 0");
    // The script itself would exit with 0, so the 127 below shows that it never ran.
    nowhere.directory = "/nonexistent/directory";
    velmo::child_process b(nowhere);
    EXPECT_TRUE(b.start_error());
    EXPECT_TRUE(b.set_up_failed());
    EXPECT_EQ(velmo::exit_code(b.wait()), 127);
}

TEST(Spawn, AChildLeftRunningIsKilledWithItsGroup)
{
    // Declared outside the block so that the number outlives the child object, whose destructor
    // has to do the killing.
    pid_t pid = -1;
    {
        velmo::spawn_options o = shell("sleep 600");
        o.own_process_group = true;
        velmo::child_process child(o);
        pid = child.pid();
        EXPECT_EQ(getpgid(pid), pid);
    }
    // Signal 0 only asks whether the process exists. A killed child that nobody waited for would
    // still be found, so a failure here shows that it was reaped too.
    EXPECT_EQ(kill(pid, 0), -1) << "reaped, not left behind";
}

}  // namespace

// Lookup by name passes over what could not be started: a directory of that
// name and a file without execute permission.
TEST(Spawn, FindOnPathTakesTheFirstExecutableFile)
{
    testing_support::scoped_temp_dir dir;
    // The order matters: "dir" has to exist before "dir/tool". The latter is a directory with
    // execute bits, so permission bits alone would take it for a program.
    for (const char* sub : {"dir", "plain", "runnable", "dir/tool"})
        ASSERT_EQ(mkdir(dir.file(sub).c_str(), 0755), 0);
    const auto write = [](const std::string& path, mode_t mode) {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        // Sets the mode explicitly, because the one fopen gives depends on the umask.
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    };
    write(dir.file("plain/tool"), 0644);
    write(dir.file("runnable/tool"), 0755);

    const char* old = std::getenv("PATH");
    // Copied before the first setenv, which may invalidate the pointer from getenv.
    const std::string saved = old ? old : "";
    // The two unusable entries come first, so the search has to go on past both to reach the
    // third.
    setenv("PATH", (dir.file("dir") + ":" + dir.file("plain") + ":" + dir.file("runnable")).c_str(), 1);
    EXPECT_EQ(velmo::find_on_path("tool"), dir.file("runnable/tool"));
    EXPECT_EQ(velmo::find_on_path("missing"), std::nullopt);
    EXPECT_EQ(velmo::find_on_path(""), std::nullopt);
    setenv("PATH", dir.file("plain").c_str(), 1);
    EXPECT_EQ(velmo::find_on_path("tool"), std::nullopt);
    setenv("PATH", saved.c_str(), 1);

    // A name with a slash is not looked up.
    EXPECT_EQ(velmo::find_on_path(dir.file("runnable/tool")), dir.file("runnable/tool"));
    EXPECT_EQ(velmo::find_on_path(dir.file("plain/tool")), std::nullopt);
    EXPECT_EQ(velmo::find_on_path(dir.file("dir/tool")), std::nullopt);
}
