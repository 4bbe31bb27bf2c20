#ifndef TESTS_SUPPORT_RUN_PROGRAM_H
#define TESTS_SUPPORT_RUN_PROGRAM_H

// Runs a built program of the suite as a child process and captures what it
// writes, for the end-to-end tests; and a temporary directory that removes
// itself.

#include <string>
#include <vector>

namespace testing_support {

struct program_result {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status, or 128 + signal number
};

// Runs the program at `path` with `args` (argv[1] onwards). `stack_kib`, when
// not 0, limits the child's stack to that many KiB.
program_result run_program(const std::string& path, const std::vector<std::string>& args,
                           long stack_kib = 0);

// Path of a built program of the suite, by name (e.g. "tamberel").
std::string program_path(const std::string& name);

class scoped_temp_dir {
public:
    scoped_temp_dir();
    ~scoped_temp_dir();
    scoped_temp_dir(const scoped_temp_dir&) = delete;
    scoped_temp_dir& operator=(const scoped_temp_dir&) = delete;

    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace testing_support

#endif
