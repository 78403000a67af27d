// The files behind the fonts the session enumerates (platform/fonts.h), by
// the full name the enumeration gives each font, for the stand-in service's
// previews of the machine's fonts. Not part of the library: implemented in
// platform/<os>/standin/ (docs/design.md, "Previews on the Windows builds").
//
// Windows: the registry's Fonts keys (the machine's, then the user's): a
// value "NAME (TrueType)" or "NAME (OpenType)" names the file; a file name
// without a folder lies in the system's font folder. A value naming several
// fonts ("A & B (TrueType)", a collection) gives the file to the first only:
// the first font of a collection is the one read from it. POSIX: fontconfig's
// scalable, non-variable fonts that are the first face of their file, named
// as FontEnumerate names them.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct InstalledFontFile {
  std::u16string fullName;  // cut to kFullNameMax, as the enumeration gives it
  std::u16string path;
};

// Failures simply yield fewer files. Any thread.
std::vector<InstalledFontFile> InstalledFontFiles();

}  // namespace platform
