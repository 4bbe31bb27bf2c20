#ifndef TOOLS_SWEEP_STORE_COLUMNS_H
#define TOOLS_SWEEP_STORE_COLUMNS_H

// The columns of the run table and the members of run_row they hold, in the
// order of the schema: this one table drives what insert_run binds, what
// runs() reads and what merge_from copies. A new column of the run table is
// one entry here, beside the migration that adds it.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/sweep/sqlite.h"
#include "tools/sweep/store.h"

namespace sweep::columns {

// One column: its name, how a row's value is bound to a parameter, and
// how it is read back from a result column.
template <class Row>
struct column {
    std::string name;
    std::function<void(sql::statement&, int, const Row&)> bind;
    std::function<void(sql::statement&, int, Row&)> read;
};

// Every column of `run` apart from the ids.
const std::vector<column<run_row>>& run();

// The columns of machine that a stored run carries, and the reader of them
// from result column `at` on.
extern const char* const machine_select;
machine_info read_machine(sql::statement& st, int at);

// The event counts of a record and the column names they are stored under,
// in the order of a sample's counts.
struct counted_column {
    const char* column;
    counted record_fields::*field;
};
extern const counted_column counted_columns[sample_counts];

// The store's names of the events a run counted, e.g. "l1_misses instructions";
// "" when it counted none. Page faults are always counted and not named.
std::string events_counted_text(const run_samples& s);

}  // namespace sweep::columns

#endif
