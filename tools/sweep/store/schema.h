#ifndef TOOLS_SWEEP_STORE_SCHEMA_H
#define TOOLS_SWEEP_STORE_SCHEMA_H

// The store's schema as a list of migrations, and the steps that bring a
// database to a version (docs/reference/SCHEMA.md describes the tables).

struct sqlite3;

namespace sweep::schema {

// The version that the last migration reaches.
int current_version();

// The version of an open database: 0 for an empty file; throws
// store_error for a file that is not a sweep database.
int version(sqlite3* db);

// Brings the database to `target`, one migration per transaction; throws
// store_error when it is newer than this build knows.
void migrate(sqlite3* db, int target);

}  // namespace sweep::schema

#endif
