// The change notifier against the stand-in service: the node subscribes when
// it is created, and each change a request makes in zvfmsd's model reaches the
// notifier of its own kind, with the kind's values or data (docs/blocks.md).
// zvfmsd tells every subscriber of every change, the client that made it too,
// so one client both changes and listens. A change made by another client
// process is shown by `make demo` (zvfontctl watch).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "../fontlib/nodes/answerrecorder.h"
#include "clientsession.h"
#include "fontlibapi/changenotifier.h"
#include "fontlibapi/groupmanager.h"
#include "fontlibapi/ignoredfonts.h"
#include "fontlibapi/librarymanager.h"
#include "fontlibapi/pluginmanager.h"
#include "fontlibapi/registryfixer.h"
#include "fontlibapi/userdatamanager.h"
#include "platform/platform.h"
#include "support/testfonts.h"
#include "zvfmsapi/nodes/featureblocks.h"
#include "zvfmsapi/nodes/maintenanceblocks.h"

namespace e2e {
namespace {

using nodetests::Recorder;
namespace fb = featureblocks;
namespace mb = maintenanceblocks;

enum Kind { kActive, kLibrary, kLibraryManager, kPluginManager, kGroup, kUserData, kRegistryFixer, kTagManager, kKinds };
const char* const kKindNames[kKinds] = {"active",   "library",   "library manager", "plug-in manager",
                                        "group",    "user data", "registry fixer",  "tag manager"};

struct Notification {
  Kind kind;
  uint32_t value1 = 0, value2 = 0;
  std::string data;
};

// Every notification of every kind, in arrival order. Each kind's notifier
// gets its own Slot as user data, which names the kind.
class Notifications {
 public:
  struct Slot {
    Notifications* log;
    Kind kind;
  };
  static void ZVF_STDCALL Plain(void* aUserData) { Note(aUserData, {}); }
  static void ZVF_STDCALL Values(void* aUserData, uint32_t aValue1, uint32_t aValue2) {
    Note(aUserData, {kActive, aValue1, aValue2, {}});
  }
  static void ZVF_STDCALL Data(void* aUserData, const uint8_t* aData, uint32_t aSize) {
    Note(aUserData, {kActive, 0, 0, std::string(reinterpret_cast<const char*>(aData), aSize)});
  }

  void SetAll(IFontLibChangeNotifier* aNotifier) {
    for (int i = 0; i < kKinds; ++i) fSlots[i] = {this, static_cast<Kind>(i)};
    aNotifier->SetActiveChangedNotifier(&fSlots[kActive], &Plain);
    aNotifier->SetLibraryChangedNotifier(&fSlots[kLibrary], &Plain);
    aNotifier->SetLibraryManagerChangedNotifier(&fSlots[kLibraryManager], &Plain);
    aNotifier->SetPluginManagerChangedNotifier(&fSlots[kPluginManager], &Plain);
    aNotifier->SetGroupChangedNotifier(&fSlots[kGroup], &Values);
    aNotifier->SetUserDataChangedNotifier(&fSlots[kUserData], &Data);
    aNotifier->SetRegistryFixerChangedNotifier(&fSlots[kRegistryFixer], &Values);
    aNotifier->SetTagManagerChangedNotifier(&fSlots[kTagManager], &Plain);
  }
  // The first notification of aKind (with aData when given), waiting for it
  // at most aWait.
  bool WaitFor(Kind aKind, Notification& aOut, const std::string* aData = nullptr,
               std::chrono::milliseconds aWait = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, aWait, [&] {
      for (const Notification& n : fSeen) {
        if (n.kind == aKind && (aData == nullptr || n.data == *aData)) {
          aOut = n;
          return true;
        }
      }
      return false;
    });
  }
  std::vector<Notification> Seen() {
    std::lock_guard<std::mutex> guard(fLock);
    return fSeen;
  }

 private:
  static void Note(void* aUserData, Notification aNotification) {
    auto* slot = static_cast<Slot*>(aUserData);
    aNotification.kind = slot->kind;
    std::lock_guard<std::mutex> guard(slot->log->fLock);
    slot->log->fSeen.push_back(std::move(aNotification));
    slot->log->fChanged.notify_all();
  }

  Slot fSlots[kKinds];
  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<Notification> fSeen;  // guarded by fLock
};

struct Expected {
  Kind kind;
  uint32_t value1 = 0, value2 = 0;
  std::string data;
};

// One change made through one feature of the same client, and what it must
// notify.
struct ChangeCase {
  const char* name;
  std::function<void(ReadyClient&, Recorder&)> change;
  std::vector<Expected> expected;
};

void PrintTo(const ChangeCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

const ChangeCase kCases[] = {
    {"GroupAdded",
     [](ReadyClient& aClient, Recorder& aRecorder) {
       const std::string group = fb::EncodeGroupDescription({0, 0, u"Display"});
       aClient.Get<IFontLibGroupManager>(GUID_GROUPMANAGER)
           ->AddGroup(&Recorder::BlockReady, &aRecorder, group.data(), static_cast<int32_t>(group.size()));
     },
     {{kGroup, 3, static_cast<uint32_t>(mb::TGroupChange::gcAdded), {}}}},
    {"GroupDeleted",
     [](ReadyClient& aClient, Recorder& aRecorder) {
       aClient.Get<IFontLibGroupManager>(GUID_GROUPMANAGER)->DelGroup(&Recorder::BlockReady, &aRecorder, 2);
     },
     {{kGroup, 2, static_cast<uint32_t>(mb::TGroupChange::gcDeleted), {}}}},
    {"TagsChanged",
     [](ReadyClient& aClient, Recorder& aRecorder) {
       const std::string tags = fb::EncodeFontTags({{1, 4}, {u"warm"}});
       auto* users = aClient.Get<IFontLibUserDataManager>(GUID_USERDATAMANAGER);
       users->SendAddTags(reinterpret_cast<const uint8_t*>(tags.data()), static_cast<uint32_t>(tags.size()));
       users->RequestTagList(&Recorder::BlockReady, &aRecorder);
     },
     {{kTagManager, 0, 0, {}}, {kUserData, 0, 0, fb::EncodeFontIds({1, 4})}}},
    {"RatingChanged",
     [](ReadyClient& aClient, Recorder& aRecorder) {
       auto* users = aClient.Get<IFontLibUserDataManager>(GUID_USERDATAMANAGER);
       users->SendRating(5, 4);
       users->RequestTagList(&Recorder::BlockReady, &aRecorder);
     },
     {{kUserData, 0, 0, fb::EncodeFontIds({5})}}},
    {"LibraryAdded",
     [](ReadyClient& aClient, Recorder& aRecorder) {
       const std::string entry =
           fb::EncodeLibraryEntry({0, u"Projects", platform::Utf8ToUtf16(testsupport::TestFontDirectory())});
       aClient.Get<IFontLibLibraryManager>(GUID_LIBRARYMANAGER)
           ->AddEntry(&Recorder::BlockReady, &aRecorder, entry.data(), static_cast<int32_t>(entry.size()));
     },
     {{kLibraryManager, 0, 0, {}}}},
    {"PluginInstalled",
     [](ReadyClient& aClient, Recorder& aRecorder) {
       aClient.Get<IFontLibPluginManager>(GUID_PLUGINMANAGER)->InstallPlugin(2, &Recorder::BlockReady, &aRecorder);
     },
     {{kPluginManager, 0, 0, {}}}},
    {"RegistryRescanned",
     [](ReadyClient& aClient, Recorder& aRecorder) {
       aClient.Get<IFontLibRegistryFixer>(GUID_REGISTRYFIXER)->RescanForIssues(&Recorder::BlockReady, &aRecorder);
     },
     {{kRegistryFixer, 2, 1, {}}}},
    {"FontUnIgnored",
     [](ReadyClient& aClient, Recorder& aRecorder) {
       const std::string ids = fb::EncodeFontIds({101});
       aClient.Get<IFontLibIgnoredFonts>(GUID_IGNOREDFONTS)
           ->UnIgnoreItems(&Recorder::BlockReady, &aRecorder, ids.data(), static_cast<int32_t>(ids.size()));
     },
     {{kActive, 0, 0, {}}, {kLibrary, 0, 0, {}}}},
};

// The fence's change: a rating of a font the catalogue does not hold, which
// no case makes.
const std::string kFenceData = fb::EncodeFontIds({999});

class ChangeNotifier : public testing::TestWithParam<ChangeCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fClient.Open());
    fNotifier = fClient.Get<IFontLibChangeNotifier>(GUID_CHANGENOTIFIER);
    ASSERT_NE(fNotifier, nullptr);
    fNotifications.SetAll(fNotifier);
    ASSERT_TRUE(WaitUntilSubscribed());
  }
  // The service takes "REGN" and a later request of the same connection on
  // different workers, in either order, and does not acknowledge it: a change
  // is heard only once the subscription was taken. A change of our own that
  // is heard proves it; until then, make it again (each wait is bounded).
  bool WaitUntilSubscribed() {
    auto* users = fClient.Get<IFontLibUserDataManager>(GUID_USERDATAMANAGER);
    for (int attempt = 0; attempt < 100; ++attempt) {
      users->SendRating(999, 1);
      Notification seen;
      if (fNotifications.WaitFor(kUserData, seen, &kFenceData, std::chrono::milliseconds(200))) return true;
    }
    return false;
  }
  ReadyClient fClient;
  IFontLibChangeNotifier* fNotifier = nullptr;
  Notifications fNotifications;
};

TEST_P(ChangeNotifier, EachChangeReachesTheNotifierOfItsKind) {
  Recorder answer;
  GetParam().change(fClient, answer);
  for (const Expected& expected : GetParam().expected) {
    SCOPED_TRACE(kKindNames[expected.kind]);
    Notification seen;
    ASSERT_TRUE(fNotifications.WaitFor(expected.kind, seen, expected.data.empty() ? nullptr : &expected.data));
    EXPECT_EQ(seen.value1, expected.value1);
    EXPECT_EQ(seen.value2, expected.value2);
    EXPECT_EQ(seen.data, expected.data);
  }
  ASSERT_TRUE(answer.WaitFor(1));
  // Nothing of another kind arrived by now (the unit tests pin the routing).
  for (const Notification& seen : fNotifications.Seen()) {
    if (seen.kind == kUserData && seen.data == kFenceData) continue;
    bool wanted = false;
    for (const Expected& expected : GetParam().expected) wanted = wanted || expected.kind == seen.kind;
    EXPECT_TRUE(wanted) << "unexpected " << kKindNames[seen.kind] << " notification";
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangeNotifier, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ChangeCase>& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
}  // namespace e2e
