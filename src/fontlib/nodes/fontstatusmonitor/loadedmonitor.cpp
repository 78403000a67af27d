#include "fontlib/nodes/fontstatusmonitor/loadedmonitor.h"

#include <exception>

#include "platform/usersid.h"

namespace {
std::atomic<uint32_t> gCheckPeriodForTests{0};
}  // namespace

void TFontLibLoadedMonitor::SetCheckPeriodForTests(uint32_t aPeriodMs) noexcept {
  gCheckPeriodForTests.store(aPeriodMs, std::memory_order_relaxed);
}

uint32_t TFontLibLoadedMonitor::CheckPeriod() noexcept {
  const uint32_t period = gCheckPeriodForTests.load(std::memory_order_relaxed);
  return period != 0 ? period : kCheckPeriodMs;
}

TFontLibLoadedMonitor::TFontLibLoadedMonitor(IFontSnapshotSink& aSink, const TSetup& aSetup)
    : TThreadEx(std::string_view("TFontLibLoadedMonitor"), false),
      fSink(aSink),
      fBroadcast(aSetup.fBroadcast),
      fPeriodMs(aSetup.fPeriodMs),
      fOnPeriod(aSetup.fOnPeriod),
      fOnPeriodContext(aSetup.fOnPeriodContext),
      // A test's enumeration has no stamp: every check enumerates it.
      fEnum(aSetup.fEnumerator != nullptr ? aSetup.fEnumerator : &platform::FontEnumerate,
            aSetup.fEnumerator != nullptr ? nullptr : &platform::FontSetStamp) {}

TFontLibLoadedMonitor::~TFontLibLoadedMonitor() { TerminateAndWait(); }

void TFontLibLoadedMonitor::SetActive() {
  fActive.store(true, std::memory_order_release);
  LogInfo("Service is telling me i'm responsible for sending WM_FontChange !");
  WMFontChangeReceived();
}

void TFontLibLoadedMonitor::WMFontChangeBroadcast(int32_t aUpdateId) {
  LogInfo("Broadcasting WM_FONTCHANGE with UpdateId \"%d\"", aUpdateId);
  fUpdateId.store(aUpdateId, std::memory_order_release);
  if (fBroadcast != nullptr) fBroadcast();
}

void TFontLibLoadedMonitor::WMFontChangeReceived() {
  if (!Active()) {
    LogInfo("WM_FONTCHANGE received, but i'm not active! - Ignoring");
    return;
  }
  const int32_t updateId = UpdateId();
  LogInfo("WM_FONTCHANGE received and i'm active! - Notifying service - Current UpdateId = %d!", updateId);
  TLockGuard<TCriticalSection> guard(fEnum);
  fEnum.Refresh();
  const uint32_t hash = fEnum.Hash();
  fEnum.SetUserSid(platform::CurrentUserSidString());
  fSink.SendSnapshot(fEnum.SerializeSnapshot(updateId));
  fSentHash = hash;  // only once sent: a failed send is made up for at the next check
}

void TFontLibLoadedMonitor::CheckForSilentChange() {
  bool changed = false;
  {
    TLockGuard<TCriticalSection> guard(fEnum);
    // While the platform's stamp is unchanged the snapshot is still the
    // set's: a few stat calls instead of an enumeration. The hash is still
    // compared: a snapshot whose send failed is sent again.
    fEnum.RefreshIfChanged();
    changed = fEnum.Hash() != fSentHash;
  }
  if (changed) {
    LogInfo("EnumFont change detected without receiving a proper WM_FONTCHANGE, notifying service!");
    WMFontChangeReceived();
  }
}

void TFontLibLoadedMonitor::Execute() {
  while (!Terminated()) {
    fWakeEvent.WaitFor(fPeriodMs);
    if (Terminated()) break;
    if (Active()) {
      // A failed check or send (no connection, no memory) is tried again at
      // the next period; it must not end the thread.
      try {
        CheckForSilentChange();
      } catch (const std::exception& e) {
        LogError("Periodic font check failed: %s", e.what());
      }
    }
    if (fOnPeriod != nullptr) fOnPeriod(fOnPeriodContext);
  }
}
