// What the font executors ask of the system: font resources and whole-file
// operations. The library uses the platform's (PlatformFontSystem); tests put
// a scripted one in its place to produce the failures a real system gives
// only rarely (a file held open by another program, a full disk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TFontSystem {
 public:
  virtual ~TFontSystem() = default;
  // platform/fontresources.h
  virtual int AddFontResource(const std::u16string& aPath) = 0;
  virtual bool RemoveFontResource(const std::u16string& aPath) = 0;
  // platform/files.h
  virtual bool FileExists(const std::u16string& aPath) = 0;
  virtual uint32_t DeleteFile(const std::u16string& aPath) = 0;  // error code, 0 = deleted
  virtual uint32_t ReplaceFile(const std::u16string& aPath, const void* aData, size_t aSize) = 0;
};

// The platform's font resources and files; one object for the process, no state.
TFontSystem& PlatformFontSystem();
