// Append-only files on Windows: opened with FILE_APPEND_DATA only, so every
// WriteFile goes to the end; others may read, write and delete meanwhile.
#include <windows.h>

#include <new>

#include "platform/appendfile.h"
#include "platform/platform.h"

namespace platform {

// Owns the handle from AppendFileOpen. Callers keep it only as a pointer and give it back to
// AppendFileClose, which closes the handle and frees the wrapper.
struct AppendFile {
  HANDLE handle;
};

// OPEN_ALWAYS creates a missing file and keeps the content of an existing one. The result is null
// on an empty path or a failed open. It is also null when the wrapper cannot be allocated; the
// handle is closed first in that case.
AppendFile* AppendFileOpen(const std::string& aPath) {
  if (aPath.empty()) return nullptr;
  const std::u16string path = Utf8ToUtf16(aPath);
  HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  AppendFile* file = new (std::nothrow) AppendFile{handle};
  if (file == nullptr) CloseHandle(handle);
  return file;
}

bool AppendFileWrite(AppendFile* aFile, const void* aData, size_t aSize) {
  if (aFile == nullptr) return false;
  const char* data = static_cast<const char*>(aData);
  while (aSize > 0) {
    // Each call writes at most 1 MiB so the size fits a DWORD, and a short write only advances the
    // pointer before the next pass. For example, 3 MiB takes three calls. A call that writes
    // nothing returns false instead of looping forever.
    const DWORD chunk = aSize > (1u << 20) ? (1u << 20) : static_cast<DWORD>(aSize);
    DWORD written = 0;
    if (!WriteFile(aFile->handle, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    aSize -= written;
  }
  return true;
}

void AppendFileClose(AppendFile* aFile) {
  if (aFile == nullptr) return;
  CloseHandle(aFile->handle);
  delete aFile;
}

}  // namespace platform
