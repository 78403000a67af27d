// What the exported functions do, as plain functions of the core library, so
// that tests run them in-process and the shared library's exports only
// forward. Every function catches what the library raises.
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

namespace fontlib {

// Runs the unit initializer once per load (the first of GetClientInterface,
// IsServiceInstalled, IsServiceRunning).
void EnsureInitialized();
bool Initialized();

// 0 created, 1 a client exists, 2 bad argument, 4 exception; aClient nil unless 0.
int32_t GetClientInterface(const TZVFMSAppInfo* aAppInfo, IFontLibClient* aLibClient, IZVFMSClient** aClient);
// Runs the finalizers; a second call's error is recorded, never raised.
void FinalizeLibrary();
bool IsServiceInstalled();
bool IsServiceRunning();
bool IsProxyRunning();
bool IsProxyConnected();

}  // namespace fontlib
