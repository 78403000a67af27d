// The settings feature against the stand-in service: load and typed reads of
// the service's content, writes shipped at the end of a batch, change
// callbacks, and a change made by another client (another process) reaching
// this one as content pushed by the service.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "fontlib/client.h"
#include "fontlibapi/settings.h"
#include "host.h"
#include "platform/process.h"
#include "standin.h"
#include "support/helper_program.h"

namespace e2e {
namespace {

const WideChar* W(const char16_t* aText) { return reinterpret_cast<const WideChar*>(aText); }

struct Counter {
  static void ZVF_STDCALL Count(void* aUserData) { ++static_cast<Counter*>(aUserData)->calls; }
  std::atomic<int> calls{0};
};

class Settings : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StandIn::Instance().Start());
    fClient = std::make_unique<ClientSession>(fHost);
    ASSERT_EQ(kGetClientOk, fClient->Result());
    ASSERT_EQ(kConnectOk, (*fClient)->Connect());
    ASSERT_TRUE(fHost.WaitFor("OnReady"));
    IInterface* intf = nullptr;
    ASSERT_TRUE((*fClient)->GetInterface(GUID_SETTINGS, &intf));
    fSettings = static_cast<IFontLibSettings*>(intf);
  }
  void TearDown() override {
    if (fSettings != nullptr) fSettings->Release();
    fClient.reset();
  }
  // The interface offers no event for a load: poll, bounded.
  void LoadAndWait() {
    fSettings->Load();
    ASSERT_TRUE(PollUntil([&] { return fSettings->Loaded(); }));
  }

  RecordingHost fHost;
  std::unique_ptr<ClientSession> fClient;
  IFontLibSettings* fSettings = nullptr;
};

TEST_F(Settings, LoadGivesTheServicesContentForTypedReads) {
  EXPECT_FALSE(fSettings->Loaded());
  LoadAndWait();
  EXPECT_TRUE(fSettings->ReadBool(W(u"View"), W(u"Grid"), false));
  EXPECT_EQ(fSettings->ReadInteger(W(u"View"), W(u"Columns"), 0), 4);
  EXPECT_EQ(fSettings->ReadFloat(W(u"View"), W(u"Zoom"), 0), 1.25);
  EXPECT_EQ(fSettings->ReadInt64(W(u"Library"), W(u"LastSync"), 0), 1767225600000LL);
  WideChar text[32];
  const int32_t length = fSettings->ReadString(W(u"Preview"), W(u"Text"), W(u""), text, 32);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(text), static_cast<size_t>(length)), u"The quick brown fox");
}

TEST_F(Settings, BatchShipsToTheServiceAndTellsCallbacks) {
  LoadAndWait();
  Counter counter;
  fSettings->AddChangedCallback(&Counter::Count, &counter);
  fSettings->SetNotificationsEnabled(true);
  fSettings->BeginUpdate();
  fSettings->WriteInteger(W(u"View"), W(u"Columns"), 7);
  fSettings->WriteFloat(W(u"View"), W(u"Zoom"), 0.5);
  fSettings->EndUpdate();
  EXPECT_EQ(counter.calls, 1);
  fSettings->Flush();  // nothing left: no callback
  EXPECT_EQ(counter.calls, 1);

  // A new load answers with the service's content, which now holds the change.
  fSettings->WriteInteger(W(u"View"), W(u"Columns"), 99);  // local only, replaced by the load
  fSettings->Load();
  ASSERT_TRUE(PollUntil([&] { return fSettings->ReadInteger(W(u"View"), W(u"Columns"), 0) == 7; }));
  EXPECT_EQ(fSettings->ReadFloat(W(u"View"), W(u"Zoom"), 0), 0.5);
}

TEST_F(Settings, ChangeByAnotherClientReachesThisOne) {
  LoadAndWait();
  const auto started = platform::ChildStart(
      testsupport::HelperProgramPath("zvf_e2e_settings_peer"),
      {platform::Utf16ToUtf8(ServiceEndpoint().fServiceName), platform::Utf16ToUtf8(ServiceEndpoint().fPipeName),
       "View", "Columns", "12"});
  ASSERT_NE(started.child, nullptr);
  // Pushed by the service after the other client's delta.
  EXPECT_TRUE(PollUntil([&] { return fSettings->ReadInteger(W(u"View"), W(u"Columns"), 0) == 12; }));
  // The answer travels the same way back.
  fSettings->WriteInteger(W(u"E2E"), W(u"Ack"), 1);
  fSettings->Flush();
  EXPECT_EQ(0, platform::ChildWait(started.child, static_cast<uint32_t>(kHang.count())));
  platform::ChildClose(started.child);
}

}  // namespace
}  // namespace e2e
