/*
 * Allocates and wraps packet blocks. The header and payload share one malloc block, fData points
 * just past the header, and ClearData frees it with free. Commands are built by allocating a
 * zeroed header of a given payload size, or by adopting or copying a received block once its
 * length agrees with its DataSize.
 */
#include "zvfmsapi/commands.h"

#include <cstdlib>
#include <cstring>
#include <new>

void* TZVFMSCommand::AllocatePacket(uint32_t aSize) {
  // A zero request asks for one byte so that malloc never sees 0, and a null result always means
  // out of memory.
  void* block = std::malloc(aSize == 0 ? 1 : aSize);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void TZVFMSCommand::FreePacket(void* aPacket) noexcept { std::free(aPacket); }

TZVFMSCommand::TZVFMSCommand(uint32_t aSize) {
  // Guards the 32-bit sum below: any aSize above UINT32_MAX minus the header size would wrap
  // fTotalSize around to a block smaller than the payload.
  if (aSize > UINT32_MAX - kZVFMSPacketHeaderSize) RaiseError("Create: payload size %u too large", aSize);
  fTotalSize = kZVFMSPacketHeaderSize + aSize;
  fHeader = static_cast<TZVFMSPacketHeader*>(AllocatePacket(fTotalSize));
  // Only the header is zeroed; the payload holds whatever malloc returned until the caller writes
  // it.
  std::memset(fHeader, 0, kZVFMSPacketHeaderSize);
  fHeader->DataSize = aSize;
  fData = reinterpret_cast<uint8_t*>(fHeader) + kZVFMSPacketHeaderSize;
}

TZVFMSCommand* TZVFMSCommand::CreateCopyBuffer(const void* aBuffer, uint32_t aSize) {
  auto* command = new TZVFMSCommand(aSize);
  if (aSize != 0) std::memcpy(command->fData, aBuffer, aSize);
  return command;
}

TZVFMSCommand* TZVFMSCommand::CreateFromPacket(void* aPacket, uint32_t aSize, bool aOwns) {
  if (aPacket == nullptr || aSize < kZVFMSPacketHeaderSize ||
      static_cast<const TZVFMSPacketHeader*>(aPacket)->DataSize != aSize - kZVFMSPacketHeaderSize) {
    // The caller handed the block over and gets nothing back, so it is freed before raising.
    if (aOwns) FreePacket(aPacket);
    RaiseError("CreateFromPacket: malformed packet of %u bytes", aSize);
  }
  auto* command = new TZVFMSCommand();
  if (aOwns) {
    command->fHeader = static_cast<TZVFMSPacketHeader*>(aPacket);
  } else {
    command->fHeader = static_cast<TZVFMSPacketHeader*>(AllocatePacket(aSize));
    std::memcpy(command->fHeader, aPacket, aSize);
  }
  command->fTotalSize = aSize;
  command->fData = reinterpret_cast<uint8_t*>(command->fHeader) + kZVFMSPacketHeaderSize;
  return command;
}

uint32_t TZVFMSCommand::GetTag(uint32_t aIndex) const {
  if (aIndex > 3) RaiseError("Tag index out of range %d", aIndex);
  return fHeader->Tags[aIndex];
}

void TZVFMSCommand::SetTag(uint32_t aIndex, uint32_t aValue) {
  if (aIndex > 3) RaiseError("Tag index out of range %d", aIndex);
  fHeader->Tags[aIndex] = aValue;
}

std::u16string TZVFMSCommand::CommandTagAsString() const {
  const uint32_t sig = CommandSig();
  std::u16string text(4, u'\0');
  // Byte i of the signature, lowest first, becomes character i: 0x44434241 gives "ABCD".
  for (int i = 0; i < 4; ++i) text[static_cast<size_t>(i)] = static_cast<char16_t>((sig >> (8 * i)) & 0xFF);
  return text;
}

void TZVFMSCommand::ClearData() noexcept {
  // The private default constructor leaves fTotalSize at 0 until CreateFromPacket fills it.
  // Everything is nulled afterwards, so a second call frees nothing.
  if (fHeader != nullptr && fTotalSize != 0) FreePacket(fHeader);
  fHeader = nullptr;
  fData = nullptr;
  fTotalSize = 0;
}

std::string SignatureText(uint32_t aSignature) {
  std::string text(4, '?');
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((aSignature >> (8 * i)) & 0xFF);
    // Only printable ASCII 0x20 to 0x7E is copied; any other byte keeps its '?'.
    if (c >= 0x20 && c < 0x7F) text[static_cast<size_t>(i)] = c;
  }
  return text;
}
