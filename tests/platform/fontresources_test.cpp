// Font resources as the session's programs see them: a font added here is
// listed by the enumeration (and on Linux by a separate fc-list process) until
// its last add is taken back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/fontresources.h"
#include "platform/fonts.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/helper_program.h"
#include "support/testfonts.h"

namespace {

namespace fs = std::filesystem;

// This program's fonts (see support/testfonts.h).
constexpr int kCountedFont = 0;
constexpr int kStaleFont = 1;

std::u16string U16(const std::string& aText) { return platform::Utf8ToUtf16(aText); }

bool Enumerates(const std::string& aFamily) {
  struct Search {
    std::u16string family;
    bool found = false;
  } search{U16(aFamily)};
  platform::FontEnumerate(
      [](const platform::EnumeratedFont& aFont, void* aContext) {
        auto& s = *static_cast<Search*>(aContext);
        if (aFont.faceName == s.family) s.found = true;
      },
      &search);
  return search.found;
}

#ifndef _WIN32
// A separate fontconfig program, as any of the user's programs would ask.
bool FcListFinds(const std::string& aFamily) {
  const int code = platform::ProcessRun("/usr/bin/fc-list", {"-q", aFamily}, 60000);
  EXPECT_TRUE(code == 0 || code == 1) << code;
  return code == 0;
}
#endif

// The user's font, cache and configuration folders point into a temporary
// directory: the tests never touch the real user's fonts.
class FontResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifndef _WIN32
    sHome = fs::temp_directory_path() / testsupport::UniqueName("zvf-fontres");
    fs::create_directories(sHome);
    SetVariable("HOME", sHome.string());
    SetVariable("XDG_DATA_HOME", (sHome / "data").string());
    SetVariable("XDG_CACHE_HOME", (sHome / "cache").string());
    SetVariable("XDG_CONFIG_HOME", (sHome / "config").string());
    fs::create_directories(sHome / "run");
    fs::permissions(sHome / "run", fs::perms::owner_all);
    SetVariable("XDG_RUNTIME_DIR", (sHome / "run").string());
#endif
  }
  static void TearDownTestSuite() {
    for (const auto& [name, value] : sSaved) platform::EnvironmentSet(name, value);
    sSaved.clear();
    std::error_code ignored;
    if (!sHome.empty()) fs::remove_all(sHome, ignored);
  }
  static void SetVariable(const std::string& aName, const std::string& aValue) {
    std::string old;
    platform::EnvironmentGet(aName, old);
    sSaved.emplace_back(aName, old);
    ASSERT_TRUE(platform::EnvironmentSet(aName, aValue));
  }
  static fs::path sHome;
  static std::vector<std::pair<std::string, std::string>> sSaved;  // variables to restore
};
fs::path FontResources::sHome;
std::vector<std::pair<std::string, std::string>> FontResources::sSaved;

TEST_F(FontResources, VisibleUntilTheLastAddIsTakenBack) {
  const std::string family = testsupport::TestFontFamily(kCountedFont);
  const std::u16string path = U16(testsupport::TestFontPath(kCountedFont));
  ASSERT_FALSE(Enumerates(family));

  EXPECT_EQ(1, platform::AddFontResource(path));
  EXPECT_EQ(1, platform::AddFontResource(path));
  platform::BroadcastFontChange();
  EXPECT_TRUE(Enumerates(family));
#ifndef _WIN32
  EXPECT_TRUE(FcListFinds(family));
#endif

  EXPECT_TRUE(platform::RemoveFontResource(path));
  platform::BroadcastFontChange();
  EXPECT_TRUE(Enumerates(family)) << "one add is still in force";
#ifndef _WIN32
  EXPECT_TRUE(FcListFinds(family));
#endif

  EXPECT_TRUE(platform::RemoveFontResource(path));
  platform::BroadcastFontChange();
  EXPECT_FALSE(Enumerates(family));
#ifndef _WIN32
  EXPECT_FALSE(FcListFinds(family));
#endif
  EXPECT_FALSE(platform::RemoveFontResource(path)) << "nothing left to take back";
}

// The font set's stamp stands still while nothing changes and moves when a
// font is added for the session: the status monitor's check skips the
// enumeration on it. Windows has no such number.
TEST_F(FontResources, TheFontSetStampFollowsTheSessionsFonts) {
#ifdef _WIN32
  EXPECT_EQ(0u, platform::FontSetStamp());
#else
  const std::u16string path = U16(testsupport::TestFontPath(kCountedFont));
  const uint64_t before = platform::FontSetStamp();
  EXPECT_NE(0u, before);
  EXPECT_EQ(before, platform::FontSetStamp());
  ASSERT_EQ(1, platform::AddFontResource(path));
  const uint64_t added = platform::FontSetStamp();
  EXPECT_NE(before, added);
  EXPECT_EQ(added, platform::FontSetStamp());
  EXPECT_TRUE(platform::RemoveFontResource(path));
#endif
}

TEST_F(FontResources, WhatIsNotAFontAddsNothing) {
  const fs::path dir = fs::temp_directory_path() / testsupport::UniqueName("zvf-notfont");
  fs::create_directories(dir);
  std::ofstream(dir / "text.ttf") << "not a font at all";
  std::ofstream(dir / "empty.ttf");
  const struct {
    const char* what;
    fs::path path;
  } cases[] = {
      {"missing file", dir / "missing.ttf"},
      {"text", dir / "text.ttf"},
      {"empty file", dir / "empty.ttf"},
      {"a directory", dir},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(0, platform::AddFontResource(U16(c.path.string()))) << c.what;
    EXPECT_FALSE(platform::RemoveFontResource(U16(c.path.string()))) << c.what;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

#ifndef _WIN32
// Fonts added in an earlier boot are gone in this one, as GDI's are after the
// session ends: the first change of a new boot clears their entries.
TEST_F(FontResources, EntriesOfAnEarlierBootAreCleared) {
  const std::string stale = testsupport::TestFontFamily(kStaleFont);
  const std::u16string stalePath = U16(testsupport::TestFontPath(kStaleFont));
  ASSERT_EQ(1, platform::AddFontResource(stalePath));
  const fs::path managed = sHome / "run" / "zvfontlib" / "fonts";
  ASSERT_TRUE(fs::exists(managed / ".session"));
  std::ofstream(managed / ".session", std::ios::trunc) << "an-earlier-boot\n";
  platform::BroadcastFontChange();
  ASSERT_TRUE(FcListFinds(stale));

  const std::u16string other = U16(testsupport::TestFontPath(kCountedFont));
  ASSERT_EQ(1, platform::AddFontResource(other));
  platform::BroadcastFontChange();
  EXPECT_FALSE(FcListFinds(stale));
  EXPECT_FALSE(platform::RemoveFontResource(stalePath));
  EXPECT_TRUE(platform::RemoveFontResource(other));
}

// Loaded fonts live in the session's runtime folder, not among the user's
// lasting fonts, and fontconfig is told where they are.
TEST_F(FontResources, LoadedFontsLiveInTheSessionFolder) {
  const std::string family = testsupport::TestFontFamily(kCountedFont);
  const std::u16string path = U16(testsupport::TestFontPath(kCountedFont));
  ASSERT_EQ(1, platform::AddFontResource(path));
  platform::BroadcastFontChange();
  EXPECT_TRUE(FcListFinds(family));
  const fs::path managed = sHome / "run" / "zvfontlib" / "fonts";
  size_t links = 0;
  for (const auto& entry : fs::directory_iterator(managed)) links += entry.is_symlink() ? 1 : 0;
  EXPECT_EQ(1u, links);
  EXPECT_FALSE(fs::exists(sHome / "data" / "fonts" / "zvfontlib-loaded")) << "nothing among the user's lasting fonts";
  std::ifstream config(sHome / "config" / "fontconfig" / "conf.d" / "90-zvfontlib-session.conf");
  const std::string text((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("<dir>" + managed.string() + "</dir>")) << text;
  EXPECT_TRUE(platform::RemoveFontResource(path));
  platform::BroadcastFontChange();
  EXPECT_FALSE(FcListFinds(family));
}

// Earlier versions linked loaded fonts into the user's data folder, where they
// outlived the session: the first change clears that folder.
TEST_F(FontResources, TheFormerLastingFolderIsClearedAtTheFirstChange) {
  const std::string stale = testsupport::TestFontFamily(kStaleFont);
  const fs::path former = sHome / "data" / "fonts" / "zvfontlib-loaded";
  fs::create_directories(former);
  fs::create_symlink(testsupport::TestFontPath(kStaleFont), former / "0123456789abcdef.ttf");
  std::ofstream(former / ".0123456789abcdef.count") << "1\n" << testsupport::TestFontPath(kStaleFont) << "\n";
  platform::BroadcastFontChange();
  ASSERT_TRUE(FcListFinds(stale)) << "the leftover is a font of the user until cleared";

  const std::u16string other = U16(testsupport::TestFontPath(kCountedFont));
  ASSERT_EQ(1, platform::AddFontResource(other));
  platform::BroadcastFontChange();
  EXPECT_FALSE(fs::exists(former));
  EXPECT_FALSE(FcListFinds(stale));
  EXPECT_TRUE(platform::RemoveFontResource(other));
  std::error_code ignored;
  fs::remove_all(sHome / "data" / "fonts", ignored);
}
#endif

}  // namespace
