// What the service tests share: the stub service program and bounded polls.
// A service's state and a started program's output come with no event to
// wait on, so these poll, at most every 50 ms and for at most ~10 s.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "support/helper_program.h"

namespace servicetest {

inline constexpr uint32_t kPollIntervalMs = 50;
inline constexpr uint64_t kPollLimitMs = 10000;

// Polls aDone until it holds or the limit has passed; returns its last answer.
inline bool PollUntil(const std::function<bool()>& aDone) {
  const uint64_t deadline = platform::TickCount64() + kPollLimitMs;
  for (;;) {
    if (aDone()) return true;
    if (platform::TickCount64() >= deadline) return aDone();
    platform::SleepMs(kPollIntervalMs);
  }
}

inline std::string StubPath() { return testsupport::HelperProgramPath("zvf_service_stub"); }

// The file the stub writes its arguments to when its first one is a switch.
inline std::string StubArgumentsFile() { return StubPath() + ".args"; }

// Waits for the stub's arguments file and returns its text (empty when it
// never came) and removes it.
inline std::string TakeStubArguments() {
  const std::string file = StubArgumentsFile();
  if (!PollUntil([&] { return std::filesystem::exists(file); })) return {};
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::filesystem::remove(file);
  return text.str();
}

}  // namespace servicetest
