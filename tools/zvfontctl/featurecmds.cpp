#include "featurecmds.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "featureholder.h"
#include "json.h"
#include "output.h"
#include "fontlibapi/groupmanager.h"
#include "fontlibapi/librarymanager.h"
#include "fontlibapi/previewgenerator.h"
#include "fontlibapi/summarygenerator.h"
#include "fontlibapi/userdatamanager.h"
#include "fontlibapi/viewgenerator.h"
#include "platform/filesystem.h"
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
    Chatter("(request %u answered)", fId);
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

// Runs aPrint on the decoded blocks; a block that does not decode is an
// error, and so is a refusal in place of the answer (its reason is the line).
template <class F>
int Print(const RawByteString& aBlock, F aPrint) {
  std::u16string reason;
  if (fb::DecodeRefusal(aBlock, reason)) {
    std::fprintf(stderr, "zvfontctl: the service refused: %s\n", U8(reason).c_str());
    return kExitFailed;
  }
  try {
    return aPrint();
  } catch (const EReadException& e) {
    std::fprintf(stderr, "zvfontctl: the answer does not decode: %s\n", e.what());
    return kExitFailed;
  }
}

TJson FontsJson(const std::vector<fb::TFontInfo>& aFonts) {
  TJson list = TJson::array();
  for (const fb::TFontInfo& font : aFonts) {
    list.push_back({{"id", font.fId}, {"family", U8(font.fFamily)}, {"style", U8(font.fStyle)}, {"active", font.fActive}});
  }
  return list;
}

void PrintFonts(const std::vector<fb::TFontInfo>& aFonts) {
  std::printf("%u font(s)\n", static_cast<unsigned>(aFonts.size()));
  for (const fb::TFontInfo& font : aFonts) {
    std::printf("  %3u  %-24s %-10s %s\n", font.fId, U8(font.fFamily).c_str(), U8(font.fStyle).c_str(),
                font.fActive ? "active" : "");
  }
}

int PrintGroups(const RawByteString& aBlock, bool aJson) {
  const auto groups = fb::DecodeGroups(aBlock);
  if (aJson) {
    TJson list = TJson::array();
    for (const fb::TGroupInfo& group : groups) {
      list.push_back({{"id", group.fId}, {"name", U8(group.fName)}, {"parent", group.fParent}, {"fonts", group.fFonts}});
    }
    PrintJson({{"groups", list}});
    return kExitOk;
  }
  for (const fb::TGroupInfo& group : groups) {
    std::string fonts;
    for (uint32_t id : group.fFonts) fonts += (fonts.empty() ? "" : ",") + std::to_string(id);
    std::printf("  group %d  %-16s parent %d  fonts [%s]\n", group.fId, U8(group.fName).c_str(), group.fParent,
                fonts.c_str());
  }
  return kExitOk;
}

int PrintLibraries(const RawByteString& aBlock, bool aJson) {
  const auto libraries = fb::DecodeLibraries(aBlock);
  if (aJson) {
    TJson list = TJson::array();
    for (const fb::TLibraryInfo& library : libraries) {
      list.push_back({{"id", library.fId}, {"name", U8(library.fName)}, {"path", U8(library.fPath)},
                      {"fonts", library.fFontCount}});
    }
    PrintJson({{"libraries", list}});
    return kExitOk;
  }
  for (const fb::TLibraryInfo& library : libraries) {
    std::printf("  library %d  %-10s %-18s %u font(s)\n", library.fId, U8(library.fName).c_str(),
                U8(library.fPath).c_str(), library.fFontCount);
  }
  return kExitOk;
}

int PrintTags(const RawByteString& aBlock, bool aJson) {
  const auto tags = fb::DecodeTags(aBlock);
  if (aJson) {
    TJson list = TJson::array();
    for (const fb::TTagInfo& tag : tags) list.push_back({{"name", U8(tag.fName)}, {"fonts", tag.fFontCount}});
    PrintJson({{"tags", list}});
    return kExitOk;
  }
  if (tags.empty()) std::printf("  (no tags)\n");
  for (const fb::TTagInfo& tag : tags) std::printf("  %-16s on %u font(s)\n", U8(tag.fName).c_str(), tag.fFontCount);
  return kExitOk;
}

int Views(IZVFMSClient* aClient, const TCommandLine& aLine) {
  Feature<IFontLibViewGenerator> views(aClient, GUID_VIEWGENERATOR);
  if (!views) return kExitFailed;
  Answer answer;
  const std::string& what = aLine.fAction;
  uint32_t id = 0;
  // The name the view is shown by: the service names the built-in views by
  // their internal request names ("%group%"), which mean nothing to a user.
  std::string shown = what;
  if (what == "active") {
    id = views->RequestActiveView(&Answer::Blocks3, &answer);
  } else if (what == "all") {
    id = views->RequestNamedView(&Answer::Blocks3, &answer, W(u"All"));
    shown = "All";
  } else if (what == "resource-errors") {
    id = views->RequestResErrorView(&Answer::Blocks3, &answer);
    shown = "resource errors";
  } else if (what == "list") {
    id = views->RequestViewList(&Answer::Blocks3, &answer, static_cast<uint8_t>(aLine.fSection));
  } else if (what == "named") {
    id = views->RequestNamedView(&Answer::Blocks3, &answer, W(U16(aLine.fName)));
    shown = aLine.fName;
  } else {
    id = views->RequestGroupView(&Answer::Blocks3, &answer, aLine.fId, aLine.fRecursive);
    shown = "group " + std::to_string(aLine.fId) + (aLine.fRecursive ? " with its subgroups" : "");
  }
  std::vector<RawByteString> blocks;
  if (!answer.Wait(id, blocks)) return kExitNoService;
  return Print(blocks[0], [&] {
    if (what == "list") {
      const auto names = fb::DecodeTexts(blocks[0]);
      if (aLine.fJson) {
        TJson list = TJson::array();
        for (const std::u16string& name : names) list.push_back(U8(name));
        PrintJson({{"section", aLine.fSection}, {"views", list}});
        return kExitOk;
      }
      for (const std::u16string& name : names) std::printf("  view \"%s\"\n", U8(name).c_str());
      return kExitOk;
    }
    const auto fonts = fb::DecodeFonts(blocks[0]);
    if (aLine.fJson) {
      PrintJson({{"view", shown}, {"fonts", FontsJson(fonts)}});
      return kExitOk;
    }
    std::printf("view \"%s\": ", shown.c_str());
    PrintFonts(fonts);
    return kExitOk;
  });
}

// A whole decimal number within uint32_t.
bool ParseNumber(const std::string& aText, uint32_t& aValue) {
  if (aText.empty() || aText.size() > 10 || aText.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long value = std::stoull(aText);
  if (value > UINT32_MAX) return false;
  aValue = static_cast<uint32_t>(value);
  return true;
}

// How a style name ranks when a family is named alone: upright before
// italic, the normal width before condensed or expanded ones, the regular
// weight first, then the lightest. The weight comes from the usual words of
// style names (400 when none is there).
std::tuple<int, int, int, int> StyleRank(const std::u16string& aStyle) {
  std::string style = U8(aStyle);
  std::transform(style.begin(), style.end(), style.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  style.erase(std::remove(style.begin(), style.end(), ' '), style.end());
  const bool slanted = style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
  static const std::pair<const char*, int> kWeights[] = {
      {"extralight", 200}, {"ultralight", 200}, {"semibold", 600}, {"demibold", 600}, {"extrabold", 800},
      {"ultrabold", 800},  {"thin", 100},       {"light", 300},    {"medium", 500},   {"bold", 700},
      {"black", 900},      {"heavy", 900}};
  int weight = 400;
  for (const auto& [word, value] : kWeights) {
    if (style.find(word) != std::string::npos) {
      weight = value;
      break;
    }
  }
  bool otherWidth = false;
  for (const char* word : {"condensed", "expanded", "narrow", "wide", "compressed", "extended"}) {
    otherWidth = otherWidth || style.find(word) != std::string::npos;
  }
  return {slanted ? 1 : 0, otherWidth ? 1 : 0, weight == 400 ? 0 : 1, weight};
}

// A font file named on the command line: the catalogue's id of a font file is
// made of its full path (as the service was given it, made absolute).
bool LooksLikePath(const std::string& aFont) {
  return aFont.find('/') != std::string::npos || aFont.find('\\') != std::string::npos ||
         platform::FileExists(U16(aFont));
}

// FONT on the command line: a font id; a font file the catalogue lists; a
// family ("Family": its regular face, else its lightest upright one) or
// "Family Style" looked up in the service's view of all fonts.
bool ResolveFont(IZVFMSClient* aClient, const std::string& aFont, uint32_t& aId) {
  if (ParseNumber(aFont, aId)) return true;
  Feature<IFontLibViewGenerator> views(aClient, GUID_VIEWGENERATOR);
  if (!views) return false;
  Answer answer;
  std::vector<RawByteString> blocks;
  if (!answer.Wait(views->RequestNamedView(&Answer::Blocks3, &answer, W(u"All")), blocks)) return false;
  const std::u16string wanted = U16(aFont);
  uint32_t fileId = 0;
  if (LooksLikePath(aFont)) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(wanted), error);
    fileId = fb::StableFontId(error ? wanted : absolute.u16string());
  }
  try {
    const std::vector<fb::TFontInfo> fonts = fb::DecodeFonts(blocks[0]);
    const fb::TFontInfo* best = nullptr;
    for (const fb::TFontInfo& font : fonts) {
      if ((fileId != 0 && font.fId == fileId) || font.fFamily + u" " + font.fStyle == wanted) {
        aId = font.fId;
        return true;
      }
      if (font.fFamily == wanted && (best == nullptr || StyleRank(font.fStyle) < StyleRank(best->fStyle))) {
        best = &font;
      }
    }
    if (best != nullptr) {
      aId = best->fId;
      return true;
    }
  } catch (const EReadException& e) {
    std::fprintf(stderr, "zvfontctl: the view does not decode: %s\n", e.what());
    return false;
  }
  std::fprintf(stderr, "zvfontctl: no font \"%s\" in the service's catalogue\n", aFont.c_str());
  return false;
}

// Writes aBytes to aPath; the reason when it cannot.
std::string WriteFile(const std::string& aPath, const RawByteString& aBytes) {
  std::FILE* out = std::fopen(aPath.c_str(), "wb");
  if (out == nullptr) return std::strerror(errno);
  const bool written = std::fwrite(aBytes.data(), 1, aBytes.size(), out) == aBytes.size();
  const int writeError = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written) return std::strerror(writeError);
  if (!closed) return std::strerror(errno);
  return {};
}

int Preview(IZVFMSClient* aClient, const TCommandLine& aLine) {
  fb::TPreviewRequest request;
  request.fText = U16(aLine.fText);
  request.fPixelSize = aLine.fPixelSize;
  request.fWidth = aLine.fWidth;
  request.fHeight = aLine.fHeight;
  if (!ResolveFont(aClient, aLine.fName, request.fFontId)) return kExitFailed;
  Feature<IFontLibPreviewGenerator> previews(aClient, GUID_PREVIEWGENERATOR);
  if (!previews) return kExitFailed;
  const RawByteString block = fb::EncodePreviewRequest(request);
  Answer answer;
  std::vector<RawByteString> blocks;
  if (!answer.Wait(previews->RequestPreview(&Answer::Block, &answer, block.data(), Size(block)), blocks)) {
    return kExitNoService;
  }
  return Print(blocks[0], [&] {
    const fb::TPreviewResult result = fb::DecodePreviewResult(blocks[0]);
    if (result.fDescription.empty()) {
      std::fprintf(stderr, "zvfontctl: font %u is unknown to the service\n", result.fFontId);
      return kExitFailed;
    }
    if (!result.fError.empty()) {
      std::fprintf(stderr, "zvfontctl: font %u (%s) was not drawn: %s\n", result.fFontId,
                   U8(result.fDescription).c_str(), U8(result.fError).c_str());
      return kExitFailed;
    }
    if (!aLine.fOutput.empty()) {
      if (result.fPng.empty()) {
        std::fprintf(stderr, "zvfontctl: the service drew no picture of font %u (it has no font file)\n", result.fFontId);
        return kExitFailed;
      }
      const std::string error = WriteFile(aLine.fOutput, result.fPng);
      if (!error.empty()) {
        std::fprintf(stderr, "zvfontctl: cannot write %s: %s\n", aLine.fOutput.c_str(), error.c_str());
        return kExitFailed;
      }
    }
    if (aLine.fJson) {
      TJson document = {{"font", result.fFontId}, {"description", U8(result.fDescription)},
                        {"width", result.fWidth},  {"height", result.fHeight}};
      if (!aLine.fOutput.empty()) {
        document["picture"] = aLine.fOutput;
        document["picture_bytes"] = result.fPng.size();
      }
      PrintJson(document);
      return kExitOk;
    }
    std::printf("font %u: %s (%ux%u px)\n", result.fFontId, U8(result.fDescription).c_str(), result.fWidth,
                result.fHeight);
    if (!aLine.fOutput.empty()) {
      std::printf("picture written to %s (%u bytes of PNG)\n", aLine.fOutput.c_str(),
                  static_cast<unsigned>(result.fPng.size()));
    }
    return kExitOk;
  });
}

const char* EmbeddingText(uint32_t aFsType) {
  if (aFsType == fb::kEmbeddingUnknown) return "unknown (no OS/2 table)";
  // The usage permissions are the low four bits; the rest are flags.
  switch (aFsType & 0x000F) {
    case 0: return "installable";
    case 2: return "restricted license";
    case 4: return "preview and print";
    case 8: return "editable";
    default: return "inconsistent bits";
  }
}

// summary [FONT_ID...]: counts; summary FONT or summary --font FONT: what the
// font's file says.
int Summary(IZVFMSClient* aClient, const TCommandLine& aLine) {
  std::vector<uint32_t> ids = aLine.fIds;
  const uint16_t kind = aLine.fFontFile ? fb::kSummaryFontFile : fb::kSummaryCounts;
  if (aLine.fFontFile) {
    uint32_t id = 0;
    if (!ResolveFont(aClient, aLine.fName, id)) return kExitFailed;
    ids.assign(1, id);
  }
  Feature<IFontLibSummaryGenerator> summaries(aClient, GUID_SUMMARYGENERATOR);
  if (!summaries) return kExitFailed;
  const RawByteString request = fb::EncodeFontIds(ids);
  Answer answer;
  std::vector<RawByteString> blocks;
  if (!answer.Wait(summaries->RequestSummary(&Answer::Block, kind, &answer, request.data(), Size(request)), blocks)) {
    return kExitNoService;
  }
  return Print(blocks[0], [&] {
    if (kind == fb::kSummaryCounts) {
      const fb::TSummary summary = fb::DecodeSummary(blocks[0]);
      if (aLine.fJson) {
        PrintJson({{"fonts", summary.fFonts}, {"active", summary.fActive}, {"families", summary.fFamilies}});
        return kExitOk;
      }
      std::printf("%u font(s), %u active, %u famil%s\n", summary.fFonts, summary.fActive, summary.fFamilies,
                  summary.fFamilies == 1 ? "y" : "ies");
      return kExitOk;
    }
    const fb::TFontFileSummary summary = fb::DecodeFontFileSummary(blocks[0]);
    if (!summary.fError.empty()) {
      std::fprintf(stderr, "zvfontctl: font %u: %s\n", summary.fFontId, U8(summary.fError).c_str());
      return kExitFailed;
    }
    if (aLine.fJson) {
      TJson document = {{"font", summary.fFontId},          {"family", U8(summary.fFamily)},
                        {"style", U8(summary.fStyle)},      {"glyphs", summary.fGlyphs},
                        {"format", U8(summary.fFormat)},    {"version", U8(summary.fVersion)},
                        {"embedding", EmbeddingText(summary.fEmbedding)}};
      if (summary.fEmbedding != fb::kEmbeddingUnknown) document["fstype"] = summary.fEmbedding;
      PrintJson(document);
      return kExitOk;
    }
    std::printf("font %u\n  family     %s\n  style      %s\n  glyphs     %u\n  format     %s\n  version    %s\n",
                summary.fFontId, U8(summary.fFamily).c_str(), U8(summary.fStyle).c_str(), summary.fGlyphs,
                U8(summary.fFormat).c_str(), U8(summary.fVersion).c_str());
    if (summary.fEmbedding == fb::kEmbeddingUnknown) {
      std::printf("  embedding  %s\n", EmbeddingText(summary.fEmbedding));
    } else {
      std::printf("  embedding  %s (fsType 0x%04X)\n", EmbeddingText(summary.fEmbedding), summary.fEmbedding);
    }
    return kExitOk;
  });
}

int Groups(IZVFMSClient* aClient, const TCommandLine& aLine) {
  Feature<IFontLibGroupManager> groups(aClient, GUID_GROUPMANAGER);
  if (!groups) return kExitFailed;
  Answer answer;
  uint32_t id = 0;
  const std::string& what = aLine.fAction;
  if (what == "list") {
    id = groups->RequestList(&Answer::Block, &answer);
  } else if (what == "add") {
    const RawByteString group = fb::EncodeGroupDescription({0, aLine.fParentId, U16(aLine.fName)});
    id = groups->AddGroup(&Answer::Block, &answer, group.data(), Size(group));
  } else if (what == "delete") {
    id = groups->DelGroup(&Answer::Block, &answer, static_cast<uint32_t>(aLine.fId));
  } else {
    id = groups->MoveGroup(&Answer::Block, &answer, aLine.fId, aLine.fParentId, 0);
  }
  std::vector<RawByteString> blocks;
  if (!answer.Wait(id, blocks)) return kExitNoService;
  return Print(blocks[0], [&] { return PrintGroups(blocks[0], aLine.fJson); });
}

// Whether the service's catalogue has aFontId (tag changes are messages the
// service answers nothing to, so the host checks before it sends).
bool KnownFont(IZVFMSClient* aClient, uint32_t aFontId, bool& aKnown) {
  Feature<IFontLibViewGenerator> views(aClient, GUID_VIEWGENERATOR);
  if (!views) return false;
  Answer answer;
  std::vector<RawByteString> blocks;
  if (!answer.Wait(views->RequestNamedView(&Answer::Blocks3, &answer, W(u"All")), blocks)) return false;
  try {
    const auto fonts = fb::DecodeFonts(blocks[0]);
    aKnown = std::any_of(fonts.begin(), fonts.end(), [&](const fb::TFontInfo& f) { return f.fId == aFontId; });
    return true;
  } catch (const EReadException& e) {
    std::fprintf(stderr, "zvfontctl: the view does not decode: %s\n", e.what());
    return false;
  }
}

int Tags(IZVFMSClient* aClient, const TCommandLine& aLine) {
  Feature<IFontLibUserDataManager> users(aClient, GUID_USERDATAMANAGER);
  if (!users) return kExitFailed;
  if (aLine.fAction != "list") {
    bool known = false;
    if (!KnownFont(aClient, aLine.fFontId, known)) return kExitNoService;
    if (!known) {
      std::fprintf(stderr, "zvfontctl: no font %u in the service's catalogue\n", aLine.fFontId);
      return kExitFailed;
    }
    fb::TFontTags tags;
    tags.fFonts.push_back(aLine.fFontId);
    for (const std::string& tag : aLine.fTexts) tags.fTags.push_back(U16(tag));
    const RawByteString block = fb::EncodeFontTags(tags);
    if (aLine.fAction == "add") {
      users->SendAddTags(Bytes(block), static_cast<uint32_t>(block.size()));
    } else {
      users->SendRemoveTags(Bytes(block), static_cast<uint32_t>(block.size()));
    }
    Chatter("sent: %s %u tag(s) on font %u", aLine.fAction.c_str(), static_cast<unsigned>(tags.fTags.size()),
            aLine.fFontId);
  }
  // The service takes a connection's commands in order: the list shows the change.
  Answer answer;
  std::vector<RawByteString> blocks;
  if (!answer.Wait(users->RequestTagList(&Answer::Block, &answer), blocks)) return kExitNoService;
  return Print(blocks[0], [&] { return PrintTags(blocks[0], aLine.fJson); });
}

int Libraries(IZVFMSClient* aClient, const TCommandLine& aLine) {
  Feature<IFontLibLibraryManager> libraries(aClient, GUID_LIBRARYMANAGER);
  if (!libraries) return kExitFailed;
  Answer answer;
  uint32_t id = 0;
  if (aLine.fAction == "list") {
    id = libraries->RequestList(&Answer::Block, &answer);
  } else if (aLine.fAction == "add") {
    const RawByteString entry = fb::EncodeLibraryEntry({0, U16(aLine.fName), U16(aLine.fPath)});
    id = libraries->AddEntry(&Answer::Block, &answer, entry.data(), Size(entry));
  } else {
    id = libraries->RemoveEntry(&Answer::Block, &answer, aLine.fId);
  }
  std::vector<RawByteString> blocks;
  if (!answer.Wait(id, blocks)) return kExitNoService;
  return Print(blocks[0], [&] { return PrintLibraries(blocks[0], aLine.fJson); });
}

}  // namespace

bool IsFeatureCommand(const std::string& aWord) {
  return aWord == "views" || aWord == "preview" || aWord == "summary" || aWord == "groups" || aWord == "tags" ||
         aWord == "libraries";
}

int FeatureCommand(IZVFMSClient* aClient, const TCommandLine& aLine) {
  const std::string& word = aLine.fCommand;
  if (word == "views") return Views(aClient, aLine);
  if (word == "preview") return Preview(aClient, aLine);
  if (word == "summary") return Summary(aClient, aLine);
  if (word == "groups") return Groups(aClient, aLine);
  if (word == "tags") return Tags(aClient, aLine);
  return Libraries(aClient, aLine);
}

}  // namespace zvfontctl
