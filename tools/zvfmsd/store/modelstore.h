// Where the stand-in service keeps its model between runs. The models
// (model.h, maintenancemodel.h, the settings node) hold their state in memory
// and write every change through one of these stores, inside one transaction
// that is committed before the change is answered or announced. A store that
// keeps nothing (memorystore.h) gives today's one-run model; the SQLite store
// (sqlitestore.h, Linux builds) keeps it in a file of the state directory.
//
// A store is used by the models' own locks in turn (each model holds its lock
// across its transaction); the store's lock orders them, and nothing in a
// store calls back into a model.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "utils/readerwriter.h"
#include "zvfmsapi/nodes/featureblocks.h"
#include "zvfmsapi/nodes/maintenanceblocks.h"

namespace zvfmsd {

// A store that could not read or write: the change it was part of is not made.
class EStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A plug-in as it is kept: its version in parts, so that an update goes on
// counting from the kept one.
struct TKeptPlugin {
  int32_t fId = 0;
  std::u16string fName;
  uint32_t fMajor = 0;
  uint32_t fMinor = 0;
  bool fInstalled = false;
};

// A font taken back from the ignored ones: it joins the catalogue again at
// every start.
struct TKeptFont {
  uint32_t fId = 0;
  std::u16string fFamily;
  std::u16string fStyle;
  int32_t fLibrary = 0;
};

// What the font model keeps.
struct TKeptFontModel {
  std::map<int32_t, featureblocks::TGroupInfo> fGroups;
  int32_t fNextGroupId = 1;
  std::map<uint32_t, std::u16string> fNotes;
  std::map<uint32_t, int32_t> fRatings;
  std::map<uint32_t, std::set<std::u16string>> fTags;
  std::map<int32_t, featureblocks::TLibraryEntry> fLibraries;
  int32_t fNextLibraryId = 1;
  std::map<std::u16string, std::u16string> fViews;
  std::vector<TKeptFont> fTakenBack;
};

// What the maintenance model keeps.
struct TKeptMaintenance {
  std::vector<TKeptPlugin> fPlugins;
  std::vector<maintenanceblocks::TIgnoredFont> fIgnored;
  uint32_t fScans = 0;
};

// The whole model as a store read it when it opened; a part that was never
// stored is empty (its model starts from its seed and stores that).
struct TKeptModel {
  std::optional<TKeptFontModel> fFonts;
  std::optional<TKeptMaintenance> fMaintenance;
  std::optional<RawByteString> fSettings;  // the settings document's full form
};

class TModelStore {
 public:
  virtual ~TModelStore() = default;

  // What the store held when it opened.
  virtual const TKeptModel& Kept() const = 0;
  // "in memory" or the database file's path, for the console.
  virtual std::string Where() const = 0;

  // A transaction: Begin takes the store's lock until Commit or Rollback.
  // Every write below raises EStoreError on failure; the caller rolls back.
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;

  // The font model. A group is written whole (its fonts in order).
  virtual void PutGroup(const featureblocks::TGroupInfo& aGroup) = 0;
  virtual void DeleteGroup(int32_t aId) = 0;
  virtual void PutNextIds(int32_t aNextGroupId, int32_t aNextLibraryId) = 0;
  // An empty note, a zero rating or no tags removes the font's row.
  virtual void PutNote(uint32_t aFont, const std::u16string& aNote) = 0;
  virtual void PutRating(uint32_t aFont, int32_t aRating) = 0;
  virtual void PutTags(uint32_t aFont, const std::set<std::u16string>& aTags) = 0;
  virtual void PutLibrary(const featureblocks::TLibraryEntry& aLibrary) = 0;
  virtual void DeleteLibrary(int32_t aId) = 0;
  virtual void PutView(const std::u16string& aName, const std::u16string& aSource) = 0;
  virtual void DeleteView(const std::u16string& aName) = 0;
  virtual void PutTakenBack(const TKeptFont& aFont) = 0;
  // Marks the font model's part stored (written with its seed).
  virtual void MarkFontsStored() = 0;

  // The maintenance model.
  virtual void PutPlugin(const TKeptPlugin& aPlugin) = 0;
  virtual void PutIgnored(const maintenanceblocks::TIgnoredFont& aFont) = 0;
  virtual void DeleteIgnored(uint32_t aId) = 0;
  virtual void PutScans(uint32_t aScans) = 0;
  virtual void MarkMaintenanceStored() = 0;

  // The settings document, whole.
  virtual void PutSettings(const RawByteString& aDocument) = 0;
};

// Runs aWrites as one transaction of aStore; the reason it failed (nothing
// of it is kept), or an empty text once it is committed.
template <class F>
std::string KeepInStore(TModelStore& aStore, F&& aWrites) {
  try {
    aStore.Begin();
  } catch (const EStoreError& e) {
    return std::string("the service cannot keep the change: ") + e.what();
  }
  try {
    aWrites();
    aStore.Commit();
    return {};
  } catch (const EStoreError& e) {
    aStore.Rollback();
    return std::string("the service cannot keep the change: ") + e.what();
  }
}

}  // namespace zvfmsd
