/*
 * Chooses and opens the model store: an in-memory one for aMemory or on Windows builds, otherwise
 * a SQLite database inside the state directory. On other systems the directory is created if
 * missing and proved writable with a probe file before the database is opened. An EStoreRefused
 * from the database, like a directory problem, comes back as a TStoreOpening with a null store,
 * one of the state exit codes and a message. DefaultStateDir picks the directory from the
 * environment.
 */
#include "openstore.h"

#include "memorystore.h"
#include "platform/process.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "sqlite/sqlitestore.h"
#endif

namespace zvfmsd {

#ifndef _WIN32
namespace {

// Made if missing (private to the user); then a probe file proves that
// SQLite can create its write-ahead log beside the database.
std::string PrepareStateDir(const std::string& aDir) {
  std::error_code error;
  // The error_code overloads keep filesystem failures out of exceptions; an existing directory is
  // not an error.
  std::filesystem::create_directories(aDir, error);
  if (error) return "cannot make the state directory " + aDir + ": " + error.message();
  // Checked on its own, since the path may already exist as something other than a directory.
  if (!std::filesystem::is_directory(aDir, error)) return "the state " + aDir + " is not a directory";
  const std::string probe = aDir + "/.zvfmsd-probe-" + std::to_string(getpid());
  // O_EXCL fails rather than reusing an existing file, and the pid in the name keeps two services
  // probing one directory apart.
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "the state directory " + aDir + " is not writable: " + std::strerror(errno);
  close(fd);
  unlink(probe.c_str());
  return {};
}

}  // namespace

std::string DefaultStateDir() {
  std::string base;
  // An empty variable counts as unset; with no XDG_DATA_HOME and HOME=/home/u the result is
  // /home/u/.local/share/zvfmsd.
  if (platform::EnvironmentGet("XDG_DATA_HOME", base) && !base.empty()) return base + "/zvfmsd";
  if (platform::EnvironmentGet("HOME", base) && !base.empty()) return base + "/.local/share/zvfmsd";
  return {};
}

TStoreOpening OpenModelStore(const std::string& aStateDir, bool aMemory) {
  TStoreOpening opening;
  if (aMemory) {
    opening.fStore = std::make_unique<TMemoryStore>();
    return opening;
  }
  if (aStateDir.empty()) {
    opening = {nullptr, kExitStateUnusable, "no state directory: set XDG_DATA_HOME or HOME, or pass --state or --memory"};
    return opening;
  }
  if (std::string error = PrepareStateDir(aStateDir); !error.empty()) {
    opening = {nullptr, kExitStateUnusable, std::move(error)};
    return opening;
  }
  try {
    opening.fStore = std::make_unique<TSqliteStore>(aStateDir + "/" + kDatabaseName);
  } catch (const EStoreRefused& e) {
    // Damage and a newer schema get codes of their own; any other refusal counts as unusable.
    opening.fExitCode = e.Why() == EStoreRefused::TWhy::wDamaged ? kExitStateDamaged
                        : e.Why() == EStoreRefused::TWhy::wNewer ? kExitStateNewer
                                                                 : kExitStateUnusable;
    opening.fError = e.what();
  }
  return opening;
}

#else

// No default directory here: OpenModelStore ignores it on these builds.
std::string DefaultStateDir() { return {}; }

// Debian has no SQLite for mingw-w64: the Windows builds keep the model for
// one run.
TStoreOpening OpenModelStore(const std::string&, bool) {
  TStoreOpening opening;
  opening.fStore = std::make_unique<TMemoryStore>();
  return opening;
}

#endif

}  // namespace zvfmsd
