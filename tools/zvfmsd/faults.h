// Faults the stand-in service plays on request (--fault), so that the
// library's behaviour under them can be tested end to end:
//
//   kill-after=N   the service process ends at once, as if killed, when the
//                  Nth request for a feature node arrives (counted over all
//                  connections); nothing is answered or closed in order.
//   slow=SIGN:MS   every answer of the feature node SIGN ("SGEN") waits MS
//                  milliseconds before it is sent, holding the service worker
//                  that handles it (a service that answers very slowly).
//   cut-answer     once a connection has been sent its ready status, it is
//                  sent a small message and then one of 8 MiB, and the process
//                  ends half a second later. A host that is still inside its
//                  OnReady notification has read neither, so the big one is
//                  cut in the middle.
//   cut-request    the first request for a feature node stops the
//                  connection's reading for half a second, then the process
//                  ends. A large request the host sent right behind it (after
//                  one more message, which the pipe takes in whole) is cut in
//                  the middle.
//
// The process ends with exit code kFaultExitCode; run as a service, it tells
// the service manager first that it stopped (platform::ServiceTerminateProcess). One configuration per
// process, set before the service starts.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "threading/synchronisation.h"

namespace zvfmsd {

inline constexpr uint32_t kFaultExitCode = 3;

struct TFaultOptions {
  uint32_t fKillAfter = 0;  // 0: never
  uint32_t fSlowNode = 0;   // signature; 0: no node is slow
  uint32_t fSlowMs = 0;
  bool fCutAnswer = false;
  bool fCutRequest = false;
};

// Parses one --fault value into aOptions; false with a reason otherwise.
bool ParseFault(const std::string& aText, TFaultOptions& aOptions, std::string& aError);

class TFaultInjector {
 public:
  // The process's injector.
  static TFaultInjector& Instance();

  // Before the service starts (no other thread uses the injector yet).
  void Configure(const TFaultOptions& aOptions);

  // A request for a feature node arrived on a connection (its socket thread):
  // the kill-after count and the cut-request stall.
  void RequestArrived();
  // Before an answer of aNode is sent (service workers): the slow fault's
  // wait. It ends early once the service stops, so a slow answer never holds
  // the service's shutdown.
  void BeforeAnswer(uint32_t aNode);
  // The cut-answer fault asks for the two messages after the ready status.
  bool CutsAnswers() const noexcept { return fOptions.fCutAnswer; }
  // The cut-answer messages are queued (socket thread): the process ends
  // half a second later, from a thread of its own.
  void EndSoon();

  // The service is stopping: slow waits end at once.
  void Stopping();

 private:
  TFaultInjector();
  [[noreturn]] void End(const char* aWhy);

  TFaultOptions fOptions;               // written by Configure only
  std::atomic<uint32_t> fRequests{0};   // requests seen, all connections
  std::atomic<bool> fEnding{false};     // EndSoon ran
  TEventObject fStopping;               // manual reset; set by Stopping
};

}  // namespace zvfmsd
