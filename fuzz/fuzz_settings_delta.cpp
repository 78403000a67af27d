// Arbitrary bytes as a settings delta through TCustomSettings::DeserializeDirty,
// applied to a store with content. Refusal must be an EReadException; an
// accepted delta must come out of SerializeDirty as a delta that, applied to
// the same start, gives the same store and the same delta again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "utils/settings.h"

namespace {

class TFuzzSettings : public TCustomSettings {
 public:
  void FlushChanges() override { ++fFlushed; }
  int fFlushed = 0;
};

void Seed(TFuzzSettings& aStore) {
  aStore.WriteString(u"UI", u"w", u"5");
  aStore.WriteString(u"UI", u"h", u"7");
  aStore.WriteString(u"View", u"Grid", u"-1");
  aStore.ClearDirty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const RawByteString input(reinterpret_cast<const char*>(aData), aSize);
  TFuzzSettings store;
  Seed(store);
  try {
    store.DeserializeDirty(input);
  } catch (const EReadException&) {
    if (store.fFlushed != 0) std::abort();
    return 0;
  }
  if (store.fFlushed != 1) std::abort();
  const RawByteString delta = store.SerializeDirty();
  if (!store.SerializeDirty().empty()) std::abort();

  TFuzzSettings replay;
  Seed(replay);
  if (!delta.empty()) replay.DeserializeDirty(delta);  // our own output must parse
  if (replay.Serialize() != store.Serialize()) std::abort();
  if (replay.SerializeDirty() != delta) std::abort();
  return 0;
}
