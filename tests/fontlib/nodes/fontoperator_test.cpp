// The font operator node on no router: the test drives sessions through the
// interfaces and delivers the service's commands itself. What goes over the
// wire ("PERF" bytes, work-queue answers) is checked end to end against
// zvfmsd (tests/e2e/fontoperator_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fontlib/nodes/fontoperator/fontoperator.h"
#include "fontlib/nodes/fontoperator/session.h"
#include "fontlibapi/fontoperator.h"
#include "utils/endian.h"
#include "zvfmsapi/commands.h"

namespace {

using TNode = TFontLibFontOperatorNode;

// Completion sink: Ready records the user data it is handed, so a test can check each request
// passes back its own pointer; Raise throws to check the node contains a failing host callback.
struct Results {
  struct Call {
    void* userData;
    uint32_t requestId;
    uint32_t result;
  };
  std::vector<Call> calls;
  static void ZVF_STDCALL Ready(void* aUserData, uint32_t aRequestId, uint32_t aResult) {
    static_cast<Results*>(aUserData)->calls.push_back({aUserData, aRequestId, aResult});
  }
  static void ZVF_STDCALL Raise(void*, uint32_t, uint32_t) { throw std::runtime_error("host callback fails"); }
};

// Completion payload: request id then result, each 32-bit little endian. Example: id 2, result 5
// gives 02 00 00 00 05 00 00 00.
RawByteString Performed(uint32_t aRequestId, uint32_t aResult) {
  RawByteString out(8, '\0');
  StoreLE32(reinterpret_cast<uint8_t*>(out.data()), aRequestId);
  StoreLE32(reinterpret_cast<uint8_t*>(out.data()) + 4, aResult);
  return out;
}

// The node is created with no router; Deliver wraps a payload in a command with the given
// signature and hands it to the node as the service would.
class FontOperator : public testing::Test {
 protected:
  void Deliver(uint32_t aCode, const RawByteString& aPayload) {
    auto command = TManagedRef<TZVFMSCommand>::Adopt(
        TZVFMSCommand::CreateCopyBuffer(aPayload.data(), static_cast<uint32_t>(aPayload.size())));
    command->SetCommandSig(aCode);
    fNode->DeliverCommand(command.get());
  }
  // The interface from CreateSession is cast to the session type to reach its test accessors, and
  // Adopt takes over the reference it came with.
  TRef<TFontOperatorSession> NewSession() {
    IFontLibFontOperatorRequest* request = nullptr;
    EXPECT_TRUE(fNode->CreateSession(&request));
    return TRef<TFontOperatorSession>::Adopt(static_cast<TFontOperatorSession*>(request));
  }

  TRef<TNode> fNode = TZVFMSCommandNode::Create<TNode>(nullptr);
};

// Session ids follow creation, but request ids follow the order of EndOperation across the node:
// the second session ends first and gets 1.
TEST_F(FontOperator, SessionsAndRequestsAreNumberedInOrder) {
  auto first = NewSession();
  auto second = NewSession();
  EXPECT_EQ(1, first->SessionId());
  EXPECT_EQ(2, second->SessionId());
  EXPECT_EQ(2u, fNode->SessionCount());

  Results results;
  second->BeginOperation(foLoad);
  second->AddFontId(10);
  first->BeginOperation(foInstall);
  first->AddFontId(11);
  EXPECT_EQ(1, second->EndOperation(&Results::Ready, &results));
  EXPECT_EQ(2, first->EndOperation(&Results::Ready, &results));
  EXPECT_EQ(2u, fNode->PendingCount());

  second.reset();
  EXPECT_EQ(1u, fNode->SessionCount()) << "a released session leaves the node's list";
}

// EndOperation returns -1 when the list is empty; AbortOperation and BeginOperation both drop
// queued items, and nothing becomes pending.
TEST_F(FontOperator, EndOperationWithoutItemsSendsNothing) {
  auto session = NewSession();
  session->BeginOperation(foUninstall);
  EXPECT_EQ(-1, session->EndOperation(&Results::Ready, nullptr));
  session->AddFontId(3);
  session->AbortOperation();
  EXPECT_EQ(-1, session->EndOperation(&Results::Ready, nullptr));
  session->AddFontId(3);
  session->BeginOperation(foLoad);
  EXPECT_EQ(-1, session->EndOperation(&Results::Ready, nullptr)) << "BeginOperation drops earlier items";
  EXPECT_EQ(0u, fNode->PendingCount());
  // A session is reusable; its list is empty after every EndOperation.
  session->AddFontId(3);
  EXPECT_EQ(1, session->EndOperation(&Results::Ready, nullptr));
  EXPECT_EQ(-1, session->EndOperation(&Results::Ready, nullptr));
}

// ItemType is the type of the last addition. Repeated group-font additions alternate: one or three
// give dtGroupAndFonts, two give dtGroupsAndFonts.
TEST_F(FontOperator, ItemTypeIsTheLastAdditionsAndGroupFontsAlternate) {
  auto session = NewSession();
  const struct {
    const char* what;
    void (*add)(TFontOperatorSession&);
    int times;
    TFontOperatorPacketDataType type;
  } cases[] = {
      {"font id", [](TFontOperatorSession& s) { s.AddFontId(1); }, 1, dtFontIds},
      {"name", [](TFontOperatorSession& s) { s.AddFontName(reinterpret_cast<const WideChar*>(u"Arial")); }, 1,
       dtPostScriptNames},
      {"group", [](TFontOperatorSession& s) { s.AddGroupId(1); }, 1, dtGroupIds},
      {"registry issue", [](TFontOperatorSession& s) { s.AddRegistryIssueId(1); }, 1, dtRegIssueIds},
      {"resource", [](TFontOperatorSession& s) { s.AddResourceId(1); }, 1, dtResErrIds},
      {"collection", [](TFontOperatorSession& s) { s.AddCollectionId(1); }, 1, dtCollectionIds},
      {"group font x1", [](TFontOperatorSession& s) { s.AddGroupFontId(1); }, 1, dtGroupAndFonts},
      {"group font x2", [](TFontOperatorSession& s) { s.AddGroupFontId(1); }, 2, dtGroupsAndFonts},
      {"group font x3", [](TFontOperatorSession& s) { s.AddGroupFontId(1); }, 3, dtGroupAndFonts},
  };
  for (const auto& c : cases) {
    // BeginOperation resets each case, and the font id makes the type change before the additions
    // under test.
    session->BeginOperation(foLoad);
    session->AddFontId(99);  // a different type before
    for (int i = 0; i < c.times; ++i) c.add(*session);
    EXPECT_EQ(c.type, session->ItemType()) << c.what;
  }
}

// Completing idB first shows replies are matched by id rather than order, with the result passed
// through unchanged.
TEST_F(FontOperator, CompletionCallsOnceWithTheRequestsUserData) {
  auto session = NewSession();
  Results a, b;
  session->AddFontId(1);
  const int32_t idA = session->EndOperation(&Results::Ready, &a);
  session->AddFontId(2);
  const int32_t idB = session->EndOperation(&Results::Ready, &b);

  Deliver(TNode::kPerformedCode, Performed(static_cast<uint32_t>(idB), 0xDEADBEEF));
  ASSERT_EQ(1u, b.calls.size());
  EXPECT_EQ(&b, b.calls[0].userData);
  EXPECT_EQ(static_cast<uint32_t>(idB), b.calls[0].requestId);
  EXPECT_EQ(0xDEADBEEFu, b.calls[0].result);

  // Already completed, never asked, or too short to carry its values: nothing is called.
  Deliver(TNode::kPerformedCode, Performed(static_cast<uint32_t>(idB), 1));
  Deliver(TNode::kPerformedCode, Performed(777, 1));
  // Seven bytes cannot hold both values.
  Deliver(TNode::kPerformedCode, Performed(static_cast<uint32_t>(idA), 5).substr(0, 7));
  EXPECT_EQ(1u, b.calls.size());
  EXPECT_TRUE(a.calls.empty());
  EXPECT_EQ(1u, fNode->PendingCount()) << "a malformed completion leaves its request pending";

  // Trailing bytes past the first eight are ignored.
  Deliver(TNode::kPerformedCode, Performed(static_cast<uint32_t>(idA), 5) + "extra");
  ASSERT_EQ(1u, a.calls.size());
  EXPECT_EQ(5u, a.calls[0].result);
  EXPECT_EQ(0u, fNode->PendingCount());
}

// A throwing callback is caught and its request still removed; a null callback is accepted and the
// request is removed as well.
TEST_F(FontOperator, RaisingCallbackIsContainedAndTheRequestFreed) {
  auto session = NewSession();
  session->AddFontId(1);
  const int32_t id = session->EndOperation(&Results::Raise, nullptr);
  Deliver(TNode::kPerformedCode, Performed(static_cast<uint32_t>(id), 0));
  EXPECT_EQ(0u, fNode->PendingCount());
  // No callback at all is fine too.
  session->AddFontId(1);
  const int32_t quiet = session->EndOperation(nullptr, nullptr);
  Deliver(TNode::kPerformedCode, Performed(static_cast<uint32_t>(quiet), 0));
  EXPECT_EQ(0u, fNode->PendingCount());
}

struct Feedback {
  int calls = 0;
  void* userData = nullptr;
  std::string data;
  // Keeps only the last payload, copied by its size so embedded NULs survive.
  static void ZVF_STDCALL On(void* aUserData, const uint8_t* aData, uint32_t aSize) {
    auto& f = *static_cast<Feedback*>(aUserData);
    ++f.calls;
    f.userData = aUserData;
    f.data.assign(reinterpret_cast<const char*>(aData), aSize);
  }
};

// No callback set drops the payload; a payload with a NUL goes whole; an empty payload still
// calls; a null callback switches delivery off even when user data is passed.
TEST_F(FontOperator, FeedbackGoesWholeToTheCurrentCallback) {
  Feedback first, second;
  Deliver(TNode::kFeedbackCode, "dropped");  // none set
  fNode->SetOnFeedback(&Feedback::On, &first);
  Deliver(TNode::kFeedbackCode, std::string("pro\0gress", 9));
  fNode->SetOnFeedback(&Feedback::On, &second);
  Deliver(TNode::kFeedbackCode, "");
  fNode->SetOnFeedback(nullptr, &second);
  Deliver(TNode::kFeedbackCode, "off");

  EXPECT_EQ(1, first.calls);
  EXPECT_EQ(&first, first.userData);
  EXPECT_EQ(std::string("pro\0gress", 9), first.data);
  EXPECT_EQ(1, second.calls);
  EXPECT_EQ("", second.data);
}

// The host may free the feedback's user data once SetOnFeedback has
// returned: it waits for a feedback call under way on another thread (here
// the feedback itself switches feedback off from a thread of its own and
// waits for that, bounded).
TEST_F(FontOperator, SetOnFeedbackWaitsForTheReplacedFeedbackRunningOnAnotherThread) {
  // Inside the callback a thread switches feedback off, and the callback waits up to 500 ms for it
  // to return. If SetOnFeedback waits for the running callback, it cannot return before this wait
  // times out, so returnedDuringCall ends false.
  struct Switcher {
    explicit Switcher(TNode* aNode) : node(aNode) {}
    TNode* node;
    std::mutex lock;
    std::condition_variable changed;
    bool setReturned = false;  // guarded by lock
    bool returnedDuringCall = false;
    std::thread setter;
    static void ZVF_STDCALL On(void* aUserData, const uint8_t*, uint32_t) {
      auto* self = static_cast<Switcher*>(aUserData);
      self->setter = std::thread([self] {
        self->node->SetOnFeedback(nullptr, nullptr);
        std::lock_guard<std::mutex> guard(self->lock);
        self->setReturned = true;
        self->changed.notify_all();
      });
      std::unique_lock<std::mutex> guard(self->lock);
      self->returnedDuringCall =
          self->changed.wait_for(guard, std::chrono::milliseconds(500), [self] { return self->setReturned; });
    }
  } switcher(fNode.get());
  fNode->SetOnFeedback(&Switcher::On, &switcher);
  Deliver(TNode::kFeedbackCode, "progress");
  // The setter thread outlives the callback, so it is joined only after Deliver has returned.
  switcher.setter.join();
  EXPECT_TRUE(switcher.setReturned);
  EXPECT_FALSE(switcher.returnedDuringCall);
}

}  // namespace
