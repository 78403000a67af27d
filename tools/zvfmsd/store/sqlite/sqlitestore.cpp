/*
 * Keeps the model in one SQLite file. The constructor opens the file, refuses a read-only one,
 * checks it before writing, locks it for this process in WAL mode, migrates the schema and reads
 * the kept model. Any ESqliteError on that way becomes an EStoreRefused with a reason, and the
 * connection is closed. After that, writes go through Begin, the Put and Delete calls, then Commit
 * or Rollback. fTransaction serialises callers, so the connection has one SQLite transaction open
 * at a time. Each Put prepares a fresh statement from constant SQL and binds its values, replacing
 * rows keyed by id or name.
 */
#include "sqlitestore.h"

#include "keptmodelreader.h"
#include "schema.h"
#include "sqlitedb.h"

namespace zvfmsd {

namespace {

// Widens each byte of an ASCII key to one char16_t: "scans" becomes u"scans".
std::u16string Key(const char* aKey) { return std::u16string(aKey, aKey + std::char_traits<char>::length(aKey)); }

}  // namespace

TSqliteStore::TSqliteStore(const std::string& aPath) : fPath(aPath) {
  using TWhy = EStoreRefused::TWhy;
  // Never SQLITE_OPEN_CREATE's cousin for a read-only file: a database this
  // process may not write is refused below instead of served from memory.
  const int opened = sqlite3_open_v2(fPath.c_str(), &fDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (opened != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, which gives a detailed message;
    // the handle must be closed either way, and closing a null one does nothing.
    const std::string why = fDb != nullptr ? sqlite3_errmsg(fDb) : sqlite3_errstr(opened);
    sqlite3_close(fDb);
    throw EStoreRefused(TWhy::wUnusable, "cannot open the database " + fPath + ": " + why);
  }
  try {
    // The call returns 1 for read-only, 0 for read-write and -1 when there is no such database;
    // only 1 is refused.
    if (sqlite3_db_readonly(fDb, "main") == 1) {
      throw EStoreRefused(TWhy::wUnusable, "the database " + fPath + " is read-only for this user");
    }
    // Checking comes before anything that writes: taking the lock, switching to WAL and migrating
    // all change the file. The model is read last because it needs the final schema.
    CheckBeforeWriting();
    TakeForThisProcess();
    MigrateSchema(fDb);
    fKept = ReadKeptModel(fDb);
  } catch (const ESqliteError& e) {
    sqlite3_close(fDb);
    // Damage is tested first, so a damaged file is never reported as busy or merely unusable.
    if (e.Damaged()) {
      throw EStoreRefused(TWhy::wDamaged, "the database " + fPath + " is damaged or not zvfmsd's (" + e.what() +
                                              "); it is left as it is: move it away to start afresh");
    }
    if (e.Code() == SQLITE_BUSY || e.Code() == SQLITE_LOCKED) {
      throw EStoreRefused(TWhy::wUnusable, "the database " + fPath + " is in use by another process (another zvfmsd?)");
    }
    throw EStoreRefused(TWhy::wUnusable, "cannot use the database " + fPath + ": " + e.what());
  } catch (const EStoreRefused&) {
    sqlite3_close(fDb);
    throw;
  }
}

TSqliteStore::~TSqliteStore() { sqlite3_close(fDb); }

void TSqliteStore::CheckBeforeWriting() {
  // Another process writing now is refused at once rather than waited for.
  sqlite3_busy_timeout(fDb, 0);
  const int version = SchemaVersion(fDb);  // a file that is no database fails here
  if (version > kSchemaVersion) {
    throw EStoreRefused(EStoreRefused::TWhy::wNewer,
                        "the database " + fPath + " has schema version " + std::to_string(version) +
                            ", newer than this zvfmsd's " + std::to_string(kSchemaVersion) +
                            "; it is left as it is: run a newer zvfmsd on it");
  }
  // A sound file gives a single "ok" row; otherwise each row names one problem, and the first such
  // row becomes the error.
  TStatement check(fDb, "PRAGMA quick_check");
  while (check.Step()) {
    const std::u16string line = check.Text(0);
    if (line != u"ok") throw ESqliteError("quick check: " + std::string(line.begin(), line.end()), SQLITE_CORRUPT);
  }
  // SQLITE_NOTADB makes Damaged true, so the file is refused as damaged. An empty version-0 file
  // holds no tables and goes on to step 1.
  if (version == 0 && HoldsForeignTables(fDb)) throw ESqliteError("it holds tables but no schema version", SQLITE_NOTADB);
}

void TSqliteStore::TakeForThisProcess() {
  // Exclusive locking before WAL: the WAL index lives in this process's
  // memory, and the first write below keeps the file locked until we end.
  ExecSql(fDb, "PRAGMA locking_mode = EXCLUSIVE");
  {
    TStatement journal(fDb, "PRAGMA journal_mode = WAL");
    if (!journal.Step() || journal.Text(0) != u"wal") {
      throw ESqliteError("the database cannot use write-ahead logging", SQLITE_CANTOPEN);
    }
  }  // finished before the transaction below: a statement still open would hold it
  // FULL makes each commit sync the log before Commit returns.
  ExecSql(fDb, "PRAGMA synchronous = FULL");
  // This empty write transaction takes the write lock. Under EXCLUSIVE locking mode the lock is
  // kept after the commit, so a second process gets SQLITE_BUSY.
  ExecSql(fDb, "BEGIN IMMEDIATE");
  ExecSql(fDb, "COMMIT");
}

void TSqliteStore::Begin() {
  // The mutex is taken before BEGIN, so a second thread waits here instead of failing inside
  // SQLite. If BEGIN fails, the mutex is released so the next Begin does not block forever.
  fTransaction.lock();
  try {
    ExecSql(fDb, "BEGIN IMMEDIATE");
  } catch (...) {
    fTransaction.unlock();
    throw;
  }
}

void TSqliteStore::Commit() {
  // A failed commit leaves the transaction open: the caller's Rollback ends it
  // and releases the lock.
  ExecSql(fDb, "COMMIT");
  fTransaction.unlock();
}

void TSqliteStore::Rollback() noexcept {
  // A ROLLBACK is issued only while a transaction is open; SQLite may already have ended it after
  // a failed statement or commit.
  if (sqlite3_get_autocommit(fDb) == 0) sqlite3_exec(fDb, "ROLLBACK", nullptr, nullptr, nullptr);
  fTransaction.unlock();
}

void TSqliteStore::PutMeta(const char* aKey, int64_t aValue) {
  // The key is the primary key, so writing a key again replaces its value.
  TStatement(fDb, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)").Bind(1, Key(aKey)).Bind(2, aValue).Run();
}

void TSqliteStore::PutGroup(const featureblocks::TGroupInfo& aGroup) {
  // The group's row is replaced, then its font list is rewritten whole. The old positions are
  // deleted and the new ones inserted with their vector index, so fonts {7, 3} become positions 0
  // and 1 in that order.
  TStatement(fDb, "INSERT OR REPLACE INTO groups(id, parent, name) VALUES(?1, ?2, ?3)")
      .Bind(1, aGroup.fId)
      .Bind(2, aGroup.fParent)
      .Bind(3, aGroup.fName)
      .Run();
  TStatement(fDb, "DELETE FROM group_fonts WHERE group_id = ?1").Bind(1, aGroup.fId).Run();
  // One statement is prepared once and reused for each font, since Run resets it.
  TStatement font(fDb, "INSERT INTO group_fonts(group_id, position, font_id) VALUES(?1, ?2, ?3)");
  for (size_t i = 0; i < aGroup.fFonts.size(); ++i) {
    font.Bind(1, aGroup.fId).Bind(2, static_cast<int64_t>(i)).Bind(3, aGroup.fFonts[i]).Run();
  }
}

void TSqliteStore::DeleteGroup(int32_t aId) {
  // The fonts go before the group's row; both deletes are part of the caller's transaction.
  TStatement(fDb, "DELETE FROM group_fonts WHERE group_id = ?1").Bind(1, aId).Run();
  TStatement(fDb, "DELETE FROM groups WHERE id = ?1").Bind(1, aId).Run();
}

void TSqliteStore::PutNextIds(int32_t aNextGroupId, int32_t aNextLibraryId) {
  PutMeta("next_group_id", aNextGroupId);
  PutMeta("next_library_id", aNextLibraryId);
}

void TSqliteStore::PutNote(uint32_t aFont, const std::u16string& aNote) {
  // An empty note is kept as no row, so a missing row reads as an empty note; PutRating treats
  // rating 0 the same way.
  if (aNote.empty()) {
    TStatement(fDb, "DELETE FROM notes WHERE font_id = ?1").Bind(1, aFont).Run();
  } else {
    TStatement(fDb, "INSERT OR REPLACE INTO notes(font_id, note) VALUES(?1, ?2)").Bind(1, aFont).Bind(2, aNote).Run();
  }
}

void TSqliteStore::PutRating(uint32_t aFont, int32_t aRating) {
  if (aRating == 0) {
    TStatement(fDb, "DELETE FROM ratings WHERE font_id = ?1").Bind(1, aFont).Run();
  } else {
    TStatement(fDb, "INSERT OR REPLACE INTO ratings(font_id, rating) VALUES(?1, ?2)").Bind(1, aFont).Bind(2, aRating).Run();
  }
}

void TSqliteStore::PutTags(uint32_t aFont, const std::set<std::u16string>& aTags) {
  // The tag set replaces the old one whole. A std::set holds no duplicates, so PRIMARY
  // KEY(font_id, tag) never conflicts in the loop.
  TStatement(fDb, "DELETE FROM tags WHERE font_id = ?1").Bind(1, aFont).Run();
  TStatement tag(fDb, "INSERT INTO tags(font_id, tag) VALUES(?1, ?2)");
  for (const std::u16string& name : aTags) tag.Bind(1, aFont).Bind(2, name).Run();
}

void TSqliteStore::PutLibrary(const featureblocks::TLibraryEntry& aLibrary) {
  TStatement(fDb, "INSERT OR REPLACE INTO libraries(id, name, path) VALUES(?1, ?2, ?3)")
      .Bind(1, aLibrary.fId)
      .Bind(2, aLibrary.fName)
      .Bind(3, aLibrary.fPath)
      .Run();
}

void TSqliteStore::DeleteLibrary(int32_t aId) { TStatement(fDb, "DELETE FROM libraries WHERE id = ?1").Bind(1, aId).Run(); }

void TSqliteStore::PutView(const std::u16string& aName, const std::u16string& aSource) {
  TStatement(fDb, "INSERT OR REPLACE INTO views(name, source) VALUES(?1, ?2)").Bind(1, aName).Bind(2, aSource).Run();
}

void TSqliteStore::DeleteView(const std::u16string& aName) {
  TStatement(fDb, "DELETE FROM views WHERE name = ?1").Bind(1, aName).Run();
}

void TSqliteStore::PutTakenBack(const TKeptFont& aFont) {
  TStatement(fDb, "INSERT OR REPLACE INTO taken_back_fonts(id, family, style, library) VALUES(?1, ?2, ?3, ?4)")
      .Bind(1, aFont.fId)
      .Bind(2, aFont.fFamily)
      .Bind(3, aFont.fStyle)
      .Bind(4, aFont.fLibrary)
      .Run();
}

// A marker row: its presence with value 1 is what is stored.
void TSqliteStore::MarkFontsStored() { PutMeta("fonts_stored", 1); }

void TSqliteStore::PutPlugin(const TKeptPlugin& aPlugin) {
  // fInstalled is stored as an INTEGER 0 or 1.
  TStatement(fDb, "INSERT OR REPLACE INTO plugins(id, name, major, minor, installed) VALUES(?1, ?2, ?3, ?4, ?5)")
      .Bind(1, aPlugin.fId)
      .Bind(2, aPlugin.fName)
      .Bind(3, aPlugin.fMajor)
      .Bind(4, aPlugin.fMinor)
      .Bind(5, aPlugin.fInstalled ? 1 : 0)
      .Run();
}

void TSqliteStore::PutIgnored(const maintenanceblocks::TIgnoredFont& aFont) {
  TStatement(fDb, "INSERT OR REPLACE INTO ignored_fonts(id, family, style, reason) VALUES(?1, ?2, ?3, ?4)")
      .Bind(1, aFont.fId)
      .Bind(2, aFont.fFamily)
      .Bind(3, aFont.fStyle)
      .Bind(4, aFont.fReason)
      .Run();
}

void TSqliteStore::DeleteIgnored(uint32_t aId) {
  TStatement(fDb, "DELETE FROM ignored_fonts WHERE id = ?1").Bind(1, aId).Run();
}

void TSqliteStore::PutScans(uint32_t aScans) { PutMeta("scans", aScans); }

void TSqliteStore::MarkMaintenanceStored() { PutMeta("maintenance_stored", 1); }

void TSqliteStore::PutSettings(const RawByteString& aDocument) {
  // The id is always 1, and the schema's CHECK(id = 1) keeps the table to that one row.
  TStatement(fDb, "INSERT OR REPLACE INTO settings(id, document) VALUES(1, ?1)").BindBlob(1, aDocument).Run();
}

}  // namespace zvfmsd
