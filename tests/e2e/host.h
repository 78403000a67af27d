// The host's side of the end-to-end tests: a notification interface that
// records what the library tells it (on the library's threads) and lets the
// test wait for it, and a client session that owns one client interface.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fontlib/libraryinit.h"
#include "fontlibapi/fontlibapi.h"
#include "platform/platform.h"
#include "threading/threadlist.h"

namespace e2e {

// The longest a test waits for something that should come at once; reached
// only when the library hangs.
inline constexpr std::chrono::milliseconds kHang{20000};

// The notifications, in the order they arrived.
class RecordingHost final : public IFontLibClient {
 public:
  struct FatalError {
    int32_t code = -1;
    std::string message;  // UTF-8 of the text up to aMsgLength
    bool terminated = false;  // the text had a zero code unit at aMsgLength
  };

  HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID&, void** aObject) override {
    if (aObject != nullptr) *aObject = nullptr;
    return kE_NOINTERFACE;
  }
  // Counted only: the host object lives in the test; the count shows that the
  // library gives back every reference it took.
  uint32_t ZVF_STDCALL AddRef() override { return static_cast<uint32_t>(ChangeRefs(+1)); }
  uint32_t ZVF_STDCALL Release() override { return static_cast<uint32_t>(ChangeRefs(-1)); }

  void ZVF_STDCALL Reserved() override { Note("Reserved"); }
  void ZVF_STDCALL OnConnected() override { Note("OnConnected"); }
  void ZVF_STDCALL OnReady() override { Note("OnReady"); }
  void ZVF_STDCALL OnDisconnected() override { Note("OnDisconnected"); }
  void ZVF_STDCALL OnServiceStarting() override { Note("OnServiceStarting"); }
  void ZVF_STDCALL OnServiceStopping() override { Note("OnServiceStopping"); }
  void ZVF_STDCALL OnFatalError(int32_t aErrCode, const WideChar* aMsg, int32_t aMsgLength) override {
    FatalError error;
    error.code = aErrCode;
    if (aMsg != nullptr && aMsgLength >= 0) {
      const auto* text = reinterpret_cast<const char16_t*>(aMsg);
      error.message = platform::Utf16ToUtf8(std::u16string(text, static_cast<size_t>(aMsgLength)));
      error.terminated = text[aMsgLength] == 0;
    }
    {
      std::lock_guard<std::mutex> guard(fLock);
      fFatalErrors.push_back(error);
    }
    Note("OnFatalError");
  }

  // Releases aClient (the host's last reference) inside the notification
  // aEvent, on the library's thread that delivers it, before noting it.
  void ReleaseClientOn(const std::string& aEvent, IZVFMSClient* aClient) {
    std::lock_guard<std::mutex> guard(fLock);
    fReleaseOn = aEvent;
    fReleaseClient = aClient;
  }

  // Runs aDuring inside the next notification aEvent, on the library's
  // thread that delivers it, before noting it (a host that blocks there).
  void DuringNext(const std::string& aEvent, std::function<void()> aDuring) {
    std::lock_guard<std::mutex> guard(fLock);
    fDuringOn = aEvent;
    fDuring = std::move(aDuring);
  }

  // The Disconnect callback: aUserData is the host.
  static void ZVF_STDCALL StopMethod(uintptr_t aUserData) { reinterpret_cast<RecordingHost*>(aUserData)->Note("stop method"); }
  uintptr_t UserData() { return reinterpret_cast<uintptr_t>(this); }

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(fLock);
    return fEvents;
  }
  int Count(const std::string& aEvent) {
    std::lock_guard<std::mutex> guard(fLock);
    int count = 0;
    for (const std::string& event : fEvents) count += event == aEvent ? 1 : 0;
    return count;
  }
  std::vector<FatalError> FatalErrors() {
    std::lock_guard<std::mutex> guard(fLock);
    return fFatalErrors;
  }
  int32_t Refs() {
    std::lock_guard<std::mutex> guard(fLock);
    return fRefs;
  }
  // Waits (bounded) until aEvent has arrived aTimes times.
  bool WaitFor(const std::string& aEvent, int aTimes = 1) {
    std::unique_lock<std::mutex> lock(fLock);
    const bool arrived = fChanged.wait_for(lock, kHang, [&] {
      int count = 0;
      for (const std::string& event : fEvents) count += event == aEvent ? 1 : 0;
      return count >= aTimes;
    });
    lock.unlock();
    if (!arrived) PrintLibraryThreads(aEvent);
    return arrived;
  }

 private:
  // A host event that never came is a hang somewhere in the library: what
  // each of its threads was blocked on says where.
  static void PrintLibraryThreads(const std::string& aEvent) {
    std::vector<std::u16string> lines;
    threading::TThreadList::Instance().Output(lines);
    std::fprintf(stderr, "[e2e] %s did not arrive within %lld ms; the library's threads:\n", aEvent.c_str(),
                 static_cast<long long>(kHang.count()));
    for (const std::u16string& line : lines) {
      if (line.find(u" - Terminated ") != std::u16string::npos) continue;  // threads that ended long ago
      std::fprintf(stderr, "  %s\n", platform::Utf16ToUtf8(line).c_str());
    }
  }
  void Note(const char* aEvent) {
    IZVFMSClient* release = nullptr;
    std::function<void()> during;
    {
      std::lock_guard<std::mutex> guard(fLock);
      if (fReleaseClient != nullptr && fReleaseOn == aEvent) release = std::exchange(fReleaseClient, nullptr);
      if (fDuring && fDuringOn == aEvent) during = std::exchange(fDuring, nullptr);
    }
    if (during) during();  // not under fLock, as the release
    if (release != nullptr) release->Release();  // not under fLock: the client calls back into the host
    std::lock_guard<std::mutex> guard(fLock);
    fEvents.emplace_back(aEvent);
    fChanged.notify_all();
  }
  int32_t ChangeRefs(int32_t aDelta) {
    std::lock_guard<std::mutex> guard(fLock);
    fRefs += aDelta;
    return fRefs;
  }

  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<std::string> fEvents;         // guarded by fLock
  std::vector<FatalError> fFatalErrors;     // guarded by fLock
  int32_t fRefs = 0;                        // guarded by fLock
  std::string fReleaseOn;                   // guarded by fLock
  IZVFMSClient* fReleaseClient = nullptr;   // guarded by fLock
  std::string fDuringOn;                    // guarded by fLock
  std::function<void()> fDuring;            // guarded by fLock
};

inline TZVFMSAppInfo MakeAppInfo(uint32_t aSize = kZVFMSAppInfoSize) {
  TZVFMSAppInfo info;
  std::memset(&info, 0, sizeof info);
  info.Size = aSize;
  std::memcpy(info.Id, u"E2ET", 8);
  info.Version = {1, 2, 3, 4};
  const char16_t name[] = u"zvfontlib end-to-end tests";
  std::memcpy(info.Name, name, sizeof name);
  info.AppGUID = {0x5D1F0C7E, 0x2B6A, 0x4C93, {0x8E, 0x14, 0x7A, 0x90, 0x3B, 0x2C, 0x6D, 0x51}};
  return info;
}

// One client interface of the in-process library, made for aHost. The test
// ends it with Disconnect (waiting for the stop method) and Release, or lets
// the destructor do so.
class ClientSession {
 public:
  explicit ClientSession(RecordingHost& aHost) : fHost(aHost) {
    TZVFMSAppInfo info = MakeAppInfo();
    fResult = fontlib::GetClientInterface(&info, &aHost, &fClient);
  }
  ~ClientSession() { End(); }
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  int32_t Result() const { return fResult; }
  IZVFMSClient* operator->() const { return fClient; }
  IZVFMSClient* get() const { return fClient; }

  // Disconnect with the host's stop method and wait for it; true once called.
  bool DisconnectAndWait() {
    if (fClient == nullptr) return false;
    fDisconnected = true;
    const int before = fHost.Count("stop method");
    EXPECT_EQ(0, fClient->Disconnect(&RecordingHost::StopMethod, fHost.UserData()));
    return fHost.WaitFor("stop method", before + 1);
  }
  // Disconnect with the host's stop method, run aWhileStopping as soon as
  // Disconnect has returned (the stop goes on on the library's thread), then
  // wait for the stop method; true once called.
  template <class WhileStopping>
  bool DisconnectAndWait(WhileStopping&& aWhileStopping) {
    if (fClient == nullptr) return false;
    fDisconnected = true;
    const int before = fHost.Count("stop method");
    EXPECT_EQ(0, fClient->Disconnect(&RecordingHost::StopMethod, fHost.UserData()));
    aWhileStopping();
    return fHost.WaitFor("stop method", before + 1);
  }
  // Drops the reference; the client is destroyed with it.
  void Release() {
    if (IZVFMSClient* client = std::exchange(fClient, nullptr)) client->Release();
  }
  // Disconnects (unless the test did) and releases.
  void End() {
    if (fClient == nullptr) return;
    if (!fDisconnected) {
      EXPECT_TRUE(DisconnectAndWait()) << "the stop method was not called";
    }
    Release();
  }

 private:
  RecordingHost& fHost;
  IZVFMSClient* fClient = nullptr;
  int32_t fResult = -1;
  bool fDisconnected = false;  // Disconnect was called (the stop method runs once only)
};

}  // namespace e2e
