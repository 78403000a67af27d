#include "featurecmds.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "featureholder.h"
#include "fontlibapi/groupmanager.h"
#include "fontlibapi/librarymanager.h"
#include "fontlibapi/previewgenerator.h"
#include "fontlibapi/summarygenerator.h"
#include "fontlibapi/userdatamanager.h"
#include "fontlibapi/viewgenerator.h"
#include "platform/platform.h"
#include "utils/readerwriter.h"
#include "zvfmsapi/nodes/featureblocks.h"

namespace zvfontctl {

namespace {

namespace fb = featureblocks;

// One answer: the callback copies the blocks (they are valid only during the
// call) and wakes the main thread.
class Answer {
 public:
  static void ZVF_STDCALL Blocks3(void* aUserData, uint32_t aId, const uint8_t* aSet1, const uint8_t* aSet2,
                                  const uint8_t* aSet3, uint32_t aSize1, uint32_t aSize2, uint32_t aSize3) {
    static_cast<Answer*>(aUserData)->Take(aId, {Copy(aSet1, aSize1), Copy(aSet2, aSize2), Copy(aSet3, aSize3)});
  }
  static void ZVF_STDCALL Block(void* aUserData, uint32_t aId, const uint8_t* aData, uint32_t aSize) {
    static_cast<Answer*>(aUserData)->Take(aId, {Copy(aData, aSize)});
  }
  // The blocks of the answer to aId, or false when none came within 10 s.
  bool Wait(uint32_t aId, std::vector<RawByteString>& aBlocks) {
    if (aId == 0) {
      std::fprintf(stderr, "zvfontctl: the library refused the request\n");
      return false;
    }
    std::unique_lock<std::mutex> lock(fLock);
    if (!fChanged.wait_for(lock, std::chrono::seconds(10), [&] { return fDone; })) {
      std::fprintf(stderr, "zvfontctl: no answer from the service within 10 s\n");
      return false;
    }
    if (fId != aId) std::fprintf(stderr, "zvfontctl: answer for request %u, expected %u\n", fId, aId);
    aBlocks = fBlocks;
    std::printf("(request %u answered)\n", fId);
    return fId == aId;
  }

 private:
  static RawByteString Copy(const uint8_t* aData, uint32_t aSize) {
    return aSize == 0 ? RawByteString() : RawByteString(reinterpret_cast<const char*>(aData), aSize);
  }
  void Take(uint32_t aId, std::vector<RawByteString> aBlocks) {
    std::lock_guard<std::mutex> guard(fLock);
    fId = aId;
    fBlocks = std::move(aBlocks);
    fDone = true;
    fChanged.notify_all();
  }
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fDone = false;  // guarded by fLock
  uint32_t fId = 0;    // guarded by fLock
  std::vector<RawByteString> fBlocks;  // guarded by fLock
};

std::string U8(const std::u16string& aText) { return platform::Utf16ToUtf8(aText); }
std::u16string U16(const std::string& aText) { return platform::Utf8ToUtf16(aText); }
const WideChar* W(const std::u16string& aText) { return reinterpret_cast<const WideChar*>(aText.c_str()); }
int32_t Size(const RawByteString& aBlock) { return static_cast<int32_t>(aBlock.size()); }
const uint8_t* Bytes(const RawByteString& aBlock) { return reinterpret_cast<const uint8_t*>(aBlock.data()); }

// Runs aPrint on the decoded blocks; a block that does not decode is an error.
template <class F>
int Print(F aPrint) {
  try {
    aPrint();
    return 0;
  } catch (const EReadException& e) {
    std::fprintf(stderr, "zvfontctl: the answer does not decode: %s\n", e.what());
    return 1;
  }
}

void PrintFonts(const RawByteString& aBlock) {
  const auto fonts = fb::DecodeFonts(aBlock);
  std::printf("%u font(s)\n", static_cast<unsigned>(fonts.size()));
  for (const fb::TFontInfo& font : fonts) {
    std::printf("  %3u  %-24s %-10s %s\n", font.fId, U8(font.fFamily).c_str(), U8(font.fStyle).c_str(),
                font.fActive ? "active" : "");
  }
}

void PrintGroups(const RawByteString& aBlock) {
  for (const fb::TGroupInfo& group : fb::DecodeGroups(aBlock)) {
    std::string fonts;
    for (uint32_t id : group.fFonts) fonts += (fonts.empty() ? "" : ",") + std::to_string(id);
    std::printf("  group %d  %-16s parent %d  fonts [%s]\n", group.fId, U8(group.fName).c_str(), group.fParent,
                fonts.c_str());
  }
}

void PrintLibraries(const RawByteString& aBlock) {
  for (const fb::TLibraryInfo& library : fb::DecodeLibraries(aBlock)) {
    std::printf("  library %d  %-10s %-18s %u font(s)\n", library.fId, U8(library.fName).c_str(),
                U8(library.fPath).c_str(), library.fFontCount);
  }
}

void PrintTags(const RawByteString& aBlock) {
  const auto tags = fb::DecodeTags(aBlock);
  if (tags.empty()) std::printf("  (no tags)\n");
  for (const fb::TTagInfo& tag : tags) std::printf("  %-16s on %u font(s)\n", U8(tag.fName).c_str(), tag.fFontCount);
}

int Usage() {
  std::fprintf(stderr,
               "usage: zvfontctl views active | all | resource-errors | list [SECTION] | named NAME | group ID [--recursive]\n"
               "       zvfontctl preview FONT_ID TEXT [PIXELS] | summary [FONT_ID...]\n"
               "       zvfontctl groups list | add NAME [PARENT_ID] | delete ID | move ID PARENT_ID\n"
               "       zvfontctl tags list | add FONT_ID TAG... | remove FONT_ID TAG...\n"
               "       zvfontctl libraries list | add NAME PATH | remove ID\n");
  return 2;
}

int Views(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  if (aArgs.size() < 2) return Usage();
  Feature<IFontLibViewGenerator> views(aClient, GUID_VIEWGENERATOR);
  if (!views) return 1;
  Answer answer;
  const std::string& what = aArgs[1];
  uint32_t id = 0;
  bool names = false;
  if (what == "active") {
    id = views->RequestActiveView(&Answer::Blocks3, &answer);
  } else if (what == "all") {
    id = views->RequestNamedView(&Answer::Blocks3, &answer, W(u"All"));
  } else if (what == "resource-errors") {
    id = views->RequestResErrorView(&Answer::Blocks3, &answer);
  } else if (what == "list") {
    names = true;
    id = views->RequestViewList(&Answer::Blocks3, &answer,
                                static_cast<uint8_t>(aArgs.size() >= 3 ? std::stoul(aArgs[2]) : 0));
  } else if (what == "named" && aArgs.size() >= 3) {
    id = views->RequestNamedView(&Answer::Blocks3, &answer, W(U16(aArgs[2])));
  } else if (what == "group" && aArgs.size() >= 3) {
    id = views->RequestGroupView(&Answer::Blocks3, &answer, std::stoi(aArgs[2]),
                                 aArgs.size() >= 4 && aArgs[3] == "--recursive");
  } else {
    return Usage();
  }
  std::vector<RawByteString> blocks;
  if (!answer.Wait(id, blocks)) return 1;
  return Print([&] {
    if (names) {
      for (const std::u16string& name : fb::DecodeTexts(blocks[0])) std::printf("  view \"%s\"\n", U8(name).c_str());
      return;
    }
    std::printf("view \"%s\": ", blocks[1].empty() ? "" : U8(fb::DecodeText(blocks[1])).c_str());
    PrintFonts(blocks[0]);
  });
}

int Preview(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  if (aArgs.size() < 3) return Usage();
  Feature<IFontLibPreviewGenerator> previews(aClient, GUID_PREVIEWGENERATOR);
  if (!previews) return 1;
  const uint32_t pixels = aArgs.size() >= 4 ? static_cast<uint32_t>(std::stoul(aArgs[3])) : 24;
  const RawByteString request =
      fb::EncodePreviewRequest({static_cast<uint32_t>(std::stoul(aArgs[1])), U16(aArgs[2]), pixels});
  Answer answer;
  std::vector<RawByteString> blocks;
  if (!answer.Wait(previews->RequestPreview(&Answer::Block, &answer, request.data(), Size(request)), blocks)) return 1;
  return Print([&] {
    const fb::TPreviewResult result = fb::DecodePreviewResult(blocks[0]);
    if (result.fDescription.empty()) {
      std::printf("font %u: unknown to the service\n", result.fFontId);
    } else {
      std::printf("font %u: %s (%ux%u px)\n", result.fFontId, U8(result.fDescription).c_str(), result.fWidth,
                  result.fHeight);
    }
  });
}

int Summary(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  Feature<IFontLibSummaryGenerator> summaries(aClient, GUID_SUMMARYGENERATOR);
  if (!summaries) return 1;
  std::vector<uint32_t> ids;
  for (size_t i = 1; i < aArgs.size(); ++i) ids.push_back(static_cast<uint32_t>(std::stoul(aArgs[i])));
  const RawByteString request = fb::EncodeFontIds(ids);
  Answer answer;
  std::vector<RawByteString> blocks;
  if (!answer.Wait(summaries->RequestSummary(&Answer::Block, 1, &answer, request.data(), Size(request)), blocks)) {
    return 1;
  }
  return Print([&] {
    const fb::TSummary summary = fb::DecodeSummary(blocks[0]);
    std::printf("%u font(s), %u active, %u famil%s\n", summary.fFonts, summary.fActive, summary.fFamilies,
                summary.fFamilies == 1 ? "y" : "ies");
  });
}

int Groups(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  if (aArgs.size() < 2) return Usage();
  Feature<IFontLibGroupManager> groups(aClient, GUID_GROUPMANAGER);
  if (!groups) return 1;
  Answer answer;
  uint32_t id = 0;
  if (aArgs[1] == "list") {
    id = groups->RequestList(&Answer::Block, &answer);
  } else if (aArgs[1] == "add" && aArgs.size() >= 3) {
    const RawByteString group =
        fb::EncodeGroupDescription({0, aArgs.size() >= 4 ? std::stoi(aArgs[3]) : 0, U16(aArgs[2])});
    id = groups->AddGroup(&Answer::Block, &answer, group.data(), Size(group));
  } else if (aArgs[1] == "delete" && aArgs.size() >= 3) {
    id = groups->DelGroup(&Answer::Block, &answer, static_cast<uint32_t>(std::stoul(aArgs[2])));
  } else if (aArgs[1] == "move" && aArgs.size() >= 4) {
    id = groups->MoveGroup(&Answer::Block, &answer, std::stoi(aArgs[2]), std::stoi(aArgs[3]), 0);
  } else {
    return Usage();
  }
  std::vector<RawByteString> blocks;
  if (!answer.Wait(id, blocks)) return 1;
  return Print([&] { PrintGroups(blocks[0]); });
}

int Tags(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  if (aArgs.size() < 2) return Usage();
  Feature<IFontLibUserDataManager> users(aClient, GUID_USERDATAMANAGER);
  if (!users) return 1;
  if ((aArgs[1] == "add" || aArgs[1] == "remove") && aArgs.size() >= 4) {
    fb::TFontTags tags;
    tags.fFonts.push_back(static_cast<uint32_t>(std::stoul(aArgs[2])));
    for (size_t i = 3; i < aArgs.size(); ++i) tags.fTags.push_back(U16(aArgs[i]));
    const RawByteString block = fb::EncodeFontTags(tags);
    if (aArgs[1] == "add") {
      users->SendAddTags(Bytes(block), static_cast<uint32_t>(block.size()));
    } else {
      users->SendRemoveTags(Bytes(block), static_cast<uint32_t>(block.size()));
    }
    std::printf("sent: %s %u tag(s) on font %s\n", aArgs[1].c_str(), static_cast<unsigned>(tags.fTags.size()),
                aArgs[2].c_str());
  } else if (aArgs[1] != "list") {
    return Usage();
  }
  // The service takes a connection's commands in order: the list shows the change.
  Answer answer;
  std::vector<RawByteString> blocks;
  if (!answer.Wait(users->RequestTagList(&Answer::Block, &answer), blocks)) return 1;
  return Print([&] { PrintTags(blocks[0]); });
}

int Libraries(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  if (aArgs.size() < 2) return Usage();
  Feature<IFontLibLibraryManager> libraries(aClient, GUID_LIBRARYMANAGER);
  if (!libraries) return 1;
  Answer answer;
  uint32_t id = 0;
  if (aArgs[1] == "list") {
    id = libraries->RequestList(&Answer::Block, &answer);
  } else if (aArgs[1] == "add" && aArgs.size() >= 4) {
    const RawByteString entry = fb::EncodeLibraryEntry({0, U16(aArgs[2]), U16(aArgs[3])});
    id = libraries->AddEntry(&Answer::Block, &answer, entry.data(), Size(entry));
  } else if (aArgs[1] == "remove" && aArgs.size() >= 3) {
    id = libraries->RemoveEntry(&Answer::Block, &answer, std::stoi(aArgs[2]));
  } else {
    return Usage();
  }
  std::vector<RawByteString> blocks;
  if (!answer.Wait(id, blocks)) return 1;
  return Print([&] { PrintLibraries(blocks[0]); });
}

}  // namespace

bool IsFeatureCommand(const std::string& aWord) {
  return aWord == "views" || aWord == "preview" || aWord == "summary" || aWord == "groups" || aWord == "tags" ||
         aWord == "libraries";
}

int FeatureCommand(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  try {
    const std::string& word = aArgs[0];
    if (word == "views") return Views(aClient, aArgs);
    if (word == "preview") return Preview(aClient, aArgs);
    if (word == "summary") return Summary(aClient, aArgs);
    if (word == "groups") return Groups(aClient, aArgs);
    if (word == "tags") return Tags(aClient, aArgs);
    if (word == "libraries") return Libraries(aClient, aArgs);
  } catch (const std::logic_error&) {  // std::stoi and friends on a word that is no number
    std::fprintf(stderr, "zvfontctl: expected a number\n");
  }
  return Usage();
}

}  // namespace zvfontctl
