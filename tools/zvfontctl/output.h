// Where zvfontctl writes: results alone on stdout; the connection's steps on
// stderr only with --verbose; a failure as one line on stderr.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace zvfontctl {

// Set once by main before any thread of the library runs; read afterwards.
inline bool& VerboseFlag() {
  static bool sVerbose = false;
  return sVerbose;
}

// A step of the conversation with the service (stderr, --verbose only).
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline void Chatter(const char* aFormat, ...) {
  if (!VerboseFlag()) return;
  va_list args;
  va_start(args, aFormat);
  std::vfprintf(stderr, aFormat, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace zvfontctl
