#include "maintenancecmds.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

#include "featureholder.h"
#include "fontlibapi/blockdecoder.h"
#include "fontlibapi/changenotifier.h"
#include "fontlibapi/cyclemanager.h"
#include "fontlibapi/ignoredfonts.h"
#include "fontlibapi/pluginmanager.h"
#include "fontlibapi/registryfixer.h"
#include "platform/platform.h"
#include "utils/readerwriter.h"
#include "zvfmsapi/nodes/featureblocks.h"
#include "zvfmsapi/nodes/maintenanceblocks.h"

namespace zvfontctl {

namespace {

namespace mb = maintenanceblocks;
namespace fb = featureblocks;

std::string U8(const std::u16string& aText) { return platform::Utf16ToUtf8(aText); }

// One answer of one block: the callback copies it (it is valid only during
// the call) and wakes the main thread.
class BlockAnswer {
 public:
  static void ZVF_STDCALL Take(void* aUserData, uint32_t aId, const uint8_t* aData, uint32_t aSize) {
    auto& self = *static_cast<BlockAnswer*>(aUserData);
    std::lock_guard<std::mutex> guard(self.fLock);
    self.fId = aId;
    self.fBlock = aSize == 0 ? RawByteString() : RawByteString(reinterpret_cast<const char*>(aData), aSize);
    self.fDone = true;
    self.fChanged.notify_all();
  }
  // The block of the answer to aId, or false when none came within 10 s.
  bool Wait(uint32_t aId, RawByteString& aBlock) {
    if (aId == 0) {
      std::fprintf(stderr, "zvfontctl: the library refused the request\n");
      return false;
    }
    std::unique_lock<std::mutex> lock(fLock);
    if (!fChanged.wait_for(lock, std::chrono::seconds(10), [&] { return fDone; })) {
      std::fprintf(stderr, "zvfontctl: no answer from the service within 10 s\n");
      return false;
    }
    std::printf("(request %u answered)\n", fId);
    aBlock = fBlock;
    return fId == aId;
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fDone = false;     // guarded by fLock
  uint32_t fId = 0;       // guarded by fLock
  RawByteString fBlock;   // guarded by fLock
};

// Waits for the answer to aId and prints it with aPrint; a block that does
// not decode is an error.
template <class F>
int WaitAndPrint(BlockAnswer& aAnswer, uint32_t aId, F aPrint) {
  RawByteString block;
  if (!aAnswer.Wait(aId, block)) return 1;
  try {
    aPrint(block);
    return 0;
  } catch (const EBlockDecodeError& e) {
    std::fprintf(stderr, "zvfontctl: the answer does not decode: %s\n", e.what());
    return 1;
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: zvfontctl plugins list | install ID | uninstall ID | update ID\n"
               "       zvfontctl cycle\n"
               "       zvfontctl registry list | scan\n"
               "       zvfontctl ignored list | unignore ID...\n"
               "       zvfontctl watch [--count N] [--timeout-ms N]\n");
  return 2;
}

void PrintPlugins(const RawByteString& aBlock) {
  for (const TBlockRow& plugin : DecodeBlock(zvf_block_plugin_list, aBlock)) {
    std::printf("  plug-in %d  %-16s %-6s %s\n", plugin["id"].fInteger, U8(plugin["name"].fText).c_str(),
                U8(plugin["version"].fText).c_str(), plugin["installed"].fBoolean ? "installed" : "");
  }
}

int Plugins(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  if (aArgs.size() < 2) return Usage();
  Feature<IFontLibPluginManager> plugins(aClient, GUID_PLUGINMANAGER);
  if (!plugins) return 1;
  BlockAnswer answer;
  uint32_t id = 0;
  const std::string& what = aArgs[1];
  if (what == "list") {
    id = plugins->RequestList(&BlockAnswer::Take, &answer);
  } else if (aArgs.size() >= 3 && (what == "install" || what == "uninstall" || what == "update")) {
    const int32_t plugin = std::stoi(aArgs[2]);
    if (what == "install") id = plugins->InstallPlugin(plugin, &BlockAnswer::Take, &answer);
    if (what == "uninstall") id = plugins->UninstallPlugin(plugin, &BlockAnswer::Take, &answer);
    if (what == "update") id = plugins->UpdatePlugin(plugin, &BlockAnswer::Take, &answer);
  } else {
    return Usage();
  }
  return WaitAndPrint(answer, id, PrintPlugins);
}

int Cycle(IZVFMSClient* aClient) {
  Feature<IFontLibCycleManager> cycles(aClient, GUID_CYCLEMANAGER);
  if (!cycles) return 1;
  BlockAnswer answer;
  return WaitAndPrint(answer, cycles->RequestCycleInfo(&BlockAnswer::Take, &answer), [](const RawByteString& aBlock) {
    const TBlockRow info = DecodeBlock(zvf_block_cycle_info, aBlock).at(0);
    std::printf("cycle %u: %s, %u font(s) checked, %u active\n", info["cycle"].fCardinal,
                U8(info["state"].fText).c_str(), info["fonts checked"].fCardinal, info["active fonts"].fCardinal);
  });
}

int Registry(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  if (aArgs.size() < 2 || (aArgs[1] != "list" && aArgs[1] != "scan")) return Usage();
  Feature<IFontLibRegistryFixer> registry(aClient, GUID_REGISTRYFIXER);
  if (!registry) return 1;
  BlockAnswer answer;
  const uint32_t id = aArgs[1] == "list" ? registry->RequestList(&BlockAnswer::Take, &answer)
                                         : registry->RescanForIssues(&BlockAnswer::Take, &answer);
  return WaitAndPrint(answer, id, [](const RawByteString& aBlock) {
    const auto issues = DecodeBlock(zvf_block_registry_problem_list, aBlock);
    std::printf("%u registry problem(s)\n", static_cast<unsigned>(issues.size()));
    for (const TBlockRow& issue : issues) {
      std::printf("  %u  %s: %s\n", issue["id"].fCardinal, U8(issue["value"].fText).c_str(),
                  U8(issue["problem"].fText).c_str());
    }
  });
}

int Ignored(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  if (aArgs.size() < 2) return Usage();
  Feature<IFontLibIgnoredFonts> ignored(aClient, GUID_IGNOREDFONTS);
  if (!ignored) return 1;
  BlockAnswer answer;
  uint32_t id = 0;
  if (aArgs[1] == "list") {
    id = ignored->RequestList(&BlockAnswer::Take, &answer);
  } else if (aArgs[1] == "unignore" && aArgs.size() >= 3) {
    std::vector<uint32_t> fonts;
    for (size_t i = 2; i < aArgs.size(); ++i) fonts.push_back(static_cast<uint32_t>(std::stoul(aArgs[i])));
    const RawByteString block = fb::EncodeFontIds(fonts);
    id = ignored->UnIgnoreItems(&BlockAnswer::Take, &answer, block.data(), static_cast<int32_t>(block.size()));
  } else {
    return Usage();
  }
  return WaitAndPrint(answer, id, [](const RawByteString& aBlock) {
    const auto fonts = DecodeBlock(zvf_block_ignored_font_list, aBlock);
    std::printf("%u ignored font(s)\n", static_cast<unsigned>(fonts.size()));
    for (const TBlockRow& font : fonts) {
      std::printf("  %3u  %-16s %-8s %s\n", font["id"].fCardinal, U8(font["family"].fText).c_str(),
                  U8(font["style"].fText).c_str(), U8(font["reason"].fText).c_str());
    }
  });
}

// Prints each notification as one line and counts them for the main thread.
class Watcher {
 public:
  struct Slot {
    Watcher* watcher;
    const char* kind;
  };
  static void ZVF_STDCALL Plain(void* aUserData) {
    auto* slot = static_cast<Slot*>(aUserData);
    slot->watcher->Line(std::string("change: ") + slot->kind);
  }
  static void ZVF_STDCALL Values(void* aUserData, uint32_t aValue1, uint32_t aValue2) {
    auto* slot = static_cast<Slot*>(aUserData);
    std::string text = std::string("change: ") + slot->kind + " " + std::to_string(aValue1) + " " + std::to_string(aValue2);
    if (std::string(slot->kind) == "group") text += GroupChangeText(aValue2);
    slot->watcher->Line(text);
  }
  static void ZVF_STDCALL Data(void* aUserData, const uint8_t* aData, uint32_t aSize) {
    auto* slot = static_cast<Slot*>(aUserData);
    std::string text = std::string("change: ") + slot->kind;
    try {
      std::string ids;
      for (const TBlockRow& font : DecodeBlock(zvf_block_font_ids, aData, aSize)) {
        ids += (ids.empty() ? "" : ",") + std::to_string(font["id"].fCardinal);
      }
      text += " of font(s) " + ids;
    } catch (const EBlockDecodeError&) {
      text += " (" + std::to_string(aSize) + " bytes that do not decode)";
    }
    slot->watcher->Line(text);
  }

  void Watch(IFontLibChangeNotifier* aNotifier) {
    aNotifier->SetActiveChangedNotifier(&fSlots[0], &Plain);
    aNotifier->SetLibraryChangedNotifier(&fSlots[1], &Plain);
    aNotifier->SetLibraryManagerChangedNotifier(&fSlots[2], &Plain);
    aNotifier->SetPluginManagerChangedNotifier(&fSlots[3], &Plain);
    aNotifier->SetGroupChangedNotifier(&fSlots[4], &Values);
    aNotifier->SetUserDataChangedNotifier(&fSlots[5], &Data);
    aNotifier->SetRegistryFixerChangedNotifier(&fSlots[6], &Values);
    aNotifier->SetTagManagerChangedNotifier(&fSlots[7], &Plain);
  }
  // Switches every kind off; a notifier already running may still finish.
  static void Stop(IFontLibChangeNotifier* aNotifier) {
    aNotifier->SetActiveChangedNotifier(nullptr, nullptr);
    aNotifier->SetLibraryChangedNotifier(nullptr, nullptr);
    aNotifier->SetLibraryManagerChangedNotifier(nullptr, nullptr);
    aNotifier->SetPluginManagerChangedNotifier(nullptr, nullptr);
    aNotifier->SetGroupChangedNotifier(nullptr, nullptr);
    aNotifier->SetUserDataChangedNotifier(nullptr, nullptr);
    aNotifier->SetRegistryFixerChangedNotifier(nullptr, nullptr);
    aNotifier->SetTagManagerChangedNotifier(nullptr, nullptr);
  }
  // True once aCount notifications arrived, false at the time-out.
  bool WaitFor(uint32_t aCount, uint32_t aTimeoutMs) {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, std::chrono::milliseconds(aTimeoutMs), [&] { return aCount > 0 && fCount >= aCount; });
  }

 private:
  static std::string GroupChangeText(uint32_t aChange) {
    switch (static_cast<mb::TGroupChange>(aChange)) {
      case mb::TGroupChange::gcAdded: return " (added)";
      case mb::TGroupChange::gcChanged: return " (changed)";
      case mb::TGroupChange::gcDeleted: return " (deleted)";
      case mb::TGroupChange::gcMoved: return " (moved)";
    }
    return "";
  }
  void Line(const std::string& aText) {
    std::lock_guard<std::mutex> guard(fLock);
    std::printf("%s\n", aText.c_str());
    std::fflush(stdout);
    ++fCount;
    fChanged.notify_all();
  }

  Slot fSlots[8] = {{this, "active fonts"},   {this, "library"},   {this, "library manager"},
                    {this, "plug-in manager"}, {this, "group"},     {this, "user data"},
                    {this, "registry fixer"},  {this, "tag manager"}};
  std::mutex fLock;
  std::condition_variable fChanged;
  uint32_t fCount = 0;  // guarded by fLock
};

int Watch(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  uint32_t count = 0;
  uint32_t timeoutMs = 30000;
  for (size_t i = 1; i + 1 < aArgs.size(); i += 2) {
    if (aArgs[i] == "--count") {
      count = static_cast<uint32_t>(std::stoul(aArgs[i + 1]));
    } else if (aArgs[i] == "--timeout-ms") {
      timeoutMs = static_cast<uint32_t>(std::stoul(aArgs[i + 1]));
    } else {
      return Usage();
    }
  }
  Feature<IFontLibChangeNotifier> notifier(aClient, GUID_CHANGENOTIFIER);
  if (!notifier) return 1;
  // Outlives the client: a notifier that read its pair before Stop may still
  // be running when this returns.
  static Watcher watcher;
  watcher.Watch(notifier.operator->());
  std::printf("watching\n");
  std::fflush(stdout);
  const bool all = watcher.WaitFor(count, timeoutMs);
  Watcher::Stop(notifier.operator->());
  if (count > 0 && !all) {
    std::fprintf(stderr, "zvfontctl: fewer than %u change(s) within %u ms\n", count, timeoutMs);
    return 1;
  }
  return 0;
}

}  // namespace

bool IsMaintenanceCommand(const std::string& aWord) {
  return aWord == "plugins" || aWord == "cycle" || aWord == "registry" || aWord == "ignored" || aWord == "watch";
}

int MaintenanceCommand(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  try {
    const std::string& word = aArgs[0];
    if (word == "plugins") return Plugins(aClient, aArgs);
    if (word == "cycle") return Cycle(aClient);
    if (word == "registry") return Registry(aClient, aArgs);
    if (word == "ignored") return Ignored(aClient, aArgs);
    if (word == "watch") return Watch(aClient, aArgs);
  } catch (const std::logic_error&) {  // std::stoi and friends on a word that is no number
    std::fprintf(stderr, "zvfontctl: expected a number\n");
  }
  return Usage();
}

}  // namespace zvfontctl
