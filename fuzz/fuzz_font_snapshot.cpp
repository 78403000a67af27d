// Any bytes as an "LFLS" snapshot, through the decoder the service's side
// uses: it either refuses them (EReadException) or returns rows that the
// bytes really held (every row takes at least 45 bytes), which the hash and
// the family grouping then read whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zvfmsapi/nodes/fontsnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  try {
    const fontsnapshot::TFontSnapshot snapshot = fontsnapshot::DecodeFontSnapshot(aData, aSize);
    if ((snapshot.fFonts.size() + 1) * 45 > aSize) std::abort();  // rows the bytes cannot have held
    size_t grouped = 0;
    for (const auto& family : fontsnapshot::Families(snapshot)) grouped += family.second.size();
    if (grouped != snapshot.fFonts.size()) std::abort();
    volatile uint32_t hash = fontsnapshot::SnapshotHash(snapshot);
    (void)hash;
  } catch (const EReadException&) {
  }
  return 0;
}
