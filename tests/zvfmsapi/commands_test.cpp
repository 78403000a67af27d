/*
 * Checks TZVFMSCommand's wire layout: a 68-byte header followed at once by the data, tags and
 * fields at fixed byte offsets, and CreateFromPacket either taking over a received block or
 * copying it. Malformed blocks raise EZVFMSCommandException. It also checks that four-character
 * client identifiers map to client types case-sensitively.
 */
#include "zvfmsapi/commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zvfmsapi/clienttypes.h"

namespace {

// Drops the creator's reference at the end of a test.
struct Holder {
  explicit Holder(TZVFMSCommand* aCommand) : command(aCommand) {}
  ~Holder() { command->_Release(); }
  TZVFMSCommand* command;
};

TEST(TZVFMSCommand, EmptyCommandIsAZeroedHeader) {
  Holder h(TZVFMSCommand::CreateEmpty());
  // The header alone is 68 bytes, so an empty command has TotalSize 68 and Data pointing just past
  // it.
  EXPECT_EQ(68u, h.command->TotalSize());
  EXPECT_EQ(0u, h.command->DataSize());
  const std::vector<uint8_t> zeros(68, 0);
  EXPECT_EQ(0, std::memcmp(zeros.data(), h.command->Header(), 68));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(h.command->Header()) + 68, h.command->Data());
}

TEST(TZVFMSCommand, TagsAndFieldsLandAtTheirWireOffsets) {
  Holder h(TZVFMSCommand::CreateCopyBuffer("xyz", 3));
  h.command->SetTag(3, 0x11223344);
  h.command->SetCommandSig(kCmdHsok);
  h.command->SetDestCID(kZVFMSBroadcastCID);
  const auto* bytes = reinterpret_cast<const uint8_t*>(h.command->Header());
  // Tag 3 occupies bytes 52 to 55, low byte first: 0x11223344 puts 0x44 at 52 and 0x11 at 55.
  EXPECT_EQ(0x44, bytes[52]);
  EXPECT_EQ(0x11, bytes[55]);
  EXPECT_EQ('H', bytes[36]);
  EXPECT_EQ(0xFF, bytes[12]);
  // DataSize sits at byte 56, here 3 for "xyz".
  EXPECT_EQ(3u, bytes[56]);
  EXPECT_EQ(0, std::memcmp("xyz", bytes + 68, 3));
  EXPECT_EQ(u"HSOK", h.command->CommandTagAsString());
  try {
    // Only tag indexes 0 to 3 are valid.
    h.command->SetTag(4, 1);
    FAIL() << "no exception";
  } catch (const EZVFMSCommandException& e) {
    EXPECT_EQ("Tag index out of range 4", e.Message());
  }
  EXPECT_THROW(h.command->GetTag(7), EZVFMSCommandException);
}

TEST(TZVFMSCommand, FromPacketTakesOverOrCopiesAndRefusesMalformedBlocks) {
  Holder original(TZVFMSCommand::CreateCopyBuffer("abcd", 4));
  original.command->SetSourcePID(9);
  // 72 bytes is the 68-byte header plus the 4 data bytes of "abcd".
  void* block = TZVFMSCommand::AllocatePacket(72);
  std::memcpy(block, original.command->Header(), 72);
  Holder owned(TZVFMSCommand::CreateFromPacket(block, 72, true));
  // With true, the command takes over the block itself instead of copying it.
  EXPECT_EQ(block, owned.command->Header());
  EXPECT_EQ(9u, owned.command->SourcePID());
  Holder copied(TZVFMSCommand::CreateFromPacket(original.command->Header(), 72, false));
  EXPECT_NE(static_cast<void*>(original.command->Header()), copied.command->Header());
  EXPECT_EQ(0, std::memcmp("abcd", copied.command->Data(), 4));

  // Shorter than a header, or DataSize claiming more (or fewer) bytes than arrived.
  const struct {
    uint32_t size;
    uint32_t dataSize;
  } bad[] = {{0, 0}, {67, 0}, {68, 1}, {72, 0xFFFFFFFF}, {72, 3}};
  for (const auto& c : bad) {
    // At least 68 bytes are allocated so that DataSize can be written even when the claimed size
    // is smaller.
    void* b = TZVFMSCommand::AllocatePacket(c.size < 68 ? 68 : c.size);
    std::memset(b, 0, c.size < 68 ? 68 : c.size);
    static_cast<TZVFMSPacketHeader*>(b)->DataSize = c.dataSize;
    EXPECT_THROW(TZVFMSCommand::CreateFromPacket(b, c.size, true), EZVFMSCommandException) << c.size;
  }
}

TEST(ClientTypes, IdentifiersMapExactly) {
  const struct {
    const char16_t* id;
    TZVFMSClientType type;
  } cases[] = {{u"KMCL", TZVFMSClientType::sctTyphora}, {u"kmcl", TZVFMSClientType::sctUnknown},
               {u"FMSP", TZVFMSClientType::sctFMSProxy}, {u"IDPL", TZVFMSClientType::sctPlugin},
               {u"AIPL", TZVFMSClientType::sctPlugin},  {u"PSPL", TZVFMSClientType::sctPlugin},
               {u"XXXX", TZVFMSClientType::sctUnknown}};
  for (const auto& c : cases) {
    uint64_t id = 0;
    // The first character goes into the lowest 16 bits: for "KMCL", 'K' is in bits 0 to 15 and 'L'
    // in bits 48 to 63.
    for (int i = 0; i < 4; ++i) id |= static_cast<uint64_t>(c.id[i]) << (16 * i);
    EXPECT_EQ(c.type, ClientTypeFromId(id));
    EXPECT_EQ(c.type == TZVFMSClientType::sctPlugin, IsPluginId(id));
  }
}

}  // namespace
