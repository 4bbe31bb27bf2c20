/*
 * Runs one checking body and turns whatever it throws into a text, with an empty string for
 * success. The bodies report a broken promise through fail(), whose exception travels up to
 * run_check. The file helpers work on paths the caller gives, usually inside scratch_dir(), which
 * makes its directory on first use and keeps it for the process.
 */
#include "fuzz/checks.h"

#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fuzz/check_support.h"
#include "velmo/exception.h"

namespace fuzz_checks {

void fail(const std::string& what) { throw failure{what}; }

std::string run_check(check c, const std::uint8_t* data, std::size_t size)
{
    try {
        c(data, size);
        return std::string();
    } catch (const failure& f) {
        return f.what;
    } catch (const velmo::exception& e) {
        // This handler stands before the std::exception one so that velmo's exceptions are printed
        // by their own operator.
        std::ostringstream os;
        os << "escaped: " << e;
        return os.str();
    } catch (const std::exception& e) {
        return std::string("escaped: std::exception: ") + e.what();
    } catch (...) {
        return "escaped: an exception of unknown type";
    }
}

namespace {

class scratch {
public:
    scratch()
    {
        // An empty TMPDIR counts as unset.
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/velmo-fuzz-XXXXXX";
        // mkdtemp writes the final name over the X characters, so `path` can be taken only
        // afterwards.
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("cannot make a scratch directory");
        path = tmpl;
    }
    ~scratch()
    {
        // The error_code form reports failure without throwing, which a destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::string path;
};

}  // namespace

const std::string& scratch_dir()
{
    static const scratch dir;
    return dir.path;
}

std::string read_file(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The flush also shows an earlier failure to open or write.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace fuzz_checks
