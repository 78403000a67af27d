/*
 * Turns SQLite's C results into ESqliteError, carrying the library's message and code. TStatement
 * owns one prepared statement from construction to destruction. Callers bind values and then
 * either Step through rows, reading columns with the type-checked getters, or Run to the end,
 * which resets the statement so the same binding chain can repeat in a loop. A getter that meets
 * the wrong type or an out-of-range value raises SQLITE_CORRUPT naming the column.
 */
#include "sqlitedb.h"

#include <cstring>

namespace zvfmsd {

void CheckSqlite(sqlite3* aDb, int aCode, const char* aWhat) {
  // ROW and DONE are the successful outcomes of sqlite3_step, so they pass as well.
  if (aCode == SQLITE_OK || aCode == SQLITE_ROW || aCode == SQLITE_DONE) return;
  // With a connection, sqlite3_errmsg gives its latest detailed message; without one, only the
  // generic text of the code is available.
  const char* detail = aDb != nullptr ? sqlite3_errmsg(aDb) : sqlite3_errstr(aCode);
  throw ESqliteError(std::string(aWhat) + ": " + detail, aCode);
}

TStatement::TStatement(sqlite3* aDb, const char* aSql) : fDb(aDb) {
  CheckSqlite(fDb, sqlite3_prepare_v2(fDb, aSql, -1, &fStatement, nullptr), "prepare");
}

TStatement::~TStatement() { sqlite3_finalize(fStatement); }

TStatement& TStatement::Bind(int aIndex, int64_t aValue) {
  CheckSqlite(fDb, sqlite3_bind_int64(fStatement, aIndex, aValue), "bind");
  return *this;
}

TStatement& TStatement::Bind(int aIndex, const std::u16string& aText) {
  CheckSqlite(fDb,
              sqlite3_bind_text16(fStatement, aIndex, aText.data(), static_cast<int>(aText.size() * sizeof(char16_t)),
                                  SQLITE_TRANSIENT),
              "bind");
  return *this;
}

TStatement& TStatement::BindBlob(int aIndex, const RawByteString& aBytes) {
  CheckSqlite(fDb, sqlite3_bind_blob(fStatement, aIndex, aBytes.data(), static_cast<int>(aBytes.size()), SQLITE_TRANSIENT),
              "bind");
  return *this;
}

bool TStatement::Step() {
  const int result = sqlite3_step(fStatement);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // Every other code raises here.
  CheckSqlite(fDb, result, "step");
  return false;
}

void TStatement::Run() {
  while (Step()) {
  }
  // Ready to run again with new values.
  sqlite3_reset(fStatement);
}

void TStatement::Damaged(int aColumn, const char* aWhy) {
  throw ESqliteError(std::string("column ") + sqlite3_column_name(fStatement, aColumn) + " of a row " + aWhy,
                     SQLITE_CORRUPT);
}

int64_t TStatement::Int(int aColumn, int64_t aMin, int64_t aMax) {
  // A NULL has type SQLITE_NULL and is refused here, before the int64 conversion could turn it
  // into 0.
  if (sqlite3_column_type(fStatement, aColumn) != SQLITE_INTEGER) Damaged(aColumn, "is not a number");
  const int64_t value = sqlite3_column_int64(fStatement, aColumn);
  if (value < aMin || value > aMax) Damaged(aColumn, "is out of range");
  return value;
}

std::u16string TStatement::Text(int aColumn) {
  if (sqlite3_column_type(fStatement, aColumn) != SQLITE_TEXT) Damaged(aColumn, "is not a text");
  const void* text = sqlite3_column_text16(fStatement, aColumn);
  // Asked after sqlite3_column_text16, so the size is that of the UTF-16 form just produced.
  const int bytes = sqlite3_column_bytes16(fStatement, aColumn);
  if (text == nullptr || bytes <= 0) return {};
  // The byte count becomes code units: 10 bytes give a 5-unit string.
  std::u16string out(static_cast<size_t>(bytes) / sizeof(char16_t), u'\0');
  std::memcpy(out.data(), text, out.size() * sizeof(char16_t));
  return out;
}

RawByteString TStatement::Blob(int aColumn) {
  if (sqlite3_column_type(fStatement, aColumn) != SQLITE_BLOB) Damaged(aColumn, "is not a blob");
  const void* bytes = sqlite3_column_blob(fStatement, aColumn);
  const int size = sqlite3_column_bytes(fStatement, aColumn);
  // A zero-length blob can come back as a null pointer; both cases give an empty result.
  if (bytes == nullptr || size <= 0) return {};
  return RawByteString(static_cast<const char*>(bytes), static_cast<size_t>(size));
}

void ExecSql(sqlite3* aDb, const char* aSql) { CheckSqlite(aDb, sqlite3_exec(aDb, aSql, nullptr, nullptr, nullptr), aSql); }

}  // namespace zvfmsd
