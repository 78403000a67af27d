// The fonts the stand-in service lists: the built-in ones, or the machine's
// (--catalogue system), plus the font files named with --font.
#pragma once

#include "model.h"
#include "options.h"

namespace zvfmsd {

// Fills aModel once, before any connection: the machine's fonts through the
// library's enumeration (fontconfig on Linux, GDI on Windows) when asked
// for, each with its file where the system names one
// (platform/installedfonts.h), then every --font file under the family and style read from
// it. A file that cannot be read still joins, under its file name, so that
// its previews and summaries answer with the reason.
void FillCatalogue(TServiceModel& aModel, const TZvfmsdOptions& aOptions);

// A font file a client loaded for the service joins the catalogue under the
// family and style read from it (its file name when it cannot be read); an
// unload takes one load back (TServiceModel::AddLoadedFont). Reads the file
// outside the model's lock.
void CatalogueFontLoaded(TServiceModel& aModel, const std::u16string& aPath);
void CatalogueFontUnloaded(TServiceModel& aModel, const std::u16string& aPath);

}  // namespace zvfmsd
