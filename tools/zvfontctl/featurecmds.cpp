#include "featurecmds.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "featureholder.h"
#include "fontlibapi/blockdecoder.h"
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
  } catch (const EBlockDecodeError& e) {
    std::fprintf(stderr, "zvfontctl: the answer does not decode: %s\n", e.what());
    return 1;
  }
}

// The rows of a block of aLayout (the public decoder hosts use).
std::vector<TBlockRow> Rows(const zvf_block_layout& aLayout, const RawByteString& aBlock) {
  return DecodeBlock(aLayout, aBlock);
}

void PrintFonts(const RawByteString& aBlock) {
  const auto fonts = Rows(zvf_block_font_list, aBlock);
  std::printf("%u font(s)\n", static_cast<unsigned>(fonts.size()));
  for (const TBlockRow& font : fonts) {
    std::printf("  %3u  %-24s %-10s %s\n", font["id"].fCardinal, U8(font["family"].fText).c_str(),
                U8(font["style"].fText).c_str(), font["active"].fBoolean ? "active" : "");
  }
}

void PrintGroups(const RawByteString& aBlock) {
  for (const TBlockRow& group : Rows(zvf_block_group_list, aBlock)) {
    std::string fonts;
    for (uint32_t id : group["fonts"].fIds) fonts += (fonts.empty() ? "" : ",") + std::to_string(id);
    std::printf("  group %d  %-16s parent %d  fonts [%s]\n", group["id"].fInteger, U8(group["name"].fText).c_str(),
                group["parent"].fInteger, fonts.c_str());
  }
}

void PrintLibraries(const RawByteString& aBlock) {
  for (const TBlockRow& library : Rows(zvf_block_library_list, aBlock)) {
    std::printf("  library %d  %-10s %-18s %u font(s)\n", library["id"].fInteger, U8(library["name"].fText).c_str(),
                U8(library["path"].fText).c_str(), library["fonts"].fCardinal);
  }
}

void PrintTags(const RawByteString& aBlock) {
  const auto tags = Rows(zvf_block_tag_list, aBlock);
  if (tags.empty()) std::printf("  (no tags)\n");
  for (const TBlockRow& tag : tags) {
    std::printf("  %-16s on %u font(s)\n", U8(tag["name"].fText).c_str(), tag["fonts"].fCardinal);
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: zvfontctl views active | all | resource-errors | list [SECTION] | named NAME | group ID [--recursive]\n"
               "       zvfontctl preview FONT [TEXT [PIXELS]] [--text T] [--size PIXELS] [--width W] [--height H] [-o OUT.png]\n"
               "       zvfontctl summary [FONT_ID...] | summary FAMILY | summary --font FONT\n"
               "       (FONT: a font id, or a family as the service's catalogue lists it)\n"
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
      for (const TBlockRow& name : Rows(zvf_block_text_list, blocks[0])) {
        std::printf("  view \"%s\"\n", U8(name["text"].fText).c_str());
      }
      return;
    }
    std::printf("view \"%s\": ", blocks[1].empty() ? "" : U8(Rows(zvf_block_text, blocks[1]).at(0)["text"].fText).c_str());
    PrintFonts(blocks[0]);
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

// FONT on the command line: a font id, or a family ("Family" or "Family
// Style") looked up in the service's view of all fonts.
bool ResolveFont(IZVFMSClient* aClient, const std::string& aFont, uint32_t& aId) {
  if (ParseNumber(aFont, aId)) return true;
  Feature<IFontLibViewGenerator> views(aClient, GUID_VIEWGENERATOR);
  if (!views) return false;
  Answer answer;
  std::vector<RawByteString> blocks;
  if (!answer.Wait(views->RequestNamedView(&Answer::Blocks3, &answer, W(u"All")), blocks)) return false;
  const std::u16string wanted = U16(aFont);
  try {
    for (const TBlockRow& font : Rows(zvf_block_font_list, blocks[0])) {
      const std::u16string& family = font["family"].fText;
      if (family == wanted || family + u" " + font["style"].fText == wanted) {
        aId = font["id"].fCardinal;
        return true;
      }
    }
  } catch (const EBlockDecodeError& e) {
    std::fprintf(stderr, "zvfontctl: the view does not decode: %s\n", e.what());
    return false;
  }
  std::fprintf(stderr, "zvfontctl: no font \"%s\" in the service's catalogue\n", aFont.c_str());
  return false;
}

bool WriteFile(const std::string& aPath, const RawByteString& aBytes) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out.write(aBytes.data(), static_cast<std::streamsize>(aBytes.size()));
  return static_cast<bool>(out.flush());
}

// preview FONT [TEXT [PIXELS]] [--text T] [--size PIXELS] [--width W] [--height H] [-o FILE]
int Preview(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  if (aArgs.size() < 2) return Usage();
  fb::TPreviewRequest request;
  request.fText = u"The quick brown fox jumps over the lazy dog";
  request.fPixelSize = 24;
  std::string output;
  size_t positional = 0;
  for (size_t i = 2; i < aArgs.size(); ++i) {
    const std::string& arg = aArgs[i];
    const bool hasValue = i + 1 < aArgs.size();
    if (arg == "--text" && hasValue) {
      request.fText = U16(aArgs[++i]);
    } else if (arg == "--size" && hasValue) {
      if (!ParseNumber(aArgs[++i], request.fPixelSize)) return Usage();
    } else if (arg == "--width" && hasValue) {
      if (!ParseNumber(aArgs[++i], request.fWidth)) return Usage();
    } else if (arg == "--height" && hasValue) {
      if (!ParseNumber(aArgs[++i], request.fHeight)) return Usage();
    } else if (arg == "-o" && hasValue) {
      output = aArgs[++i];
    } else if (!arg.empty() && arg[0] != '-' && positional == 0) {
      request.fText = U16(arg);
      ++positional;
    } else if (!arg.empty() && arg[0] != '-' && positional == 1) {
      if (!ParseNumber(arg, request.fPixelSize)) return Usage();
      ++positional;
    } else {
      return Usage();
    }
  }
  if (!ResolveFont(aClient, aArgs[1], request.fFontId)) return 1;
  Feature<IFontLibPreviewGenerator> previews(aClient, GUID_PREVIEWGENERATOR);
  if (!previews) return 1;
  const RawByteString block = fb::EncodePreviewRequest(request);
  Answer answer;
  std::vector<RawByteString> blocks;
  if (!answer.Wait(previews->RequestPreview(&Answer::Block, &answer, block.data(), Size(block)), blocks)) return 1;
  int status = 0;
  const int printed = Print([&] {
    const TBlockRow result = Rows(zvf_block_preview_result, blocks[0]).at(0);
    const uint32_t font = result["font"].fCardinal;
    const std::u16string& description = result["description"].fText;
    const std::string& png = result["png"].fBytes;
    if (description.empty()) {
      std::printf("font %u: unknown to the service\n", font);
      status = 1;
      return;
    }
    if (!result["error"].fText.empty()) {
      std::printf("font %u: %s: not rendered: %s\n", font, U8(description).c_str(), U8(result["error"].fText).c_str());
      status = 1;
      return;
    }
    std::printf("font %u: %s (%ux%u px)\n", font, U8(description).c_str(), result["width"].fCardinal,
                result["height"].fCardinal);
    if (output.empty()) return;
    if (png.empty()) {
      std::printf("the service rendered no picture of this font (it has no font file)\n");
      status = 1;
    } else if (!WriteFile(output, png)) {
      std::fprintf(stderr, "zvfontctl: cannot write %s\n", output.c_str());
      status = 1;
    } else {
      std::printf("picture written to %s (%u bytes of PNG)\n", output.c_str(), static_cast<unsigned>(png.size()));
    }
  });
  return printed != 0 ? printed : status;
}

const char* EmbeddingText(uint32_t aFsType) {
  if (aFsType == ZVF_EMBEDDING_UNKNOWN) return "unknown (no OS/2 table)";
  // The usage permissions are the low four bits; the rest are flags.
  switch (aFsType & 0x000F) {
    case 0: return "installable";
    case 2: return "restricted license";
    case 4: return "preview and print";
    case 8: return "editable";
    default: return "inconsistent bits";
  }
}

// summary [FONT_ID...]: counts; summary FONT (a family) or summary --font
// FONT: what the font's file says.
int Summary(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  std::vector<uint32_t> ids;
  uint16_t kind = ZVF_SUMMARY_COUNTS;
  uint32_t id = 0;
  if (aArgs.size() == 3 && aArgs[1] == "--font") {
    if (!ResolveFont(aClient, aArgs[2], id)) return 1;
    kind = ZVF_SUMMARY_FONT_FILE;
    ids.push_back(id);
  } else if (aArgs.size() == 2 && !ParseNumber(aArgs[1], id)) {
    if (!ResolveFont(aClient, aArgs[1], id)) return 1;
    kind = ZVF_SUMMARY_FONT_FILE;
    ids.push_back(id);
  } else {
    for (size_t i = 1; i < aArgs.size(); ++i) {
      if (!ParseNumber(aArgs[i], id)) return Usage();
      ids.push_back(id);
    }
  }
  Feature<IFontLibSummaryGenerator> summaries(aClient, GUID_SUMMARYGENERATOR);
  if (!summaries) return 1;
  const RawByteString request = fb::EncodeFontIds(ids);
  Answer answer;
  std::vector<RawByteString> blocks;
  if (!answer.Wait(summaries->RequestSummary(&Answer::Block, kind, &answer, request.data(), Size(request)), blocks)) {
    return 1;
  }
  int status = 0;
  const int printed = Print([&] {
    if (kind == ZVF_SUMMARY_COUNTS) {
      const TBlockRow counts = Rows(zvf_block_summary, blocks[0]).at(0);
      const uint32_t families = counts["families"].fCardinal;
      std::printf("%u font(s), %u active, %u famil%s\n", counts["fonts"].fCardinal, counts["active"].fCardinal,
                  families, families == 1 ? "y" : "ies");
      return;
    }
    const TBlockRow summary = Rows(zvf_block_font_file_summary, blocks[0]).at(0);
    const auto text = [&](const char* aColumn) { return U8(summary[aColumn].fText); };
    const uint32_t embedding = summary["embedding"].fCardinal;
    if (!summary["error"].fText.empty()) {
      std::printf("font %u: %s\n", summary["font"].fCardinal, text("error").c_str());
      status = 1;
      return;
    }
    std::printf("font %u\n  family     %s\n  style      %s\n  glyphs     %u\n  format     %s\n  version    %s\n",
                summary["font"].fCardinal, text("family").c_str(), text("style").c_str(), summary["glyphs"].fCardinal,
                text("format").c_str(), text("version").c_str());
    if (embedding == ZVF_EMBEDDING_UNKNOWN) {
      std::printf("  embedding  %s\n", EmbeddingText(embedding));
    } else {
      std::printf("  embedding  %s (fsType 0x%04X)\n", EmbeddingText(embedding), embedding);
    }
  });
  return printed != 0 ? printed : status;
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
