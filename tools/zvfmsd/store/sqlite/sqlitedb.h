// A thin owner of an SQLite connection and its prepared statements. Every
// value from the file is read through a checked getter: the file is not
// trusted, so a column of the wrong type or out of range raises
// ESqliteError (damaged) instead of turning into a wrong model.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "../modelstore.h"

namespace zvfmsd {

class ESqliteError : public EStoreError {
 public:
  ESqliteError(const std::string& aWhat, int aCode) : EStoreError(aWhat), fCode(aCode) {}
  // SQLite's primary result code (SQLITE_CORRUPT, SQLITE_BUSY, ...).
  int Code() const noexcept { return fCode & 0xff; }
  // The file is not a database or not one this program wrote.
  bool Damaged() const noexcept { return Code() == SQLITE_CORRUPT || Code() == SQLITE_NOTADB || Code() == SQLITE_FORMAT; }

 private:
  int fCode;
};

// Raises ESqliteError for aCode unless it is SQLITE_OK.
void CheckSqlite(sqlite3* aDb, int aCode, const char* aWhat);

// A statement prepared from a constant text; values only ever go in bound.
class TStatement {
 public:
  TStatement(sqlite3* aDb, const char* aSql);
  ~TStatement();
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  TStatement& Bind(int aIndex, int64_t aValue);
  TStatement& Bind(int aIndex, const std::u16string& aText);
  TStatement& BindBlob(int aIndex, const RawByteString& aBytes);
  // True while it yields a row; false once done.
  bool Step();
  // Runs a statement that yields no rows, then readies it for another run.
  void Run();

  // Column getters for the current row; a NULL, another type or a value
  // outside [aMin, aMax] raises ESqliteError as damage.
  int64_t Int(int aColumn, int64_t aMin, int64_t aMax);
  std::u16string Text(int aColumn);
  RawByteString Blob(int aColumn);

 private:
  void Damaged(int aColumn, const char* aWhy);

  sqlite3* fDb;
  sqlite3_stmt* fStatement = nullptr;
};

// Runs constant SQL without results (pragmas, transaction control, the
// schema's steps).
void ExecSql(sqlite3* aDb, const char* aSql);

}  // namespace zvfmsd
