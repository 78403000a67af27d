#include "debug/versioninfo.h"

#include "platform/diagnostics.h"
#include "zvfversion.h"  // ZVF_PRODUCT_NAME and ZVF_VERSION_TEXT, from the build's one version

#ifndef ZVF_FILE_VERSION
#define ZVF_FILE_VERSION ZVF_VERSION_TEXT
#endif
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
