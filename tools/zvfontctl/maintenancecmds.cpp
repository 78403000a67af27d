/*
 * Runs the plugins, cycle, registry, ignored and watch subcommands against feature interfaces
 * fetched from the client. Each request subcommand passes BlockAnswer::Take and a local
 * BlockAnswer as the callback pair. WaitAndPrint then blocks until that callback has stored the
 * block, rejects a refusal, and decodes and prints the block as JSON or text. watch points eight
 * notifier kinds at slots of one static Watcher; each callback prints a line and bumps a counter
 * that the main thread waits on before switching every kind off. MaintenanceCommand picks the
 * subcommand by its word.
 */
#include "maintenancecmds.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "featureholder.h"
#include "fontlibapi/blockdecoder.h"
#include "json.h"
#include "output.h"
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

// Converts the service's UTF-16 texts to UTF-8 for printf and JSON.
std::string U8(const std::u16string& aText) { return platform::Utf16ToUtf8(aText); }

// One answer of one block: the callback copies it (it is valid only during
// the call) and wakes the main thread.
class BlockAnswer {
 public:
  // Runs on a library thread. It stores the id, the copied block and fDone under fLock, then wakes
  // Wait.
  static void ZVF_STDCALL Take(void* aUserData, uint32_t aId, const uint8_t* aData, uint32_t aSize) {
    auto& self = *static_cast<BlockAnswer*>(aUserData);
    std::lock_guard<std::mutex> guard(self.fLock);
    self.fId = aId;
    // A zero size gives an empty block without reading aData.
    self.fBlock = aSize == 0 ? RawByteString() : RawByteString(reinterpret_cast<const char*>(aData), aSize);
    self.fDone = true;
    self.fChanged.notify_all();
  }
  // The block of the answer to aId, or false when none came within 10 s.
  bool Wait(uint32_t aId, RawByteString& aBlock) {
    // A request call returns id 0 when the library did not send it, so there is nothing to wait
    // for.
    if (aId == 0) {
      std::fprintf(stderr, "zvfontctl: the library refused the request\n");
      return false;
    }
    std::unique_lock<std::mutex> lock(fLock);
    // The predicate covers an answer that came before Wait took the lock, since fDone is already
    // true then, and it also covers spurious wake-ups.
    if (!fChanged.wait_for(lock, std::chrono::seconds(10), [&] { return fDone; })) {
      std::fprintf(stderr, "zvfontctl: no answer from the service within 10 s\n");
      return false;
    }
    Chatter("(request %u answered)", fId);
    aBlock = fBlock;
    // The block is handed over even when the answering id differs; only the result reports the
    // mismatch.
    return fId == aId;
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  // Set once and never cleared, so one BlockAnswer serves one request.
  bool fDone = false;     // guarded by fLock
  uint32_t fId = 0;       // guarded by fLock
  RawByteString fBlock;   // guarded by fLock
};

// Waits for the answer to aId and prints it with aPrint; a block that does
// not decode is an error, and so is a refusal in place of the answer (its
// reason is the line).
template <class F>
int WaitAndPrint(BlockAnswer& aAnswer, uint32_t aId, F aPrint) {
  RawByteString block;
  // A refusal, a time-out and a mismatched id all end here as kExitNoService.
  if (!aAnswer.Wait(aId, block)) return kExitNoService;
  // The refusal test comes first because a refusal block does not decode as the expected list.
  if (const auto reason = RefusalReason(block)) {
    std::fprintf(stderr, "zvfontctl: the service refused: %s\n", U8(*reason).c_str());
    return kExitFailed;
  }
  try {
    aPrint(block);
    return kExitOk;
  } catch (const EBlockDecodeError& e) {
    std::fprintf(stderr, "zvfontctl: the answer does not decode: %s\n", e.what());
    return kExitFailed;
  }
}

int Plugins(IZVFMSClient* aClient, const TCommandLine& aLine) {
  Feature<IFontLibPluginManager> plugins(aClient, GUID_PLUGINMANAGER);
  if (!plugins) return kExitFailed;
  BlockAnswer answer;
  // An action other than the four below leaves id at 0, which Wait reports as a refusal.
  uint32_t id = 0;
  const std::string& what = aLine.fAction;
  if (what == "list") id = plugins->RequestList(&BlockAnswer::Take, &answer);
  if (what == "install") id = plugins->InstallPlugin(aLine.fId, &BlockAnswer::Take, &answer);
  if (what == "uninstall") id = plugins->UninstallPlugin(aLine.fId, &BlockAnswer::Take, &answer);
  if (what == "update") id = plugins->UpdatePlugin(aLine.fId, &BlockAnswer::Take, &answer);
  // The answer to each of the four actions is decoded as a plug-in list.
  return WaitAndPrint(answer, id, [&](const RawByteString& aBlock) {
    const auto list = DecodeBlock(zvf_block_plugin_list, aBlock);
    if (aLine.fJson) {
      TJson plugins = TJson::array();
      for (const TBlockRow& plugin : list) {
        plugins.push_back({{"id", plugin["id"].fInteger},
                           {"name", U8(plugin["name"].fText)},
                           {"version", U8(plugin["version"].fText)},
                           {"installed", plugin["installed"].fBoolean}});
      }
      PrintJson({{"plugins", plugins}});
      return;
    }
    for (const TBlockRow& plugin : list) {
      std::printf("  plug-in %d  %-16s %-6s %s\n", plugin["id"].fInteger, U8(plugin["name"].fText).c_str(),
                  U8(plugin["version"].fText).c_str(), plugin["installed"].fBoolean ? "installed" : "");
    }
  });
}

int Cycle(IZVFMSClient* aClient, bool aJson) {
  Feature<IFontLibCycleManager> cycles(aClient, GUID_CYCLEMANAGER);
  if (!cycles) return kExitFailed;
  BlockAnswer answer;
  return WaitAndPrint(answer, cycles->RequestCycleInfo(&BlockAnswer::Take, &answer), [aJson](const RawByteString& aBlock) {
    // The cycle answer is read as one row. at(0) throws std::out_of_range on an empty list, and
    // WaitAndPrint does not catch that exception.
    const TBlockRow info = DecodeBlock(zvf_block_cycle_info, aBlock).at(0);
    const uint32_t cycle = info["cycle"].fCardinal;
    const std::string state = U8(info["state"].fText);
    const uint32_t checked = info["fonts checked"].fCardinal;
    const uint32_t active = info["active fonts"].fCardinal;
    if (aJson) {
      PrintJson({{"cycle", cycle}, {"state", state}, {"fonts_checked", checked}, {"active_fonts", active}});
      return;
    }
    std::printf("cycle %u: %s, %u font(s) checked, %u active\n", cycle, state.c_str(), checked, active);
  });
}

int Registry(IZVFMSClient* aClient, const TCommandLine& aLine) {
  Feature<IFontLibRegistryFixer> registry(aClient, GUID_REGISTRYFIXER);
  if (!registry) return kExitFailed;
  BlockAnswer answer;
  // Any action other than "list" sends a rescan, and its answer is decoded the same way.
  const uint32_t id = aLine.fAction == "list" ? registry->RequestList(&BlockAnswer::Take, &answer)
                                              : registry->RescanForIssues(&BlockAnswer::Take, &answer);
  return WaitAndPrint(answer, id, [&](const RawByteString& aBlock) {
    const auto issues = DecodeBlock(zvf_block_registry_problem_list, aBlock);
    if (aLine.fJson) {
      TJson list = TJson::array();
      for (const TBlockRow& issue : issues) {
        // The JSON "key" is filled from the block's "value" column.
        list.push_back({{"id", issue["id"].fCardinal},
                        {"key", U8(issue["value"].fText)},
                        {"problem", U8(issue["problem"].fText)}});
      }
      PrintJson({{"problems", list}});
      return;
    }
    std::printf("%u registry problem(s)\n", static_cast<unsigned>(issues.size()));
    for (const TBlockRow& issue : issues) {
      std::printf("  %u  %s: %s\n", issue["id"].fCardinal, U8(issue["value"].fText).c_str(),
                  U8(issue["problem"].fText).c_str());
    }
  });
}

int Ignored(IZVFMSClient* aClient, const TCommandLine& aLine) {
  Feature<IFontLibIgnoredFonts> ignored(aClient, GUID_IGNOREDFONTS);
  if (!ignored) return kExitFailed;
  BlockAnswer answer;
  uint32_t id = 0;
  if (aLine.fAction == "list") {
    id = ignored->RequestList(&BlockAnswer::Take, &answer);
  } else {
    // The ids travel as an encoded block. The block lives to the end of this branch, which is past
    // the call that reads it.
    const RawByteString block = fb::EncodeFontIds(aLine.fIds);
    id = ignored->UnIgnoreItems(&BlockAnswer::Take, &answer, block.data(), static_cast<int32_t>(block.size()));
  }
  return WaitAndPrint(answer, id, [&](const RawByteString& aBlock) {
    // Both the list and the unignore answers are decoded as the ignored-font list.
    const auto fonts = DecodeBlock(zvf_block_ignored_font_list, aBlock);
    if (aLine.fJson) {
      TJson list = TJson::array();
      for (const TBlockRow& font : fonts) {
        list.push_back({{"id", font["id"].fCardinal},
                        {"family", U8(font["family"].fText)},
                        {"style", U8(font["style"].fText)},
                        {"reason", U8(font["reason"].fText)}});
      }
      PrintJson({{"ignored", list}});
      return;
    }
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
  // Passed as user data, so one static callback per signature can serve several kinds and still
  // name the kind in its line.
  struct Slot {
    Watcher* watcher;
    const char* kind;
  };
  static void ZVF_STDCALL Plain(void* aUserData) {
    auto* slot = static_cast<Slot*>(aUserData);
    slot->watcher->Line(std::string("change: ") + slot->kind);
  }
  // The callback takes two numbers. For "group" the second number also gets a word, so an aValue2
  // of gcMoved prints "change: group 4 1 (moved)" when aValue1 is 4 and gcMoved is 1.
  static void ZVF_STDCALL Values(void* aUserData, uint32_t aValue1, uint32_t aValue2) {
    auto* slot = static_cast<Slot*>(aUserData);
    std::string text = std::string("change: ") + slot->kind + " " + std::to_string(aValue1) + " " + std::to_string(aValue2);
    if (std::string(slot->kind) == "group") text += GroupChangeText(aValue2);
    slot->watcher->Line(text);
  }
  // When the font ids 3 and 7 arrive, the callback prints "change: user data of font(s) 3,7". A
  // block that does not decode still counts as a notification.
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

  // Slot i pairs with the i-th setter. Group and registry fixer take Values, user data takes Data,
  // and the rest take Plain.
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
    // With aCount 0 the predicate never holds, so the wait lasts the whole aTimeoutMs and returns
    // false.
    return fChanged.wait_for(lock, std::chrono::milliseconds(aTimeoutMs), [&] { return aCount > 0 && fCount >= aCount; });
  }

 private:
  // A value outside the four enumerators gets no suffix.
  static std::string GroupChangeText(uint32_t aChange) {
    switch (static_cast<mb::TGroupChange>(aChange)) {
      case mb::TGroupChange::gcAdded: return " (added)";
      case mb::TGroupChange::gcChanged: return " (changed)";
      case mb::TGroupChange::gcDeleted: return " (deleted)";
      case mb::TGroupChange::gcMoved: return " (moved)";
    }
    return "";
  }
  // Printing under fLock keeps lines from concurrent callbacks whole. The flush makes each line
  // visible at once when stdout is a pipe, before the counter wakes WaitFor.
  void Line(const std::string& aText) {
    std::lock_guard<std::mutex> guard(fLock);
    std::printf("%s\n", aText.c_str());
    std::fflush(stdout);
    ++fCount;
    fChanged.notify_all();
  }

  // The order must match the indices used in Watch, because each slot's kind labels its callback's
  // lines.
  Slot fSlots[8] = {{this, "active fonts"},   {this, "library"},   {this, "library manager"},
                    {this, "plug-in manager"}, {this, "group"},     {this, "user data"},
                    {this, "registry fixer"},  {this, "tag manager"}};
  std::mutex fLock;
  std::condition_variable fChanged;
  uint32_t fCount = 0;  // guarded by fLock
};

int Watch(IZVFMSClient* aClient, const TCommandLine& aLine) {
  const uint32_t count = aLine.fCount;
  const uint32_t timeoutMs = aLine.fTimeoutMs;
  Feature<IFontLibChangeNotifier> notifier(aClient, GUID_CHANGENOTIFIER);
  if (!notifier) return kExitFailed;
  // Outlives the client: a notifier that read its pair before Stop may still
  // be running when this returns.
  static Watcher watcher;
  // The notifier takes raw pointers to the slots, which live inside the static watcher.
  watcher.Watch(notifier.operator->());
  Chatter("watching");
  const bool all = watcher.WaitFor(count, timeoutMs);
  // Stop runs on both outcomes, so no new notification is started after this returns.
  Watcher::Stop(notifier.operator->());
  if (!all) {
    std::fprintf(stderr, "zvfontctl: fewer than %u change(s) within %u ms\n", count, timeoutMs);
    return kExitTimedOut;
  }
  return kExitOk;
}

}  // namespace

// Must list exactly the words MaintenanceCommand routes.
bool IsMaintenanceCommand(const std::string& aWord) {
  return aWord == "plugins" || aWord == "cycle" || aWord == "registry" || aWord == "ignored" || aWord == "watch";
}

int MaintenanceCommand(IZVFMSClient* aClient, const TCommandLine& aLine) {
  const std::string& word = aLine.fCommand;
  if (word == "plugins") return Plugins(aClient, aLine);
  if (word == "cycle") return Cycle(aClient, aLine.fJson);
  if (word == "registry") return Registry(aClient, aLine);
  if (word == "ignored") return Ignored(aClient, aLine);
  // Every word not matched above reaches Watch, so callers check it with IsMaintenanceCommand
  // first.
  return Watch(aClient, aLine);
}

}  // namespace zvfontctl
