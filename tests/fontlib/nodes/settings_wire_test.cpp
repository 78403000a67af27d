// The settings node against a scripted service end over the build's real
// pipe: the exact "SSET" bytes a batch sends, and nothing for an empty flush.
// The service end takes commands in the order they were sent, so a "GSET"
// answer proves that everything sent before it has been seen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fontlib/nodes/settings/settings.h"
#include "support/pool_gate.h"
#include "support/scripted_service.h"
#include "zvfmsapi/commands.h"

namespace {

const WideChar* W(const char16_t* aText) { return reinterpret_cast<const WideChar*>(aText); }

RawByteString Bytes(std::initializer_list<int> aBytes) {
  RawByteString out;
  for (int b : aBytes) out += static_cast<char>(b);
  return out;
}

// The service's "SETT", taking commands in the order they were sent: records
// each and answers "GSET" with an empty content.
void AnswerLoadWithNothing(testsupport::ScriptedServiceNode& aService, TZVFMSCommand* aCommand) {
  if (aCommand->CommandSig() != TFontLibSettingsNode::kLoadCode) return;
  aService.Answer(TFontLibSettingsNode::kLoadCode, aCommand, Bytes({0x62, 0x00, 0x7C}));
}

class SettingsOverPipe : public testing::Test {
 protected:
  void SetUp() override {
    fService = fLink.AddService(TFontLibSettingsNode::kNodeSignature, true, &AnswerLoadWithNothing);
    fSettings = static_cast<IFontLibSettings*>(TFontLibSettingsNode::CreateInstance(fLink.Client()));
    ASSERT_TRUE(fLink.Connect());
  }
  void TearDown() override {
    if (fSettings != nullptr) fSettings->Release();
  }

  testsupport::ScriptedServiceLink fLink{"zvf-settings"};
  testsupport::ScriptedServiceNode* fService = nullptr;
  IFontLibSettings* fSettings = nullptr;
};

TEST_F(SettingsOverPipe, BatchSendsOneDeltaWithTheExactBytes) {
  fSettings->BeginUpdate();
  fSettings->WriteBool(W(u"View"), W(u"Grid"), true);
  fSettings->WriteBool(W(u"View"), W(u"Grid"), true);
  fSettings->EndUpdate();
  fSettings->Load();
  const auto received = fService->WaitFor(2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].code, TFontLibSettingsNode::kChangeCode);
  EXPECT_EQ(received[0].payload,
            Bytes({0x62, 0x01, 0x7C, 0x55, 0x08, 0, 0, 0, 'V', 0, 'i', 0, 'e', 0, 'w', 0, 0x7C,  //
                   0x69, 0x01, 0, 0, 0, 0x7C,                                                  //
                   0x55, 0x08, 0, 0, 0, 'G', 0, 'r', 0, 'i', 0, 'd', 0, 0x7C,                  //
                   0x55, 0x04, 0, 0, 0, '-', 0, '1', 0, 0x7C, 0x62, 0x00, 0x7C}));
  EXPECT_EQ(received[1].code, TFontLibSettingsNode::kLoadCode);
  EXPECT_EQ(received[1].payload, "");
}

TEST_F(SettingsOverPipe, NothingChangedSendsNothing) {
  fSettings->Flush();
  fSettings->BeginUpdate();
  fSettings->EndUpdate();
  fSettings->Load();
  const auto received = fService->WaitFor(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].code, TFontLibSettingsNode::kLoadCode);
}

// Two settings pushes ("GSET") of one connection, taken by the client's pool,
// which runs the newest job first: the newer content must be the one left.
TEST_F(SettingsOverPipe, PushesOfOneConnectionAreAppliedInArrivalOrder) {
  fSettings->WriteInteger(W(u"Seen"), W(u"n"), 1);
  fSettings->Flush();  // the service end learns the connection from it
  const auto received = fService->WaitFor(1);
  ASSERT_EQ(received.size(), 1u);
  const auto content = [](const char16_t* aValue) {
    class TPlain : public TCustomSettings {
     public:
      void FlushChanges() override {}
    } store;
    store.WriteString(u"View", u"Mode", aValue);
    return store.Serialize();
  };
  TZVFMSCommandRouter& pool = *fLink.Client();
  testsupport::PoolGate gate;
  testsupport::RouterTraffic traffic(&pool);
  gate.Add(pool);
  gate.Add(pool);
  ASSERT_TRUE(gate.WaitStarted(2));  // both workers held
  fService->Push(received[0].connection, TFontLibSettingsNode::kLoadCode, content(u"older"));
  fService->Push(received[0].connection, TFontLibSettingsNode::kLoadCode, content(u"newer"));
  ASSERT_TRUE(traffic.WaitQueued(2));
  gate.Open(1);                      // one worker takes the queued jobs, one by one
  ASSERT_TRUE(traffic.WaitDelivered(2));  // both pushes handled
  char16_t value[16] = {};
  const int32_t length = fSettings->ReadString(W(u"View"), W(u"Mode"), W(u""), reinterpret_cast<WideChar*>(value), 16);
  EXPECT_EQ(std::u16string(value, static_cast<size_t>(length)), u"newer");
}

}  // namespace
