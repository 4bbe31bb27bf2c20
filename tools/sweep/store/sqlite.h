#ifndef TOOLS_SWEEP_STORE_SQLITE_H
#define TOOLS_SWEEP_STORE_SQLITE_H

// A thin layer over SQLite for the store: prepared statements, transactions,
// and failures turned into store_error.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/sweep/store/store_basics.h"

namespace sweep {

namespace sql {

// Why the last call on `db` failed: SQLite's message, or that the disk is
// full, which SQLite words as a general "disk I/O error".
bool disk_full(sqlite3* db);
std::string why_failed(sqlite3* db);

// A file name as an SQLite URI path: the characters the URI reads are escaped.
std::string uri_path(const std::string& path);

// Runs statements without results; failures throw store_error.
void exec(sqlite3* db, const std::string& sql);

std::string join(const std::vector<std::string>& parts, const char* sep);

// One prepared statement; binds by parameter name, steps, and reads columns
// by index. Failures throw store_error with the database's message.
class statement {
public:
    statement(sqlite3* db, const std::string& sql) : db(db)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            fail("prepare");
    }
    ~statement() { sqlite3_finalize(st); }
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    statement& bind(int i, std::nullopt_t) { return check(sqlite3_bind_null(st, i)); }
    statement& bind(int i, std::int64_t v) { return check(sqlite3_bind_int64(st, i, v)); }
    statement& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
    statement& bind(int i, bool v) { return bind(i, static_cast<std::int64_t>(v)); }
    statement& bind(int i, double v) { return check(sqlite3_bind_double(st, i, v)); }
    statement& bind(int i, const std::string& v)
    {
        return check(sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    }
    statement& bind(int i, const char* v) { return bind(i, std::string(v)); }
    template <class T>
    statement& bind(int i, const std::optional<T>& v)
    {
        return v ? bind(i, *v) : bind(i, std::nullopt);
    }
    template <class T>
    statement& bind(const char* name, const T& v)
    {
        const int i = sqlite3_bind_parameter_index(st, name);
        if (i == 0)
            throw store_error(std::string("no parameter ") + name);
        return bind(i, v);
    }

    // Makes the statement ready to run again with new values.
    void reset()
    {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }

    // True while a row is there to read.
    bool step()
    {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail("step");
        return false;
    }
    void run()
    {
        while (step()) {
        }
    }

    bool is_null(int i) { return sqlite3_column_type(st, i) == SQLITE_NULL; }
    std::int64_t integer(int i) { return sqlite3_column_int64(st, i); }
    double real(int i) { return sqlite3_column_double(st, i); }
    std::string text(int i)
    {
        const unsigned char* p = sqlite3_column_text(st, i);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
                 : std::string();
    }
    std::optional<std::int64_t> opt_integer(int i)
    {
        return is_null(i) ? std::nullopt : std::optional<std::int64_t>(integer(i));
    }
    std::optional<double> opt_real(int i)
    {
        return is_null(i) ? std::nullopt : std::optional<double>(real(i));
    }
    std::optional<std::string> opt_text(int i)
    {
        return is_null(i) ? std::nullopt : std::optional<std::string>(text(i));
    }
    std::optional<bool> opt_bool(int i)
    {
        return is_null(i) ? std::nullopt : std::optional<bool>(integer(i) != 0);
    }
    cell value(int i)
    {
        switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: return integer(i);
        case SQLITE_FLOAT: return real(i);
        case SQLITE_NULL: return std::monostate();
        default: return text(i);
        }
    }
    int columns() { return sqlite3_column_count(st); }
    std::string column_name(int i) { return sqlite3_column_name(st, i); }

private:
    statement& check(int rc)
    {
        if (rc != SQLITE_OK)
            fail("bind");
        return *this;
    }
    [[noreturn]] void fail(const char* what)
    {
        throw store_error(std::string("database ") + what + " failed: " + why_failed(db));
    }

    sqlite3* db;
    sqlite3_stmt* st = nullptr;
};

// Commits when committed, rolls back when left by an exception.
class transaction {
public:
    explicit transaction(const std::function<void(const std::string&)>& exec) : exec(exec)
    {
        exec("BEGIN IMMEDIATE");
    }
    ~transaction()
    {
        if (!done) {
            try {
                exec("ROLLBACK");
            } catch (const store_error&) {
            }
        }
    }
    void commit()
    {
        exec("COMMIT");
        done = true;
    }

private:
    std::function<void(const std::string&)> exec;
    bool done = false;
};
}  // namespace sql
}  // namespace sweep

#endif
