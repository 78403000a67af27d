// Arbitrary bytes as an id list. Whatever DeSerialize accepts must serialize
// and read back to the same list; refusals must be clean (false, no crash).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "lists/cardinallist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  TCardinalList list;
  if (!list.DeSerialize(aData, static_cast<uint32_t>(aSize))) return 0;
  // Each accepted row needs at least three input bytes.
  if (list.size() > aSize / 3) std::abort();
  TCardinalList again;
  if (!again.DeSerialize(list.Serialize()) || again != list) std::abort();
  return 0;
}
