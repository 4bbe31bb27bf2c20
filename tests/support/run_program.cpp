/*
 * Starts a program with its standard output and error routed back to the test, gathers both as
 * strings and turns how it ended into one number. The file helpers move whole files through memory
 * as raw bytes, and the temporary directory lives exactly as long as its object.
 */
#include "support/run_program.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "velmo/spawn.h"

#ifndef VELMO_PROGRAM_DIR
#error "VELMO_PROGRAM_DIR must name the directory of the built programs"
#endif

namespace testing_support {

program_result run_program(const std::string& path, const std::vector<std::string>& args,
                           long stack_kib)
{
    velmo::spawn_options options;
    // The path doubles as argv[0], so args {"-ei", "in"} give an argv of three entries.
    options.argv = {path};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.streams = {{1, velmo::child_stream::to_parent()}, {2, velmo::child_stream::to_parent()}};
    options.stack_kib = stack_kib;
    velmo::child_process child(options);
    program_result r;
    // Drain both streams before waiting: a child blocked on a full pipe would never exit.
    velmo::read_until_closed(child, {{1, &r.out}, {2, &r.err}});
    r.status = velmo::exit_code(child.wait());
    return r;
}

std::string program_path(const std::string& name) { return std::string(VELMO_PROGRAM_DIR) + "/" + name; }

scoped_temp_dir::scoped_temp_dir()
{
    // An empty TMPDIR counts as unset.
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/velmo-test-XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl holds the real name only afterwards.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
}

scoped_temp_dir::~scoped_temp_dir()
{
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::string read_file(const std::string& path)
{
    // A file that cannot be opened yields an empty string, just as an empty file does.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace testing_support
