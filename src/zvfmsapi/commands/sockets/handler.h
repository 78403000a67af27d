// The event handler interface of a command socket, and its default
// implementation that concrete handlers (handshake, router, dead-socket
// cleaner, sniffer) derive from.
//
// Handlers are called on the socket's own thread with no lock held: a
// dispatch copies the socket's handler list (a reference each) and calls
// those still listed at their turn. A handler may add or remove handlers
// during a dispatch; one added then is called from the next dispatch on.
// Removing a handler does not wait for a call to it already under way on the
// socket's thread (the copy's reference keeps it alive until that returns).
#pragma once

#include "fontlibapi/interfaces_base.h"
#include "utils/iobjectex.h"

class TZVFMSCommandSocket;
class TZVFMSCommand;

// {C0AACACF-5E06-4A93-8B4A-8B20C6E92B8E}
inline constexpr TGUID IID_IZVFMSSocketEventHandler = {
    0xC0AACACF, 0x5E06, 0x4A93, {0x8B, 0x4A, 0x8B, 0x20, 0xC6, 0xE9, 0x2B, 0x8E}};

struct IZVFMSSocketEventHandler : IInterface {
  // A command was received. Result true: the socket may read the next one.
  virtual bool ISocketReadComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool& aHandled) = 0;
  // A command was written. Result true: the socket may write the next one.
  virtual bool ISocketWriteComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool& aHandled) = 0;
  // The socket is being destroyed.
  virtual void ISocketDestroying(TZVFMSCommandSocket* aSocket) = 0;
  // The socket's thread has ended and the pipe is closed.
  virtual void ISocketDisconnected(TZVFMSCommandSocket* aSocket) = 0;
  // The handler has become the first in the socket's list.
  virtual void ISocketPrimaryHandler(TZVFMSCommandSocket* aSocket) = 0;
  // The socket's wait timed out. aSecond is passed as true and not looked at.
  virtual void ISocketTimeOut(TZVFMSCommandSocket* aSocket, bool& aHandled, bool& aSecond) = 0;
};

class TZVFMSSocketEventHandler : public TIObjectEx, public IZVFMSSocketEventHandler {
  ZVF_OBJECT("TZVFMSSocketEventHandler", Exception)
 public:
  // The IInterface part is TIObjectEx's.
  HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID& aIID, void** aObject) override {
    return TIObjectEx::QueryInterface(aIID, aObject);
  }
  uint32_t ZVF_STDCALL AddRef() override { return TIObjectEx::AddRef(); }
  uint32_t ZVF_STDCALL Release() override { return TIObjectEx::Release(); }

  bool ISocketReadComplete(TZVFMSCommandSocket*, TZVFMSCommand*, bool&) override { return false; }
  bool ISocketWriteComplete(TZVFMSCommandSocket*, TZVFMSCommand*, bool&) override { return false; }
  // Default reaction: take itself off the socket.
  void ISocketDestroying(TZVFMSCommandSocket* aSocket) override;
  void ISocketDisconnected(TZVFMSCommandSocket*) override {}
  void ISocketPrimaryHandler(TZVFMSCommandSocket*) override {}
  void ISocketTimeOut(TZVFMSCommandSocket*, bool&, bool&) override {}

  IZVFMSSocketEventHandler* AsHandler() noexcept { return this; }

 protected:
  void* FindInterface(const TGUID& aIID) noexcept override {
    if (aIID == IID_IZVFMSSocketEventHandler) return static_cast<IZVFMSSocketEventHandler*>(this);
    return TIObjectEx::FindInterface(aIID);
  }
};
