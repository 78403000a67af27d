// TFontLibLoadedMonitor: the font status monitor's thread. Once the service
// has made this client responsible (SetActive) it sends the service a
// snapshot of the session's fonts ("LFLS") whenever the host reports a font
// change, and whenever its periodic check finds that the fonts changed
// without a report. It also broadcasts the font change on the service's
// request.
//
// The periodic check costs one enumeration and one hash pass: the hash of the
// last snapshot sent is kept, so an unchanged set is never hashed twice nor
// serialized. The check compares with what the service last received, so a
// snapshot whose send failed is sent again at the next check. The thread waits on fWakeEvent between checks; terminating the
// thread signals it, so release and finalization never wait out a period.
//
// Snapshots are refreshed, serialized and sent under fEnum's lock, so they
// leave in the order they were taken: a snapshot taken earlier can never
// reach the service after a later one and make it believe an old set.
//
// Threads: the monitor thread (periodic check), router workers (SetActive,
// WMFontChangeBroadcast; possibly several at once) and host threads
// (WMFontChangeReceived).
#pragma once

#include <atomic>
#include <cstdint>

#include "threading/synchronisation.h"
#include "threading/threadex.h"
#include "utils/enumfonts.h"
#include "utils/readerwriter.h"

ZVF_DECLARE_EXCEPTION(EFontLibLoadedMonitorException, Exception);

// Where the monitor's snapshots go: the node, which sends them to the service.
class IFontSnapshotSink {
 public:
  // aPayload: the "LFLS" payload. May raise; the monitor logs and goes on.
  virtual void SendSnapshot(const RawByteString& aPayload) = 0;

 protected:
  ~IFontSnapshotSink() = default;
};

class TFontLibLoadedMonitor final : public TThreadEx {
  ZVF_OBJECT("TFontLibLoadedMonitor", EFontLibLoadedMonitorException)
  ZVF_LOG_TAG("Nodes.FontStatusMonitor")
 public:
  static constexpr uint32_t kCheckPeriodMs = 20000;

  // What the monitor works with; the defaults are the platform's.
  struct TSetup {
    TFontEnumerator fEnumerator = nullptr;  // null: the platform's enumeration
    void (*fBroadcast)() = nullptr;         // tells the session's programs; null: nothing
    uint32_t fPeriodMs = kCheckPeriodMs;
    // Tests: called on the monitor thread after every wake-up that did not
    // end it, once that period's work (if any) is done.
    void (*fOnPeriod)(void* aContext) = nullptr;
    void* fOnPeriodContext = nullptr;
  };

  // Starts the thread (through TThreadEx::Create); aSink must outlive the monitor.
  TFontLibLoadedMonitor(IFontSnapshotSink& aSink, const TSetup& aSetup);
  // Ends the thread (wakes it at once) and waits for it.
  ~TFontLibLoadedMonitor() override;

  // This client is responsible from now on; sends a snapshot at once.
  void SetActive();
  // Remembers aUpdateId for the next snapshots and broadcasts the font change.
  void WMFontChangeBroadcast(int32_t aUpdateId);
  // The host saw a font change: while active, sends a fresh snapshot.
  void WMFontChangeReceived();

  bool Active() const noexcept { return fActive.load(std::memory_order_acquire); }
  int32_t UpdateId() const noexcept { return fUpdateId.load(std::memory_order_acquire); }

  // The period of the monitors the node creates from now on (tests); 0
  // restores kCheckPeriodMs.
  static void SetCheckPeriodForTests(uint32_t aPeriodMs) noexcept;
  static uint32_t CheckPeriod() noexcept;

 protected:
  void Execute() override;
  void TerminatedSet() override { fWakeEvent.Signal(); }

 private:
  // One periodic check: refresh and compare with the last snapshot's hash.
  void CheckForSilentChange();

  IFontSnapshotSink& fSink;
  void (*const fBroadcast)();
  const uint32_t fPeriodMs;
  void (*const fOnPeriod)(void* aContext);
  void* const fOnPeriodContext;
  // Written by the command handlers, read anywhere without a lock (single words).
  std::atomic<bool> fActive{false};  // never reset once set
  std::atomic<int32_t> fUpdateId{0};
  // Its own lock; held around every Refresh, Hash, SerializeSnapshot and send.
  TEnumFonts fEnum;
  uint32_t fSentHash ZVF_GUARDED_BY(fEnum) = 0;  // the hash of the last snapshot sent
  // Auto-reset, signalled only to end the thread.
  TEventObject fWakeEvent{"TFontLibLoadedMonitor.fWakeEvent", false, true};
};
