// A second client of the end-to-end settings tests, in its own process (the
// library has one client per process):
//
//   zvf_e2e_settings_peer SERVICE PIPE SECTION NAME VALUE
//
// connects to the service, loads the settings, writes the integer VALUE in
// one batch, then waits until the test's client answers by setting
// "E2E" > "Ack" to 1, which reaches this process only as content pushed by
// the service. Exit 0 once seen, 1 on any failure or after the wait ran out.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/quiet_host.h"
#include "fontlib/client.h"
#include "fontlib/libraryinit.h"
#include "fontlibapi/settings.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kHangMs = 20000;

class ReadyHost final : public TQuietHost {
 public:
  void ZVF_STDCALL OnReady() override { fReady = true; }
  std::atomic<bool> fReady{false};  // set on a library thread
};

// The settings interface offers no event for a load: poll, bounded.
template <class F>
bool PollUntil(F aDone) {
  const uint64_t deadline = platform::TickCount64() + kHangMs;
  while (!aDone()) {
    if (platform::TickCount64() >= deadline) return false;
    platform::SleepMs(5);
  }
  return true;
}

const WideChar* W(const std::u16string& aText) { return reinterpret_cast<const WideChar*>(aText.c_str()); }

std::atomic<bool> gStopped{false};
void ZVF_STDCALL StopMethod(uintptr_t) { gStopped = true; }

int Fail(const char* aWhat) {
  std::fprintf(stderr, "zvf_e2e_settings_peer: %s\n", aWhat);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return Fail("usage: SERVICE PIPE SECTION NAME VALUE");
  ServiceEndpoint().fServiceName = platform::Utf8ToUtf16(argv[1]);
  ServiceEndpoint().fPipeName = platform::Utf8ToUtf16(argv[2]);
  const std::u16string section = platform::Utf8ToUtf16(argv[3]);
  const std::u16string name = platform::Utf8ToUtf16(argv[4]);
  const int32_t value = std::atoi(argv[5]);

  ReadyHost host;
  TZVFMSAppInfo info;
  std::memset(&info, 0, sizeof info);
  info.Size = kZVFMSAppInfoSize;
  std::memcpy(info.Id, u"E2EP", 8);
  IZVFMSClient* client = nullptr;
  if (fontlib::GetClientInterface(&info, &host, &client) != kGetClientOk) return Fail("no client");
  int rc = 1;
  IInterface* intf = nullptr;
  if (client->Connect() != kConnectOk || !PollUntil([&] { return host.fReady.load(); })) {
    Fail("connect");
  } else if (!client->GetInterface(GUID_SETTINGS, &intf)) {
    Fail("no settings interface");
  } else {
    auto* settings = static_cast<IFontLibSettings*>(intf);
    settings->Load();
    if (!PollUntil([&] { return settings->Loaded(); })) {
      Fail("not loaded");
    } else {
      settings->BeginUpdate();
      settings->WriteInteger(W(section), W(name), value);
      settings->EndUpdate();
      if (PollUntil([&] { return settings->ReadInteger(W(u"E2E"), W(u"Ack"), 0) == 1; })) {
        rc = 0;
      } else {
        Fail("no acknowledgement");
      }
    }
    settings->Release();
  }
  client->Disconnect(&StopMethod, 0);
  if (!PollUntil([] { return gStopped.load(); })) rc = Fail("stop method not called");
  client->Release();
  fontlib::FinalizeLibrary();
  return rc;
}
