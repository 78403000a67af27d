// The font status monitor's thread on a test font list and a recording sink:
// what it sends (and does not send) when active and inactive, the update id
// of a broadcast request, the periodic check that finds a silent change and
// costs one enumeration when nothing changed, a failed send made up for at the
// next check, and a release that never waits out a period. Each periodic
// pass reports to the test, so no case depends on timing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fontlib/nodes/fontstatusmonitor/loadedmonitor.h"
#include "platform/fonts.h"
#include "platform/usersid.h"
#include "utils/endian.h"
#include "zvfmsapi/nodes/fontsnapshot.h"

namespace {

using fontsnapshot::DecodeFontSnapshot;
using fontsnapshot::TFontSnapshot;
constexpr std::chrono::seconds kHang{20};

// The session's fonts as the monitor enumerates them; shared with the
// enumerator, which is a plain function.
std::mutex gFontsLock;
std::vector<platform::EnumeratedFont> gFonts;  // guarded by gFontsLock
int gEnumerations = 0;                         // guarded by gFontsLock

void FakeEnumerate(platform::FontVisitor aVisitor, void* aContext, uint64_t) {
  std::vector<platform::EnumeratedFont> fonts;
  {
    std::lock_guard<std::mutex> guard(gFontsLock);
    fonts = gFonts;
    ++gEnumerations;
  }
  for (const auto& font : fonts) aVisitor(font, aContext);
}

void AddFont(const std::u16string& aFamily) {
  platform::EnumeratedFont font;
  font.faceName = aFamily;
  font.fullName = aFamily + u" Regular";
  font.styleName = u"Regular";
  font.fontType = platform::kTrueTypeFontType;
  font.ntmFlags = platform::kNtmTtOpenType;
  std::lock_guard<std::mutex> guard(gFontsLock);
  gFonts.push_back(font);
}

int Enumerations() {
  std::lock_guard<std::mutex> guard(gFontsLock);
  return gEnumerations;
}

int gBroadcasts = 0;  // only the test's thread broadcasts
void CountBroadcast() { ++gBroadcasts; }

// Records every snapshot the monitor sends and every periodic pass; can
// refuse sends, as a lost connection does.
class Sink final : public IFontSnapshotSink {
 public:
  void SendSnapshot(const RawByteString& aPayload) override {
    std::lock_guard<std::mutex> guard(fLock);
    if (fRefuse > 0) {
      --fRefuse;
      ++fRefused;
      fChanged.notify_all();
      throw std::runtime_error("no connection");
    }
    fSent.push_back(aPayload);
    fChanged.notify_all();
  }
  // After each pass: the enumerations made so far, read on the monitor's
  // thread, so a pass and its count belong together.
  static void Period(void* aContext) {
    auto& self = *static_cast<Sink*>(aContext);
    const int enumerations = Enumerations();
    std::lock_guard<std::mutex> guard(self.fLock);
    ++self.fPeriods;
    self.fEnumerationsAtPass.push_back(enumerations);
    self.fChanged.notify_all();
  }
  std::vector<int> EnumerationsAtPass() {
    std::lock_guard<std::mutex> guard(fLock);
    return fEnumerationsAtPass;
  }
  void RefuseNext(int aCount) {
    std::lock_guard<std::mutex> guard(fLock);
    fRefuse = aCount;
  }
  std::vector<RawByteString> Sent() {
    std::lock_guard<std::mutex> guard(fLock);
    return fSent;
  }
  int Periods() {
    std::lock_guard<std::mutex> guard(fLock);
    return fPeriods;
  }
  // Waits until aDone holds; false after kHang.
  template <class F>
  bool WaitUntil(F aDone) {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, kHang, [&] { return aDone(fSent.size(), fPeriods, fRefused); });
  }
  // Waits for aCount more periodic passes after this call.
  bool WaitPeriods(int aCount) {
    const int target = Periods() + aCount;
    return WaitUntil([&](size_t, int aPeriods, int) { return aPeriods >= target; });
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<RawByteString> fSent;  // guarded by fLock
  int fPeriods = 0;                  // guarded by fLock
  std::vector<int> fEnumerationsAtPass;  // guarded by fLock
  int fRefuse = 0;                   // guarded by fLock
  int fRefused = 0;                  // guarded by fLock
};

std::vector<std::u16string> FamiliesOf(const TFontSnapshot& aSnapshot) {
  std::vector<std::u16string> families;
  for (const auto& family : fontsnapshot::Families(aSnapshot)) families.push_back(family.first);
  return families;
}

class LoadedMonitor : public testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> guard(gFontsLock);
      gFonts.clear();
      gEnumerations = 0;
    }
    gBroadcasts = 0;
    AddFont(u"Alpha");
    AddFont(u"Beta");
  }
  void Start(uint32_t aPeriodMs) {
    TFontLibLoadedMonitor::TSetup setup;
    setup.fEnumerator = &FakeEnumerate;
    setup.fBroadcast = &CountBroadcast;
    setup.fPeriodMs = aPeriodMs;
    setup.fOnPeriod = &Sink::Period;
    setup.fOnPeriodContext = &fSink;
    fMonitor = TThreadEx::Create<TFontLibLoadedMonitor>(fSink, setup);
  }

  Sink fSink;
  std::unique_ptr<TFontLibLoadedMonitor> fMonitor;
};

TEST_F(LoadedMonitor, InactiveSendsNothingAndChecksNothing) {
  Start(1);
  fMonitor->WMFontChangeReceived();
  AddFont(u"Gamma");
  ASSERT_TRUE(fSink.WaitPeriods(3));
  EXPECT_TRUE(fSink.Sent().empty());
  EXPECT_EQ(Enumerations(), 0);
  EXPECT_FALSE(fMonitor->Active());
}

TEST_F(LoadedMonitor, MadeResponsibleSendsTheSnapshotAtOnce) {
  Start(3600 * 1000);
  fMonitor->SetActive();
  const auto sent = fSink.Sent();
  ASSERT_EQ(sent.size(), 1u);
  const TFontSnapshot snapshot = DecodeFontSnapshot(sent[0]);
  EXPECT_EQ(snapshot.fUpdateId, 0);
  EXPECT_EQ(snapshot.fUserSid, platform::CurrentUserSidString());
  EXPECT_FALSE(snapshot.fUserSid.empty());
  EXPECT_EQ(FamiliesOf(snapshot), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
  // Each reported change sends a snapshot, changed or not.
  fMonitor->WMFontChangeReceived();
  EXPECT_EQ(fSink.Sent().size(), 2u);
}

TEST_F(LoadedMonitor, BroadcastRequestGivesItsUpdateIdToTheNextSnapshots) {
  Start(3600 * 1000);
  fMonitor->WMFontChangeBroadcast(7);
  EXPECT_EQ(gBroadcasts, 1);
  EXPECT_TRUE(fSink.Sent().empty());  // inactive: broadcasts still work, nothing is sent
  fMonitor->SetActive();
  fMonitor->WMFontChangeBroadcast(-2);
  fMonitor->WMFontChangeReceived();
  const auto sent = fSink.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].substr(0, 4), std::string("\x07\x00\x00\x00", 4));
  EXPECT_EQ(DecodeFontSnapshot(sent[1]).fUpdateId, -2);
  EXPECT_EQ(gBroadcasts, 2);
}

TEST_F(LoadedMonitor, PeriodicCheckFindsASilentChangeOnceAndCostsOneEnumerationOtherwise) {
  Start(1);
  fMonitor->SetActive();
  ASSERT_TRUE(fSink.WaitPeriods(1));
  // Unchanged: one enumeration per pass and nothing sent.
  ASSERT_TRUE(fSink.WaitPeriods(3));
  const std::vector<int> counts = fSink.EnumerationsAtPass();
  for (size_t i = 1; i < counts.size(); ++i) EXPECT_EQ(counts[i] - counts[i - 1], 1) << "pass " << i;
  ASSERT_EQ(fSink.Sent().size(), 1u);

  AddFont(u"Gamma");
  ASSERT_TRUE(fSink.WaitUntil([](size_t aSent, int, int) { return aSent >= 2; }));
  ASSERT_TRUE(fSink.WaitPeriods(3));
  const auto sent = fSink.Sent();
  ASSERT_EQ(sent.size(), 2u) << "a change is reported once";
  EXPECT_EQ(FamiliesOf(DecodeFontSnapshot(sent[1])), (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gamma"}));
}

TEST_F(LoadedMonitor, SnapshotThatCouldNotBeSentIsSentAtTheNextCheck) {
  Start(1);
  fSink.RefuseNext(1);
  EXPECT_THROW(fMonitor->SetActive(), std::runtime_error);
  EXPECT_TRUE(fMonitor->Active());
  ASSERT_TRUE(fSink.WaitUntil([](size_t aSent, int, int) { return aSent >= 1; }));
  EXPECT_EQ(FamiliesOf(DecodeFontSnapshot(fSink.Sent()[0])), (std::vector<std::u16string>{u"Alpha", u"Beta"}));

  // The same from the periodic check itself: the thread carries on.
  fSink.RefuseNext(1);
  AddFont(u"Gamma");
  ASSERT_TRUE(fSink.WaitUntil([](size_t aSent, int, int aRefused) { return aRefused >= 2 && aSent >= 2; }));
  EXPECT_EQ(FamiliesOf(DecodeFontSnapshot(fSink.Sent()[1])),
            (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gamma"}));
}

// A period of an hour: release must wake the thread, not wait it out (a
// monitor that waited would hang this test until CTest's time-out).
TEST_F(LoadedMonitor, ReleaseEndsTheThreadWithoutWaitingOutThePeriod) {
  Start(3600 * 1000);
  fMonitor->SetActive();
  fMonitor.reset();
  EXPECT_EQ(fSink.Periods(), 0);
  EXPECT_EQ(fSink.Sent().size(), 1u);
}

}  // namespace
