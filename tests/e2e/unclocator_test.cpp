// UNC locating against the stand-in service: this process's library offers
// locating (it holds IFontLibUNCLocator), and a control connection of the
// test asks zvfmsd to have it index a generated tree and fetch files from it
// (as zvfontctl index and grab do).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "../../tools/zvfmsd/unccontrolclient.h"
#include "clientsession.h"
#include "fontlib/unclocator/fixturetree.h"
#include "fontlibapi/unclocator.h"
#include "utils/serialization.h"

namespace e2e {
namespace {

using testsupport::FixtureTree;
constexpr std::chrono::seconds kHang{30};

class UNCLocating : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fClient.Open());
    ASSERT_NE(fClient.Get<IFontLibUNCLocator>(GUID_UNCLOCATOR), nullptr);
    ASSERT_TRUE(fControl.Connect(ServiceEndpoint().fPipeName, kHang));
  }
  ReadyClient fClient;
  zvfmsd::TUNCControlClient fControl;
};

TEST_F(UNCLocating, ATreeIsIndexedRecursivelyOrFlatThroughTheLibrary) {
  FixtureTree tree("e2e-unc-tree");
  for (const char* file : {"a.ttf", "x.txt", "sub/b.otf", "sub/c.pfm", "sub/c.pfb", "deep/d/e.ttc"}) tree.File(file, 100);
  struct Case {
    bool recursive;
    uint32_t folders, fonts;
  } cases[] = {{true, 4, 4}, {false, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recursive);
    uint32_t lines = 0;
    const auto last = fControl.Index(tree.Request(), c.recursive, kHang, [&](const auto&) { ++lines; });
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->fState, zvfmsd::kUNCStateDone);
    EXPECT_EQ(last->fFolders, c.folders);
    EXPECT_EQ(last->fFonts, c.fonts);
    EXPECT_GE(lines, 1u);
  }
}

// What "zvfontctl index" reports as an error: the requested path is missing
// or is a file, so the index ends with the folder never listed.
TEST_F(UNCLocating, AFolderThatCannotBeListedEndsTheIndexAsNotListed) {
  FixtureTree tree("e2e-unc-missing");
  const auto file = tree.File("plain.ttf", 10);
  for (const std::u16string& path : {tree.Request("nowhere"), FixtureTree::Wire(file) + u"\\"}) {
    const auto last = fControl.Index(path, true, kHang, {});
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->fState, zvfmsd::kUNCStateNotListed);
    EXPECT_EQ(last->fFolders, 0u);
    EXPECT_EQ(last->fFonts, 0u);
  }
}

TEST_F(UNCLocating, FilesAreFetchedByteForByte) {
  FixtureTree tree("e2e-unc-grab");
  const auto file = tree.File("big.ttf", 300000);
  std::ifstream in(file, std::ios::binary);
  const std::string expected(std::istreambuf_iterator<char>(in), {});
  for (const auto& [path, bytes] : {std::pair{FixtureTree::Wire(file), expected},
                                    std::pair{FixtureTree::Wire(tree.Root() / "missing.ttf"), std::string()}}) {
    const auto reply = fControl.Grab(path, kHang);
    ASSERT_TRUE(reply.has_value());
    ASSERT_GE(reply->size(), 9u);
    TBinaryDeSerializer tokens(reply->data() + 8, static_cast<int64_t>(reply->size()) - 9, false);
    std::string fetched(tokens.ReadCardinal(), '\0');
    tokens.Read(fetched.data(), static_cast<int64_t>(fetched.size()));
    EXPECT_EQ(fetched, bytes);
    EXPECT_FALSE(tokens.ReadBoolean());
  }
}

}  // namespace
}  // namespace e2e
