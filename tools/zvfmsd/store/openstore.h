// Opens the store zvfmsd runs on: the in-memory one for --memory (and always
// on Windows), else the SQLite database model.db in the state directory,
// made if missing. What stops it is an exit code of its own and one line for
// stderr; the database file is left as it was.
#pragma once

#include <memory>
#include <string>

#include "modelstore.h"

namespace zvfmsd {

// zvfmsd's exit codes for a state it cannot use (documented in --help).
inline constexpr int kExitStateDamaged = 4;   // not a database, damaged, or another program's
inline constexpr int kExitStateNewer = 5;     // written by a newer zvfmsd (schema version above ours)
inline constexpr int kExitStateUnusable = 6;  // the directory or file cannot be written, or is in use

struct TStoreOpening {
  std::unique_ptr<TModelStore> fStore;  // null when refused
  int fExitCode = 0;
  std::string fError;
};

// aStateDir: UTF-8; ignored when aMemory.
TStoreOpening OpenModelStore(const std::string& aStateDir, bool aMemory);

// The state directory when --state names none: $XDG_DATA_HOME/zvfmsd, else
// $HOME/.local/share/zvfmsd; empty when neither is set.
std::string DefaultStateDir();

// The database's name inside the state directory.
inline constexpr const char* kDatabaseName = "model.db";

}  // namespace zvfmsd
