#include "schema.h"

#include <string>

#include "sqlitedb.h"

namespace zvfmsd {

namespace {

// Step N brings version N-1 to N. Ids are the service's own (a group's id is
// what clients name it by), so no table lets SQLite choose them.
const char* const kSteps[] = {
    // 1: the first kept model.
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "CREATE TABLE groups(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL);"
    "CREATE TABLE group_fonts(group_id INTEGER NOT NULL, position INTEGER NOT NULL, font_id INTEGER NOT NULL,"
    "                         PRIMARY KEY(group_id, position));"
    "CREATE TABLE notes(font_id INTEGER PRIMARY KEY, note TEXT NOT NULL);"
    "CREATE TABLE ratings(font_id INTEGER PRIMARY KEY, rating INTEGER NOT NULL);"
    "CREATE TABLE tags(font_id INTEGER NOT NULL, tag TEXT NOT NULL, PRIMARY KEY(font_id, tag));"
    "CREATE TABLE libraries(id INTEGER PRIMARY KEY, name TEXT NOT NULL, path TEXT NOT NULL);"
    "CREATE TABLE views(name TEXT PRIMARY KEY, source TEXT NOT NULL);"
    "CREATE TABLE taken_back_fonts(id INTEGER PRIMARY KEY, family TEXT NOT NULL, style TEXT NOT NULL,"
    "                              library INTEGER NOT NULL);"
    "CREATE TABLE plugins(id INTEGER PRIMARY KEY, name TEXT NOT NULL, major INTEGER NOT NULL,"
    "                     minor INTEGER NOT NULL, installed INTEGER NOT NULL);"
    "CREATE TABLE ignored_fonts(id INTEGER PRIMARY KEY, family TEXT NOT NULL, style TEXT NOT NULL,"
    "                           reason TEXT NOT NULL);"
    "CREATE TABLE settings(id INTEGER PRIMARY KEY CHECK(id = 1), document BLOB NOT NULL);",
};
// A new schema version without its step, or a step without its version, fails to compile;
// MigrateSchema indexes kSteps by the version it starts from.
static_assert(sizeof(kSteps) / sizeof(kSteps[0]) == kSchemaVersion, "one step per schema version");

}  // namespace

int SchemaVersion(sqlite3* aDb) {
  TStatement version(aDb, "PRAGMA user_version");
  // An empty result is reported with SQLITE_CORRUPT, so ESqliteError::Damaged is true for it.
  if (!version.Step()) throw ESqliteError("the file has no schema version", SQLITE_CORRUPT);
  // The getter's range is that of int32, so the cast to int loses nothing.
  return static_cast<int>(version.Int(0, INT32_MIN, INT32_MAX));
}

bool HoldsForeignTables(sqlite3* aDb) {
  // Counts every sqlite_master entry (tables, indexes, views, triggers); count(*) yields one row
  // even when there are none.
  TStatement tables(aDb, "SELECT count(*) FROM sqlite_master");
  return tables.Step() && tables.Int(0, 0, INT64_MAX) != 0;
}

void MigrateSchema(sqlite3* aDb, int aTarget) {
  // A target past this build's steps is clamped so kSteps is never read past its end: aTarget 5
  // with kSchemaVersion 1 runs only kSteps[0].
  if (aTarget > kSchemaVersion) aTarget = kSchemaVersion;
  // A file already at or above the target runs no step.
  for (int version = SchemaVersion(aDb); version < aTarget; ++version) {
    // IMMEDIATE takes the write lock at once, so the step and its version bump commit together or
    // not at all.
    ExecSql(aDb, "BEGIN IMMEDIATE");
    try {
      ExecSql(aDb, kSteps[version]);
      // A pragma takes no bound value; the number is this program's own.
      ExecSql(aDb, ("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
      ExecSql(aDb, "COMMIT");
    } catch (const ESqliteError&) {
      // Called directly, with its result ignored, so the step's own error is what gets rethrown.
      sqlite3_exec(aDb, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
}

}  // namespace zvfmsd
