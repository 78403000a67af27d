// The model kept in one SQLite database file (Linux builds). Opening it
// checks the file before anything is written to it: a file that is not a
// database, fails SQLite's quick check, holds another program's tables or is
// of a newer schema is refused and left as it is. Then it takes the file for
// this process alone (another zvfmsd on the same state is refused), switches
// it to WAL, brings an older schema up to date and reads the whole model.
// Each transaction is committed with a full sync: once a change is answered,
// neither a killed service nor a lost machine loses it.
#pragma once

#include <sqlite3.h>

#include <mutex>
#include <string>

#include "../modelstore.h"

namespace zvfmsd {

// Why a database cannot be used; the message names the file and what to do.
class EStoreRefused : public std::runtime_error {
 public:
  enum class TWhy { wDamaged, wNewer, wUnusable };
  EStoreRefused(TWhy aWhy, const std::string& aWhat) : std::runtime_error(aWhat), fWhy(aWhy) {}
  TWhy Why() const noexcept { return fWhy; }

 private:
  TWhy fWhy;
};

class TSqliteStore final : public TModelStore {
 public:
  // Opens (or creates) the database at aPath (UTF-8); raises EStoreRefused.
  explicit TSqliteStore(const std::string& aPath);
  ~TSqliteStore() override;
  TSqliteStore(const TSqliteStore&) = delete;
  TSqliteStore& operator=(const TSqliteStore&) = delete;

  const TKeptModel& Kept() const override { return fKept; }
  std::string Where() const override { return "in " + fPath; }
  void Begin() override;
  void Commit() override;
  void Rollback() noexcept override;
  void PutGroup(const featureblocks::TGroupInfo& aGroup) override;
  void DeleteGroup(int32_t aId) override;
  void PutNextIds(int32_t aNextGroupId, int32_t aNextLibraryId) override;
  void PutNote(uint32_t aFont, const std::u16string& aNote) override;
  void PutRating(uint32_t aFont, int32_t aRating) override;
  void PutTags(uint32_t aFont, const std::set<std::u16string>& aTags) override;
  void PutLibrary(const featureblocks::TLibraryEntry& aLibrary) override;
  void DeleteLibrary(int32_t aId) override;
  void PutView(const std::u16string& aName, const std::u16string& aSource) override;
  void DeleteView(const std::u16string& aName) override;
  void PutTakenBack(const TKeptFont& aFont) override;
  void MarkFontsStored() override;
  void PutPlugin(const TKeptPlugin& aPlugin) override;
  void PutIgnored(const maintenanceblocks::TIgnoredFont& aFont) override;
  void DeleteIgnored(uint32_t aId) override;
  void PutScans(uint32_t aScans) override;
  void MarkMaintenanceStored() override;
  void PutSettings(const RawByteString& aDocument) override;

 private:
  void CheckBeforeWriting();
  void TakeForThisProcess();
  void PutMeta(const char* aKey, int64_t aValue);

  const std::string fPath;
  sqlite3* fDb = nullptr;
  TKeptModel fKept;  // read by the constructor, then never changed
  // Held from Begin to Commit or Rollback, by whichever model's thread runs
  // the transaction; every write happens inside one.
  std::mutex fTransaction;
};

}  // namespace zvfmsd
