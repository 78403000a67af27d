// The fonts the build generates for tests (scripts/gen-test-fonts.py):
// ZvfFont00000 .. ZvfFont00015, one TrueType file each. Every test program
// uses its own indices so that programs sharing one font table (a wine
// prefix) never count each other's adds.
#pragma once

#include <cstdio>
#include <string>

namespace testsupport {

inline std::string TestFontFamily(int aIndex) {
  char name[32];
  std::snprintf(name, sizeof name, "ZvfFont%05d", aIndex);
  return name;
}

inline std::string TestFontDirectory() {
  std::string dir = ZVF_TEST_FONT_DIR;
#ifdef _WIN32
  for (char& c : dir) {
    if (c == '/') c = '\\';
  }
#endif
  return dir;
}

inline std::string TestFontPath(int aIndex) {
#ifdef _WIN32
  return TestFontDirectory() + "\\" + TestFontFamily(aIndex) + ".ttf";
#else
  return TestFontDirectory() + "/" + TestFontFamily(aIndex) + ".ttf";
#endif
}

}  // namespace testsupport
