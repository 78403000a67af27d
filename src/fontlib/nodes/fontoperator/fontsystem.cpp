/*
 * Backs TFontSystem with the platform. Each method forwards its arguments to the matching platform
 * function and returns that function's result unchanged. PlatformFontSystem hands out one shared
 * instance.
 */
#include "fontlib/nodes/fontoperator/fontsystem.h"

#include "platform/files.h"
#include "platform/fontresources.h"

namespace {

class TPlatformFontSystem final : public TFontSystem {
 public:
  int AddFontResource(const std::u16string& aPath) override { return platform::AddFontResource(aPath); }
  bool RemoveFontResource(const std::u16string& aPath) override { return platform::RemoveFontResource(aPath); }
  bool FileExists(const std::u16string& aPath) override { return platform::PathExists(aPath); }
  uint32_t DeleteFile(const std::u16string& aPath) override { return platform::FileDelete(aPath); }
  uint32_t ReplaceFile(const std::u16string& aPath, const void* aData, size_t aSize) override {
    return platform::FileReplace(aPath, aData, aSize);
  }
};

}  // namespace

TFontSystem& PlatformFontSystem() {
  // A function-local static is built on the first call, and C++ makes that initialization happen
  // once even when threads race.
  static TPlatformFontSystem sSystem;
  return sSystem;
}
