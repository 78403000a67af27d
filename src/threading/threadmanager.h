// The thread manager: hands out object ids and receives status reports
// (thread registrations, object registrations, wait states).
//
// In this library nothing listens: with no sink installed a report operation
// is one atomic load and builds nothing (no string conversion, no
// allocation). A monitoring build installs a sink to forward them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "oop/patterns/singleton.h"
#include "threading/threadlist.h"
#include "utils/exceptions.h"

enum class TThreadStatusReportKind : uint8_t { srkThreadRegistration = 0, srkObjectRegistration = 1, srkWaitState = 2 };

// One status report; fixed-size texts, so building one allocates nothing.
struct TThreadStatusReport {
  static constexpr size_t kMaxText = 255;

  TThreadStatusReportKind Kind = TThreadStatusReportKind::srkWaitState;
  uint32_t ThreadId = 0;  // the OS thread id of the reporting (or registered) thread
  int32_t ObjectId = 0;
  const void* Object = nullptr;
  TThreadExWaitState WaitState = TThreadExWaitState::wsRunning;
  bool Active = false;
  int32_t RefCount = 0;
  char Text[kMaxText + 1] = {};       // at most 255 8-bit characters (UTF-8, cut at a character)
  char ClassName[kMaxText + 1] = {};  // object registrations only
};

// Receives every report; called on the reporting thread, possibly under the
// reporter's locks, so it must be quick and must not report itself. It must
// outlive every thread that may report while it is installed.
class IThreadStatusSink {
 public:
  virtual void Report(const TThreadStatusReport& aReport) noexcept = 0;

 protected:
  ~IThreadStatusSink() = default;
};

// The singleton behind TThreadManager (initializer priority 1).
class TThreadExManagerInstance : public TObjectEx {
  ZVF_OBJECT("TThreadExManagerInstance", Exception)
 public:
  TThreadExManagerInstance() = default;

  // The next object id: 1, 2, 3, ... in call order across all threads.
  int32_t NextObjectId() noexcept { return fLastObjectId.fetch_add(1, std::memory_order_relaxed) + 1; }
  int32_t LastObjectId() const noexcept { return fLastObjectId.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> fLastObjectId{0};  // lock-free; any thread
};

// Class-level facade.
class TThreadManager : public TSingleton<TThreadExManagerInstance> {
 public:
  // Returns the next object id and reports the registration (kind 1, with
  // aName and the object's class name).
  static int32_t RegisterObject(const TObjectEx* aObject, std::u16string_view aName);
  // Report a thread registration (kind 0) with the thread's id and name.
  static void RegisterThread(uint32_t aThreadId, std::u16string_view aName) noexcept;
  static void RegisterThread(std::u16string_view aName) noexcept;
  // Report a wait state (kind 2) of the calling thread. aState is a text in
  // UTF-8; for the report it is cut to 255 bytes.
  static void SetWaitState(int32_t aObjectId, TThreadExWaitState aThreadState, const void* aObject, bool aActive,
                           const char* aState, int32_t aRefCount) noexcept {
    if (gSink.load(std::memory_order_acquire) == nullptr) return;
    ReportWaitState(aObjectId, aThreadState, aObject, aActive, aState, aRefCount);
  }

  // A sink is installed.
  static bool Listening() noexcept { return gSink.load(std::memory_order_acquire) != nullptr; }
  // Installs (or with null removes) the sink; returns the previous one.
  static IThreadStatusSink* SetReportSink(IThreadStatusSink* aSink) noexcept {
    return gSink.exchange(aSink, std::memory_order_acq_rel);
  }

 private:
  static void ReportWaitState(int32_t aObjectId, TThreadExWaitState aThreadState, const void* aObject, bool aActive,
                              const char* aState, int32_t aRefCount) noexcept;
  static inline std::atomic<IThreadStatusSink*> gSink{nullptr};
};

// Copies UTF-8 text into a report field, cut at a character boundary.
void CopyReportText(char (&aField)[TThreadStatusReport::kMaxText + 1], std::string_view aText) noexcept;
void CopyReportText(char (&aField)[TThreadStatusReport::kMaxText + 1], std::u16string_view aText) noexcept;
