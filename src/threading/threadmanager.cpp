/*
 * Builds thread status reports and hands them to the sink read from TThreadManager's atomic gSink,
 * loaded once per report; with no sink installed each reporting method returns before building
 * anything. Texts go into the fixed report fields through CopyReportText, with UTF-16 converted to
 * UTF-8 first. Object ids come from the manager instance, which a unit initializer at priority 1
 * frees at finalization.
 */
#include "threading/threadmanager.h"

#include <cstring>

#include "platform/platform.h"
#include "utils/initializer.h"

void CopyReportText(char (&aField)[TThreadStatusReport::kMaxText + 1], std::string_view aText) noexcept {
  // At most kMaxText bytes are kept. When the text is cut, the first byte left out must not be a
  // continuation byte: for a 300-byte text whose bytes 254 and 255 form one two-byte character,
  // length goes from 255 to 254, so the whole character is dropped.
  size_t length = aText.size() < TThreadStatusReport::kMaxText ? aText.size() : TThreadStatusReport::kMaxText;
  // Do not end inside a UTF-8 sequence: back off continuation bytes.
  if (length < aText.size()) {
    while (length > 0 && (static_cast<unsigned char>(aText[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(aField, aText.data(), length);
  aField[length] = '\0';
}

void CopyReportText(char (&aField)[TThreadStatusReport::kMaxText + 1], std::u16string_view aText) noexcept {
  // The conversion or its allocation may raise; the method is noexcept, so any failure leaves an
  // empty text instead.
  try {
    CopyReportText(aField, platform::Utf16ToUtf8(std::u16string(aText)));
  } catch (...) {
    aField[0] = '\0';
  }
}

namespace {

void Deliver(IThreadStatusSink* aSink, const TThreadStatusReport& aReport) noexcept {
  if (aSink != nullptr) aSink->Report(aReport);
}

}  // namespace

int32_t TThreadManager::RegisterObject(const TObjectEx* aObject, std::u16string_view aName) {
  // The id is drawn even when no sink is installed, so ids keep counting across every
  // registration.
  const int32_t id = Lease()->NextObjectId();  // Lease raises when there is none
  if (IThreadStatusSink* sink = gSink.load(std::memory_order_acquire)) {
    TThreadStatusReport report;
    report.Kind = TThreadStatusReportKind::srkObjectRegistration;
    report.ThreadId = platform::CurrentThreadId();
    report.ObjectId = id;
    report.Object = aObject;
    report.Active = true;
    CopyReportText(report.Text, aName);
    CopyReportText(report.ClassName, std::string_view(aObject != nullptr ? aObject->ClassName() : ""));
    Deliver(sink, report);
  }
  return id;
}

void TThreadManager::RegisterThread(uint32_t aThreadId, std::u16string_view aName) noexcept {
  IThreadStatusSink* sink = gSink.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  TThreadStatusReport report;
  report.Kind = TThreadStatusReportKind::srkThreadRegistration;
  report.ThreadId = aThreadId;
  report.WaitState = TThreadExWaitState::wsInitializing;
  report.Active = true;
  CopyReportText(report.Text, aName);
  Deliver(sink, report);
}

void TThreadManager::RegisterThread(std::u16string_view aName) noexcept {
  // Checked here as well, so that no thread id is fetched when nobody listens.
  if (gSink.load(std::memory_order_acquire) == nullptr) return;
  RegisterThread(platform::CurrentThreadId(), aName);
}

void TThreadManager::ReportWaitState(int32_t aObjectId, TThreadExWaitState aThreadState, const void* aObject,
                                     bool aActive, const char* aState, int32_t aRefCount) noexcept {
  IThreadStatusSink* sink = gSink.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  TThreadStatusReport report;
  report.Kind = TThreadStatusReportKind::srkWaitState;
  report.ThreadId = platform::CurrentThreadId();
  report.ObjectId = aObjectId;
  report.Object = aObject;
  report.WaitState = aThreadState;
  report.Active = aActive;
  report.RefCount = aRefCount;
  CopyReportText(report.Text, std::string_view(aState != nullptr ? aState : ""));
  Deliver(sink, report);
}

namespace {

void ThreadManagerInitializer(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&ThreadManagerInitializer, 1); break;
    case TInitializerEvent::ieFinalize: TThreadManager::FreeInstance(); break;
    case TInitializerEvent::ieInitialize: break;
  }
}

const TUnitRegistration gRegistration(&ThreadManagerInitializer);

}  // namespace
