#ifndef TOOLS_SWEEP_STORE_STORE_COLUMNS_H
#define TOOLS_SWEEP_STORE_STORE_COLUMNS_H

// The columns of the run, sweep and machine tables and the members they
// hold, one list per table: the lists drive what the store binds when it
// writes a row, what runs() reads and what merge_from copies. A new column
// is one entry in its table's list, beside the migration that adds it (a
// machine's identity, which find_or_add_machine matches, is listed there).

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/sweep/store/sqlite.h"
#include "tools/sweep/store/store.h"

namespace sweep::columns {

// One column: its name, how a row's value is bound to a parameter, and
// how it is read back from a result column.
template <class Row>
struct column {
    std::string name;
    std::function<void(sql::statement&, int, const Row&)> bind;
    std::function<void(sql::statement&, int, Row&)> read;
};

// Every column of `run`, `sweep` and `machine` apart from the ids.
const std::vector<column<run_row>>& run();
const std::vector<column<sweep_info>>& sweep();
const std::vector<column<machine_info>>& machine();

// The columns' names, each after `prefix` ("machine.", "s."), joined by ", ".
template <class Row>
std::string names(const std::vector<column<Row>>& table, const std::string& prefix = "")
{
    std::string s;
    for (const column<Row>& c : table)
        s += (s.empty() ? "" : ", ") + prefix + c.name;
    return s;
}

// As many parameters as there are columns: "?, ?, ...".
template <class Row>
std::string placeholders(const std::vector<column<Row>>& table)
{
    std::string s;
    for (std::size_t i = 0; i < table.size(); ++i)
        s += i ? ", ?" : "?";
    return s;
}

// Binds every column to the parameters from `at` on.
template <class Row>
void bind(const std::vector<column<Row>>& table, sql::statement& st, int at, const Row& row)
{
    for (const column<Row>& c : table)
        c.bind(st, at++, row);
}

// Reads every column from result column `at` on; returns the column after them.
template <class Row>
int read(const std::vector<column<Row>>& table, sql::statement& st, int at, Row& row)
{
    for (const column<Row>& c : table)
        c.read(st, at++, row);
    return at;
}

// The event counts of a record and the column names they are stored under
// (the record's field table names both), in the order of a sample's counts.
struct counted_column {
    const char* column;
    counted record_fields::*field;
};
extern const std::array<counted_column, sample_counts> counted_columns;

// The store's names of the events a run counted, e.g. "l1_misses instructions";
// "" when it counted none. Page faults are always counted and not named.
std::string events_counted_text(const run_samples& s);

// The events source a run is stored with: its record's events line, else
// the source its program was asked for when that was not the counters;
// absent for a run of the counters, whose source the store derives from
// the counts it keeps (hardware where one is kept, else none).
std::optional<std::string> stored_events_source(const run_row& r);

}  // namespace sweep::columns

#endif
