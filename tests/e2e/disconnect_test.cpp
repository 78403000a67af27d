// Disconnect and the host's stop method, through the in-process library (no
// service needed: the client has no connection): every Disconnect's stop
// method is called exactly once, and a host may release the client from
// inside its stop method.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fontlib/client.h"
#include "fontlib/libraryinit.h"
#include "host.h"
#include "standin.h"

namespace e2e {
namespace {

using Calls = std::vector<std::string>;

// The stop methods called, in order, on whichever thread called them.
class StopLog {
 public:
  void Note(const std::string& aName) {
    std::lock_guard<std::mutex> guard(fLock);
    fCalls.push_back(aName);
    fChanged.notify_all();
  }
  Calls Snapshot() {
    std::lock_guard<std::mutex> guard(fLock);
    return fCalls;
  }
  // Waits (bounded) until aCount stop methods have been called.
  bool WaitForCount(size_t aCount) {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, kHang, [&] { return fCalls.size() >= aCount; });
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  Calls fCalls;  // guarded by fLock
};

// One Disconnect's user data: its name in the log, and the client to
// release inside the stop method (none: keep it).
struct StopCall {
  StopLog* log;
  std::string name;
  IZVFMSClient* releaseClient = nullptr;
};

void ZVF_STDCALL Stop(uintptr_t aUserData) {
  auto* call = reinterpret_cast<StopCall*>(aUserData);
  if (call->releaseClient != nullptr) call->releaseClient->Release();
  call->log->Note(call->name);  // after Release has returned
}

uintptr_t UserData(StopCall& aCall) { return reinterpret_cast<uintptr_t>(&aCall); }

class Disconnect : public testing::Test {
 protected:
  void SetUp() override {
    TZVFMSAppInfo info = MakeAppInfo();
    ASSERT_EQ(kGetClientOk, fontlib::GetClientInterface(&info, &fHost, &fClient));
  }
  void TearDown() override {
    EXPECT_EQ(nullptr, TFontLibZVFMSClient::Current());
    EXPECT_EQ(0, fHost.Refs());
  }

  RecordingHost fHost;
  IZVFMSClient* fClient = nullptr;
  StopLog fLog;
};

// A second Disconnect while the first one's stop is under way: both stop
// methods are called, the first one's untouched by the second.
TEST_F(Disconnect, SecondCallDuringTheStopGetsItsOwnStopMethodToo) {
  StopCall first{&fLog, "first"};
  StopCall second{&fLog, "second"};
  EXPECT_EQ(0, fClient->Disconnect(&Stop, UserData(first)));
  EXPECT_EQ(0, fClient->Disconnect(&Stop, UserData(second)));
  EXPECT_EQ(0, fClient->Disconnect(nullptr, 0));  // no stop method: nothing to call
  ASSERT_TRUE(fLog.WaitForCount(2));
  fClient->Release();
  EXPECT_EQ((Calls{"first", "second"}), fLog.Snapshot());
}

// Once the router has stopped, a Disconnect's stop method is called at once,
// before Disconnect returns, and may release the client there.
TEST_F(Disconnect, CallAfterTheStopCallsItsStopMethodAtOnce) {
  StopCall first{&fLog, "first"};
  EXPECT_EQ(0, fClient->Disconnect(&Stop, UserData(first)));
  ASSERT_TRUE(fLog.WaitForCount(1));
  StopCall late{&fLog, "late"};
  EXPECT_EQ(0, fClient->Disconnect(&Stop, UserData(late)));
  EXPECT_EQ((Calls{"first", "late"}), fLog.Snapshot());

  StopCall releasing{&fLog, "released", fClient};
  EXPECT_EQ(0, fClient->Disconnect(&Stop, UserData(releasing)));
  EXPECT_EQ((Calls{"first", "late", "released"}), fLog.Snapshot());
}

// The host releases its last reference inside the stop method, on the
// library's stop thread, which the client's destruction waits for.
TEST_F(Disconnect, ReleasingTheClientInsideItsStopMethod) {
  StopCall releasing{&fLog, "released", fClient};
  EXPECT_EQ(0, fClient->Disconnect(&Stop, UserData(releasing)));
  ASSERT_TRUE(fLog.WaitForCount(1)) << "Release inside the stop method did not return";
  // Destroyed by a thread of its own once the stop method has returned.
  EXPECT_TRUE(PollUntil([] { return TFontLibZVFMSClient::Current() == nullptr; }));

  // The process can have a client again at once.
  RecordingHost host;
  ClientSession again(host);
  EXPECT_EQ(kGetClientOk, again.Result());
}

}  // namespace
}  // namespace e2e
