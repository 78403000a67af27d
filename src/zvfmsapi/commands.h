// TZVFMSCommand: one packet (header + payload in one allocation), shared by
// reference count. Once sent a command is not modified: several threads may
// hold references and read it at once; the holder that drops the last
// reference frees it on its own thread.
#pragma once

#include <cstdint>
#include <string>

#include "types/managedresource.h"
#include "zvfmsapi/packets.h"

ZVF_DECLARE_EXCEPTION(EZVFMSCommandException, Exception);

class TZVFMSCommand : public TManagedResource {
  ZVF_OBJECT("TZVFMSCommand", EZVFMSCommandException)
 public:
  // A zeroed header with DataSize = aSize; the payload is left for the caller.
  explicit TZVFMSCommand(uint32_t aSize);
  static TZVFMSCommand* Create(uint32_t aSize) { return new TZVFMSCommand(aSize); }
  static TZVFMSCommand* CreateEmpty() { return new TZVFMSCommand(0); }
  static TZVFMSCommand* CreateCopyBuffer(const void* aBuffer, uint32_t aSize);
  // Wraps a received packet of aSize bytes. With aOwns the command takes over
  // the block (allocated with AllocatePacket); otherwise it copies it. A block
  // shorter than the header, or whose DataSize disagrees with aSize, is refused
  // (EZVFMSCommandException) so nothing can read past its end; an owned block
  // is freed on refusal.
  static TZVFMSCommand* CreateFromPacket(void* aPacket, uint32_t aSize, bool aOwns);

  // The allocator for blocks handed to CreateFromPacket with aOwns.
  static void* AllocatePacket(uint32_t aSize);
  static void FreePacket(void* aPacket) noexcept;

  TZVFMSPacketHeader* Header() const noexcept { return fHeader; }
  uint8_t* Data() const noexcept { return fData; }
  uint32_t TotalSize() const noexcept { return fTotalSize; }
  uint32_t DataSize() const noexcept { return fHeader ? fHeader->DataSize : 0; }

  uint32_t CommandSig() const noexcept { return fHeader->Command; }
  void SetCommandSig(uint32_t aValue) noexcept { fHeader->Command = aValue; }
  uint32_t Priority() const noexcept { return fHeader->Priority; }
  void SetPriority(TZVFMSPacketPriority aValue) noexcept { fHeader->Priority = static_cast<uint32_t>(aValue); }
  uint32_t SourceCID() const noexcept { return fHeader->SourceCID; }
  void SetSourceCID(uint32_t aValue) noexcept { fHeader->SourceCID = aValue; }
  uint32_t DestCID() const noexcept { return fHeader->DestCID; }
  void SetDestCID(uint32_t aValue) noexcept { fHeader->DestCID = aValue; }
  uint32_t SourceNID() const noexcept { return fHeader->SourceNID; }
  void SetSourceNID(uint32_t aValue) noexcept { fHeader->SourceNID = aValue; }
  uint32_t DestNID() const noexcept { return fHeader->DestNID; }
  void SetDestNID(uint32_t aValue) noexcept { fHeader->DestNID = aValue; }
  uint32_t SourcePID() const noexcept { return fHeader->SourcePID; }
  void SetSourcePID(uint32_t aValue) noexcept { fHeader->SourcePID = aValue; }
  uint32_t DestPID() const noexcept { return fHeader->DestPID; }
  void SetDestPID(uint32_t aValue) noexcept { fHeader->DestPID = aValue; }

  uint32_t GetTag(uint32_t aIndex) const;
  void SetTag(uint32_t aIndex, uint32_t aValue);

  // The four command characters, each byte widened to one UTF-16 code unit.
  std::u16string CommandTagAsString() const;

  // Frees the owned block; called by the destructor.
  void ClearData() noexcept;

 protected:
  ~TZVFMSCommand() override { ClearData(); }

 private:
  TZVFMSCommand() = default;

  TZVFMSPacketHeader* fHeader = nullptr;
  uint32_t fTotalSize = 0;
  uint8_t* fData = nullptr;
};

// The text of a signature ("OPER"), for traces; non-printable bytes as '?'.
std::string SignatureText(uint32_t aSignature);
