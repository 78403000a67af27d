// The settings node on a router without a connection: answers are delivered
// by the test on its own thread, and what the node sends goes nowhere. The
// wire (exact "SSET" bytes, nothing sent for an empty flush) is checked by
// settings_wire_test.cpp; the service end to end in tests/e2e.
#include "fontlib/nodes/settings/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "debug/exceptionrecorder.h"
#include "utils/serialization.h"
#include "zvfmsapi/commands.h"

namespace {

const WideChar* W(const char16_t* aText) { return reinterpret_cast<const WideChar*>(aText); }

RawByteString FullForm(std::initializer_list<std::tuple<const char16_t*, const char16_t*, const char16_t*>> aValues) {
  class TPlain : public TCustomSettings {
   public:
    void FlushChanges() override {}
  } store;
  for (const auto& [section, name, value] : aValues) store.WriteString(section, name, value);
  return store.Serialize();
}

class SettingsNode : public testing::Test {
 protected:
  void SetUp() override {
    fRouter = TThreadEx::Create<TZVFMSCommandRouter>(false, 1u, 0);
    IInterface* intf = TFontLibSettingsNode::CreateInstance(fRouter.get());
    fSettings = static_cast<IFontLibSettings*>(intf);
    fNode = static_cast<TFontLibSettingsNode*>(fSettings);
  }
  void TearDown() override {
    fSettings->Release();
    fRouter.reset();
  }

  // The service's "GSET" answer, delivered as a router worker would.
  void Answer(const RawByteString& aPayload) {
    auto command = TManagedRef<TZVFMSCommand>::Adopt(
        TZVFMSCommand::CreateCopyBuffer(aPayload.data(), static_cast<uint32_t>(aPayload.size())));
    command->SetCommandSig(TFontLibSettingsNode::kLoadCode);
    fNode->DeliverCommand(command.get());
  }

  std::unique_ptr<TZVFMSCommandRouter> fRouter;
  IFontLibSettings* fSettings = nullptr;
  TFontLibSettingsNode* fNode = nullptr;
};

TEST_F(SettingsNode, AnswerLoadsTheLocalCopyForTypedReads) {
  fSettings->Load();
  EXPECT_FALSE(fSettings->Loaded());
  Answer(FullForm({{u"View", u"Grid", u"-1"},
                   {u"View", u"Zoom", u"0.5"},
                   {u"Lib", u"Big", u"5000000000"},
                   {u"Lib", u"Count", u"12"}}));
  EXPECT_TRUE(fSettings->Loaded());
  EXPECT_TRUE(fSettings->ReadBool(W(u"View"), W(u"Grid"), false));
  EXPECT_EQ(fSettings->ReadFloat(W(u"View"), W(u"Zoom"), 0), 0.5);
  EXPECT_EQ(fSettings->ReadInt64(W(u"Lib"), W(u"Big"), 0), 5000000000LL);
  EXPECT_EQ(fSettings->ReadInteger(W(u"Lib"), W(u"Big"), 7), 7);  // outside the Integer range
  EXPECT_EQ(fSettings->ReadInteger(W(u"Lib"), W(u"Count"), 0), 12);
  int32_t value = -1;
  EXPECT_FALSE(fSettings->ReadIntegerEx(W(u"Lib"), nullptr, value));
  EXPECT_EQ(value, -1);
  EXPECT_TRUE(fSettings->SectionExists(W(u"Lib")));
  EXPECT_FALSE(fSettings->SectionExists(nullptr));
}

TEST_F(SettingsNode, AnswerThatDoesNotParseLeavesThePreviousCopyWhole) {
  Answer(FullForm({{u"A", u"x", u"1"}}));
  // A valid first section, then the stream breaks off.
  const RawByteString broken = FullForm({{u"B", u"y", u"2"}, {u"C", u"z", u"3"}});
  // Refused (traced as a failed delivery); the node goes on with the next command.
  EXPECT_NO_THROW(Answer(broken.substr(0, broken.size() - 12)));
  EXPECT_EQ(fSettings->ReadInteger(W(u"A"), W(u"x"), 0), 1);
  EXPECT_FALSE(fSettings->SectionExists(W(u"B")));
  EXPECT_TRUE(fSettings->Loaded());
}

TEST_F(SettingsNode, LoadReplacesUnflushedWrites) {
  fSettings->BeginUpdate();
  fSettings->WriteInteger(W(u"A"), W(u"x"), 9);
  Answer(FullForm({{u"A", u"x", u"1"}}));
  EXPECT_EQ(fSettings->ReadInteger(W(u"A"), W(u"x"), 0), 1);
  fSettings->EndUpdate();
}

TEST_F(SettingsNode, ReadStringCopiesWithoutTerminatorOrFallsBackToDefault) {
  Answer(FullForm({{u"S", u"t", u"abcdef"}}));
  WideChar buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), WideChar(u'#'));
  EXPECT_EQ(fSettings->ReadString(W(u"S"), W(u"t"), W(u"xy"), buffer, 4), 2);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer), 3), u"xy#");
  EXPECT_EQ(fSettings->ReadString(W(u"S"), W(u"t"), W(u"xy"), buffer, 10), 6);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer), 7), u"abcdef#");
  EXPECT_EQ(fSettings->ReadString(W(u"S"), W(u"none"), W(u"longdefault"), buffer, 4), 4);  // default cut to fit
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer), 4), u"long");
  EXPECT_EQ(fSettings->ReadString(W(u"S"), W(u"t"), nullptr, nullptr, 10), 0);
}

TEST_F(SettingsNode, ReadStringExNeedsRoomForTheWholeText) {
  Answer(FullForm({{u"S", u"t", u"abcdef"}}));
  WideChar buffer[16] = {};
  int32_t length = 4;
  EXPECT_FALSE(fSettings->ReadStringEx(W(u"S"), W(u"t"), buffer, length));
  EXPECT_EQ(length, 4);
  EXPECT_EQ(buffer[0], 0);
  length = 10;
  EXPECT_TRUE(fSettings->ReadStringEx(W(u"S"), W(u"t"), buffer, length));
  EXPECT_EQ(length, 6);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer), 6), u"abcdef");
  length = 10;
  EXPECT_FALSE(fSettings->ReadStringEx(W(u"S"), W(u"missing"), buffer, length));
  EXPECT_EQ(length, 10);
}

TEST_F(SettingsNode, WriteStringTakesExactlyTheGivenLength) {
  fSettings->WriteString(W(u"S"), W(u"t"), W(u"abcdef"), 3);
  fSettings->WriteString(W(u"S"), W(u"n"), nullptr, 5);
  fSettings->WriteString(W(u"S"), W(u"neg"), W(u"abc"), -1);
  WideChar buffer[8];
  int32_t length = 8;
  ASSERT_TRUE(fSettings->ReadStringEx(W(u"S"), W(u"t"), buffer, length));
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer), static_cast<size_t>(length)), u"abc");
  length = 8;
  ASSERT_TRUE(fSettings->ReadStringEx(W(u"S"), W(u"n"), buffer, length));
  EXPECT_EQ(length, 0);
  length = 8;
  ASSERT_TRUE(fSettings->ReadStringEx(W(u"S"), W(u"neg"), buffer, length));
  EXPECT_EQ(length, 0);
}

// Change callbacks record the user data they were called with.
struct CallbackLog {
  static void ZVF_STDCALL Record(void* aUserData) { static_cast<CallbackLog*>(aUserData)->calls++; }
  static void ZVF_STDCALL Throw(void*) { throw Exception("callback failed"); }
  std::atomic<int> calls{0};
};

TEST_F(SettingsNode, CallbacksRunAfterAShippedBatchOnlyWhenEnabled) {
  CallbackLog a, b;
  EXPECT_TRUE(fSettings->AddChangedCallback(&CallbackLog::Record, &a));
  EXPECT_TRUE(fSettings->AddChangedCallback(&CallbackLog::Record, &b));

  fSettings->BeginUpdate();
  fSettings->WriteBool(W(u"View"), W(u"Grid"), true);
  fSettings->EndUpdate();
  EXPECT_EQ(a.calls + b.calls, 0);  // notifications are off by default

  fSettings->SetNotificationsEnabled(true);
  EXPECT_TRUE(fSettings->GetNotificationsEnabled());
  fSettings->WriteBool(W(u"View"), W(u"Grid"), false);
  EXPECT_EQ(a.calls, 0);  // a single write ships nothing
  fSettings->Flush();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
  fSettings->Flush();  // nothing changed: nothing shipped, no callback
  fSettings->BeginUpdate();
  fSettings->EndUpdate();
  EXPECT_EQ(a.calls, 1);
}

TEST_F(SettingsNode, RemoveTakesOneOfTwoEqualPairs) {
  CallbackLog a;
  EXPECT_FALSE(fSettings->RemoveChangedCallback(&CallbackLog::Record, &a));
  fSettings->AddChangedCallback(&CallbackLog::Record, &a);
  fSettings->AddChangedCallback(&CallbackLog::Record, &a);
  EXPECT_FALSE(fSettings->RemoveChangedCallback(&CallbackLog::Record, nullptr));
  EXPECT_TRUE(fSettings->RemoveChangedCallback(&CallbackLog::Record, &a));
  fSettings->SetNotificationsEnabled(true);
  fSettings->WriteInteger(W(u"A"), W(u"x"), 1);
  fSettings->Flush();
  EXPECT_EQ(a.calls, 1);
  EXPECT_TRUE(fSettings->RemoveChangedCallback(&CallbackLog::Record, &a));
  EXPECT_FALSE(fSettings->RemoveChangedCallback(&CallbackLog::Record, &a));
}

TEST_F(SettingsNode, RaisingCallbackDoesNotStopTheOthers) {
  CallbackLog a;
  fSettings->AddChangedCallback(&CallbackLog::Throw, nullptr);
  fSettings->AddChangedCallback(&CallbackLog::Record, &a);
  fSettings->SetNotificationsEnabled(true);
  fSettings->WriteInteger(W(u"A"), W(u"x"), 1);
  fSettings->Flush();
  EXPECT_EQ(a.calls, 1);
}

// A callback reads settings and changes the callback list (another entry's)
// on another thread while it still runs. Neither may wait for a lock the
// notifying thread holds.
struct Reentrant {
  explicit Reentrant(IFontLibSettings* aSettings) : settings(aSettings) {}
  IFontLibSettings* settings;
  CallbackLog other;
  std::atomic<int> seen{-1};
  std::atomic<bool> removed{false};
  static void ZVF_STDCALL Run(void* aUserData) {
    auto* self = static_cast<Reentrant*>(aUserData);
    std::thread helper([self] {
      self->seen = self->settings->ReadInteger(W(u"A"), W(u"x"), -2);
      self->removed = self->settings->RemoveChangedCallback(&CallbackLog::Record, &self->other);
    });
    helper.join();
  }
};

TEST_F(SettingsNode, CallbackMayUseTheNodeFromAnotherThread) {
  Reentrant r(fSettings);
  fSettings->AddChangedCallback(&Reentrant::Run, &r);
  fSettings->AddChangedCallback(&CallbackLog::Record, &r.other);
  fSettings->SetNotificationsEnabled(true);
  fSettings->BeginUpdate();
  fSettings->WriteInteger(W(u"A"), W(u"x"), 3);
  fSettings->EndUpdate();
  EXPECT_EQ(r.seen, 3);
  EXPECT_TRUE(r.removed);
  EXPECT_EQ(r.other.calls, 0);  // taken off before its turn: not called
  EXPECT_TRUE(fSettings->RemoveChangedCallback(&Reentrant::Run, &r));
}

// Once RemoveChangedCallback has returned the host may free what the
// callback uses, so a removal waits until a call under way on another thread
// has returned; a callback that removes itself on its own thread does not
// wait for itself.
struct RemovedWhileRunning {
  RemovedWhileRunning(IFontLibSettings* aSettings, bool aFromInside) : settings(aSettings), fromInside(aFromInside) {}
  IFontLibSettings* settings;
  bool fromInside;                          // remove on the notifying thread itself
  std::mutex lock;
  std::condition_variable changed;
  bool removeReturned = false;  // guarded by lock; set by the removing thread
  std::atomic<bool> returnedDuringCall{false};
  std::atomic<int> calls{0};
  std::thread remover;
  void SetReturned() {
    std::lock_guard<std::mutex> guard(lock);
    removeReturned = true;
    changed.notify_all();
  }
  static void ZVF_STDCALL Run(void* aUserData) {
    auto* self = static_cast<RemovedWhileRunning*>(aUserData);
    ++self->calls;
    if (self->fromInside) {
      if (self->settings->RemoveChangedCallback(&RemovedWhileRunning::Run, self)) self->SetReturned();
      return;
    }
    self->remover = std::thread([self] {
      self->settings->RemoveChangedCallback(&RemovedWhileRunning::Run, self);
      self->SetReturned();
    });
    // Bounded: a removal that waits for this call never returns meanwhile.
    std::unique_lock<std::mutex> guard(self->lock);
    self->returnedDuringCall =
        self->changed.wait_for(guard, std::chrono::milliseconds(500), [self] { return self->removeReturned; });
  }
};

TEST_F(SettingsNode, RemovalWaitsForACallUnderWayOnAnotherThreadOnly) {
  for (bool fromInside : {false, true}) {
    SCOPED_TRACE(fromInside ? "from inside the callback" : "from another thread");
    RemovedWhileRunning r(fSettings, fromInside);
    fSettings->AddChangedCallback(&RemovedWhileRunning::Run, &r);
    fSettings->SetNotificationsEnabled(true);
    fSettings->WriteInteger(W(u"A"), W(u"x"), fromInside ? 1 : 2);
    fSettings->Flush();
    if (r.remover.joinable()) r.remover.join();
    EXPECT_TRUE(r.removeReturned);
    EXPECT_FALSE(r.returnedDuringCall);  // from another thread: only after the call
    fSettings->WriteInteger(W(u"A"), W(u"x"), 3);
    fSettings->Flush();
    EXPECT_EQ(1, r.calls);  // removed: not called again
  }
}

TEST_F(SettingsNode, UnbalancedEndUpdateIsContainedAtTheBoundary) {
  exceptionrecorder::Clear();
  fSettings->EndUpdate();
  bool found = false;
  for (const auto& entry : exceptionrecorder::Snapshot()) {
    found = found || entry.fValue.find(u"Invalid Begin/End update sequence") != std::u16string::npos;
  }
  EXPECT_TRUE(found);
}

// A host thread reads while answers rebuild the local copy on another
// thread; every read finds its value in one content or the other, never a
// copy half rebuilt. The two contents list their sections in opposite
// orders, so a rebuild seen half way lacks A in one and B in the other, and
// a read of the missing one gives the default (run under TSan).
TEST_F(SettingsNode, ReadsMeetRebuildsSafely) {
  const RawByteString one = FullForm({{u"A", u"x", u"1"}, {u"B", u"y", u"1"}});
  const RawByteString two = FullForm({{u"B", u"y", u"2"}, {u"A", u"x", u"2"}});
  Answer(one);
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int i = 0; i < 300; ++i) Answer(i % 2 ? one : two);
    done = true;
  });
  int reads = 0;
  while (!done || reads < 300) {
    const int32_t x = fSettings->ReadInteger(W(u"A"), W(u"x"), 0);
    const int32_t y = fSettings->ReadInteger(W(u"B"), W(u"y"), 0);
    if (!(x == 1 || x == 2) || !(y == 1 || y == 2)) {
      ADD_FAILURE() << "A.x " << x << ", B.y " << y;
      break;  // and join the loader
    }
    ++reads;
  }
  loader.join();
}

}  // namespace
