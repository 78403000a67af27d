// Soak: 8 host threads issue requests of four features over one connection to
// the stand-in service, each waiting for its own answer before the next. Every
// answer must reach its own request's callback with its own user data, the
// connection must hold, and nothing may stay pending. The program prints the
// requests sent and the process's resident memory after a warm-up (a tenth of
// the requests) and at the end.
//
// ZVF_SOAK_REQUESTS sets the requests per thread: a short run by default
// (make test), 100,000 in make soak.
//
// An optimised build without sanitizers fails when resident memory grew by
// more than ZVF_SOAK_GROWTH_MIB (default 16) from the warm-up to the end: the
// request path keeps nothing per request, so what it holds after the warm-up
// (pools, buffers, allocator arenas) is what it holds at the end. Sanitizer
// allocators keep freed memory on purpose, and a debug build's figures mean
// little: those builds print the figures only.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/host.h"
#include "e2e/standin.h"
#include "fontlib/nodes/groupmanager/groupmanager.h"
#include "fontlib/nodes/librarymanager/librarymanager.h"
#include "fontlib/nodes/summarygenerator/summarygenerator.h"
#include "fontlib/nodes/userdatamanager/userdatamanager.h"
#include "fontlibapi/groupmanager.h"
#include "fontlibapi/librarymanager.h"
#include "fontlibapi/summarygenerator.h"
#include "fontlibapi/userdatamanager.h"
#include "platform/diagnostics.h"
#include "platform/process.h"
#include "threading/synchronisation.h"

namespace e2e {
namespace {

testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new Environment());

constexpr int kThreads = 8;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
#ifdef NDEBUG
constexpr bool kOptimised = true;
#else
constexpr bool kOptimised = false;
#endif

// The growth of resident memory after the warm-up that fails the run.
uint64_t GrowthBoundBytes() {
  std::string text;
  if (platform::EnvironmentGet("ZVF_SOAK_GROWTH_MIB", text)) {
    const int mib = std::atoi(text.c_str());
    if (mib > 0) return static_cast<uint64_t>(mib) << 20;
  }
  return 16ull << 20;
}

int RequestsPerThread() {
  std::string text;
  if (platform::EnvironmentGet("ZVF_SOAK_REQUESTS", text)) {
    const int requests = std::atoi(text.c_str());
    if (requests > 0) return requests;
  }
#ifdef _WIN32
  return 50;
#else
  return 250;
#endif
}

// One host thread's answer slot: the callback notes what arrived and wakes
// the thread.
struct Slot {
  static void ZVF_STDCALL Answer(void* aUserData, uint32_t aId, const uint8_t*, uint32_t aSize) {
    auto* slot = static_cast<Slot*>(aUserData);
    slot->fId.store(aId);
    slot->fSize.store(aSize);
    slot->fAnswered.Signal();
  }
  TEventObject fAnswered{"soak.answered", false, true};
  std::atomic<uint32_t> fId{0};
  std::atomic<uint32_t> fSize{0};
};

template <class TIntf>
TIntf* Interface(ClientSession& aClient, const TGUID& aGuid) {
  IInterface* intf = nullptr;
  return aClient->GetInterface(aGuid, &intf) ? static_cast<TIntf*>(intf) : nullptr;
}

struct Features {
  IFontLibGroupManager* groups = nullptr;
  IFontLibLibraryManager* libraries = nullptr;
  IFontLibSummaryGenerator* summaries = nullptr;
  IFontLibUserDataManager* users = nullptr;

  // Request aKind (0..3) into aSlot; the id (0: not sent).
  uint32_t Issue(int aKind, Slot& aSlot) const {
    switch (aKind) {
      case 0: return groups->RequestList(&Slot::Answer, &aSlot);
      case 1: return libraries->RequestList(&Slot::Answer, &aSlot);
      case 2: return summaries->RequestSummary(&Slot::Answer, 1, &aSlot, nullptr, 0);
      default: return users->RequestTagList(&Slot::Answer, &aSlot);
    }
  }
  size_t Pending() const {
    return static_cast<TFontLibGroupManagerNode*>(groups)->PendingCount() +
           static_cast<TFontLibLibraryManagerNode*>(libraries)->PendingCount() +
           static_cast<TFontLibSummaryGeneratorNode*>(summaries)->PendingCount() +
           static_cast<TFontLibUserdataManagerNode*>(users)->PendingCount();
  }
  void Release() {
    for (IInterface* intf : std::initializer_list<IInterface*>{groups, libraries, summaries, users}) {
      if (intf != nullptr) intf->Release();
    }
  }
};

// Runs aRequests requests on each of the threads; counts what was answered
// right (its own id, a non-empty block) and what went wrong.
void RunThreads(const Features& aFeatures, int aFirst, int aRequests, std::atomic<int64_t>& aSent,
                std::atomic<int64_t>& aRight, std::atomic<int64_t>& aWrong) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Slot slot;
      for (int i = aFirst; i < aFirst + aRequests; ++i) {
        const uint32_t id = aFeatures.Issue((t + i) % 4, slot);
        aSent.fetch_add(1);
        if (id == 0 || !slot.fAnswered.WaitFor(static_cast<uint32_t>(kHang.count()))) {
          aWrong.fetch_add(1);
          return;  // a lost answer: the rest of this thread would only wait
        }
        (slot.fId.load() == id && slot.fSize.load() > 0 ? aRight : aWrong).fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(Soak, EightHostThreadsOverOneConnection) {
  const int perThread = RequestsPerThread();
  const int warmUp = perThread / 10;
  ASSERT_TRUE(StandIn::Instance().Start());
  RecordingHost host;
  std::atomic<int64_t> sent{0}, right{0}, wrong{0};
  uint64_t residentAfterWarmUp = 0, residentAtEnd = 0;
  {
    ClientSession client(host);
    ASSERT_EQ(kGetClientOk, client.Result());
    ASSERT_EQ(kConnectOk, client->Connect());
    ASSERT_TRUE(host.WaitFor("OnReady"));
    Features features;
    features.groups = Interface<IFontLibGroupManager>(client, GUID_GROUPMANAGER);
    features.libraries = Interface<IFontLibLibraryManager>(client, GUID_LIBRARYMANAGER);
    features.summaries = Interface<IFontLibSummaryGenerator>(client, GUID_SUMMARYGENERATOR);
    features.users = Interface<IFontLibUserDataManager>(client, GUID_USERDATAMANAGER);
    if (features.groups && features.libraries && features.summaries && features.users) {
      RunThreads(features, 0, warmUp, sent, right, wrong);
      residentAfterWarmUp = platform::ProcessResidentBytes();
      RunThreads(features, warmUp, perThread - warmUp, sent, right, wrong);
      residentAtEnd = platform::ProcessResidentBytes();
      EXPECT_EQ(0u, features.Pending());
    } else {
      ADD_FAILURE() << "a feature interface is missing";
    }
    features.Release();
  }
  const int64_t expected = static_cast<int64_t>(kThreads) * perThread;
  EXPECT_EQ(expected, sent.load());
  EXPECT_EQ(expected, right.load());
  EXPECT_EQ(0, wrong.load());
  // The connection held all along.
  EXPECT_EQ((std::vector<std::string>{"OnConnected", "OnReady", "stop method"}), host.Events());
  const bool bounded = kOptimised && !kSanitized;
  std::printf("ZVF-SOAK threads=%d requests=%lld answered=%lld wrong=%lld resident-after-warm-up=%.1fMiB "
              "resident-at-end=%.1fMiB growth-bound=%s\n",
              kThreads, static_cast<long long>(sent.load()), static_cast<long long>(right.load()),
              static_cast<long long>(wrong.load()), static_cast<double>(residentAfterWarmUp) / (1 << 20),
              static_cast<double>(residentAtEnd) / (1 << 20),
              bounded ? (std::to_string(GrowthBoundBytes() >> 20) + "MiB").c_str() : "none (printed only)");
  if (bounded) {
    ASSERT_GT(residentAfterWarmUp, 0u) << "resident memory could not be read";
    EXPECT_LE(residentAtEnd, residentAfterWarmUp + GrowthBoundBytes())
        << "resident memory grew by " << (residentAtEnd - residentAfterWarmUp) / 1024 << " KiB after the warm-up";
  }
}

}  // namespace
}  // namespace e2e
