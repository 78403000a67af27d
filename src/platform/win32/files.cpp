/*
 * Handles path checks, deletion and whole-file replacement on Windows, each returning the system
 * error code or kErrorSuccess. FileReplace writes a temporary file beside the target, flushes it,
 * then moves it over the target, so readers see either the old content or the new. The temporary
 * file is deleted on any failure.
 */
#include <windows.h>

#include <string>

#include "platform/files.h"
#include "platform/platform.h"

namespace platform {

namespace {

LPCWSTR Wide(const std::u16string& aText) { return reinterpret_cast<LPCWSTR>(aText.c_str()); }

}  // namespace

bool PathExists(const std::u16string& aPath) {
  return GetFileAttributesW(Wide(aPath)) != INVALID_FILE_ATTRIBUTES;
}

uint32_t FileDelete(const std::u16string& aPath) {
  return DeleteFileW(Wide(aPath)) ? kErrorSuccess : GetLastError();
}

uint32_t FileReplace(const std::u16string& aPath, const void* aData, size_t aSize) {
  // The temporary name is unique per thread: two queues may save at once.
  const std::u16string temp = aPath + u".zvtmp" + Utf8ToUtf16(std::to_string(GetCurrentThreadId()));
  const HANDLE file = CreateFileW(Wide(temp), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  uint32_t error = kErrorSuccess;
  const auto* bytes = static_cast<const unsigned char*>(aData);
  size_t done = 0;
  while (done < aSize && error == kErrorSuccess) {
    // Chunks of at most 1 GiB keep each size inside a DWORD. A failed write that leaves no error
    // code is counted as access denied, so the loop still ends with an error.
    const DWORD chunk = static_cast<DWORD>(aSize - done > 0x40000000 ? 0x40000000 : aSize - done);
    DWORD written = 0;
    if (!WriteFile(file, bytes + done, chunk, &written, nullptr) || written == 0) {
      error = GetLastError();
      if (error == kErrorSuccess) error = kErrorAccessDenied;
    }
    done += written;
  }
  if (error == kErrorSuccess && !FlushFileBuffers(file)) error = GetLastError();
  CloseHandle(file);
  if (error == kErrorSuccess &&
      !MoveFileExW(Wide(temp), Wide(aPath), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error != kErrorSuccess) DeleteFileW(Wide(temp));
  return error;
}

}  // namespace platform
