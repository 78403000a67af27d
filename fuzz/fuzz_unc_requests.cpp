// Arbitrary bytes as the UNC locator's requests: the first byte chooses an
// index record ("IDXP"/"IDXF"), a grab request ("GETR") or a found-files
// packet ("IDXD", as zvfmsd reads it). Whatever is accepted must be written
// again and read back the same; refusals must be clean.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dirtyaapie/unclocator.h"
#include "fontlib/unclocator/wire.h"
#include "utils/endian.h"
#include "utils/serialization.h"

namespace {

std::string Le32(uint32_t aValue) {
  std::string out(4, '\0');
  StoreLE32(reinterpret_cast<uint8_t*>(out.data()), aValue);
  return out;
}

std::string Utf16(const std::u16string& aText) {
  std::string out;
  for (const char16_t c : aText) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

const uint8_t* Bytes(const std::string& aText) { return reinterpret_cast<const uint8_t*>(aText.data()); }

void IndexRecord(const uint8_t* aData, size_t aSize) {
  const auto request = ParseIndexRequest(aData, aSize);
  if (!request) return;
  if (request->fPath.size() > (aSize - 10) / 2) std::abort();
  const std::string again = Le32(request->fId) + static_cast<char>(request->fAllFiles) +
                            static_cast<char>(request->fRecursive) +
                            Le32(static_cast<uint32_t>(request->fPath.size())) + Utf16(request->fPath);
  const auto reread = ParseIndexRequest(Bytes(again), again.size());
  if (!reread || reread->fPath != request->fPath || reread->fId != request->fId) std::abort();
}

void GrabRequest(const uint8_t* aData, size_t aSize) {
  const auto request = ParseGrabRequest(aData, aSize);
  if (!request) return;
  if ((request->fFile1.size() + request->fFile2.size()) * 2 > aSize) std::abort();
  // The reply for files of these paths' bytes reads back through the serializer.
  const std::string data1 = Utf16(request->fFile1), data2 = Utf16(request->fFile2);
  const bool second = !request->fFile2.empty();
  TZVFMSCommand* reply = BuildGrabReply(request->fRequestId, Bytes(data1), static_cast<uint32_t>(data1.size()), second,
                                        Bytes(data2), static_cast<uint32_t>(data2.size()));
  TBinaryDeSerializer tokens(reply->Data() + 8, reply->DataSize() - 9, false);
  std::string read1(tokens.ReadCardinal(), '\0');
  tokens.Read(read1.data(), static_cast<int64_t>(read1.size()));
  if (read1 != data1 || tokens.ReadBoolean() != second || LoadLE32(reply->Data()) != request->fRequestId) std::abort();
  reply->_Release();
}

void FoundFilesPacket(const uint8_t* aData, size_t aSize) {
  try {
    const TUNCLocatorPacket packet = DecodeFoundFilesPacket(aData, aSize);
    size_t entries = 0;
    for (const auto& record : packet.fRecords) {
      for (const auto& file : record.fFiles) entries += file.size() + 1;
    }
    if (entries > aSize) std::abort();  // every file and entry took bytes
  } catch (const EReadException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize == 0) return 0;
  switch (aData[0] % 3) {
    case 0: IndexRecord(aData + 1, aSize - 1); break;
    case 1: GrabRequest(aData + 1, aSize - 1); break;
    default: FoundFilesPacket(aData + 1, aSize - 1); break;
  }
  return 0;
}
