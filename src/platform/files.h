// Whole-file operations on UTF-16 paths for the font executors: existence,
// deletion with the system's error code, and replacing a file's contents so
// that a reader sees either the old file whole or the new one whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// True when aPath names an existing file (symbolic links followed).
bool PathExists(const std::u16string& aPath);

// Deletes the file aPath; kErrorSuccess or the Win32 error code
// (kErrorFileNotFound, kErrorAccessDenied, others). POSIX maps errno onto
// those codes.
uint32_t FileDelete(const std::u16string& aPath);

// Writes aSize bytes to a new temporary file beside aPath and renames it over
// aPath. On any failure the temporary file is removed and aPath is left as it
// was; returns kErrorSuccess or the error code of the failed step.
uint32_t FileReplace(const std::u16string& aPath, const void* aData, size_t aSize);

}  // namespace platform
