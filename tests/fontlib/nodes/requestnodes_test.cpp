// The request/callback mechanism as every request node uses it, one table
// row per node. Nodes stand on no router: the test delivers answers itself,
// on its own thread, so each case is exact (no timing). The bytes on the wire
// are checked by features_wire_test.cpp; the service end to end in tests/e2e.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "answerrecorder.h"
#include "debug/trace.h"
#include "fontlib/nodes/cyclemanager/cyclemanager.h"
#include "fontlib/nodes/groupmanager/groupmanager.h"
#include "fontlib/nodes/ignoredfonts/ignoredfonts.h"
#include "fontlib/nodes/librarymanager/librarymanager.h"
#include "fontlib/nodes/pluginmanager/pluginmanager.h"
#include "fontlib/nodes/previewgenerator/previewgenerator.h"
#include "fontlib/nodes/registryfixer/registryfixer.h"
#include "fontlib/nodes/summarygenerator/summarygenerator.h"
#include "fontlib/nodes/userdatamanager/userdatamanager.h"
#include "fontlib/nodes/viewgenerator/viewgenerator.h"
#include "support/helper_program.h"
#include "zvfmsapi/commands.h"

namespace {

using nodetests::BuildAnswer;
using nodetests::Call;
using nodetests::Recorder;

// One request node under test, made fresh for each case.
class NodeDriver {
 public:
  virtual ~NodeDriver() = default;
  // Issues one request whose callback records into aRecorder (its user data).
  virtual uint32_t Issue(Recorder& aRecorder) = 0;
  virtual void Deliver(TZVFMSCommand* aCommand) = 0;
  virtual size_t Pending() = 0;
  // Drops the test's reference: the node goes.
  virtual void Release() = 0;
};

template <class TNode>
class Driver final : public NodeDriver {
 public:
  using TIssue = std::function<uint32_t(TNode*, Recorder&)>;
  // Each driver makes its own node with no router (nullptr), so nothing reaches a wire and each
  // new driver's request ids start again at 1.
  explicit Driver(TIssue aIssue) : fNode(TZVFMSCommandNode::Create<TNode>(nullptr)), fIssue(std::move(aIssue)) {}
  uint32_t Issue(Recorder& aRecorder) override { return fIssue(fNode.get(), aRecorder); }
  void Deliver(TZVFMSCommand* aCommand) override { fNode->DeliverCommand(aCommand); }
  size_t Pending() override { return fNode->PendingCount(); }
  // Assigning an empty TRef drops the only reference the test holds; with it the node's pending
  // requests go as well, which ReleasedWithRequestsPendingCallsNothing relies on.
  void Release() override { fNode = TRef<TNode>(); }

 private:
  TRef<TNode> fNode;
  TIssue fIssue;
};

// One row of the table that drives every RequestNode test: how to build and issue on the node,
// which command it takes as an answer, how that answer is laid out and the log lines expected from
// it.
struct NodeCase {
  const char* name;
  std::function<std::unique_ptr<NodeDriver>()> make;
  // Signature of the command the node treats as an answer; every other code is ignored, as
  // OtherCodesAreNotAnswers checks.
  uint32_t answerCode;
  // Fixed part size, block count and size offsets of the answer, used both to build well-formed
  // answers and to shape the malformed ones.
  TAnswerLayout layout;
  const char* tag;      // the node's log tag
  const char* unknown;  // its line for an answer nobody asked for
  const char* raised;   // its line for a callback that raised (up to any message)
};

// gtest calls this to print a parameter; printing only the name keeps failure messages readable
// instead of dumping the struct's bytes and std::function.
void PrintTo(const NodeCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

// Returns a factory rather than a driver, because tests build fresh nodes from one row more than
// once; aIssue is captured by value so the factory outlives this call.
template <class TNode>
std::function<std::unique_ptr<NodeDriver>()> Make(typename Driver<TNode>::TIssue aIssue) {
  return [aIssue] { return std::make_unique<Driver<TNode>>(aIssue); };
}

// Lets a u"" literal be passed where the view generator takes WideChar text.
const WideChar* W(const char16_t* aText) { return reinterpret_cast<const WideChar*>(aText); }

// Each issue lambda passes the recorder as user data and a Recorder member as callback, so every
// call can be traced back to the recorder that asked; the expected log lines are matched exactly,
// so a change to a node's wording must be made here too.
const NodeCase kNodes[] = {
    {"ViewGenerator",
     Make<TFontLibViewGeneratorNode>([](TFontLibViewGeneratorNode* aNode, Recorder& aRecorder) {
       return aNode->RequestNamedView(&Recorder::ViewReady, &aRecorder, W(u"All"));
     }),
     TFontLibViewGeneratorNode::kReadyCode, kThreeBlockAnswer, "Nodes.ViewGenerator",
     "Errm... got a view while not requesting one ?! - Removed from queue ?",
     "HandleViewReady callback raised exception! \"raised by the host's callback\""},
    {"PreviewGenerator",
     Make<TFontLibPreviewGeneratorNode>([](TFontLibPreviewGeneratorNode* aNode, Recorder& aRecorder) {
       return aNode->RequestPreview(&Recorder::BlockReady, &aRecorder, "p", 1);
     }),
     TFontLibPreviewGeneratorNode::kReadyCode, kBlockAnswer, "Nodes.PreviewGenerator",
     "Errm... got a view while not requesting one ?! - Removed from queue ?", "HandlePreviewReady callback raised exception!"},
    {"SummaryGenerator",
     Make<TFontLibSummaryGeneratorNode>([](TFontLibSummaryGeneratorNode* aNode, Recorder& aRecorder) {
       return aNode->RequestSummary(&Recorder::BlockReady, 2, &aRecorder, "s", 1);
     }),
     TFontLibSummaryGeneratorNode::kReadyCode, kSummaryAnswer, "Nodes.SummaryGenerator",
     "Errm... got a summary while not requesting one ?! - Removed from queue ?", "HandleSummaryReady callback raised exception!"},
    {"GroupManager",
     Make<TFontLibGroupManagerNode>([](TFontLibGroupManagerNode* aNode, Recorder& aRecorder) {
       return aNode->RequestList(&Recorder::BlockReady, &aRecorder);
     }),
     TFontLibGroupManagerNode::kReadyCode, kBlockAnswer, "Nodes.GroupManager",
     "Errm... got a group list while not requesting one ?! - Removed from queue ?", "HandleListReady callback raised exception!"},
    {"UserDataManager",
     Make<TFontLibUserdataManagerNode>([](TFontLibUserdataManagerNode* aNode, Recorder& aRecorder) {
       return aNode->RequestTagList(&Recorder::BlockReady, &aRecorder);
     }),
     TFontLibUserdataManagerNode::kReadyCode, kBlockAnswer, "Nodes.UserdataManagerNode",
     "Errm... got a tag list while not requesting one ?! - Removed from queue ?", "HandleListReady callback raised exception!"},
    {"LibraryManager",
     Make<TFontLibLibraryManagerNode>([](TFontLibLibraryManagerNode* aNode, Recorder& aRecorder) {
       return aNode->RefreshAll(&Recorder::BlockReady, &aRecorder);
     }),
     TFontLibLibraryManagerNode::kReadyCode, kBlockAnswer, "Nodes.LibraryManager",
     "Errm... got a library list while not requesting one ?! - Removed from queue ?", "HandlePreviewReady callback raised exception!"},
    {"PluginManager",
     Make<TFontLibPluginManagerNode>([](TFontLibPluginManagerNode* aNode, Recorder& aRecorder) {
       return aNode->InstallPlugin(7, &Recorder::BlockReady, &aRecorder);
     }),
     TFontLibPluginManagerNode::kReadyCode, kBlockAnswer, "Nodes.PluginManager",
     "Errm... got a plugin list while not requesting one ?! - Removed from queue ?", "HandlePreviewReady callback raised exception!"},
    {"CycleManager",
     Make<TFontLibCycleManagerNode>([](TFontLibCycleManagerNode* aNode, Recorder& aRecorder) {
       return aNode->RequestCycleInfo(&Recorder::BlockReady, &aRecorder);
     }),
     TFontLibCycleManagerNode::kReadyCode, kBlockAnswer, "Nodes.CycleManagerNode",
     "Errm... got a cycle info while not requesting one ?! - Removed from queue ?", "HandlePreviewReady callback raised exception!"},
    {"RegistryFixer",
     Make<TFontLibRegistryFixer>([](TFontLibRegistryFixer* aNode, Recorder& aRecorder) {
       return aNode->RescanForIssues(&Recorder::BlockReady, &aRecorder);
     }),
     TFontLibRegistryFixer::kReadyCode, kBlockAnswer, "Nodes.RegistryFixer",
     "Errm... got a registry issue list while not requesting one ?! - Removed from queue ?", "HandleListReady callback raised exception!"},
    {"IgnoredFonts",
     Make<TFontLibIgnoredFonts>([](TFontLibIgnoredFonts* aNode, Recorder& aRecorder) {
       return aNode->UnIgnoreItems(&Recorder::BlockReady, &aRecorder, "i", 1);
     }),
     TFontLibIgnoredFonts::kReadyCode, kBlockAnswer, "Nodes.IgnoredFonts",
     "Errm... got a registry issue list while not requesting one ?! - Removed from queue ?", "HandleListReady callback raised exception!"},
};

class RequestNode : public testing::TestWithParam<NodeCase> {
 protected:
  // A fresh driver, and so a fresh node, for every test, so id counts and pending counts start
  // from zero.
  void SetUp() override { fDriver = GetParam().make(); }

  // One block per layout slot, each distinct: seed "a" with three blocks gives "a0", "a1", "a2",
  // so a block moved to another slot or another request shows up.
  std::vector<std::string> Blocks(const std::string& aSeed) const {
    std::vector<std::string> blocks;
    for (uint32_t i = 0; i < GetParam().layout.fBlockCount; ++i) blocks.push_back(aSeed + std::to_string(i));
    return blocks;
  }
  // Copies the payload into a command, stamps the row's answer code and delivers it on the test's
  // own thread, so the callback has run by the time this returns; Adopt takes over the reference
  // CreateCopyBuffer handed back.
  void Answer(const RawByteString& aPayload) {
    auto command = TManagedRef<TZVFMSCommand>::Adopt(
        TZVFMSCommand::CreateCopyBuffer(aPayload.data(), static_cast<uint32_t>(aPayload.size())));
    command->SetCommandSig(GetParam().answerCode);
    fDriver->Deliver(command.get());
  }
  void Answer(uint32_t aId, const std::vector<std::string>& aBlocks) {
    Answer(BuildAnswer(GetParam().layout, aId, aBlocks));
  }

  std::unique_ptr<NodeDriver> fDriver;
};

// Ids are issued consecutively from 1 for each node.
TEST_P(RequestNode, IdsCountFromOnePerNode) {
  Recorder recorder;
  EXPECT_EQ(fDriver->Issue(recorder), 1u);
  EXPECT_EQ(fDriver->Issue(recorder), 2u);
  EXPECT_EQ(fDriver->Issue(recorder), 3u);
  // Another node of the same class counts on its own.
  auto other = GetParam().make();
  // A second node starting again at 1 shows the counter belongs to the instance, not the class.
  EXPECT_EQ(other->Issue(recorder), 1u);
}

TEST_P(RequestNode, EachAnswerReachesItsOwnCallbackAndUserDataOnce) {
  Recorder first, second;
  const uint32_t a = fDriver->Issue(first);
  const uint32_t b = fDriver->Issue(second);
  // Answers arrive in the reverse order of issue, so a match must be made by id and not by order.
  Answer(b, Blocks("b"));
  Answer(a, Blocks("a"));
  ASSERT_EQ(first.Calls().size(), 1u);
  ASSERT_EQ(second.Calls().size(), 1u);
  EXPECT_EQ(first.Calls()[0].userData, &first);
  EXPECT_EQ(first.Calls()[0].id, a);
  EXPECT_EQ(first.Calls()[0].blocks, Blocks("a"));
  EXPECT_EQ(second.Calls()[0].id, b);
  EXPECT_EQ(second.Calls()[0].blocks, Blocks("b"));
  EXPECT_EQ(fDriver->Pending(), 0u);
}

TEST_P(RequestNode, EmptyBlocksArePassedAsEmpty) {
  Recorder recorder;
  const uint32_t id = fDriver->Issue(recorder);
  // fBlockCount empty strings: a zero size must give an empty block, not a missing one.
  Answer(id, std::vector<std::string>(GetParam().layout.fBlockCount));
  ASSERT_EQ(recorder.Calls().size(), 1u);
  EXPECT_EQ(recorder.Calls()[0].blocks, std::vector<std::string>(GetParam().layout.fBlockCount));
}

TEST_P(RequestNode, UnknownOrRepeatedIdCallsNothing) {
  Recorder recorder;
  const uint32_t id = fDriver->Issue(recorder);
  // An id that was never issued is ignored and leaves the real request pending.
  Answer(id + 1, Blocks("x"));  // never asked
  EXPECT_TRUE(recorder.Calls().empty());
  EXPECT_EQ(fDriver->Pending(), 1u);
  Answer(id, Blocks("y"));
  // The first answer removed the request, so a second answer with the same id finds nothing to
  // call.
  Answer(id, Blocks("z"));  // already answered
  ASSERT_EQ(recorder.Calls().size(), 1u);
  EXPECT_EQ(recorder.Calls()[0].blocks, Blocks("y"));
}

TEST_P(RequestNode, RaisingCallbackIsContainedAndTheNodeCarriesOn) {
  Recorder recorder;
  const uint32_t a = fDriver->Issue(recorder);
  const uint32_t b = fDriver->Issue(recorder);
  // Makes the next callback throw; the node must catch it and still remove that request, leaving
  // only b pending.
  recorder.RaiseNext();
  EXPECT_NO_THROW(Answer(a, Blocks("a")));
  EXPECT_EQ(fDriver->Pending(), 1u);  // the raising request is gone
  Answer(b, Blocks("b"));
  ASSERT_EQ(recorder.Calls().size(), 2u);
  EXPECT_EQ(recorder.Calls()[1].id, b);
}

TEST_P(RequestNode, NoNodeLockIsHeldWhileACallbackRuns) {
  // The callback waits for another thread that issues on the same node: a
  // lock held across the callback would stop that thread for good.
  Recorder outer, inner;
  const uint32_t id = fDriver->Issue(outer);
  uint32_t issued = 0;
  outer.DuringNext([&] {
    auto other = std::async(std::launch::async, [&] { return fDriver->Issue(inner); });
    // The 20-second bound turns a deadlock into a test failure instead of a hang; ASSERT here only
    // leaves the lambda.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    issued = other.get();
  });
  Answer(id, Blocks("a"));
  EXPECT_EQ(outer.Calls().size(), 1u);
  // Ids are consecutive per node and only one was issued before, so the one issued from inside the
  // callback must be id + 1.
  EXPECT_EQ(issued, id + 1);
}

TEST_P(RequestNode, ReleasedWithRequestsPendingCallsNothing) {
  Recorder recorder;
  fDriver->Issue(recorder);
  fDriver->Issue(recorder);
  fDriver->Release();
  EXPECT_TRUE(recorder.Calls().empty());
}

// Eight threads issuing 100 each gives 800 ids; after sorting, no equal neighbours plus a first of
// 1 and a last of 800 means they are exactly 1 to 800.
TEST_P(RequestNode, ThreadsIssuingAndAnsweringAtOnceGetDistinctIdsAndEveryAnswer) {
  constexpr int kThreads = 8;
  constexpr int kEach = 100;
  std::vector<Recorder> recorders(kThreads);
  std::vector<std::vector<uint32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) ids[t].push_back(fDriver->Issue(recorders[t]));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<uint32_t> all;
  for (const auto& mine : ids) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.front(), 1u);
  EXPECT_EQ(all.back(), static_cast<uint32_t>(kThreads * kEach));
  // Answered from four threads at once, each taking every fourth id, newest first.
  threads.clear();
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Starts at index 799 - t and steps down by 4, so together the four threads answer all 800
      // ids; once i drops below 0 the size_t wraps to a huge value and fails i < all.size(),
      // ending the loop.
      for (size_t i = all.size() - 1 - static_cast<size_t>(t); i < all.size(); i -= 4) Answer(all[i], Blocks("c"));
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Every recorder must get exactly the ids issued with it, each once and with its own address as
  // user data, whichever thread delivered the answer.
  for (int t = 0; t < kThreads; ++t) {
    const auto calls = recorders[t].Calls();
    ASSERT_EQ(calls.size(), static_cast<size_t>(kEach));
    std::vector<uint32_t> got;
    for (const Call& call : calls) {
      EXPECT_EQ(call.userData, &recorders[t]);
      got.push_back(call.id);
    }
    std::sort(got.begin(), got.end());
    std::vector<uint32_t> asked = ids[t];
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(got, asked);
  }
  EXPECT_EQ(fDriver->Pending(), 0u);
}

// Malformed answers: dropped, logged, the request stays pending and a later
// well-formed answer still completes it.
struct Malformed {
  const char* name;
  std::function<RawByteString(const TAnswerLayout&, uint32_t aId)> payload;
};

// Builds only the fixed part: zeros of fFixedSize bytes, the id little-endian at offset 0, then
// the given sizes at their offsets; sizes beyond fBlockCount are dropped, slots without one stay
// 0, and no block bytes follow.
RawByteString Head(const TAnswerLayout& aLayout, uint32_t aId, std::vector<uint32_t> aSizes) {
  RawByteString payload(aLayout.fFixedSize, '\0');
  auto* head = reinterpret_cast<uint8_t*>(payload.data());
  StoreLE32(head, aId);
  for (uint32_t i = 0; i < aLayout.fBlockCount && i < aSizes.size(); ++i) StoreLE32(head + aLayout.fSizeOffset[i], aSizes[i]);
  return payload;
}

// Each payload is short by some measure: "last block one byte short" with three blocks announces 6
// bytes of blocks and sends 5; "size 0xFFFFFFFF" announces far more than the 3 bytes sent.
const Malformed kMalformed[] = {
    {"empty", [](const TAnswerLayout&, uint32_t) { return RawByteString(); }},
    {"id only", [](const TAnswerLayout&, uint32_t aId) { return Head(kBlockAnswer, aId, {}).substr(0, 4); }},
    {"fixed part less one byte",
     [](const TAnswerLayout& aLayout, uint32_t aId) { return Head(aLayout, aId, {}).substr(0, aLayout.fFixedSize - 1); }},
    {"first block announced, not sent", [](const TAnswerLayout& aLayout, uint32_t aId) { return Head(aLayout, aId, {1}); }},
    {"last block one byte short",
     [](const TAnswerLayout& aLayout, uint32_t aId) {
       std::vector<uint32_t> sizes(aLayout.fBlockCount, 2);
       RawByteString payload = Head(aLayout, aId, sizes);
       payload += std::string(2 * aLayout.fBlockCount - 1, 'x');
       return payload;
     }},
    {"size 0xFFFFFFFF", [](const TAnswerLayout& aLayout, uint32_t aId) { return Head(aLayout, aId, {0xFFFFFFFFu}) + "abc"; }},
    {"sizes that wrap 32 bits",
     [](const TAnswerLayout& aLayout, uint32_t aId) {
       // 0xFFFFFFFF + 2 wraps to 1 in 32 bits; only a view answer has two sizes.
       return Head(aLayout, aId, {0xFFFFFFFFu, 2u, 0u}) + "a";
     }},
};

// A fresh driver per malformed case, so each case starts with exactly one pending request, and a
// well-formed answer afterwards must still complete it.
TEST_P(RequestNode, MalformedAnswersAreDroppedAndTheRequestStaysPending) {
  for (const Malformed& malformed : kMalformed) {
    SCOPED_TRACE(malformed.name);
    auto driver = GetParam().make();
    Recorder recorder;
    const uint32_t id = driver->Issue(recorder);
    const RawByteString bad = malformed.payload(GetParam().layout, id);
    auto command = TManagedRef<TZVFMSCommand>::Adopt(
        TZVFMSCommand::CreateCopyBuffer(bad.data(), static_cast<uint32_t>(bad.size())));
    command->SetCommandSig(GetParam().answerCode);
    driver->Deliver(command.get());
    EXPECT_TRUE(recorder.Calls().empty());
    EXPECT_EQ(driver->Pending(), 1u);
    const RawByteString good = BuildAnswer(GetParam().layout, id, Blocks("ok"));
    command = TManagedRef<TZVFMSCommand>::Adopt(
        TZVFMSCommand::CreateCopyBuffer(good.data(), static_cast<uint32_t>(good.size())));
    command->SetCommandSig(GetParam().answerCode);
    driver->Deliver(command.get());
    ASSERT_EQ(recorder.Calls().size(), 1u);
    EXPECT_EQ(recorder.Calls()[0].blocks, Blocks("ok"));
  }
}

// A correct answer followed by extra bytes still completes the request with the blocks alone.
TEST_P(RequestNode, TrailingBytesAfterTheBlocksAreIgnored) {
  Recorder recorder;
  const uint32_t id = fDriver->Issue(recorder);
  Answer(BuildAnswer(GetParam().layout, id, Blocks("t")) + "trailer");
  ASSERT_EQ(recorder.Calls().size(), 1u);
  EXPECT_EQ(recorder.Calls()[0].blocks, Blocks("t"));
}

TEST_P(RequestNode, OtherCodesAreNotAnswers) {
  Recorder recorder;
  const uint32_t id = fDriver->Issue(recorder);
  const RawByteString good = BuildAnswer(GetParam().layout, id, Blocks("u"));
  auto command = TManagedRef<TZVFMSCommand>::Adopt(
      TZVFMSCommand::CreateCopyBuffer(good.data(), static_cast<uint32_t>(good.size())));
  // Same well-formed payload under another code: nodes choose answers by code, not by content.
  command->SetCommandSig(MakeSignature("NOPE"));
  fDriver->Deliver(command.get());
  EXPECT_TRUE(recorder.Calls().empty());
  EXPECT_EQ(fDriver->Pending(), 1u);
}

// The node's lines under its own tag, in the trace a host can switch on.
std::vector<std::string> TraceLines(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares only the end of each line, so whatever the trace writes before the level letter and tag
// does not matter.
bool HasLineEndingWith(const std::vector<std::string>& aLines, const std::string& aEnd) {
  return std::any_of(aLines.begin(), aLines.end(), [&](const std::string& aLine) {
    return aLine.size() >= aEnd.size() && aLine.compare(aLine.size() - aEnd.size(), aEnd.size(), aEnd) == 0;
  });
}

TEST_P(RequestNode, UnknownMalformedAndRaisingAreTracedUnderTheNodesTag) {
  const std::string path =
      (std::filesystem::temp_directory_path() / (testsupport::UniqueName("zvf-node-trace") + ".log")).string();
  ASSERT_TRUE(trace::Start(path));
  Recorder recorder;
  const uint32_t id = fDriver->Issue(recorder);
  // Each of the three faults below must leave its own line: an id never issued (info), a 2-byte
  // payload shorter than any fixed part (error naming the code and size), and a raising callback
  // (error).
  Answer(id + 7, Blocks("x"));
  Answer(RawByteString("\x01\x00", 2));
  recorder.RaiseNext();
  Answer(id, Blocks("r"));
  trace::Stop();
  const std::vector<std::string> lines = TraceLines(path);
  // The error_code overload of remove, so a file that cannot be deleted neither throws nor fails
  // the test.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  const std::string tag = GetParam().tag;
  EXPECT_TRUE(HasLineEndingWith(lines, "I " + tag + ": " + GetParam().unknown));
  EXPECT_TRUE(HasLineEndingWith(lines, "E " + tag + ": Malformed answer \"" + SignatureText(GetParam().answerCode) +
                                           "\" of 2 bytes dropped: shorter than its fixed part"));
  EXPECT_TRUE(HasLineEndingWith(lines, "E " + tag + ": " + GetParam().raised));
  for (const std::string& line : lines) EXPECT_EQ(std::string::npos, line.find("Format raised")) << line;
}

// Operations that are messages file nothing; a refused operation gives 0 and
// files nothing either.
TEST(RequestNodeOperations, MessagesFileNoRequest) {
  auto users = TZVFMSCommandNode::Create<TFontLibUserdataManagerNode>(nullptr);
  users->SendRating(1, 2);
  users->SendNotes(reinterpret_cast<const uint8_t*>("n"), 1);
  users->SendRandomRatings();
  EXPECT_EQ(users->PendingCount(), 0u);
  auto libraries = TZVFMSCommandNode::Create<TFontLibLibraryManagerNode>(nullptr);
  libraries->ConvertToGroups(4);
  EXPECT_EQ(libraries->PendingCount(), 0u);
  EXPECT_EQ(libraries->RequestList(nullptr, nullptr), 1u);  // messages took no id
}

// A negative size is refused with 0, which no real request gets since ids start at 1; it leaves
// nothing pending and uses up no id.
TEST(RequestNodeOperations, NegativeSizeIsRefusedWithZero) {
  auto groups = TZVFMSCommandNode::Create<TFontLibGroupManagerNode>(nullptr);
  EXPECT_EQ(groups->AddGroup(nullptr, nullptr, "x", -1), 0u);
  EXPECT_EQ(groups->PendingCount(), 0u);
  auto summaries = TZVFMSCommandNode::Create<TFontLibSummaryGeneratorNode>(nullptr);
  EXPECT_EQ(summaries->RequestSummary(nullptr, 0, nullptr, nullptr, -5), 0u);
  EXPECT_EQ(summaries->PendingCount(), 0u);
  // The refused request took no id.
  EXPECT_EQ(groups->RequestList(nullptr, nullptr), 1u);
}

// The name generator uses each row's name, so each test is reported per node under its name, e.g.
// IdsCountFromOnePerNode/ViewGenerator.
INSTANTIATE_TEST_SUITE_P(Nodes, RequestNode, testing::ValuesIn(kNodes),
                         [](const testing::TestParamInfo<NodeCase>& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
