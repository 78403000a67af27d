// The change notifier node on no router: the test sets notifiers through the
// interface's vtable slots, as a host that is not C++ does, and delivers the
// service's change commands itself, so each case is exact. The subscription
// on the wire is checked by changenotifier_wire_test.cpp, pushes from the
// service end to end in tests/e2e.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "debug/trace.h"
#include "fontlib/nodes/changenotifier/changenotifier.h"
#include "support/helper_program.h"
#include "fontlibapi/changenotifier.h"
#include "utils/exceptions.h"
#include "utils/readerwriter.h"
#include "zvfmsapi/commands.h"

namespace {

using TNode = TFontLibChangeNotifierNode;

// What one kind's notifier saw; the notifier's user data is its Seen.
struct Seen {
  int calls = 0;
  void* userData = nullptr;
  uint32_t value1 = 0, value2 = 0;
  std::string data;

  static void ZVF_STDCALL Plain(void* aUserData) {
    auto& seen = *static_cast<Seen*>(aUserData);
    ++seen.calls;
    seen.userData = aUserData;
  }
  static void ZVF_STDCALL Values(void* aUserData, uint32_t aValue1, uint32_t aValue2) {
    Plain(aUserData);
    static_cast<Seen*>(aUserData)->value1 = aValue1;
    static_cast<Seen*>(aUserData)->value2 = aValue2;
  }
  static void ZVF_STDCALL Data(void* aUserData, const uint8_t* aData, uint32_t aSize) {
    Plain(aUserData);
    static_cast<Seen*>(aUserData)->data.assign(reinterpret_cast<const char*>(aData), aSize);
  }
};

enum class Shape { plain, values, data };

// The eight kinds in the interface's order: operation slot (after
// QueryInterface, AddRef, Release), the code the service pushes, the shape.
struct Kind {
  const char* name;
  int slot;
  uint32_t code;
  Shape shape;
};

const Kind kKinds[] = {
    {"active", 3, TNode::kActiveCode, Shape::plain},
    {"library", 4, TNode::kLibraryCode, Shape::plain},
    {"library manager", 5, TNode::kLibraryManagerCode, Shape::plain},
    {"plug-in manager", 6, TNode::kPluginManagerCode, Shape::plain},
    {"group", 7, TNode::kGroupCode, Shape::values},
    {"user data", 8, TNode::kUserDataCode, Shape::data},
    {"registry fixer", 9, TNode::kRegistryFixerCode, Shape::values},
    {"tag manager", 10, TNode::kTagManagerCode, Shape::plain},
};

// Sets a notifier by vtable slot: the object first, then the user data and
// the callback, with the platform's standard convention.
void SetBySlot(IFontLibChangeNotifier* aIntf, int aSlot, void* aUserData, void* aCallback) {
  using TSet = void(ZVF_STDCALL*)(IFontLibChangeNotifier*, void*, void*);
  void** vtable = *reinterpret_cast<void***>(aIntf);
  reinterpret_cast<TSet>(vtable[aSlot])(aIntf, aUserData, aCallback);
}

void* CallbackFor(Shape aShape) {
  switch (aShape) {
    case Shape::plain: return reinterpret_cast<void*>(&Seen::Plain);
    case Shape::values: return reinterpret_cast<void*>(&Seen::Values);
    case Shape::data: return reinterpret_cast<void*>(&Seen::Data);
  }
  return nullptr;
}

RawByteString Le32(uint32_t aValue) {
  RawByteString out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((aValue >> (8 * i)) & 0xFF);
  return out;
}

class ChangeNotifier : public testing::Test {
 protected:
  IFontLibChangeNotifier* Intf() { return fNode.get(); }
  void Deliver(uint32_t aCode, const RawByteString& aPayload = {}) {
    auto command = TManagedRef<TZVFMSCommand>::Adopt(
        TZVFMSCommand::CreateCopyBuffer(aPayload.data(), static_cast<uint32_t>(aPayload.size())));
    command->SetCommandSig(aCode);
    fNode->DeliverCommand(command.get());
  }

  TRef<TNode> fNode = TZVFMSCommandNode::Create<TNode>(nullptr);
};

TEST_F(ChangeNotifier, EachKindReachesOnlyItsOwnNotifier) {
  Seen seen[8];
  for (int i = 0; i < 8; ++i) SetBySlot(Intf(), kKinds[i].slot, &seen[i], CallbackFor(kKinds[i].shape));
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(kKinds[i].name);
    Deliver(kKinds[i].code, Le32(5) + Le32(7) + "tail");
    for (int j = 0; j < 8; ++j) EXPECT_EQ(seen[j].calls, j <= i ? 1 : 0) << kKinds[j].name;
    EXPECT_EQ(seen[i].userData, &seen[i]);
    if (kKinds[i].shape == Shape::values) {
      EXPECT_EQ(seen[i].value1, 5u);
      EXPECT_EQ(seen[i].value2, 7u);
    }
    if (kKinds[i].shape == Shape::data) {
      EXPECT_EQ(seen[i].data, Le32(5) + Le32(7) + "tail");
    }
  }
}

TEST_F(ChangeNotifier, KindsWithoutANotifierAndOtherCodesCallNothing) {
  for (const Kind& kind : kKinds) EXPECT_NO_THROW(Deliver(kind.code, Le32(1) + Le32(2)));
  Seen active;
  Intf()->SetActiveChangedNotifier(&active, &Seen::Plain);
  Deliver(MakeSignature("NOPE"));
  Deliver(TNode::kRegisterCode);  // the subscription is not a change
  EXPECT_EQ(active.calls, 0);
}

TEST_F(ChangeNotifier, ValueNotificationsShorterThanTwoValuesAreDropped) {
  for (const uint32_t code : {TNode::kGroupCode, TNode::kRegistryFixerCode}) {
    Seen seen;
    Intf()->SetGroupChangedNotifier(&seen, &Seen::Values);
    Intf()->SetRegistryFixerChangedNotifier(&seen, &Seen::Values);
    for (const size_t size : {0u, 1u, 4u, 7u}) {
      SCOPED_TRACE(size);
      Deliver(code, (Le32(5) + Le32(7)).substr(0, size));
      EXPECT_EQ(seen.calls, 0);
    }
    Deliver(code, Le32(5) + Le32(7));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.value1, 5u);
    EXPECT_EQ(seen.value2, 7u);
  }
}

TEST_F(ChangeNotifier, UserDataNotifierGetsTheWholePayloadEvenEmpty) {
  Seen seen;
  Intf()->SetUserDataChangedNotifier(&seen, &Seen::Data);
  Deliver(TNode::kUserDataCode, "twelve bytes");
  EXPECT_EQ(seen.data, "twelve bytes");
  Deliver(TNode::kUserDataCode, "");
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.data, "");
}

TEST_F(ChangeNotifier, SettingAgainReplacesAndNullSwitchesOff) {
  Seen first, second;
  Intf()->SetTagManagerChangedNotifier(&first, &Seen::Plain);
  Intf()->SetTagManagerChangedNotifier(&second, &Seen::Plain);
  Deliver(TNode::kTagManagerCode);
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.calls, 1);
  Intf()->SetTagManagerChangedNotifier(&second, nullptr);
  Deliver(TNode::kTagManagerCode);
  EXPECT_EQ(second.calls, 1);
}

// The lines a host sees in the trace, under the node's tag: the pointers of a
// Set (callback first), each arrival, a short notification dropped.
TEST_F(ChangeNotifier, LinesAreTracedUnderTheNodesTag) {
  const std::string path =
      (std::filesystem::temp_directory_path() / (testsupport::UniqueName("zvf-cnot-trace") + ".log")).string();
  ASSERT_TRUE(trace::Start(path));
  Seen seen;
  Intf()->SetGroupChangedNotifier(&seen, &Seen::Values);
  for (const Kind& kind : kKinds) Deliver(kind.code, Le32(1) + Le32(2));
  Deliver(TNode::kRegistryFixerCode, Le32(1));
  trace::Stop();
  std::vector<std::string> lines;
  {
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  const auto has = [&](const std::string& aText) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& aLine) { return aLine.find(aText) != std::string::npos; });
  };
  EXPECT_TRUE(has("I Nodes.ChangeNotifier: Setting group changed notifier @0x"));
  EXPECT_TRUE(has(" with userdata @0x"));
  for (const char* arrival : {"active changed", "library changed", "library manager changed", "plugin manager changed",
                              "group changed", "userdata changed", "registry fixer changed", "tag manager changed"}) {
    EXPECT_TRUE(has(std::string("I Nodes.ChangeNotifier: Received ") + arrival + " message")) << arrival;
  }
  EXPECT_TRUE(has("E Nodes.ChangeNotifier: Change notification \"FCHG\" of 4 bytes dropped: shorter than its two values"));
  for (const std::string& line : lines) EXPECT_EQ(std::string::npos, line.find("Format raised")) << line;
}

// A notifier may set notifiers: no node lock is held while it runs.
TEST_F(ChangeNotifier, ANotifierMaySetNotifiers) {
  struct Rearm {
    TNode* node;
    Seen next;
    static void ZVF_STDCALL Call(void* aUserData) {
      auto* self = static_cast<Rearm*>(aUserData);
      self->node->SetLibraryChangedNotifier(&self->next, &Seen::Plain);
    }
  } rearm{fNode.get(), {}};
  Intf()->SetLibraryChangedNotifier(&rearm, &Rearm::Call);
  Deliver(TNode::kLibraryCode);
  Deliver(TNode::kLibraryCode);
  EXPECT_EQ(rearm.next.calls, 1);
}

// Once a Set has returned the host may free the user data of the notifier it
// replaced: a Set waits until a call of that notifier under way on another
// thread has returned (here the notifier itself starts the Set on a thread of
// its own and waits for it, bounded).
TEST_F(ChangeNotifier, ASetWaitsForTheReplacedNotifierRunningOnAnotherThread) {
  struct Switcher {
    explicit Switcher(TNode* aNode) : node(aNode) {}
    TNode* node;
    std::mutex lock;
    std::condition_variable changed;
    bool setReturned = false;  // guarded by lock
    bool returnedDuringCall = false;
    std::thread setter;
    static void ZVF_STDCALL Call(void* aUserData) {
      auto* self = static_cast<Switcher*>(aUserData);
      self->setter = std::thread([self] {
        self->node->SetActiveChangedNotifier(nullptr, nullptr);
        std::lock_guard<std::mutex> guard(self->lock);
        self->setReturned = true;
        self->changed.notify_all();
      });
      std::unique_lock<std::mutex> guard(self->lock);
      self->returnedDuringCall =
          self->changed.wait_for(guard, std::chrono::milliseconds(500), [self] { return self->setReturned; });
    }
  } switcher(fNode.get());
  Intf()->SetActiveChangedNotifier(&switcher, &Switcher::Call);
  Deliver(TNode::kActiveCode);
  switcher.setter.join();
  EXPECT_TRUE(switcher.setReturned);
  EXPECT_FALSE(switcher.returnedDuringCall);
}

TEST_F(ChangeNotifier, ARaisingNotifierGoesToTheRouterAndTheNodeCarriesOn) {
  struct Raise {
    static void ZVF_STDCALL Call(void*) { throw Exception("raised by the host's notifier"); }
  };
  Intf()->SetActiveChangedNotifier(nullptr, &Raise::Call);
  EXPECT_THROW(Deliver(TNode::kActiveCode), Exception);  // the router records a failed delivery
  Seen seen;
  Intf()->SetActiveChangedNotifier(&seen, &Seen::Plain);
  Deliver(TNode::kActiveCode);
  EXPECT_EQ(seen.calls, 1);
}

// Callback and user data are one pair: while one thread keeps switching the
// group notifier between two pairs, every call another thread causes must get
// the user data that was set with the callback it runs.
struct Pairing {
  std::atomic<int> calls{0};
  std::atomic<int> mismatched{0};
  static void ZVF_STDCALL First(void* aUserData, uint32_t, uint32_t) { Check(aUserData, 0); }
  static void ZVF_STDCALL Second(void* aUserData, uint32_t, uint32_t) { Check(aUserData, 1); }
  static Pairing* sSelf;
  static int sTags[2];
  static void Check(void* aUserData, int aExpected) {
    ++sSelf->calls;
    if (aUserData != &sTags[aExpected]) ++sSelf->mismatched;
  }
};
Pairing* Pairing::sSelf = nullptr;
int Pairing::sTags[2] = {0, 1};

TEST_F(ChangeNotifier, CallbackAndUserDataAreReadAsOnePair) {
  Pairing pairing;
  Pairing::sSelf = &pairing;
  Intf()->SetGroupChangedNotifier(&Pairing::sTags[0], &Pairing::First);
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (i % 2 == 0) {
        Intf()->SetGroupChangedNotifier(&Pairing::sTags[1], &Pairing::Second);
      } else {
        Intf()->SetGroupChangedNotifier(&Pairing::sTags[0], &Pairing::First);
      }
    }
  });
  for (int i = 0; i < 20000; ++i) Deliver(TNode::kGroupCode, Le32(1) + Le32(2));
  stop = true;
  setter.join();
  EXPECT_EQ(pairing.calls, 20000);
  EXPECT_EQ(pairing.mismatched, 0);
  Pairing::sSelf = nullptr;
}

}  // namespace
