// The database's schema and the steps that bring an older one up to date.
// The version is the file's PRAGMA user_version: 0 is a database nothing has
// been written to yet, each step adds one and runs in its own transaction, so
// a step that fails leaves the file at the version before it.
#pragma once

#include <sqlite3.h>

namespace zvfmsd {

// The version this build writes.
inline constexpr int kSchemaVersion = 1;

// The file's version (raises ESqliteError; a file that is not a database
// raises it as damaged).
int SchemaVersion(sqlite3* aDb);
// True when a file of version 0 already holds tables: another program's
// database, which a first step must not write into.
bool HoldsForeignTables(sqlite3* aDb);
// Runs the steps from the file's version up to aTarget (default: this
// build's). The caller has refused a newer file.
void MigrateSchema(sqlite3* aDb, int aTarget = kSchemaVersion);

}  // namespace zvfmsd
