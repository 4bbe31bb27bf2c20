/*
 * Runs SQL on a connection and turns failures into store_error text, with two string helpers
 * beside it. The error functions read the connection's latest error, so call them before any other
 * call on it.
 */
#include "tools/sweep/store/sqlite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sweep::sql {

bool disk_full(sqlite3* db)
{
    // The system errno catches a full disk that SQLite reports under another code, such as an I/O
    // error.
    return sqlite3_system_errno(db) == ENOSPC || sqlite3_errcode(db) == SQLITE_FULL;
}

std::string why_failed(sqlite3* db)
{
    if (disk_full(db))
        return std::string("the disk that holds it is full (") + std::strerror(ENOSPC) + ")";
    // A damaged file is named: the message alone does not say which.
    const int code = sqlite3_errcode(db) & 0xff;
    const char* file = sqlite3_db_filename(db, "main");
    // The low byte is the primary code, so extended corruption codes match too; an in-memory
    // database has an empty name.
    if ((code == SQLITE_CORRUPT || code == SQLITE_NOTADB) && file && *file)
        return std::string(file) + ": " + sqlite3_errmsg(db);
    return sqlite3_errmsg(db);
}

std::string uri_path(const std::string& path)
{
    std::string s;
    for (const char c : path) {
        // Escaping % as well keeps a literal "%3f" distinct from an escaped '?', which becomes
        // "%3f".
        if (c == '%' || c == '?' || c == '#') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02x", static_cast<unsigned char>(c));
            s += buf;
        } else {
            s += c;
        }
    }
    return s;
}


void exec(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied before the free below, which accepts null.
        const std::string text = disk_full(db) || !message ? why_failed(db) : std::string(message);
        sqlite3_free(message);
        throw store_error("database statement failed: " + text);
    }
}

std::string join(const std::vector<std::string>& parts, const char* sep)
{
    std::string s;
    for (std::size_t i = 0; i < parts.size(); ++i)
        s += (i ? sep : "") + parts[i];
    return s;
}

}  // namespace sweep::sql
