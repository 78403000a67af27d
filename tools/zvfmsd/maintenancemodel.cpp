/*
 * Holds plug-ins, a scan count, registry problems and ignored fonts beside a TServiceModel, and
 * mirrors each lasting change into a TModelStore. Every mutator takes fLock and writes the new
 * state through KeepInStore first. It changes memory only when that returns an empty refusal, so a
 * refused write leaves the model as it was. Attach either adopts what the store kept or writes the
 * constructor's seed into it. Notices go into a TChangeBatch built before the lock, so they are
 * published after fLock is released, and UnIgnore hands fonts to the font model only after
 * dropping fLock.
 */
#include "maintenancemodel.h"

#include <algorithm>
#include <mutex>

#include "store/memorystore.h"
#include "utils/safeformat.h"
#include "zvfmsapi/nodes/nodeprotocols.h"

namespace zvfmsd {

namespace mb = maintenanceblocks;
using TNotifier = TChangeNotifierProtocol;

namespace {
// Builds text such as "2.1" from major 2 and minor 1; the digits widen unit by unit into UTF-16,
// which holds because the format yields only ASCII.
std::u16string VersionText(uint32_t aMajor, uint32_t aMinor) {
  const std::string text = SafeFormat("%u.%u", aMajor, aMinor);
  return std::u16string(text.begin(), text.end());
}

// The store of a model not attached to one: keeps nothing.
TMemoryStore& UnattachedStore() {
  // A function-local static, built on first call and shared by every model until Attach points
  // fStore elsewhere.
  static TMemoryStore sStore;
  return sStore;
}

// The version text is not part of the kept record; Attach rebuilds it from major and minor.
TKeptPlugin Kept(const mb::TPluginInfo& aInfo, uint32_t aMajor, uint32_t aMinor) {
  return {aInfo.fId, aInfo.fName, aMajor, aMinor, aInfo.fInstalled};
}
}  // namespace

TMaintenanceModel::TMaintenanceModel(TServiceModel& aFonts) : fFonts(aFonts), fStore(&UnattachedStore()) {
  struct Seed {
    const char16_t* name;
    uint32_t major, minor;
    bool installed;
  };
  const Seed plugins[] = {{u"Glyph Inspector", 2, 1, true}, {u"Web Font Sync", 1, 4, false}, {u"Print Sampler", 0, 9, true}};
  int32_t id = 1;
  for (const Seed& seed : plugins) {
    // Ids are handed out from 1 in seed order, so the plug-ins are 1, 2 and 3, with version texts
    // "2.1", "1.4" and "0.9".
    fPlugins.push_back({{id++, seed.name, VersionText(seed.major, seed.minor), seed.installed}, seed.major, seed.minor});
  }
  // The registry problems are set only here and never written to the store, so Attach leaves them
  // as they are.
  fIssues = {{1, u"Fonts\\Aldine Serif (TrueType)", u"the file it names does not exist"},
             {2, u"Fonts\\Courier Mono (TrueType)", u"registered twice under other names"}};
  fIgnored = {{101, u"Broken Script", u"Regular", u"damaged file"},
              {102, u"Quill Hand", u"Italic", u"duplicate of another font"},
              {103, u"Old Symbol", u"Regular", u"no metrics"}};
}

TRefusal TMaintenanceModel::Attach(TModelStore& aStore) {
  std::lock_guard<TCriticalSection> guard(fLock);
  fStore = &aStore;
  const std::optional<TKeptMaintenance>& kept = aStore.Kept().fMaintenance;
  if (!kept) {
    // Nothing kept yet: the seed in memory is written to the store, and any refusal is returned
    // with the seed still in memory.
    return KeepInStore(aStore, [&] {
      for (const TPlugin& plugin : fPlugins) aStore.PutPlugin(Kept(plugin.fInfo, plugin.fMajor, plugin.fMinor));
      for (const mb::TIgnoredFont& font : fIgnored) aStore.PutIgnored(font);
      aStore.PutScans(fScans);
      // Comes after every put, so the store is marked only once the plug-ins, ignored fonts and
      // scan count have been written.
      aStore.MarkMaintenanceStored();
    });
  }
  // Otherwise the kept state replaces the seed, with each version text rebuilt from the kept major
  // and minor.
  fPlugins.clear();
  for (const TKeptPlugin& plugin : kept->fPlugins) {
    fPlugins.push_back(
        {{plugin.fId, plugin.fName, VersionText(plugin.fMajor, plugin.fMinor), plugin.fInstalled}, plugin.fMajor, plugin.fMinor});
  }
  fIgnored = kept->fIgnored;
  fScans = kept->fScans;
  return {};
}

std::vector<mb::TPluginInfo> TMaintenanceModel::Plugins() {
  std::lock_guard<TCriticalSection> guard(fLock);
  std::vector<mb::TPluginInfo> out;
  for (const TPlugin& plugin : fPlugins) out.push_back(plugin.fInfo);
  return out;
}

TRefusal TMaintenanceModel::ChangePlugin(int32_t aPluginId, TPluginAction aAction) {
  TChangeBatch changes(fFonts.Changes());  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  const auto found =
      std::find_if(fPlugins.begin(), fPlugins.end(), [&](const TPlugin& p) { return p.fInfo.fId == aPluginId; });
  if (found == fPlugins.end()) return "no plug-in " + std::to_string(aPluginId);
  // Works on a copy, so a refused store write leaves *found unchanged.
  TPlugin changed = *found;
  switch (aAction) {
    case TPluginAction::paInstall: changed.fInfo.fInstalled = true; break;
    case TPluginAction::paUninstall: changed.fInfo.fInstalled = false; break;
    // Update bumps only the minor number: 2.1 becomes 2.2, and 0.9 becomes 0.10.
    case TPluginAction::paUpdate: changed.fInfo.fVersion = VersionText(changed.fMajor, ++changed.fMinor); break;
  }
  TRefusal refused =
      KeepInStore(*fStore, [&] { fStore->PutPlugin(Kept(changed.fInfo, changed.fMajor, changed.fMinor)); });
  if (!refused.empty()) return refused;
  *found = std::move(changed);
  changes.Add(TNotifier::kPluginManagerCode);
  return {};
}

mb::TCycleInfo TMaintenanceModel::CycleInfo() {
  // Taken before fLock, so the font model's lock is never taken inside ours; the empty id list
  // counts every font.
  const featureblocks::TSummary fonts = fFonts.Summary({});
  std::lock_guard<TCriticalSection> guard(fLock);
  // The cycle number is the next scan: 1 before any scan, 3 after two.
  return {fScans + 1, fonts.fFonts, fonts.fActive, u"idle"};
}

std::vector<mb::TRegistryIssue> TMaintenanceModel::RegistryIssues() {
  std::lock_guard<TCriticalSection> guard(fLock);
  return fIssues;
}

TRefusal TMaintenanceModel::Rescan() {
  TChangeBatch changes(fFonts.Changes());  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  // Stores the count the scan will give; memory is incremented only after the store accepted it.
  TRefusal refused = KeepInStore(*fStore, [&] { fStore->PutScans(fScans + 1); });
  if (!refused.empty()) return refused;
  ++fScans;
  // Carries the problem count and the new scan count, for example 2 and 1 after the first scan.
  changes.Add(TNotifier::kRegistryFixerCode, static_cast<uint32_t>(fIssues.size()), fScans);
  return {};
}

std::vector<mb::TIgnoredFont> TMaintenanceModel::IgnoredFonts() {
  std::lock_guard<TCriticalSection> guard(fLock);
  return fIgnored;
}

uint32_t TMaintenanceModel::UnIgnore(const std::vector<uint32_t>& aIds) {
  std::vector<mb::TIgnoredFont> taken;
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    for (uint32_t id : aIds) {
      const auto found =
          std::find_if(fIgnored.begin(), fIgnored.end(), [&](const mb::TIgnoredFont& f) { return f.fId == id; });
      // A repeated id finds nothing the second time, because the first pass erased it.
      if (found == fIgnored.end()) continue;
      // A font whose deletion the store refused is neither counted nor handed on.
      if (!KeepInStore(*fStore, [&] { fStore->DeleteIgnored(id); }).empty()) continue;  // stays ignored
      taken.push_back(*found);
      fIgnored.erase(found);
    }
  }
  // The catalogue publishes the fonts' arrival itself; no lock of ours is held.
  for (const mb::TIgnoredFont& font : taken) fFonts.AddFont(font.fFamily, font.fStyle, 1);
  return static_cast<uint32_t>(taken.size());
}

}  // namespace zvfmsd
