// Threads the client unit frees later, from a thread other than their own: the
// crash threads of ForceCrash, and a client's stop thread when the host
// released the client from inside its stop method (the client is then
// destroyed on that very thread, which cannot wait for itself to end).
//
// The kept threads live on the heap and are not freed by static destruction:
// at process exit other threads may already be gone, and waiting for one
// would never return. Finalization frees them.
#pragma once

#include <cstddef>
#include <memory>

#include "threading/threadex.h"

namespace threadreaper {

// Any thread. Keeps aThread until it can be freed, and frees those kept
// threads whose bodies have ended (never the calling thread's own).
void Keep(std::unique_ptr<TThreadEx> aThread);
// Frees every kept thread, waiting for each to end; the calling thread's own
// object (if kept) stays kept. Called by the client unit's finalization.
void FreeAll() noexcept;
// Threads kept now.
size_t Count();

}  // namespace threadreaper
