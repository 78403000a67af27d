/*
 * Takes the product name and FileVersion from the module's version resource, and fills in either
 * one that comes back empty from the build's ZVF_ defines.
 */
#include "debug/versioninfo.h"

#include "platform/diagnostics.h"

#ifndef ZVF_PRODUCT_NAME
#define ZVF_PRODUCT_NAME "zvfontlib"
#endif
#ifndef ZVF_FILE_VERSION
#define ZVF_FILE_VERSION ""
#endif

namespace versioninfo {

TVersionStrings LibraryVersion() {
  const platform::ModuleVersion resource = platform::QueryModuleVersion();
  TVersionStrings strings{resource.productName, resource.fileVersion};
  if (strings.productName.empty()) strings.productName = ZVF_PRODUCT_NAME;
  if (strings.fileVersion.empty()) strings.fileVersion = ZVF_FILE_VERSION;
  return strings;
}

}  // namespace versioninfo
