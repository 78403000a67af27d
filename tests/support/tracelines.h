// The trace lines that a piece of code writes: traces into a file of its own
// while aWrite runs, then reads the lines back (and removes the file). The
// trace is off afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "debug/trace.h"
#include "support/helper_program.h"

namespace testsupport {

template <class Write>
std::vector<std::string> TraceLinesOf(Write&& aWrite) {
  const std::string path =
      (std::filesystem::temp_directory_path() / (UniqueName("zvf-tracelines") + ".log")).string();
  std::vector<std::string> lines;
  if (!trace::Start(path)) return lines;
  aWrite();
  trace::Stop();
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  in.close();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return lines;
}

// Whether one of aLines ends with aEnd (kind letter, tag and text, e.g.
// "I Widget: said 1").
inline bool HasLineEndingWith(const std::vector<std::string>& aLines, const std::string& aEnd) {
  for (const std::string& line : aLines) {
    if (line.size() >= aEnd.size() && line.compare(line.size() - aEnd.size(), aEnd.size(), aEnd) == 0) return true;
  }
  return false;
}

}  // namespace testsupport
