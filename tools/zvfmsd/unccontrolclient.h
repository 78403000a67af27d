// A host's control connection to the stand-in service's "UNCL" (codes in
// unccontrol.h): asks zvfmsd to have the client that offered UNC locating
// index a folder or grab a file, and waits for what comes back. Header only:
// zvfontctl and the end-to-end tests use it.
//
// Threads: the calls on the caller's thread; the node's handler on the
// router's workers. fLock guards the fields below it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "namedpipes/namedpipes.h"
#include "unccontrol.h"
#include "utils/readerwriter.h"
#include "utils/endian.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/commands/router.h"

namespace zvfmsd {

class TUNCControlClient {
 public:
  struct TProgress {
    uint32_t fLibId = 0;
    uint32_t fFolders = 0;
    uint32_t fFonts = 0;
    uint32_t fState = kUNCStateRunning;
  };

  TUNCControlClient() = default;
  ~TUNCControlClient() {
    fRouter.reset();  // first: no command reaches the node afterwards
    fNode = TRef<TControlNode>();
  }
  TUNCControlClient(const TUNCControlClient&) = delete;
  TUNCControlClient& operator=(const TUNCControlClient&) = delete;

  // Connects to aPipeName and waits up to aTimeout for the service's status.
  // The handshake uses the identities set in this process.
  bool Connect(const std::u16string& aPipeName, std::chrono::milliseconds aTimeout) {
    fRouter = TThreadEx::Create<TZVFMSCommandRouter>(false, 2u, 0);
    fRouter->fOnRouterStatus = [this](TZVFMSStatusCode aCode, TZVFMSErrorCode, const std::u16string&) {
      std::lock_guard<std::mutex> guard(fLock);
      fReady = aCode == TZVFMSStatusCode::scReady;
      fChanged.notify_all();
    };
    fNode = TZVFMSCommandNode::Create<TControlNode>(fRouter.get(), this);
    auto pipe = std::make_unique<TNamedPipeClientSocket>();
    if (!pipe->Connect(aPipeName)) return false;
    fRouter->AddSocket(new TZVFMSCommandSocket(0, std::move(pipe)));
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, aTimeout, [this] { return fReady; });
  }

  // Asks for aFolder to be indexed; aOnProgress sees every progress line.
  // The last line (done, or no client offers locating), or nothing when none
  // came within aTimeout of the previous one.
  std::optional<TProgress> Index(const std::u16string& aFolder, bool aRecursive, std::chrono::milliseconds aTimeout,
                                 const std::function<void(const TProgress&)>& aOnProgress) {
    std::string payload = Le32(0) + std::string{0, static_cast<char>(aRecursive ? 1 : 0)} +
                          Le32(static_cast<uint32_t>(aFolder.size())) + Utf16Bytes(aFolder);
    Send(kUNCIndexControl, payload);
    for (;;) {
      std::unique_lock<std::mutex> lock(fLock);
      if (!fChanged.wait_for(lock, aTimeout, [this] { return !fProgress.empty(); })) return std::nullopt;
      const TProgress progress = fProgress.front();
      fProgress.pop_front();
      lock.unlock();
      if (aOnProgress) aOnProgress(progress);
      if (progress.fState != kUNCStateRunning) return progress;
    }
  }

  // Asks for aFile; the locating client's reply payload (empty when no
  // client offers locating), or nothing within aTimeout.
  std::optional<RawByteString> Grab(const std::u16string& aFile, std::chrono::milliseconds aTimeout) {
    Send(kUNCGrabControl, Le32(static_cast<uint32_t>(aFile.size())) + Utf16Bytes(aFile));
    std::unique_lock<std::mutex> lock(fLock);
    if (!fChanged.wait_for(lock, aTimeout, [this] { return fGrab.has_value(); })) return std::nullopt;
    return std::exchange(fGrab, std::nullopt);
  }

 private:
  class TControlNode final : public TZVFMSCommandNode {
   public:
    TControlNode(TZVFMSCommandRouter* aRouter, TUNCControlClient* aOwner)
        : TZVFMSCommandNode(u"unc control", kUNCControlNode, false, aRouter), fOwner(aOwner) {}

   protected:
    void HandleCommand(TZVFMSCommand* aCommand) override { fOwner->Received(aCommand); }

   private:
    TUNCControlClient* const fOwner;
  };

  static std::string Le32(uint32_t aValue) {
    std::string out(4, '\0');
    StoreLE32(reinterpret_cast<uint8_t*>(out.data()), aValue);
    return out;
  }
  static std::string Utf16Bytes(const std::u16string& aText) {
    std::string out;
    for (const char16_t c : aText) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
    return out;
  }

  void Send(uint32_t aCode, const std::string& aPayload) {
    auto command = TManagedRef<TZVFMSCommand>::Adopt(
        TZVFMSCommand::CreateCopyBuffer(aPayload.data(), static_cast<uint32_t>(aPayload.size())));
    command->SetDestNID(MakeSignature("UNCL"));
    fNode->SendEx(aCode, command.get());
  }

  void Received(TZVFMSCommand* aCommand) {
    const uint8_t* data = aCommand->Data();
    std::lock_guard<std::mutex> guard(fLock);
    if (aCommand->CommandSig() == kUNCProgress && aCommand->DataSize() >= 16) {
      fProgress.push_back({LoadLE32(data), LoadLE32(data + 4), LoadLE32(data + 8), LoadLE32(data + 12)});
    } else if (aCommand->CommandSig() == kUNCGrabControl) {
      fGrab = RawByteString(reinterpret_cast<const char*>(data), aCommand->DataSize());
    }
    fChanged.notify_all();
  }

  std::unique_ptr<TZVFMSCommandRouter> fRouter;
  TRef<TControlNode> fNode;
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fReady = false;                 // guarded by fLock
  std::deque<TProgress> fProgress;     // guarded by fLock
  std::optional<RawByteString> fGrab;  // guarded by fLock
};

}  // namespace zvfmsd
