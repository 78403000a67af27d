/*
 * Runs the feature commands (views, preview, summary, groups, tags, libraries) against the font
 * service, each through a feature interface taken from the client. Each command sends one request,
 * passing a callback and an Answer as its user data, then blocks in Answer::Wait until the
 * callback has copied the reply or 10 s have passed. The first reply block is checked for a
 * refusal, decoded into rows by Print and Rows, and printed either as text or as one JSON
 * document, depending on fJson. A font named on the command line becomes an id through
 * ResolveFont, which asks for the view named "All" and matches it by id, file, "Family Style" or
 * family. A missing answer gives kExitNoService; refusals, decode errors and failed lookups give
 * kExitFailed.
 */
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
#include "fontlibapi/blockdecoder.h"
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
  // Callback for requests that answer with three blocks. aUserData must be the Answer passed with
  // the request. The sets become blocks 0 to 2, and the commands here read only block 0.
  static void ZVF_STDCALL Blocks3(void* aUserData, uint32_t aId, const uint8_t* aSet1, const uint8_t* aSet2,
                                  const uint8_t* aSet3, uint32_t aSize1, uint32_t aSize2, uint32_t aSize3) {
    static_cast<Answer*>(aUserData)->Take(aId, {Copy(aSet1, aSize1), Copy(aSet2, aSize2), Copy(aSet3, aSize3)});
  }
  // Callback for single-block answers. After a successful Wait, the vector holds exactly one
  // block, so blocks[0] always exists.
  static void ZVF_STDCALL Block(void* aUserData, uint32_t aId, const uint8_t* aData, uint32_t aSize) {
    static_cast<Answer*>(aUserData)->Take(aId, {Copy(aData, aSize)});
  }
  // The blocks of the answer to aId, or false when none came within 10 s.
  bool Wait(uint32_t aId, std::vector<RawByteString>& aBlocks) {
    // An id of 0 means nothing was sent, so waiting could only run out the full 10 s. The request
    // is reported at once instead.
    if (aId == 0) {
      std::fprintf(stderr, "zvfontctl: the library refused the request\n");
      return false;
    }
    // The predicate makes this return false only when fDone is still unset after 10 s. An answer
    // that arrived before Wait took the lock is not missed, because fDone stays true.
    std::unique_lock<std::mutex> lock(fLock);
    if (!fChanged.wait_for(lock, std::chrono::seconds(10), [&] { return fDone; })) {
      std::fprintf(stderr, "zvfontctl: no answer from the service within 10 s\n");
      return false;
    }
    // Only one answer is kept. If the reply belongs to another request, its blocks are still
    // handed over, but Wait returns false, so callers treat it as no service.
    if (fId != aId) std::fprintf(stderr, "zvfontctl: answer for request %u, expected %u\n", fId, aId);
    aBlocks = fBlocks;
    Chatter("(request %u answered)", fId);
    return fId == aId;
  }

 private:
  // A zero size gives an empty string without reading aData, which may then be null.
  static RawByteString Copy(const uint8_t* aData, uint32_t aSize) {
    return aSize == 0 ? RawByteString() : RawByteString(reinterpret_cast<const char*>(aData), aSize);
  }
  // Runs on whichever thread calls back, and pairs with the wait in Wait. A later answer
  // overwrites an earlier one, and fDone is never reset, so each Answer serves one request.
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
// The pointer lives only as long as aText. That is why the calls pass W(U16(...)) inside a single
// expression, so the temporary outlives the request call.
const WideChar* W(const std::u16string& aText) { return reinterpret_cast<const WideChar*>(aText.c_str()); }
// Narrows the block size to the int32_t that the request calls take.
int32_t Size(const RawByteString& aBlock) { return static_cast<int32_t>(aBlock.size()); }
const uint8_t* Bytes(const RawByteString& aBlock) { return reinterpret_cast<const uint8_t*>(aBlock.data()); }

// Runs aPrint on the decoded blocks; a block that does not decode is an
// error, and so is a refusal in place of the answer (its reason is the line).
template <class F>
int Print(const RawByteString& aBlock, F aPrint) {
  // The refusal is checked before decoding, so the user sees the service's reason rather than a
  // decode error.
  if (const auto reason = RefusalReason(aBlock)) {
    std::fprintf(stderr, "zvfontctl: the service refused: %s\n", U8(*reason).c_str());
    return kExitFailed;
  }
  // Only decode errors thrown inside aPrint become kExitFailed. Any other exception passes on to
  // the caller.
  try {
    return aPrint();
  } catch (const EBlockDecodeError& e) {
    std::fprintf(stderr, "zvfontctl: the answer does not decode: %s\n", e.what());
    return kExitFailed;
  }
}

// The rows of a block of aLayout (the public decoder hosts use).
std::vector<TBlockRow> Rows(const zvf_block_layout& aLayout, const RawByteString& aBlock) {
  return DecodeBlock(aLayout, aBlock);
}

// One JSON object per font row, holding id, family, style and active. An empty list gives [].
TJson FontsJson(const std::vector<TBlockRow>& aFonts) {
  TJson list = TJson::array();
  for (const TBlockRow& font : aFonts) {
    list.push_back({{"id", font["id"].fCardinal},
                    {"family", U8(font["family"].fText)},
                    {"style", U8(font["style"].fText)},
                    {"active", font["active"].fBoolean}});
  }
  return list;
}

// A count line, then one row per font. An inactive font leaves the last column blank.
void PrintFonts(const std::vector<TBlockRow>& aFonts) {
  std::printf("%u font(s)\n", static_cast<unsigned>(aFonts.size()));
  for (const TBlockRow& font : aFonts) {
    std::printf("  %3u  %-24s %-10s %s\n", font["id"].fCardinal, U8(font["family"].fText).c_str(),
                U8(font["style"].fText).c_str(), font["active"].fBoolean ? "active" : "");
  }
}

// Decodes a group list and prints it as JSON or as one line per group. The text form prints
// nothing for an empty list.
int PrintGroups(const RawByteString& aBlock, bool aJson) {
  const auto groups = Rows(zvf_block_group_list, aBlock);
  if (aJson) {
    TJson list = TJson::array();
    for (const TBlockRow& group : groups) {
      list.push_back({{"id", group["id"].fInteger},
                      {"name", U8(group["name"].fText)},
                      {"parent", group["parent"].fInteger},
                      {"fonts", group["fonts"].fIds}});
    }
    PrintJson({{"groups", list}});
    return kExitOk;
  }
  for (const TBlockRow& group : groups) {
    std::string fonts;
    // Joins the group's font ids with commas: ids 3 and 7 give "3,7", and no ids give "".
    for (uint32_t id : group["fonts"].fIds) fonts += (fonts.empty() ? "" : ",") + std::to_string(id);
    std::printf("  group %d  %-16s parent %d  fonts [%s]\n", group["id"].fInteger, U8(group["name"].fText).c_str(),
                group["parent"].fInteger, fonts.c_str());
  }
  return kExitOk;
}

// Decodes a library list and prints it as JSON or as one line per library, with its font count.
int PrintLibraries(const RawByteString& aBlock, bool aJson) {
  const auto libraries = Rows(zvf_block_library_list, aBlock);
  if (aJson) {
    TJson list = TJson::array();
    for (const TBlockRow& library : libraries) {
      list.push_back({{"id", library["id"].fInteger},
                      {"name", U8(library["name"].fText)},
                      {"path", U8(library["path"].fText)},
                      {"fonts", library["fonts"].fCardinal}});
    }
    PrintJson({{"libraries", list}});
    return kExitOk;
  }
  for (const TBlockRow& library : libraries) {
    std::printf("  library %d  %-10s %-18s %u font(s)\n", library["id"].fInteger, U8(library["name"].fText).c_str(),
                U8(library["path"].fText).c_str(), library["fonts"].fCardinal);
  }
  return kExitOk;
}

int PrintTags(const RawByteString& aBlock, bool aJson) {
  const auto tags = Rows(zvf_block_tag_list, aBlock);
  if (aJson) {
    TJson list = TJson::array();
    for (const TBlockRow& tag : tags) list.push_back({{"name", U8(tag["name"].fText)}, {"fonts", tag["fonts"].fCardinal}});
    PrintJson({{"tags", list}});
    return kExitOk;
  }
  // "(no tags)" appears only in text mode. JSON gives an empty "tags" list.
  if (tags.empty()) std::printf("  (no tags)\n");
  for (const TBlockRow& tag : tags) {
    std::printf("  %-16s on %u font(s)\n", U8(tag["name"].fText).c_str(), tag["fonts"].fCardinal);
  }
  return kExitOk;
}

// Picks the request from fAction. The final else covers every other action as a group view of fId,
// descending into subgroups when fRecursive is set.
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
    // The section is narrowed to uint8_t, so values above 255 wrap: 300 is sent as 44.
    id = views->RequestViewList(&Answer::Blocks3, &answer, static_cast<uint8_t>(aLine.fSection));
  } else if (what == "named") {
    id = views->RequestNamedView(&Answer::Blocks3, &answer, W(U16(aLine.fName)));
    shown = aLine.fName;
  } else {
    id = views->RequestGroupView(&Answer::Blocks3, &answer, aLine.fId, aLine.fRecursive);
    shown = "group " + std::to_string(aLine.fId) + (aLine.fRecursive ? " with its subgroups" : "");
  }
  std::vector<RawByteString> blocks;
  // A Blocks3 answer carries three blocks, but every view here reads only blocks[0].
  if (!answer.Wait(id, blocks)) return kExitNoService;
  return Print(blocks[0], [&] {
    // "list" answers with text rows, one per view name. Every other view answers with font rows.
    if (what == "list") {
      const auto names = Rows(zvf_block_text_list, blocks[0]);
      if (aLine.fJson) {
        TJson list = TJson::array();
        for (const TBlockRow& name : names) list.push_back(U8(name["text"].fText));
        PrintJson({{"section", aLine.fSection}, {"views", list}});
        return kExitOk;
      }
      for (const TBlockRow& name : names) std::printf("  view \"%s\"\n", U8(name["text"].fText).c_str());
      return kExitOk;
    }
    const auto fonts = Rows(zvf_block_font_list, blocks[0]);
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
  // The 10-digit limit keeps stoull from overflowing, and the later check rejects 4294967296
  // through 9999999999. Leading zeros are accepted, so "007" gives 7. Signs, spaces and empty text
  // are refused.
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
  // Lowercases byte by byte and drops spaces, so "Semi Bold" and "SemiBold" both become
  // "semibold".
  std::string style = U8(aStyle);
  std::transform(style.begin(), style.end(), style.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  style.erase(std::remove(style.begin(), style.end(), ' '), style.end());
  const bool slanted = style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
  // Compound words come before their parts, and the first hit wins. Otherwise "extralight" would
  // match "light" (300), and "semibold" would match "bold" (700).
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
  // Any one of these words marks a width other than normal. The words are only searched for, so
  // "widebold" counts as well.
  bool otherWidth = false;
  for (const char* word : {"condensed", "expanded", "narrow", "wide", "compressed", "extended"}) {
    otherWidth = otherWidth || style.find(word) != std::string::npos;
  }
  // Tuples compare left to right, so any upright face beats any slanted one. For example,
  // "Regular" gives (0,0,0,400), "Light" gives (0,0,1,300) and "Bold Italic" gives (1,0,1,700).
  // The third element puts weight 400 first, and the fourth then prefers Light (300) over Medium
  // (500).
  return {slanted ? 1 : 0, otherWidth ? 1 : 0, weight == 400 ? 0 : 1, weight};
}

// A font file named on the command line: the catalogue's id of a font file is
// made of its full path (as the service was given it, made absolute).
bool LooksLikePath(const std::string& aFont) {
  // Either a separator or an existing file is enough, so a family name that is also a file in the
  // current directory is hashed as a path too. Family matching still runs in that case.
  return aFont.find('/') != std::string::npos || aFont.find('\\') != std::string::npos ||
         platform::FileExists(U16(aFont));
}

// FONT on the command line: a font id; a font file the catalogue lists; a
// family ("Family": its regular face, else its lightest upright one) or
// "Family Style" looked up in the service's view of all fonts.
bool ResolveFont(IZVFMSClient* aClient, const std::string& aFont, uint32_t& aId) {
  // Numeric text is taken as an id at once, without checking the catalogue.
  if (ParseNumber(aFont, aId)) return true;
  Feature<IFontLibViewGenerator> views(aClient, GUID_VIEWGENERATOR);
  if (!views) return false;
  Answer answer;
  std::vector<RawByteString> blocks;
  if (!answer.Wait(views->RequestNamedView(&Answer::Blocks3, &answer, W(u"All")), blocks)) return false;
  const std::u16string wanted = U16(aFont);
  uint32_t fileId = 0;
  // fileId stays 0, which matches no font, unless the text looks like a path. If making it
  // absolute fails, the text is hashed as given.
  if (LooksLikePath(aFont)) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(wanted), error);
    fileId = fb::StableFontId(error ? wanted : absolute.u16string());
  }
  try {
    const std::vector<TBlockRow> fonts = Rows(zvf_block_font_list, blocks[0]);
    const TBlockRow* best = nullptr;
    for (const TBlockRow& font : fonts) {
      const uint32_t id = font["id"].fCardinal;
      const std::u16string& family = font["family"].fText;
      const std::u16string& style = font["style"].fText;
      // An exact file or "Family Style" match returns immediately, taking the first one in the
      // view's order.
      if ((fileId != 0 && id == fileId) || family + u" " + style == wanted) {
        aId = id;
        return true;
      }
      // The strict < keeps the earlier of two equally ranked faces of the family.
      if (family == wanted && (best == nullptr || StyleRank(style) < StyleRank((*best)["style"].fText))) {
        best = &font;
      }
    }
    if (best != nullptr) {
      aId = (*best)["id"].fCardinal;
      return true;
    }
  } catch (const EBlockDecodeError& e) {
    std::fprintf(stderr, "zvfontctl: the view does not decode: %s\n", e.what());
    return false;
  }
  // Also reached when the view lists no fonts at all.
  std::fprintf(stderr, "zvfontctl: no font \"%s\" in the service's catalogue\n", aFont.c_str());
  return false;
}

// Writes aBytes to aPath; the reason when it cannot.
std::string WriteFile(const std::string& aPath, const RawByteString& aBytes) {
  // Returns an empty string on success. Empty aBytes still creates an empty file.
  std::FILE* out = std::fopen(aPath.c_str(), "wb");
  if (out == nullptr) return std::strerror(errno);
  const bool written = std::fwrite(aBytes.data(), 1, aBytes.size(), out) == aBytes.size();
  // errno is saved right after fwrite because fclose may change it. A write error is reported in
  // preference to a close error.
  const int writeError = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written) return std::strerror(writeError);
  if (!closed) return std::strerror(errno);
  return {};
}

// The font is resolved before the preview feature is taken, and ResolveFont prints its own reason
// when it fails.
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
    const TBlockRow result = Rows(zvf_block_preview_result, blocks[0]).at(0);
    const uint32_t font = result["font"].fCardinal;
    const std::u16string& description = result["description"].fText;
    const std::string& png = result["png"].fBytes;
    const uint32_t width = result["width"].fCardinal;
    const uint32_t height = result["height"].fCardinal;
    // An empty description is read as an unknown font, and this check runs before the error column
    // is looked at.
    if (description.empty()) {
      std::fprintf(stderr, "zvfontctl: font %u is unknown to the service\n", font);
      return kExitFailed;
    }
    if (!result["error"].fText.empty()) {
      std::fprintf(stderr, "zvfontctl: font %u (%s) was not drawn: %s\n", font, U8(description).c_str(),
                   U8(result["error"].fText).c_str());
      return kExitFailed;
    }
    // The PNG is needed only with --output. A font without a file can still be described when no
    // output is asked for.
    if (!aLine.fOutput.empty()) {
      if (png.empty()) {
        std::fprintf(stderr, "zvfontctl: the service drew no picture of font %u (it has no font file)\n", font);
        return kExitFailed;
      }
      const std::string error = WriteFile(aLine.fOutput, png);
      if (!error.empty()) {
        std::fprintf(stderr, "zvfontctl: cannot write %s: %s\n", aLine.fOutput.c_str(), error.c_str());
        return kExitFailed;
      }
    }
    if (aLine.fJson) {
      TJson document = {{"font", font}, {"description", U8(description)}, {"width", width}, {"height", height}};
      // The picture fields appear in the JSON only when a file was written.
      if (!aLine.fOutput.empty()) {
        document["picture"] = aLine.fOutput;
        document["picture_bytes"] = png.size();
      }
      PrintJson(document);
      return kExitOk;
    }
    std::printf("font %u: %s (%ux%u px)\n", font, U8(description).c_str(), width, height);
    if (!aLine.fOutput.empty()) {
      std::printf("picture written to %s (%u bytes of PNG)\n", aLine.fOutput.c_str(), static_cast<unsigned>(png.size()));
    }
    return kExitOk;
  });
}

// ZVF_EMBEDDING_UNKNOWN is tested before masking. Otherwise its low bits would be read as
// permissions.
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

// summary [FONT_ID...]: counts; summary FONT or summary --font FONT: what the
// font's file says.
int Summary(IZVFMSClient* aClient, const TCommandLine& aLine) {
  // Counts cover the ids given, possibly none. With fFontFile, the ids are replaced by the single
  // resolved font.
  std::vector<uint32_t> ids = aLine.fIds;
  const uint16_t kind = aLine.fFontFile ? ZVF_SUMMARY_FONT_FILE : ZVF_SUMMARY_COUNTS;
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
    if (kind == ZVF_SUMMARY_COUNTS) {
      const TBlockRow counts = Rows(zvf_block_summary, blocks[0]).at(0);
      const uint32_t fonts = counts["fonts"].fCardinal;
      const uint32_t active = counts["active"].fCardinal;
      const uint32_t families = counts["families"].fCardinal;
      if (aLine.fJson) {
        PrintJson({{"fonts", fonts}, {"active", active}, {"families", families}});
        return kExitOk;
      }
      // One family prints "family", and any other count prints "families".
      std::printf("%u font(s), %u active, %u famil%s\n", fonts, active, families, families == 1 ? "y" : "ies");
      return kExitOk;
    }
    const TBlockRow summary = Rows(zvf_block_font_file_summary, blocks[0]).at(0);
    const auto text = [&](const char* aColumn) { return U8(summary[aColumn].fText); };
    const uint32_t font = summary["font"].fCardinal;
    const uint32_t glyphs = summary["glyphs"].fCardinal;
    const uint32_t embedding = summary["embedding"].fCardinal;
    if (!summary["error"].fText.empty()) {
      std::fprintf(stderr, "zvfontctl: font %u: %s\n", font, text("error").c_str());
      return kExitFailed;
    }
    if (aLine.fJson) {
      TJson document = {{"font", font},           {"family", text("family")},   {"style", text("style")},
                        {"glyphs", glyphs},       {"format", text("format")},   {"version", text("version")},
                        {"embedding", EmbeddingText(embedding)}};
      // The raw fsType is added only when the font has one.
      if (embedding != ZVF_EMBEDDING_UNKNOWN) document["fstype"] = embedding;
      PrintJson(document);
      return kExitOk;
    }
    std::printf("font %u\n  family     %s\n  style      %s\n  glyphs     %u\n  format     %s\n  version    %s\n",
                font, text("family").c_str(), text("style").c_str(), glyphs, text("format").c_str(),
                text("version").c_str());
    if (embedding == ZVF_EMBEDDING_UNKNOWN) {
      std::printf("  embedding  %s\n", EmbeddingText(embedding));
    } else {
      std::printf("  embedding  %s (fsType 0x%04X)\n", EmbeddingText(embedding), embedding);
    }
    return kExitOk;
  });
}

// Every group action is answered with a group list. The final else covers any other action as a
// move of fId under fParentId.
int Groups(IZVFMSClient* aClient, const TCommandLine& aLine) {
  Feature<IFontLibGroupManager> groups(aClient, GUID_GROUPMANAGER);
  if (!groups) return kExitFailed;
  Answer answer;
  uint32_t id = 0;
  const std::string& what = aLine.fAction;
  if (what == "list") {
    id = groups->RequestList(&Answer::Block, &answer);
  } else if (what == "add") {
    // The new group's id is sent as 0, and the parent id, 0 meaning top level, comes from
    // fParentId.
    const RawByteString group = fb::EncodeGroupDescription({0, aLine.fParentId, U16(aLine.fName)});
    id = groups->AddGroup(&Answer::Block, &answer, group.data(), Size(group));
  } else if (what == "delete") {
    // fId is cast to uint32_t, so a negative id wraps to a large value.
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
  // Returns false when the view cannot be had or decoded. aKnown is set only when it returns true.
  Feature<IFontLibViewGenerator> views(aClient, GUID_VIEWGENERATOR);
  if (!views) return false;
  Answer answer;
  std::vector<RawByteString> blocks;
  if (!answer.Wait(views->RequestNamedView(&Answer::Blocks3, &answer, W(u"All")), blocks)) return false;
  try {
    const auto fonts = Rows(zvf_block_font_list, blocks[0]);
    aKnown = std::any_of(fonts.begin(), fonts.end(), [&](const TBlockRow& f) { return f["id"].fCardinal == aFontId; });
    return true;
  } catch (const EBlockDecodeError& e) {
    std::fprintf(stderr, "zvfontctl: the view does not decode: %s\n", e.what());
    return false;
  }
}

// Any action other than "list" changes tags, and any of those other than "add" removes them. The
// tag list is printed in every case.
int Tags(IZVFMSClient* aClient, const TCommandLine& aLine) {
  Feature<IFontLibUserDataManager> users(aClient, GUID_USERDATAMANAGER);
  if (!users) return kExitFailed;
  if (aLine.fAction != "list") {
    bool known = false;
    // Every failure of the check, decode errors included, is reported as kExitNoService.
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
      // These sends get no answer, so nothing is waited on. The tag-list request below is what
      // confirms the connection still works.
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
  // Sent after the tag change on the same connection, so the list reflects it.
  if (!answer.Wait(users->RequestTagList(&Answer::Block, &answer), blocks)) return kExitNoService;
  return Print(blocks[0], [&] { return PrintTags(blocks[0], aLine.fJson); });
}

// "list" and "add" are named. Any other action removes library fId, and each action is answered
// with the library list.
int Libraries(IZVFMSClient* aClient, const TCommandLine& aLine) {
  Feature<IFontLibLibraryManager> libraries(aClient, GUID_LIBRARYMANAGER);
  if (!libraries) return kExitFailed;
  Answer answer;
  uint32_t id = 0;
  if (aLine.fAction == "list") {
    id = libraries->RequestList(&Answer::Block, &answer);
  } else if (aLine.fAction == "add") {
    // The new entry's id is sent as 0, with fName as its name and fPath as its folder.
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

// Must name the same words that FeatureCommand dispatches on.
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
  // Any word not matched above runs Libraries, so this dispatch and IsFeatureCommand must stay in
  // step.
  return Libraries(aClient, aLine);
}

}  // namespace zvfontctl
