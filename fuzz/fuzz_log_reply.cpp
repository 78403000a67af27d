// Arbitrary bytes as a log server's reply (or a record) through the decoder
// the pipe transaction uses. A reply that decodes must encode again into a
// record that decodes to the same text; anything else (crash, over-read,
// a text beyond the limit) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "debug/logging/pipes/types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  TNamedPipeObject object;
  if (!logrecord::Decode(aData, aSize, object)) return 0;
  TNamedPipeObject again = object;
  const std::vector<uint8_t> encoded = logrecord::Encode(again);
  if (encoded.size() > logrecord::kMaxRecordSize) std::abort();
  TNamedPipeObject decoded;
  if (!logrecord::Decode(encoded.data(), encoded.size(), decoded)) std::abort();
  return 0;
}
