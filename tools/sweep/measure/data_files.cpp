/*
 * Describes a data file by path, length, digest and file system state, and later tells whether it
 * still holds the same content. data_file_at fills in what needs no reading, and take_digest must
 * follow it, since it checks the length recorded there. During a sweep, data_file_change compares
 * the cheap state first and computes the digest again only when that leaves doubt.
 */
#include "tools/sweep/measure/data_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "tools/sweep/measure/runner.h"
#include "tools/sweep/model/names.h"

namespace sweep {

data_source data_file_at(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    // This call sets ec afresh, yet one check is enough: a failed fs::absolute returns an empty
    // path, whose length cannot be read either.
    const std::uintmax_t bytes = fs::file_size(absolute, ec);
    if (ec)
        throw std::invalid_argument("--data: cannot read the length of '" + path + "': " + ec.message());
    data_source f;
    f.path = absolute.string();
    f.name = absolute.filename().string();
    // The name reaches the page, the plots' file names and their scripts.
    if (!safe_file_name(f.name))
        throw std::invalid_argument("--data: the file name of '" + path +
                                    "' is not 1 to 64 letters, digits, '.', '_', '+' or '-' starting with a "
                                    "letter or digit; give the file such a name");
    if (bytes == 0)
        throw std::invalid_argument("--data: '" + path + "' is empty");
    f.bytes = static_cast<std::int64_t>(bytes);
    return f;
}

void take_digest(data_source& f, bool as_doubles, const std::function<void(std::int64_t)>& progress)
{
    std::optional<std::uint64_t> nan_at;  // the first NaN's element
    auto last_told = std::chrono::steady_clock::now();
    // Sees the bytes as file_digest reads them, so one pass serves digest, NaN search and
    // progress. The search stops at the first NaN but the reading goes on. With 8-byte doubles, a
    // NaN at i = 16 of a chunk at offset 4096 is element 4112 / 8 = 514.
    const auto chunk = [&](const char* bytes, std::size_t n, std::uint64_t offset) {
        if (as_doubles && !nan_at)
            for (std::size_t i = 0; i + sizeof(double) <= n; i += sizeof(double)) {
                double v;
                // Copied because the buffer need not be aligned for a double.
                std::memcpy(&v, bytes + i, sizeof v);
                if (std::isnan(v)) {
                    nan_at = (offset + i) / sizeof(double);
                    break;
                }
            }
        const auto now = std::chrono::steady_clock::now();
        if (progress && now - last_told >= std::chrono::seconds(1)) {
            last_told = now;
            progress(static_cast<std::int64_t>(offset + n));
        }
    };
    // The state is taken on both sides of the read, so that a write in between shows as a
    // difference.
    const std::optional<file_state> before = state_of_file(f.path);
    const std::optional<std::string> digest = file_digest(f.path, chunk);
    const std::optional<file_state> after = state_of_file(f.path);
    if (!before || !digest || !after)
        throw std::invalid_argument("--data: cannot read '" + f.path + "'");
    if (*before != *after || after->bytes != f.bytes)
        throw std::invalid_argument("--data: '" + f.path + "' changed while it was read; measure a file that no "
                                    "one is writing");
    if (nan_at)
        throw std::invalid_argument("--data: '" + f.name + "' holds a NaN as its double element " +
                                    std::to_string(*nan_at) + ", which no sort can order; mend the file or "
                                    "measure it without the type f");
    // Set only after every check has passed; when this function throws, `f` is unchanged.
    f.digest = *digest;
    f.state = *after;
}

data_source read_data_source(const std::string& path)
{
    data_source f = data_file_at(path);
    take_digest(f, false);
    return f;
}

std::optional<file_state> state_of_file(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    file_state s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.bytes = st.st_size;
    // Widened before multiplying; 2 s and 5 ns give 2000000005.
    s.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

std::optional<std::string> data_file_change(const data_source& f, file_state& known)
{
    const std::string which = "--data: '" + f.path + "' ";
    const std::optional<file_state> now = state_of_file(f.path);
    if (!now)
        return which + "cannot be read any more: " + std::strerror(errno);
    if (*now == known)
        return std::nullopt;
    // A different length proves a change without reading the file.
    if (now->bytes != f.bytes)
        return which + "changed during the sweep: it held " + std::to_string(f.bytes) + " bytes, now " +
               std::to_string(now->bytes);
    const std::optional<std::string> digest = file_digest(f.path);
    if (!digest)
        return which + "cannot be read any more";
    if (*digest != f.digest)
        return which + "changed during the sweep: its digest was " + f.digest + ", now " + *digest;
    // The content is the same, so the new state is remembered and the next call needs no reading.
    known = *now;
    return std::nullopt;
}

}  // namespace sweep
