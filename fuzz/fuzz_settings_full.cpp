// Arbitrary bytes as a full settings form through TCustomSettings::Deserialize.
// Refusal must be an EReadException; an accepted form must serialize back to a
// form that loads into the same content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "utils/settings.h"

namespace {

class TFuzzSettings : public TCustomSettings {
 public:
  void FlushChanges() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const RawByteString input(reinterpret_cast<const char*>(aData), aSize);
  TFuzzSettings store;
  try {
    store.Deserialize(input);
  } catch (const EReadException&) {
    return 0;
  }
  const RawByteString once = store.Serialize();
  TFuzzSettings again;
  again.Deserialize(once);  // must not raise: it is our own output
  if (again.Serialize() != once) std::abort();
  if (!store.SerializeDirty().empty()) std::abort();  // a load is not a change
  return 0;
}
