// Arbitrary bytes as one received pipe message, through the command socket's
// read path after the pipe: the message is checked and wrapped as a command
// without a copy, stamped with the connection id and dispatched to the
// handlers. A handler reads every header field and every payload byte, so an
// over-read of the received block is caught. A message that is not a packet
// must be dropped (the path answers "go on reading"); anything else than a
// clean drop or a clean dispatch is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "namedpipes/namedpipes.h"
#include "zvfmsapi/commands/sockets/handler.h"
#include "zvfmsapi/commands/sockets/sockets.h"

namespace {

constexpr uint32_t kSocketId = 0x1234;

class TouchEverything : public TZVFMSSocketEventHandler {
 public:
  bool ISocketReadComplete(TZVFMSCommandSocket*, TZVFMSCommand* aCommand, bool& aHandled) override {
    if (aCommand->TotalSize() != kZVFMSPacketHeaderSize + aCommand->DataSize()) std::abort();
    if (aCommand->SourceCID() != kSocketId) std::abort();
    uint32_t sum = aCommand->CommandSig() ^ aCommand->DestCID() ^ aCommand->SourceNID() ^ aCommand->DestNID() ^
                   aCommand->SourcePID() ^ aCommand->DestPID() ^ aCommand->Priority();
    for (uint32_t i = 0; i < 4; ++i) sum ^= aCommand->GetTag(i);
    for (uint32_t i = 0; i < aCommand->DataSize(); ++i) sum += aCommand->Data()[i];
    (void)aCommand->CommandTagAsString();
    fSink = fSink + sum;
    aHandled = true;
    return true;
  }
  volatile uint32_t fSink = 0;
};

// One socket for the whole run: it is never started, so its thread only
// waits, and its pipe end is never connected.
struct Harness {
  Harness() : socket(kSocketId, std::make_unique<TNamedPipeSocket>()) { socket.AddHandler(&handler); }
  ~Harness() { socket.RemoveHandler(&handler); }
  TouchEverything handler;
  TZVFMSCommandSocket socket;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static Harness* sHarness = new Harness();  // lives until the process ends
  if (aSize > 0xFFFFFFFFu) return 0;
  const auto size = static_cast<uint32_t>(aSize);
  // Exactly the received size, so the sanitizer sees any read past it.
  void* block = TZVFMSCommand::AllocatePacket(size);
  if (size != 0) std::memcpy(block, aData, size);
  if (!sHarness->socket.ProcessReceived(block, size)) std::abort();
  return 0;
}
