// The change notifier over the build's real pipe against a scripted service
// end: creating the node subscribes with exactly one "REGN" (empty payload)
// to "CNOT", and what the service end pushes then reaches the notifier.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fontlib/nodes/changenotifier/changenotifier.h"
#include "support/scripted_service.h"
#include "utils/readerwriter.h"
#include "zvfmsapi/commands.h"

namespace {

using TNode = TFontLibChangeNotifierNode;
using testsupport::kWireHang;

// A group notifier that wakes the test.
struct GroupSeen {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<uint32_t, uint32_t>> values;  // guarded by lock
  static void ZVF_STDCALL Call(void* aUserData, uint32_t aValue1, uint32_t aValue2) {
    auto& self = *static_cast<GroupSeen*>(aUserData);
    std::lock_guard<std::mutex> guard(self.lock);
    self.values.emplace_back(aValue1, aValue2);
    self.changed.notify_all();
  }
  bool WaitFor(size_t aCount) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, kWireHang, [&] { return values.size() >= aCount; });
  }
};

class ChangeNotifierOverPipe : public testing::Test {
 protected:
  void SetUp() override {
    fService = fLink.AddService(TNode::kNodeSignature, true);
    ASSERT_TRUE(fLink.Connect());
  }
  void TearDown() override {
    if (fNode != nullptr) fNode->Release();
  }

  testsupport::ScriptedServiceLink fLink{"zvf-cnot"};
  testsupport::ScriptedServiceNode* fService = nullptr;
  IFontLibChangeNotifier* fNode = nullptr;
};

TEST_F(ChangeNotifierOverPipe, CreationSubscribesOnceWithAnEmptyRegn) {
  fNode = static_cast<IFontLibChangeNotifier*>(TNode::CreateInstance(fLink.Client()));
  const auto received = fService->WaitFor(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(SignatureText(received[0].code), "REGN");
  EXPECT_EQ(received[0].payload, "");
  // The subscription carries the service's pushes to the notifier set later.
  GroupSeen seen;
  fNode->SetGroupChangedNotifier(&seen, &GroupSeen::Call);
  fNode->SetActiveChangedNotifier(nullptr, nullptr);
  fService->Push(received[0].connection, TNode::kGroupCode, RawByteString("\x05\0\0\0\x07\0\0\0", 8));
  ASSERT_TRUE(seen.WaitFor(1));
  EXPECT_EQ(seen.values[0], std::make_pair(5u, 7u));
}

}  // namespace
