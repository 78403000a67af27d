#include "maintenancemodel.h"

#include <algorithm>
#include <mutex>

#include "utils/safeformat.h"
#include "zvfmsapi/nodes/nodeprotocols.h"

namespace zvfmsd {

namespace mb = maintenanceblocks;
using TNotifier = TChangeNotifierProtocol;

namespace {
std::u16string VersionText(uint32_t aMajor, uint32_t aMinor) {
  const std::string text = SafeFormat("%u.%u", aMajor, aMinor);
  return std::u16string(text.begin(), text.end());
}
}  // namespace

TMaintenanceModel::TMaintenanceModel(TServiceModel& aFonts) : fFonts(aFonts) {
  struct Seed {
    const char16_t* name;
    uint32_t major, minor;
    bool installed;
  };
  const Seed plugins[] = {{u"Glyph Inspector", 2, 1, true}, {u"Web Font Sync", 1, 4, false}, {u"Print Sampler", 0, 9, true}};
  int32_t id = 1;
  for (const Seed& seed : plugins) {
    fPlugins.push_back({{id++, seed.name, VersionText(seed.major, seed.minor), seed.installed}, seed.major, seed.minor});
  }
  fIssues = {{1, u"Fonts\\Aldine Serif (TrueType)", u"the file it names does not exist"},
             {2, u"Fonts\\Courier Mono (TrueType)", u"registered twice under other names"}};
  fIgnored = {{101, u"Broken Script", u"Regular", u"damaged file"},
              {102, u"Quill Hand", u"Italic", u"duplicate of another font"},
              {103, u"Old Symbol", u"Regular", u"no metrics"}};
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
  switch (aAction) {
    case TPluginAction::paInstall: found->fInfo.fInstalled = true; break;
    case TPluginAction::paUninstall: found->fInfo.fInstalled = false; break;
    case TPluginAction::paUpdate: found->fInfo.fVersion = VersionText(found->fMajor, ++found->fMinor); break;
  }
  changes.Add(TNotifier::kPluginManagerCode);
  return {};
}

mb::TCycleInfo TMaintenanceModel::CycleInfo() {
  const featureblocks::TSummary fonts = fFonts.Summary({});
  std::lock_guard<TCriticalSection> guard(fLock);
  return {fScans + 1, fonts.fFonts, fonts.fActive, u"idle"};
}

std::vector<mb::TRegistryIssue> TMaintenanceModel::RegistryIssues() {
  std::lock_guard<TCriticalSection> guard(fLock);
  return fIssues;
}

void TMaintenanceModel::Rescan() {
  TChangeBatch changes(fFonts.Changes());  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  ++fScans;
  changes.Add(TNotifier::kRegistryFixerCode, static_cast<uint32_t>(fIssues.size()), fScans);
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
      if (found == fIgnored.end()) continue;
      taken.push_back(*found);
      fIgnored.erase(found);
    }
  }
  // The catalogue publishes the fonts' arrival itself; no lock of ours is held.
  for (const mb::TIgnoredFont& font : taken) fFonts.AddFont(font.fFamily, font.fStyle, 1);
  return static_cast<uint32_t>(taken.size());
}

}  // namespace zvfmsd
