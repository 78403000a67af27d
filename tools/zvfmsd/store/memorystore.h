// The store that keeps nothing: the model lives for one run, as zvfmsd's
// --memory asks and as the Windows builds always have it (Debian has no
// SQLite for mingw-w64).
#pragma once

#include "modelstore.h"

namespace zvfmsd {

class TMemoryStore final : public TModelStore {
 public:
  const TKeptModel& Kept() const override { return fKept; }
  std::string Where() const override { return "in memory (nothing kept after the service ends)"; }
  void Begin() override {}
  void Commit() override {}
  void Rollback() noexcept override {}
  void PutGroup(const featureblocks::TGroupInfo&) override {}
  void DeleteGroup(int32_t) override {}
  void PutNextIds(int32_t, int32_t) override {}
  void PutNote(uint32_t, const std::u16string&) override {}
  void PutRating(uint32_t, int32_t) override {}
  void PutTags(uint32_t, const std::set<std::u16string>&) override {}
  void PutLibrary(const featureblocks::TLibraryEntry&) override {}
  void DeleteLibrary(int32_t) override {}
  void PutView(const std::u16string&, const std::u16string&) override {}
  void DeleteView(const std::u16string&) override {}
  void PutTakenBack(const TKeptFont&) override {}
  void MarkFontsStored() override {}
  void PutPlugin(const TKeptPlugin&) override {}
  void PutIgnored(const maintenanceblocks::TIgnoredFont&) override {}
  void DeleteIgnored(uint32_t) override {}
  void PutScans(uint32_t) override {}
  void MarkMaintenanceStored() override {}
  void PutSettings(const RawByteString&) override {}

 private:
  const TKeptModel fKept{};  // nothing, ever
};

}  // namespace zvfmsd
