// Previews and summaries of font files against the stand-in service: zvfmsd
// lists every --font file under a stable id, draws previews of them into PNG
// pictures (FreeType on Linux, GDI on Windows) and describes them from the
// file; a damaged file in its catalogue is answered with the reason, and
// zvfmsd goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../fontlib/nodes/answerrecorder.h"
#include "featuresession.h"
#include "fontlibapi/previewgenerator.h"
#include "fontlibapi/summarygenerator.h"
#include "fontlibapi/viewgenerator.h"
#include "support/pngdecode.h"
#include "support/testfonts.h"
#include "zvfmsapi/nodes/featureblocks.h"

namespace e2e {
namespace {

using nodetests::Recorder;
namespace fb = featureblocks;

constexpr int kFont = 14;  // this program's test font for previews

int32_t Size(const std::string& aBlock) { return static_cast<int32_t>(aBlock.size()); }

std::string Answer(Recorder& aRecorder, uint32_t aId) {
  EXPECT_TRUE(aRecorder.WaitFor(1));
  const auto calls = aRecorder.Calls();
  if (calls.empty()) return {};
  EXPECT_EQ(calls[0].id, aId);
  return calls[0].blocks[0];
}

// The test font, a copy cut short and a file of garbage, beside the fonts.
struct FontFiles {
  std::string good = testsupport::TestFontPath(kFont);
  std::string truncated = testsupport::TestFontDirectory() + (kSlash + std::string("e2e-truncated.ttf"));
  std::string garbage = testsupport::TestFontDirectory() + (kSlash + std::string("e2e-garbage.ttf"));
  static constexpr char kSlash =
#ifdef _WIN32
      '\\';
#else
      '/';
#endif
  FontFiles() {
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), 300u);
    std::ofstream(truncated, std::ios::binary | std::ios::trunc) << bytes.substr(0, 300);
    std::ofstream(garbage, std::ios::binary | std::ios::trunc) << std::string(2000, '\x7f');
  }
  std::vector<std::string> Options() const { return {"--font", good, "--font", truncated, "--font", garbage}; }
  static uint32_t Id(const std::string& aPath) { return fb::StableFontId(U16(aPath)); }
};

fb::TPreviewResult Preview(FeatureSession<IFontLibPreviewGenerator>& aPreviews, const fb::TPreviewRequest& aRequest,
                           uint32_t aId) {
  const std::string block = fb::EncodePreviewRequest(aRequest);
  Recorder answer;
  EXPECT_EQ(aPreviews->RequestPreview(&Recorder::BlockReady, &answer, block.data(), Size(block)), aId);
  return fb::DecodePreviewResult(Answer(answer, aId));
}

TEST(FontFiles, PreviewOfAFontFileIsAPngOfTheRequestedSize) {
  const FontFiles files;
  FeatureSession<IFontLibPreviewGenerator> previews;
  ASSERT_TRUE(previews.Open(GUID_PREVIEWGENERATOR, files.Options()));
  const fb::TPreviewResult result = Preview(previews, {FontFiles::Id(files.good), u"HELLO", 48, 320, 72}, 1);
  EXPECT_EQ(result.fFontId, FontFiles::Id(files.good));
  EXPECT_EQ(result.fDescription, U16(testsupport::TestFontFamily(kFont)) + u" Regular: HELLO");
  EXPECT_EQ(result.fError, u"");
  EXPECT_EQ(result.fWidth, 320u);
  EXPECT_EQ(result.fHeight, 72u);
  const testsupport::DecodedPng png = testsupport::DecodePng(result.fPng);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 320u);
  EXPECT_EQ(png.height, 72u);
  EXPECT_GT(png.Inked(), 0u);
  EXPECT_LT(png.Inked(), png.grey.size());
  // A built-in font still gets its described size and no picture.
  const fb::TPreviewResult builtIn = Preview(previews, {FontFiles::Id(files.good) ^ 1, u"HELLO", 48}, 2);
  EXPECT_EQ(builtIn.fDescription, u"");
}

TEST(FontFiles, DamagedFilesGiveErrorAnswersAndTheServiceGoesOn) {
  const FontFiles files;
  FeatureSession<IFontLibPreviewGenerator> previews;
  ASSERT_TRUE(previews.Open(GUID_PREVIEWGENERATOR, files.Options()));
  uint32_t id = 0;
  for (const std::string* damaged : {&files.truncated, &files.garbage}) {
    SCOPED_TRACE(*damaged);
    const fb::TPreviewResult result = Preview(previews, {FontFiles::Id(*damaged), u"HELLO", 24}, ++id);
    EXPECT_EQ(result.fFontId, FontFiles::Id(*damaged));
    EXPECT_NE(result.fDescription, u"");  // listed, under its file name
    EXPECT_NE(result.fError, u"");
    EXPECT_TRUE(result.fPng.empty());
  }
  // Still serving: the good font draws after the damaged ones.
  const fb::TPreviewResult after = Preview(previews, {FontFiles::Id(files.good), u"AZ", 24}, ++id);
  EXPECT_EQ(after.fError, u"");
  EXPECT_TRUE(testsupport::DecodePng(after.fPng).ok);
}

TEST(FontFiles, SummaryOfAFontFileReportsWhatTheFileSays) {
  const FontFiles files;
  FeatureSession<IFontLibSummaryGenerator> summaries;
  ASSERT_TRUE(summaries.Open(GUID_SUMMARYGENERATOR, files.Options()));
  struct Case {
    uint32_t id;
    bool readable;
  } const cases[] = {{FontFiles::Id(files.good), true},
                     {FontFiles::Id(files.truncated), false},
                     {FontFiles::Id(files.garbage), false},
                     {12345, false}};  // unknown
  uint32_t request = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string ids = fb::EncodeFontIds({c.id});
    Recorder answer;
    ASSERT_EQ(summaries->RequestSummary(&Recorder::BlockReady, fb::kSummaryFontFile, &answer, ids.data(), Size(ids)),
              ++request);
    const fb::TFontFileSummary summary = fb::DecodeFontFileSummary(Answer(answer, request));
    EXPECT_EQ(summary.fFontId, c.id);
    if (c.readable) {
      EXPECT_EQ(summary.fError, u"");
      EXPECT_EQ(summary.fFamily, U16(testsupport::TestFontFamily(kFont)));
      EXPECT_EQ(summary.fStyle, u"Regular");
      EXPECT_EQ(summary.fGlyphs, 28u);
      EXPECT_EQ(summary.fFormat, u"TrueType");
      EXPECT_EQ(summary.fVersion, u"1.000");
      EXPECT_NE(summary.fEmbedding, fb::kEmbeddingUnknown);
    } else {
      EXPECT_NE(summary.fError, u"");
      EXPECT_EQ(summary.fFamily, u"");
    }
  }
}

// The fonts of view "All" in a zvfmsd started with aOptions.
std::vector<fb::TFontInfo> AllFonts(const std::vector<std::string>& aOptions) {
  FeatureSession<IFontLibViewGenerator> views;
  EXPECT_TRUE(views.Open(GUID_VIEWGENERATOR, aOptions));
  Recorder answer;
  EXPECT_EQ(views->RequestNamedView(&Recorder::ViewReady, &answer, reinterpret_cast<const WideChar*>(u"All")), 1u);
  EXPECT_TRUE(answer.WaitFor(1));
  const auto calls = answer.Calls();
  return calls.empty() ? std::vector<fb::TFontInfo>() : fb::DecodeFonts(calls[0].blocks[0]);
}

TEST(FontFiles, SystemCatalogueListsTheMachinesFontsUnderIdsThatSurviveARestart) {
  const FontFiles files;
  const std::vector<std::string> options = {"--catalogue", "system", "--font", files.good};
  const std::vector<fb::TFontInfo> first = AllFonts(options);
  const std::vector<fb::TFontInfo> second = AllFonts(options);
  ASSERT_GT(first.size(), 1u);  // the machine's fonts and the font file
  ASSERT_EQ(first.size(), second.size());
  bool fileListed = false;
  for (size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(platform::Utf16ToUtf8(first[i].fFamily + u" " + first[i].fStyle));
    EXPECT_EQ(first[i].fId, second[i].fId);
    EXPECT_EQ(first[i].fFamily, second[i].fFamily);
    EXPECT_NE(first[i].fId & 0x80000000u, 0u);  // never one of the built-in ids
    EXPECT_NE(first[i].fFamily, u"Aldine Serif");
    fileListed = fileListed || first[i].fId == FontFiles::Id(files.good);
  }
  EXPECT_TRUE(fileListed);
#ifndef _WIN32
  // fontconfig lists the packaged DejaVu fonts (scripts/install-deps.sh).
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const fb::TFontInfo& aFont) {
    return aFont.fFamily == u"DejaVu Sans" && aFont.fId == fb::StableFontId(u"DejaVu Sans/Book");
  }));
#endif
}

// Fonts of the machine whose file the system names are drawn and described
// from it: DejaVu Sans (scripts/install-deps.sh; wine lists the host's fonts)
// under its enumerated id.
TEST(FontFiles, SystemFontsAreDrawnFromTheirFiles) {
  FeatureSession<IFontLibPreviewGenerator> previews;
  ASSERT_TRUE(previews.Open(GUID_PREVIEWGENERATOR, {"--catalogue", "system"}));
  const uint32_t id = fb::StableFontId(u"DejaVu Sans/Book");
  const fb::TPreviewResult result = Preview(previews, {id, u"Hamburg", 32, 0, 0}, 1);
  EXPECT_EQ(result.fDescription, u"DejaVu Sans Book: Hamburg");
  EXPECT_EQ(result.fError, u"");
  const testsupport::DecodedPng png = testsupport::DecodePng(result.fPng);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, result.fWidth);
  EXPECT_GT(png.Inked(), 0u);

  IFontLibSummaryGenerator* summaries = previews.Other<IFontLibSummaryGenerator>(GUID_SUMMARYGENERATOR);
  ASSERT_NE(summaries, nullptr);
  const std::string ids = fb::EncodeFontIds({id});
  Recorder answer;
  summaries->RequestSummary(&Recorder::BlockReady, fb::kSummaryFontFile, &answer, ids.data(), Size(ids));
  const fb::TFontFileSummary summary = fb::DecodeFontFileSummary(Answer(answer, 1));
  summaries->Release();
  EXPECT_EQ(summary.fError, u"");
  EXPECT_EQ(summary.fFamily, u"DejaVu Sans");
  EXPECT_EQ(summary.fStyle, u"Book");
}

}  // namespace
}  // namespace e2e
