// A small host program: connects to the font management service through
// zvfontlib, waits until the service is ready, reads one setting, writes
// another in a batch and ends cleanly.
//
//   settings_host [SECTION NAME VALUE]
//
// Exit code 0 when every step worked, 1 otherwise.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "fontlibapi/fontlibapi.h"
#include "fontlibapi/settings.h"

namespace {

std::u16string Widen(const char* aText) {
  std::u16string text;
  for (const char* p = aText; *p != '\0'; ++p) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return text;
}

const WideChar* W(const std::u16string& aText) { return reinterpret_cast<const WideChar*>(aText.c_str()); }

// The host's side of the connection. The library calls it on its own
// threads, so everything it records is guarded by fLock.
class Host final : public IFontLibClient {
 public:
  HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID& aIID, void** aObject) override {
    if (aObject == nullptr) return kE_NOINTERFACE;
    *aObject = aIID == IID_IInterface ? static_cast<IInterface*>(this) : nullptr;
    return *aObject != nullptr ? kS_OK : kE_NOINTERFACE;
  }
  uint32_t ZVF_STDCALL AddRef() override { return 1; }   // lives on main's stack
  uint32_t ZVF_STDCALL Release() override { return 1; }

  void ZVF_STDCALL Reserved() override {}
  void ZVF_STDCALL OnConnected() override {}
  void ZVF_STDCALL OnReady() override { Set(fReady); }
  void ZVF_STDCALL OnDisconnected() override { Set(fEnded); }
  void ZVF_STDCALL OnServiceStarting() override { Set(fEnded); }
  void ZVF_STDCALL OnServiceStopping() override { Set(fEnded); }
  void ZVF_STDCALL OnFatalError(int32_t aErrCode, const WideChar*, int32_t) override {
    std::fprintf(stderr, "fatal error %d from the service\n", aErrCode);
    Set(fEnded);
  }

  // The Disconnect completion: runs on the library's stop thread.
  static void ZVF_STDCALL Stopped(uintptr_t aUserData) {
    Host* self = reinterpret_cast<Host*>(aUserData);
    self->Set(self->fStopped);
  }

  // True once OnReady came; false when the connection ended first or the time ran out.
  bool WaitReady() {
    std::unique_lock<std::mutex> lock(fLock);
    fChanged.wait_for(lock, std::chrono::seconds(10), [this] { return fReady || fEnded; });
    return fReady;
  }
  bool WaitStopped() {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, std::chrono::seconds(15), [this] { return fStopped; });
  }

 private:
  void Set(bool& aFlag) {
    std::lock_guard<std::mutex> lock(fLock);
    aFlag = true;
    fChanged.notify_all();
  }

  std::mutex fLock;
  std::condition_variable fChanged;
  bool fReady = false;    // guarded by fLock
  bool fEnded = false;    // guarded by fLock
  bool fStopped = false;  // guarded by fLock
};

TZVFMSAppInfo AppInfo() {
  TZVFMSAppInfo info;
  std::memset(&info, 0, sizeof info);
  info.Size = kZVFMSAppInfoSize;
  std::memcpy(info.Id, u"KMCL", 8);
  info.Version = {11, 0, 0, 1};
  const char16_t name[] = u"settings_host";
  std::memcpy(info.Name, name, sizeof name);
  info.AppGUID = {0x7A3C19D2, 0x58E1, 0x4B0A, {0x93, 0x6F, 0x21, 0x4C, 0x8D, 0x0E, 0x57, 0xB3}};
  return info;
}

void ZVF_STDCALL SettingsShipped(void*) { std::printf("the change was sent to the service\n"); }

// Loads the settings, prints one value and writes SECTION/NAME=VALUE.
bool UseSettings(IZVFMSClient* aClient, const char* aSection, const char* aName, const char* aValue) {
  IInterface* intf = nullptr;
  if (!aClient->GetInterface(GUID_SETTINGS, &intf)) {
    std::fprintf(stderr, "the library has no settings feature\n");
    return false;
  }
  IFontLibSettings* settings = static_cast<IFontLibSettings*>(intf);
  settings->Load();
  // The content arrives on a library thread; Loaded() says when.
  for (int i = 0; i < 1000 && !settings->Loaded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool loaded = settings->Loaded();
  if (loaded) {
    const std::u16string section = Widen(aSection), name = Widen(aName), value = Widen(aValue);
    WideChar buffer[256];
    const int32_t length = settings->ReadString(W(section), W(name), W(u"(none)"), buffer, 256);
    std::printf("%s/%s was %.*s\n", aSection, aName, static_cast<int>(length),
                std::string(buffer, buffer + length).c_str());
    settings->SetNotificationsEnabled(true);
    settings->AddChangedCallback(&SettingsShipped, nullptr);
    settings->BeginUpdate();
    settings->WriteString(W(section), W(name), W(value), static_cast<int32_t>(value.size()));
    settings->EndUpdate();  // ships the batch as one change
    settings->RemoveChangedCallback(&SettingsShipped, nullptr);
    std::printf("%s/%s is now %s\n", aSection, aName, aValue);
  } else {
    std::fprintf(stderr, "the settings did not arrive\n");
  }
  settings->Release();
  return loaded;
}

}  // namespace

int main(int argc, char** argv) {
  const char* section = argc > 3 ? argv[1] : "Example";
  const char* name = argc > 3 ? argv[2] : "LastRun";
  const char* value = argc > 3 ? argv[3] : "yes";

  Host host;
  TZVFMSAppInfo info = AppInfo();
  IZVFMSClient* client = nullptr;
  if (GetClientInterface(&info, &host, &client) != kGetClientOk) {
    std::fprintf(stderr, "GetClientInterface failed\n");
    return 1;
  }
  bool ok = false;
  const int32_t connected = client->Connect();
  if (connected != kConnectOk) {
    std::fprintf(stderr, "Connect -> %d (is the service running?)\n", connected);
  } else if (!host.WaitReady()) {
    std::fprintf(stderr, "the service did not become ready\n");
  } else {
    std::printf("connected; the service is ready\n");
    ok = UseSettings(client, section, name, value);
  }
  client->Disconnect(&Host::Stopped, reinterpret_cast<uintptr_t>(&host));
  if (!host.WaitStopped()) ok = false;
  client->Release();
  FinalizeLibrary();
  return ok ? 0 : 1;
}
