#include "faults.h"

#include <thread>

#include "console.h"
#include "platform/service.h"

namespace zvfmsd {

namespace {

// How long the cut faults leave the connection stalled before the process
// ends: the peer's writes and reads are under way by then.
constexpr uint32_t kCutGraceMs = 500;

bool ParseCount(const std::string& aText, uint32_t aMax, uint32_t& aValue) {
  if (aText.empty() || aText.size() > 9) return false;
  uint32_t value = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > aMax) return false;
  aValue = value;
  return true;
}

}  // namespace

bool ParseFault(const std::string& aText, TFaultOptions& aOptions, std::string& aError) {
  const size_t equals = aText.find('=');
  const std::string kind = aText.substr(0, equals);
  const std::string value = equals == std::string::npos ? std::string() : aText.substr(equals + 1);
  if (kind == "kill-after" && equals != std::string::npos) {
    if (ParseCount(value, 1000000000, aOptions.fKillAfter)) return true;
  } else if (kind == "slow" && equals != std::string::npos) {
    // SIGN:MS, a four-character node signature in reading order.
    if (value.size() > 5 && value[4] == ':' && ParseCount(value.substr(5), 600000, aOptions.fSlowMs)) {
      uint32_t signature = 0;
      for (size_t i = 0; i < 4; ++i) signature |= static_cast<uint32_t>(static_cast<uint8_t>(value[i])) << (8 * i);
      aOptions.fSlowNode = signature;
      return true;
    }
  } else if (aText == "cut-answer") {
    aOptions.fCutAnswer = true;
    return true;
  } else if (aText == "cut-request") {
    aOptions.fCutRequest = true;
    return true;
  }
  aError = "not a fault: \"" + aText + "\" (kill-after=N, slow=SIGN:MS, cut-answer, cut-request)";
  return false;
}

TFaultInjector& TFaultInjector::Instance() {
  // Never destroyed: a worker may still be inside a slow wait at exit.
  static TFaultInjector* sInstance = new TFaultInjector();
  return *sInstance;
}

TFaultInjector::TFaultInjector() : fStopping("zvfmsd.TFaultInjector.fStopping", false, false) {}

void TFaultInjector::Configure(const TFaultOptions& aOptions) { fOptions = aOptions; }

void TFaultInjector::RequestArrived() {
  const uint32_t number = fRequests.fetch_add(1, std::memory_order_relaxed) + 1;
  if (fOptions.fKillAfter != 0 && number >= fOptions.fKillAfter) End("kill-after");
  if (fOptions.fCutRequest) {
    // This connection's socket thread stops here: nothing more is read.
    fStopping.WaitFor(kCutGraceMs);
    End("cut-request");
  }
}

void TFaultInjector::BeforeAnswer(uint32_t aNode) {
  if (fOptions.fSlowNode != 0 && aNode == fOptions.fSlowNode) fStopping.WaitFor(fOptions.fSlowMs);
}

void TFaultInjector::EndSoon() {
  if (fEnding.exchange(true)) return;
  std::thread([this] {
    fStopping.WaitFor(kCutGraceMs);
    End("cut-answer");
  }).detach();
}

void TFaultInjector::Stopping() { fStopping.Signal(); }

void TFaultInjector::End(const char* aWhy) {
  Say("fault %s: ending the process now", aWhy);
  platform::ServiceTerminateProcess(kFaultExitCode);
}

}  // namespace zvfmsd
