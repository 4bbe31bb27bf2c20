#include "tools/sweep/measure/data_files.h"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "tools/sweep/measure/runner.h"
#include "tools/sweep/model/names.h"

namespace sweep {

data_source read_data_source(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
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
    const std::optional<std::string> digest = file_digest(f.path);
    if (!digest)
        throw std::invalid_argument("--data: cannot read '" + path + "'");
    f.digest = *digest;
    return f;
}

}  // namespace sweep
