#ifndef TOOLS_SWEEP_STORE_STORE_BASICS_H
#define TOOLS_SWEEP_STORE_STORE_BASICS_H

// What the store's interface and its SQLite layer share: the error and the
// value of one cell.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

namespace sweep {

// Any failure of the database: cannot open, not a sweep database, unknown
// schema version, a failed statement. what() names the file.
struct store_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One cell of a generic query: NULL, an integer, a real or a text.
using cell = std::variant<std::monostate, std::int64_t, double, std::string>;

}  // namespace sweep

#endif
