#include "debug/logging/pipes/client.h"

#include <vector>

#include "platform/pipe.h"
#include "platform/platform.h"

namespace {

// The pieces of one transaction, released whatever way it ends.
struct TTransaction {
  platform::PipeEnd* pipe = nullptr;
  platform::Handle event = platform::kNoHandle;
  ~TTransaction() {
    platform::PipeClose(pipe);  // cancels what is outstanding before the buffers go
    platform::HandleClose(event);
  }
};

// Milliseconds left until aDeadline (0 when it has passed).
uint32_t Remaining(uint64_t aDeadline) {
  const uint64_t now = platform::TickCount64();
  return now >= aDeadline ? 0 : static_cast<uint32_t>(aDeadline - now);
}

// Waits for the operation started with aStarted; its outcome, or a failure
// when it did not end before aDeadline.
platform::PipeIoResult Finish(TTransaction& aTransaction, uint32_t aStarted, uint64_t aDeadline, bool aRead) {
  platform::PipeIoResult failed;
  failed.error = platform::kErrorGenFailure;
  if (aStarted != platform::kErrorSuccess && aStarted != platform::kErrorMoreData &&
      aStarted != platform::kErrorIoPending) {
    failed.error = aStarted;
    return failed;
  }
  if (platform::WaitOne(aTransaction.event, Remaining(aDeadline)) != platform::kWaitObject0) return failed;
  return aRead ? platform::PipeReadResult(aTransaction.pipe, false) : platform::PipeWriteResult(aTransaction.pipe, false);
}

}  // namespace

TPipeClient::TPipeClient(std::u16string_view aServer, std::u16string_view aPipe)
    : fPipeName(u"\\\\" + std::u16string(aServer.empty() ? u"." : aServer) + u"\\pipe\\" + std::u16string(aPipe)) {}

std::u16string TPipeClient::SendMessage(TNamedPipeObject& aNamedPipeObject) noexcept {
  try {
    const std::vector<uint8_t> record = logrecord::Encode(aNamedPipeObject);
    if (platform::PipeWaitForInstance(fPipeName, kWaitForPipeMs) != platform::kErrorSuccess) return {};

    const uint64_t deadline = platform::TickCount64() + kTransactionTimeoutMs;
    TTransaction transaction;
    transaction.event = platform::EventCreate(true, false);
    if (transaction.event == platform::kNoHandle) return {};
    const platform::PipeOpenResult opened = platform::PipeOpen(fPipeName);
    if (opened.pipe == nullptr) return {};
    transaction.pipe = opened.pipe;

    const platform::PipeIoResult written = Finish(
        transaction,
        platform::PipeWriteStart(transaction.pipe, record.data(), static_cast<uint32_t>(record.size()), transaction.event),
        deadline, false);
    if (written.error != platform::kErrorSuccess || written.bytes != record.size()) return {};

    std::vector<uint8_t> reply(logrecord::kMaxRecordSize);
    const platform::PipeIoResult read = Finish(
        transaction,
        platform::PipeReadStart(transaction.pipe, reply.data(), static_cast<uint32_t>(reply.size()), transaction.event),
        deadline, true);
    // A reply longer than a record is a failed transaction, as a too small
    // buffer makes it on Windows.
    if (read.error != platform::kErrorSuccess) return {};

    TNamedPipeObject answer;
    if (!logrecord::Decode(reply.data(), read.bytes, answer)) return {};
    return answer.LogMessage;
  } catch (...) {
    return {};
  }
}
