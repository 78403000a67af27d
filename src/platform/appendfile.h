// A file that only grows: the trace appends one line per write. Opening
// creates the file (readable by its owner only on POSIX) or keeps what it
// holds; every write lands at its end, also when several processes append to
// the same file.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// One open file; opaque.
struct AppendFile;

// Opens aPath (UTF-8) for appending, creating it when missing; null on failure.
AppendFile* AppendFileOpen(const std::string& aPath);
// Writes all aSize bytes at the end of the file; false when they could not be
// written.
bool AppendFileWrite(AppendFile* aFile, const void* aData, size_t aSize);
// Closes the file; null is ignored.
void AppendFileClose(AppendFile* aFile);

}  // namespace platform
