// Arbitrary bytes through a fixed round of typed reads, repeated until the
// stream ends or a read refuses it. Every read must either succeed within the
// input or raise EReadException; anything else (crash, over-read, other
// exception, data written past a buffer) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "utils/serialization.h"

namespace {

void ReadRound(TBinaryDeSerializer& aReader) {
  (void)aReader.NextTokenType();
  aReader.ReadInteger();
  aReader.ReadString();
  aReader.ReadCardinal();
  aReader.ReadInt64();
  aReader.ReadUInt64();
  aReader.ReadSmallInt();
  aReader.ReadWord();
  aReader.ReadShortInt();
  aReader.ReadByte();
  aReader.ReadBoolean();
  aReader.ReadSingle();
  aReader.ReadExtended();
  aReader.ReadWideChar();
  aReader.ReadAnsiChar();
  aReader.ReadAnsiString();
  aReader.ReadRawByteString();
  AnsiString capped;
  aReader.Read(capped, 3);
  // A data block into a buffer with guard bytes behind its declared size.
  uint8_t block[24];
  std::memset(block, 0xA5, sizeof block);
  aReader.Read(block, 16);
  for (size_t i = 16; i < sizeof block; ++i) {
    if (block[i] != 0xA5) std::abort();
  }
  aReader.ReadNull();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  TBinaryDeSerializer reader(aData, static_cast<int64_t>(aSize), false);
  try {
    while (reader.Remaining() > 0) {
      const int64_t before = reader.Position();
      ReadRound(reader);
      if (reader.Position() <= before) std::abort();  // a round that reads nothing cannot loop forever
    }
  } catch (const EReadException&) {
  }
  return 0;
}
