// The stand-in's UNC control codes, between a host's control connection and
// zvfmsd's "UNCL" (they exist only here, for zvfontctl and the tests):
//   "XIDX" host -> zvfmsd: an index record (id ignored): all files, recursive, path
//   "XPRG" zvfmsd -> host: u32 library id, u32 folders listed, u32 fonts found,
//          u32 state (0 running, 1 done, 2 the locating client went,
//          3 done, but the requested folder could not be listed)
//   "XGET" host -> zvfmsd: u32 n, n UTF-16LE code units of path;
//          zvfmsd -> host: the locating client's "GETR" reply payload
// Requests made before any client offers locating wait for one.
// The host's node is "UNCC".
#pragma once

#include <cstdint>

#include "zvfmsapi/packets.h"

namespace zvfmsd {
inline constexpr uint32_t kUNCControlNode = MakeSignature("UNCC");
inline constexpr uint32_t kUNCIndexControl = MakeSignature("XIDX");
inline constexpr uint32_t kUNCProgress = MakeSignature("XPRG");
inline constexpr uint32_t kUNCGrabControl = MakeSignature("XGET");
inline constexpr uint32_t kUNCStateRunning = 0;
inline constexpr uint32_t kUNCStateDone = 1;
inline constexpr uint32_t kUNCStateNoLocator = 2;
inline constexpr uint32_t kUNCStateNotListed = 3;
}  // namespace zvfmsd
