// Font resources on fontconfig.
//
// Fonts added here last for the user's session, as GDI's do: the managed
// directory is <session>/fonts, where <session> is $XDG_RUNTIME_DIR/zvfontlib
// (removed by the system when the user's last session ends, and on reboot),
// else /tmp/zvfontlib-<uid>. fontconfig does not scan that place by itself:
// the user's configuration gains $XDG_CONFIG_HOME/fontconfig/conf.d/
// 90-zvfontlib-session.conf, which names the directory (fontconfig's default
// configuration reads that folder, 50-user.conf), so every fontconfig program
// of the user sees what it holds. A directory that is gone is skipped by
// fontconfig, so the file may outlive the session. Per added file (keyed by
// a hash of its canonical path) the directory holds:
//   <key>.<ext>     symbolic link to the file: what fontconfig finds
//   .<key>.count    "<count>\n<canonical path>\n": the add count
//   .session        the boot id the entries belong to
// fontconfig skips names that start with a dot, so only the links are fonts.
// All changes happen under an exclusive flock on .lock, which orders adds and
// removes of every thread and process of the user. Leftovers are cleared at
// the first add or remove: entries of an earlier boot (a /tmp that outlived
// it), and the directory inside the user's data folder that earlier versions
// kept (it outlived sessions and reboots).
#include "platform/fontresources.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/posix/fontconfig_util.h"

namespace platform {

namespace {

// The directory earlier versions kept in the user's data folder.
constexpr const char* kFormerManagedName = "zvfontlib-loaded";
constexpr const char* kSessionConfigName = "90-zvfontlib-session.conf";
// Hash collisions between two paths move the second one on; this many probes.
constexpr int kKeyProbes = 16;
// The count file is tiny; anything longer is not ours.
constexpr size_t kCountFileMax = PATH_MAX + 32;

std::string HomeDirectory() {
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  return home != nullptr ? std::string(home) : std::string();
}

std::string DataHome() {
  if (const char* xdg = getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  const std::string home = HomeDirectory();
  return home.empty() ? std::string() : home + "/.local/share";
}

bool MakeDirectories(const std::string& aPath) {
  for (size_t pos = 1; pos <= aPath.size(); ++pos) {
    if (pos == aPath.size() || aPath[pos] == '/') {
      if (mkdir(aPath.substr(0, pos).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat info {};
  return lstat(aPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ReadSmallFile(const std::string& aPath, std::string& aText);
bool WriteSmallFile(const std::string& aPath, const std::string& aText);

// The session's own place: $XDG_RUNTIME_DIR/zvfontlib, else /tmp/zvfontlib-<uid>.
std::string SessionRoot() {
  if (const char* xdg = getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
    return std::string(xdg) + "/zvfontlib";
  }
  return "/tmp/zvfontlib-" + std::to_string(getuid());
}

// A directory only this user can write into (links placed there are fonts
// every program of the user loads).
bool PrivateDirectory(const std::string& aPath) {
  struct stat info {};
  return lstat(aPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string ConfigHome() {
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  const std::string home = HomeDirectory();
  return home.empty() ? std::string() : home + "/.config";
}

std::string XmlEscaped(const std::string& aText) {
  std::string escaped;
  for (const char c : aText) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Names aDir to fontconfig in the user's configuration (rewritten only when
// it names another directory); false when it cannot be written.
bool EnsureSessionConfig(const std::string& aDir) {
  const std::string path = posix::SessionFontConfigPath();
  if (path.empty()) return false;
  const std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<!-- Fonts loaded for this session by zvfontlib; the directory goes with the session. -->\n"
      "<fontconfig>\n  <dir>" + XmlEscaped(aDir) + "</dir>\n</fontconfig>\n";
  std::string current;
  if (ReadSmallFile(path, current) && current == text) return true;
  return MakeDirectories(path.substr(0, path.rfind('/'))) && WriteSmallFile(path, text);
}

// The managed directory, created when missing and named to fontconfig; empty
// when it cannot be.
std::string ManagedDirectory() {
  const std::string root = SessionRoot();
  const std::string dir = root + "/fonts";
  if (!MakeDirectories(dir) || !PrivateDirectory(root) || !PrivateDirectory(dir)) return {};
  return EnsureSessionConfig(dir) ? dir : std::string();
}

// The directory earlier versions kept in the user's data folder: its links
// and count files, then the directory itself.
void ClearFormerDirectory() {
  const std::string data = DataHome();
  if (data.empty()) return;
  const std::string former = data + "/fonts/" + kFormerManagedName;
  struct stat info {};
  if (lstat(former.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  if (DIR* dir = opendir(former.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((former + "/" + name).c_str());
    }
    closedir(dir);
  }
  rmdir(former.c_str());
}

// An exclusive lock on the directory's .lock file for one add or remove.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& aDir) {
    fFd = open((aDir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fFd < 0) return;
    while (flock(fFd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fFd);
        fFd = -1;
        return;
      }
    }
  }
  ~DirectoryLock() {
    if (fFd >= 0) close(fFd);  // closing releases the flock
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool Held() const { return fFd >= 0; }

 private:
  int fFd = -1;
};

bool ReadSmallFile(const std::string& aPath, std::string& aText) {
  const int fd = open(aPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  aText.clear();
  char buffer[512];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    aText.append(buffer, static_cast<size_t>(n));
    if (aText.size() > kCountFileMax) {
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}

// Writes aText to aPath through a temporary file and a rename.
bool WriteSmallFile(const std::string& aPath, const std::string& aText) {
  const std::string temp = aPath + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < aText.size()) {
    const ssize_t n = write(fd, aText.data() + done, aText.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), aPath.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

std::string BootId() {
  std::string id;
  if (!ReadSmallFile("/proc/sys/kernel/random/boot_id", id)) return "unknown\n";
  return id;
}

// Under the lock: clears the entries of an earlier boot.
void ClearEarlierSession(const std::string& aDir) {
  const std::string marker = aDir + "/.session";
  const std::string boot = BootId();
  std::string recorded;
  if (ReadSmallFile(marker, recorded) && recorded == boot) return;
  if (DIR* dir = opendir(aDir.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || name == ".lock" || name == ".session") continue;
      unlink((aDir + "/" + name).c_str());
    }
    closedir(dir);
  }
  WriteSmallFile(marker, boot);
}

uint64_t PathHash(const std::string& aPath) {
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (const unsigned char c : aPath) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string KeyText(uint64_t aKey) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(aKey));
  return text;
}

// The file's extension when it is short and plain (fontconfig does not need
// it, people reading the directory do), else "font".
std::string LinkExtension(const std::string& aPath) {
  const size_t slash = aPath.rfind('/');
  const size_t dot = aPath.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "font";
  std::string ext = aPath.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return "font";
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return "font";
  }
  return ext;
}

struct Entry {
  std::string key;  // empty: no entry for the path (free key in freeKey)
  std::string freeKey;
  long count = 0;
};

// Parses "<count>\n<path>\n"; false for anything else.
bool ParseCount(const std::string& aText, long& aCount, std::string& aPath) {
  const size_t newline = aText.find('\n');
  if (newline == std::string::npos || newline == 0 || newline > 10 || aText.back() != '\n') return false;
  long count = 0;
  for (size_t i = 0; i < newline; ++i) {
    if (aText[i] < '0' || aText[i] > '9') return false;
    count = count * 10 + (aText[i] - '0');
  }
  aCount = count;
  aPath = aText.substr(newline + 1, aText.size() - newline - 2);
  return true;
}

// Under the lock: the entry of aPath, or the first free key for it.
Entry FindEntry(const std::string& aDir, const std::string& aPath) {
  Entry result;
  uint64_t key = PathHash(aPath);
  for (int probe = 0; probe < kKeyProbes; ++probe, ++key) {
    const std::string text = KeyText(key);
    std::string content;
    long count = 0;
    std::string path;
    if (!ReadSmallFile(aDir + "/." + text + ".count", content) || !ParseCount(content, count, path) || count <= 0) {
      if (result.freeKey.empty()) result.freeKey = text;
      continue;
    }
    if (path == aPath) {
      result.key = text;
      result.count = count;
      return result;
    }
  }
  return result;
}

// The canonical form of aPath (absolute, links resolved); empty when the file
// cannot be reached.
std::string CanonicalPath(const std::string& aPath) {
  char resolved[PATH_MAX];
  if (aPath.empty() || realpath(aPath.c_str(), resolved) == nullptr) return {};
  return resolved;
}

// An absolute form of aPath without touching the file (for removing a file
// that is gone).
std::string AbsolutePath(const std::string& aPath) {
  if (aPath.empty() || aPath[0] == '/') return aPath;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return aPath;
  return std::string(cwd) + "/" + aPath;
}

// The link and the count file of an entry.
void RemoveEntryFiles(const std::string& aDir, const std::string& aKey, const std::string& aPath) {
  unlink((aDir + "/" + aKey + "." + LinkExtension(aPath)).c_str());
  unlink((aDir + "/." + aKey + ".count").c_str());
}

}  // namespace

int AddFontResource(const std::u16string& aPath) {
  const std::string path = CanonicalPath(Utf16ToUtf8(aPath));
  if (path.empty()) {
    SetLastError(kErrorFileNotFound);
    return 0;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    SetLastError(kErrorFileNotFound);
    return 0;
  }
  // What the file holds decides, as with GDI: a file that is not a font adds
  // nothing.
  int faces = 0;
  FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &faces);
  if (pattern == nullptr) {
    SetLastError(kErrorInvalidData);
    return 0;
  }
  FcPatternDestroy(pattern);
  if (faces < 1) faces = 1;

  const std::string dir = ManagedDirectory();
  if (dir.empty()) {
    SetLastError(kErrorAccessDenied);
    return 0;
  }
  DirectoryLock lock(dir);
  if (!lock.Held()) {
    SetLastError(kErrorAccessDenied);
    return 0;
  }
  ClearEarlierSession(dir);
  ClearFormerDirectory();
  const Entry entry = FindEntry(dir, path);
  if (!entry.key.empty()) {
    if (!WriteSmallFile(dir + "/." + entry.key + ".count", std::to_string(entry.count + 1) + "\n" + path + "\n")) {
      SetLastError(kErrorAccessDenied);
      return 0;
    }
    return faces;
  }
  if (entry.freeKey.empty()) {
    SetLastError(kErrorTooManyOpenFiles);
    return 0;
  }
  RemoveEntryFiles(dir, entry.freeKey, path);  // leftovers of a broken entry
  const std::string link = dir + "/" + entry.freeKey + "." + LinkExtension(path);
  if (symlink(path.c_str(), link.c_str()) != 0 ||
      !WriteSmallFile(dir + "/." + entry.freeKey + ".count", "1\n" + path + "\n")) {
    unlink(link.c_str());
    SetLastError(kErrorAccessDenied);
    return 0;
  }
  return faces;
}

bool RemoveFontResource(const std::u16string& aPath) {
  const std::string given = Utf16ToUtf8(aPath);
  std::string path = CanonicalPath(given);
  if (path.empty()) path = AbsolutePath(given);
  if (path.empty()) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  const std::string dir = ManagedDirectory();
  if (dir.empty()) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  DirectoryLock lock(dir);
  if (!lock.Held()) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  ClearEarlierSession(dir);
  ClearFormerDirectory();
  const Entry entry = FindEntry(dir, path);
  if (entry.key.empty()) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  if (entry.count > 1) {
    if (!WriteSmallFile(dir + "/." + entry.key + ".count", std::to_string(entry.count - 1) + "\n" + path + "\n")) {
      SetLastError(kErrorAccessDenied);
      return false;
    }
    return true;
  }
  RemoveEntryFiles(dir, entry.key, path);
  return true;
}

std::string posix::SessionFontConfigPath() {
  const std::string config = ConfigHome();
  if (config.empty()) return {};
  return config + "/fontconfig/conf.d/" + kSessionConfigName;
}

void BroadcastFontChange() {
  // Other programs' fontconfig compares the font directories' time stamps
  // with what it read last: a fresh stamp on the managed directory makes
  // them rescan it.
  const std::string dir = ManagedDirectory();
  if (!dir.empty()) utimensat(AT_FDCWD, dir.c_str(), nullptr, 0);
  // This process's own enumeration notices the fresh stamps (and a new
  // configuration file) and reloads fontconfig under its own lock. The reload
  // is not done here: a host's threads may be inside fontconfig at this
  // moment, and replacing its configuration under them frees what they read.
}

}  // namespace platform
