// The UNC locator node over the build's real pipe against a scripted service
// end: the announcement at creation, index requests answered by found-files
// packets, and grab requests answered by a pool worker through Reply with the
// files' bytes (or a zero size for a file that cannot be returned).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dirtyaapie/unclocator.h"
#include "fontlib/nodes/unclocator/unclocator.h"
#include "fontlib/unclocator/fixturetree.h"
#include "fontlib/unclocator/wire.h"
#include "platform/platform.h"
#include "support/helper_program.h"
#include "support/pool_gate.h"
#include "support/scripted_service.h"
#include "utils/endian.h"
#include "utils/serialization.h"
#include "zvfmsapi/commands.h"

namespace {

using TNode = TFontLibUNCLocatorNode;
using testsupport::FixtureTree;
using testsupport::kWireHang;

using Received = testsupport::TReceivedCommand;

std::string Le32(uint32_t aValue) {
  std::string out(4, '\0');
  StoreLE32(reinterpret_cast<uint8_t*>(out.data()), aValue);
  return out;
}

size_t CountOf(const std::vector<Received>& aReceived, uint32_t aCode) {
  size_t count = 0;
  for (const auto& item : aReceived) count += item.code == aCode ? 1 : 0;
  return count;
}

// A size and the data block it announces.
std::string ReadBlock(TBinaryDeSerializer& aTokens) {
  std::string block(aTokens.ReadCardinal(), '\0');
  aTokens.Read(block.data(), static_cast<int64_t>(block.size()));
  return block;
}

class UNCLocatorOverPipe : public testing::Test {
 protected:
  void SetUp() override {
    fService = fLink.AddService(TNode::kNodeSignature, false);
    ASSERT_TRUE(fLink.Connect());
    fNode = static_cast<IFontLibUNCLocator*>(TNode::CreateInstance(fLink.Client()));
    const auto received = fService->WaitUntil([](const auto& aAll) { return !aAll.empty(); });
    ASSERT_FALSE(received.empty());
    fConnection = received[0].connection;
  }
  void TearDown() override {
    if (fNode != nullptr) fNode->Release();
  }

  // Sends "GETR" asking for aPaths under aRequestId.
  void Grab(uint32_t aRequestId, const std::vector<std::u16string>& aPaths) {
    TBinarySerializer tokens;
    tokens.Write(static_cast<int32_t>(aPaths.size()));
    for (const auto& path : aPaths) tokens.Write(path);
    const std::string stream = tokens.AsRawByteString();
    fService->Push(fConnection, TNode::kGetResourceCode, Le32(aRequestId) + Le32(static_cast<uint32_t>(stream.size())) + stream);
  }

  testsupport::ScriptedServiceLink fLink{"zvf-uncl"};
  testsupport::ScriptedServiceNode* fService = nullptr;
  IFontLibUNCLocator* fNode = nullptr;
  uint32_t fConnection = 0;
};

TEST_F(UNCLocatorOverPipe, CreationAnnouncesOnceAndIndexRequestsAreAnsweredWithPackets) {
  auto received = fService->WaitUntil([](const auto& aAll) { return !aAll.empty(); });
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(SignatureText(received[0].code), "SUNC");
  EXPECT_EQ(received[0].payload, "");

  FixtureTree tree("uncl-index");
  const auto font = tree.File("one.ttf", 4);
  const std::u16string folder = tree.Request();
  std::string path;
  for (const char16_t c : folder) path += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  fService->Push(fConnection, TNode::kIndexPathCode,
                 Le32(31) + std::string("\0\0", 2) + Le32(static_cast<uint32_t>(folder.size())) + path);
  // Option bytes on a single-file request change nothing.
  const std::u16string file = FixtureTree::Wire(font);
  std::string filePath;
  for (const char16_t c : file) filePath += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  fService->Push(fConnection, TNode::kIndexFileCode,
                 Le32(32) + std::string("\1\1", 2) + Le32(static_cast<uint32_t>(file.size())) + filePath);
  fService->Push(fConnection, TNode::kAbortCode, Le32(999));  // no such library: changes nothing
  fService->Push(fConnection, TNode::kIndexPathCode, Le32(33) + std::string("\0\0", 2) + Le32(1000));  // path missing
  // Delivery is unordered both ways: the requests may fall into one cycle or
  // two, and the service end may take a cycle's closing packet before the
  // packet sent ahead of it.
  received = fService->WaitUntil([](const auto& aAll) {
    bool folder = false, file = false, closed = false;
    for (const auto& item : aAll) {
      if (item.code != TNode::kIndexDataCode) continue;
      const TUNCLocatorPacket packet = DecodeFoundFilesPacket(item.payload.data(), item.payload.size());
      for (const auto& record : packet.fRecords) {
        folder = folder || record.fLibId == 31;
        file = file || record.fLibId == 32;
      }
      closed = closed || packet.fLast;
    }
    return folder && file && closed;
  });
  std::map<uint32_t, TUNCLocatorPacketRecord> records;
  bool closed = false;
  for (const auto& item : received) {
    if (item.code != TNode::kIndexDataCode) continue;
    const TUNCLocatorPacket packet = DecodeFoundFilesPacket(item.payload.data(), item.payload.size());
    closed = closed || packet.fLast;
    for (const auto& record : packet.fRecords) records[record.fLibId] = record;
  }
  EXPECT_TRUE(closed);
  ASSERT_EQ(records.count(31), 1u);
  EXPECT_FALSE(records[31].fSingleFile);
  EXPECT_EQ(records[31].fPath, folder);
  ASSERT_EQ(records[31].fFiles.size(), 1u);
  ASSERT_EQ(records.count(32), 1u);
  EXPECT_TRUE(records[32].fSingleFile);
  ASSERT_EQ(records[32].fFiles.size(), 1u);
  EXPECT_EQ(records[32].fFiles[0][0].Size, 4u);
  EXPECT_EQ(records.count(33), 0u);
}

// Holds the indexer after its first pass until the test lets it go on.
class FirstPassGate {
 public:
  void operator()() {
    std::unique_lock<std::mutex> lock(fLock);
    if (fHeld) return;
    fHeld = true;
    fChanged.notify_all();
    fChanged.wait_for(lock, kWireHang, [&] { return fReleased; });
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, kWireHang, [&] { return fHeld; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(fLock);
    fReleased = true;
    fChanged.notify_all();
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fHeld = false, fReleased = false;
};

// An "ABRT" right after the "IDXP" it cancels, taken by the client's pool,
// which runs the newest job first: applied in arrival order, the folder is
// dropped before the indexer gets to it and never reported.
TEST_F(UNCLocatorOverPipe, AnAbortIsAppliedAfterTheIndexRequestItFollows) {
  FixtureTree tree("uncl-order");
  tree.File("busy/s1/a.ttf");
  tree.File("aborted/c.ttf");
  TUNCLocatorWorker& indexer = static_cast<TNode*>(fNode)->Provider().Worker();
  indexer.SetTickSourceForTests([] { return 0u; });  // packets leave when a walk ends, not by time
  FirstPassGate indexerGate;
  indexer.SetPassHookForTests([&] { indexerGate(); });
  // The indexer is inside another library's walk, so a new root waits in its queue.
  static_cast<TNode*>(fNode)->Provider().IndexDirectory(tree.Request("busy"), true, false, 1);
  ASSERT_TRUE(indexerGate.WaitHeld());

  TZVFMSCommandRouter& pool = *fLink.Client();
  testsupport::PoolGate gate;
  testsupport::RouterTraffic traffic(&pool);
  gate.Add(pool);
  gate.Add(pool);
  ASSERT_TRUE(gate.WaitStarted(2));  // both workers held
  const std::u16string folder = tree.Request("aborted");
  std::string path;
  for (const char16_t c : folder) path += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  fService->Push(fConnection, TNode::kIndexPathCode,
                 Le32(7) + std::string("\0\0", 2) + Le32(static_cast<uint32_t>(folder.size())) + path);
  fService->Push(fConnection, TNode::kAbortCode, Le32(7));
  ASSERT_TRUE(traffic.WaitQueued(2));
  gate.Open(1);                      // one worker takes the queued jobs, one by one
  ASSERT_TRUE(traffic.WaitDelivered(2));  // both commands handled
  indexerGate.Release();
  gate.Open(1);
  // The cycle that walks library 1 serves every root queued meanwhile before
  // it closes. The service end takes packets in any order, and a later wake-up
  // may run an empty cycle: wait for every packet of library 1's cycle (the
  // closing one carries their count).
  const auto received = fService->WaitUntil([](const auto& aAll) {
    std::map<uint32_t, uint32_t> packets;  // cycle -> packets received
    std::map<uint32_t, uint32_t> closed;   // cycle -> packets it had
    std::map<uint32_t, bool> walksOne;     // cycle -> carries library 1
    for (const auto& item : aAll) {
      if (item.code != TNode::kIndexDataCode) continue;
      const TUNCLocatorPacket packet = DecodeFoundFilesPacket(item.payload.data(), item.payload.size());
      ++packets[packet.fCycleId];
      if (packet.fLast) closed[packet.fCycleId] = packet.fPacketCounter;
      for (const auto& record : packet.fRecords) walksOne[packet.fCycleId] |= record.fLibId == 1;
    }
    for (const auto& [cycle, count] : closed) {
      if (walksOne[cycle] && packets[cycle] == count) return true;
    }
    return false;
  });
  std::map<uint32_t, size_t> recordsByLibrary;
  for (const auto& item : received) {
    if (item.code != TNode::kIndexDataCode) continue;
    for (const auto& record : DecodeFoundFilesPacket(item.payload.data(), item.payload.size()).fRecords) {
      ++recordsByLibrary[record.fLibId];
    }
  }
  EXPECT_GT(recordsByLibrary[1], 0u);
  EXPECT_EQ(recordsByLibrary[7], 0u) << "the aborted folder was indexed";
}

struct Expected {
  std::string file1;
  bool second;
  std::string file2;
};

TEST_F(UNCLocatorOverPipe, GrabRequestsAreAnsweredWithTheFilesOrAZeroSize) {
  FixtureTree tree("uncl-grab");
  const auto ten = tree.File("ten.ttf", 10);
  const auto pfm = tree.File("pair.pfm", 300);
  const auto pfb = tree.File("pair.pfb", 70000);
  const auto empty = tree.File("empty.ttf", 0);
  const auto missing = tree.Root() / "missing.ttf";
  const auto huge = tree.Sized("huge.ttf", 1ull << 32);  // 4 GiB cannot be returned
  const auto tooLarge = tree.Sized("toolarge.ttf", GrabReplyLimit());  // no room left for the reply's tokens
  const auto folder = tree.Folder("folder.ttf");
  const auto bytes = [](const std::filesystem::path& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto W = FixtureTree::Wire;
  struct Row {
    const char* name;
    std::vector<std::u16string> paths;
    Expected expected;
  };
  const std::vector<Row> rows = {
      {"one file", {W(ten)}, {bytes(ten), false, ""}},
      {"two files", {W(pfm), W(pfb)}, {bytes(pfm), true, bytes(pfb)}},
      {"an empty file", {W(empty)}, {"", false, ""}},
      {"a missing file", {W(missing)}, {"", false, ""}},
      {"a missing second file", {W(ten), W(missing)}, {bytes(ten), false, ""}},
      {"4 GiB", {W(huge)}, {"", false, ""}},
      {"too large for one message", {W(tooLarge)}, {"", false, ""}},
      {"a folder", {W(folder)}, {"", false, ""}},
      {"no file asked for", {}, {"", false, ""}},
  };
  // A malformed request first: dropped, and the pool serves the rest.
  fService->Push(fConnection, TNode::kGetResourceCode, Le32(500) + Le32(100) + "short");
  for (size_t i = 0; i < rows.size(); ++i) Grab(static_cast<uint32_t>(1000 + i), rows[i].paths);
  const auto received = fService->WaitUntil(
      [&](const auto& aAll) { return CountOf(aAll, TNode::kGetResourceCode) >= rows.size(); });
  std::map<uint32_t, RawByteString> replies;
  for (const auto& item : received) {
    if (item.code == TNode::kGetResourceCode) replies[LoadLE32(reinterpret_cast<const uint8_t*>(item.payload.data()))] = item.payload;
  }
  EXPECT_EQ(replies.count(500), 0u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const auto found = replies.find(static_cast<uint32_t>(1000 + i));
    ASSERT_NE(found, replies.end());
    const RawByteString& payload = found->second;
    ASSERT_GE(payload.size(), 9u);
    const uint32_t length = LoadLE32(reinterpret_cast<const uint8_t*>(payload.data()) + 4);
    ASSERT_EQ(payload.size(), 9u + length);
    EXPECT_EQ(payload.back(), '\0');
    TBinaryDeSerializer tokens(payload.data() + 8, length, false);
    const Expected& expected = rows[i].expected;
    EXPECT_EQ(ReadBlock(tokens), expected.file1);
    ASSERT_EQ(tokens.ReadBoolean(), expected.second);
    if (expected.second) {
      EXPECT_EQ(ReadBlock(tokens), expected.file2);
    }
    EXPECT_EQ(tokens.Remaining(), 0);
  }
}

}  // namespace
