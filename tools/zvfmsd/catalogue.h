// The fonts the stand-in service lists: the built-in ones, or the machine's
// (--catalogue system), plus the font files named with --font.
#pragma once

#include "model.h"
#include "options.h"

namespace zvfmsd {

// Fills aModel once, before any connection: the machine's fonts through the
// library's enumeration (fontconfig on Linux, GDI on Windows) when asked
// for, then every --font file under the family and style FreeType reads from
// it. A file that cannot be read still joins, under its file name, so that
// its previews and summaries answer with the reason.
void FillCatalogue(TServiceModel& aModel, const TZvfmsdOptions& aOptions);

}  // namespace zvfmsd
