// Any bytes as a font file, through the table reader that the Windows builds
// of the stand-in service use for summaries and to select a font for GDI.
// It either refuses with a reason or returns names that came from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sfntreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  zvfmsd::sfnt::TSfntFacts facts;
  std::string error;
  if (zvfmsd::sfnt::ReadSfnt(aData, aSize, facts, error)) {
    // A name is at most as long as the file it was read from.
    if (facts.family.empty() || facts.family.size() > aSize || facts.style.size() > aSize ||
        facts.legacyFamily.size() > aSize || zvfmsd::sfnt::RevisionText(facts.revision).size() > 16) {
      std::abort();
    }
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
