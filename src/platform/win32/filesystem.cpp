// Folder listings and file reads on Windows: FindFirstFileExW (basic info,
// large fetch) over "<folder>*.*", GetFileAttributesExW for one file, and
// CreateFileW with read sharing for reads.
#include <windows.h>
#include <shlobj.h>

#include <new>

#include "platform/filesystem.h"

namespace platform {

namespace {

const wchar_t* Wide(const std::u16string& aText) { return reinterpret_cast<const wchar_t*>(aText.c_str()); }

uint64_t Join(DWORD aHigh, DWORD aLow) { return (static_cast<uint64_t>(aHigh) << 32) | aLow; }
uint64_t FileTimeValue(const FILETIME& aTime) { return Join(aTime.dwHighDateTime, aTime.dwLowDateTime); }
// FILETIME counts 100-ns ticks since 1601. Subtracting the Unix epoch in those units and dividing
// by 10^7 gives Unix seconds, and earlier times clamp to 0.
uint64_t FileTimeToSeconds(const FILETIME& aTime) {
  const uint64_t value = FileTimeValue(aTime);
  return value < kUnixEpochAsFileTime ? 0 : (value - kUnixEpochAsFileTime) / 10000000ull;
}

}  // namespace

void FolderTrail::Clear() noexcept { fSteps.clear(); }

// Lists "<folder>\*.*", adding a backslash when the folder lacks a separator, and skips "." and
// "..". Each entry is filled into one reused DirectoryEntry and passed to aVisit, which stops the
// listing by returning false. Times stay raw FILETIME values here. A file-not-found on the first
// search counts as an empty listing. Any FindNextFileW error other than the end of the listing is
// returned after the handle is closed.
uint32_t DirectoryList(const std::u16string& aFolder, DirectoryVisitor aVisit, FolderTrail* /*aTrail*/) {
  std::u16string pattern = aFolder;
  if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
  pattern += u"*.*";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(Wide(pattern), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? kErrorSuccess : error;  // an empty drive root lists nothing
  }
  uint32_t result = kErrorSuccess;
  DirectoryEntry entry;
  for (;;) {
    const wchar_t* name = data.cFileName;
    const bool dots = name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
    if (!dots) {
      entry.name.assign(reinterpret_cast<const char16_t*>(name));
      entry.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.hidden = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
      entry.system = (data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) != 0;
      entry.created = FileTimeValue(data.ftCreationTime);
      entry.modified = FileTimeValue(data.ftLastWriteTime);
      // Folders always report size 0.
      entry.size = entry.directory ? 0 : Join(data.nFileSizeHigh, data.nFileSizeLow);
      if (!aVisit(entry)) break;
    }
    if (!FindNextFileW(find, &data)) {
      const DWORD error = GetLastError();
      if (error != ERROR_NO_MORE_FILES) result = error;
      break;
    }
  }
  FindClose(find);
  return result;
}

// Unlike DirectoryList, this gives times in Unix seconds. Folders report size 0.
Result<FileInfo> FileLookup(const std::u16string& aPath) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(aPath), GetFileExInfoStandard, &data)) {
    return Result<FileInfo>::Failed(GetLastError());
  }
  const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return {FileInfo{directory ? 0 : Join(data.nFileSizeHigh, data.nFileSizeLow), FileTimeToSeconds(data.ftCreationTime),
                   FileTimeToSeconds(data.ftLastWriteTime)}};
}

bool FileExists(const std::u16string& aPath) { return GetFileAttributesW(Wide(aPath)) != INVALID_FILE_ATTRIBUTES; }

// CreateFileW needs backup semantics to open a folder at all, and only attribute access is asked.
// The error is saved before CloseHandle so the close cannot replace it. Volume serial number plus
// file index identify the folder across different paths to it. A path naming a file gives
// ERROR_DIRECTORY.
Result<FolderIdentity> FolderIdentityOf(const std::u16string& aPath) {
  // Backup semantics open a folder; no access beyond its attributes is asked.
  HANDLE folder = CreateFileW(Wide(aPath), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return Result<FolderIdentity>::Failed(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL got = GetFileInformationByHandle(folder, &info);
  const DWORD error = got ? ERROR_SUCCESS : GetLastError();
  CloseHandle(folder);
  if (!got) return Result<FolderIdentity>::Failed(error);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Result<FolderIdentity>::Failed(ERROR_DIRECTORY);
  FolderIdentity identity;
  identity.volume = info.dwVolumeSerialNumber;
  identity.object = Join(info.nFileIndexHigh, info.nFileIndexLow);
  identity.known = true;
  return {identity};
}

std::u16string FontsFolderPath() {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_CURRENT, buffer))) return {};
  std::u16string folder(reinterpret_cast<const char16_t*>(buffer));
  if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
  return folder;
}

// Lengths must match first, so "C:\a" and "c:/a" are compared, but "c:\a\" and "c:\a" are not.
// Forward slashes become backslashes, and the ordinal comparison ignores case.
bool SamePath(const std::u16string& aLeft, const std::u16string& aRight) {
  if (aLeft.size() != aRight.size()) return false;
  std::u16string left = aLeft, right = aRight;
  for (char16_t& c : left) if (c == u'/') c = u'\\';
  for (char16_t& c : right) if (c == u'/') c = u'\\';
  return CompareStringOrdinal(Wide(left), static_cast<int>(left.size()), Wide(right), static_cast<int>(right.size()),
                              TRUE) == CSTR_EQUAL;
}

struct FileReader {
  HANDLE handle;
};

// Sharing only reads means a writer cannot open the file while it is being read, and the
// sequential-scan hint suits whole-file reads. If the wrapper cannot be allocated, the handle is
// closed and out-of-memory is reported.
Result<FileReader*> FileReaderOpen(const std::u16string& aPath) {
  HANDLE handle = CreateFileW(Wide(aPath), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Result<FileReader*>::Failed(GetLastError());
  FileReader* file = new (std::nothrow) FileReader{handle};
  if (file == nullptr) {
    CloseHandle(handle);
    return Result<FileReader*>::Failed(ERROR_NOT_ENOUGH_MEMORY);
  }
  return {file};
}

Result<uint64_t> FileReaderSize(FileReader* aFile) {
  LARGE_INTEGER size;
  if (aFile == nullptr || !GetFileSizeEx(aFile->handle, &size)) return Result<uint64_t>::Failed(GetLastError());
  return {static_cast<uint64_t>(size.QuadPart)};
}

// Returns the number of bytes read. 0 means end of file, including when ReadFile fails with
// ERROR_HANDLE_EOF.
Result<uint32_t> FileReaderRead(FileReader* aFile, void* aBuffer, uint32_t aSize) {
  DWORD got = 0;
  if (aFile == nullptr || !::ReadFile(aFile->handle, aBuffer, aSize, &got, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return {0};
    return Result<uint32_t>::Failed(error);
  }
  return {got};
}

void FileReaderClose(FileReader* aFile) {
  if (aFile == nullptr) return;
  CloseHandle(aFile->handle);
  delete aFile;
}

// Turns off the system's critical-error and open-file dialogs for this thread while the object
// lives, and the destructor restores the earlier mode. When setting the mode fails, the current
// mode is kept as the one to restore.
ErrorDialogsSuppressed::ErrorDialogsSuppressed() {
  DWORD previous = 0;
  if (SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous)) fPrevious = previous;
  else fPrevious = GetThreadErrorMode();
}

ErrorDialogsSuppressed::~ErrorDialogsSuppressed() { SetThreadErrorMode(fPrevious, nullptr); }

}  // namespace platform
