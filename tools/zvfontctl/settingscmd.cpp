#include "settingscmd.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "fontlibapi/settings.h"
#include "platform/platform.h"

namespace zvfontctl {

namespace {

constexpr uint64_t kWaitMs = 10000;

// The interface offers no event for a load or for content the service pushes:
// the host looks at its local copy, every 20 ms, for a bounded time.
template <class F>
bool PollUntil(F aDone, uint64_t aTimeoutMs = kWaitMs) {
  const uint64_t deadline = platform::TickCount64() + aTimeoutMs;
  while (!aDone()) {
    if (platform::TickCount64() >= deadline) return false;
    platform::SleepMs(20);
  }
  return true;
}

std::u16string U16(const std::string& aText) { return platform::Utf8ToUtf16(aText); }
const WideChar* W(const std::u16string& aText) { return reinterpret_cast<const WideChar*>(aText.c_str()); }

// The stored text, or false when there is none. ReadStringEx refuses a text
// longer than the buffer the same way as a missing one: grow and retry.
bool ReadText(IFontLibSettings* aSettings, const std::u16string& aSection, const std::u16string& aName,
              std::u16string& aText) {
  for (size_t capacity = 256; capacity <= (1u << 20); capacity *= 16) {
    std::u16string buffer(capacity, u'\0');
    int32_t length = static_cast<int32_t>(capacity);
    if (aSettings->ReadStringEx(W(aSection), W(aName), reinterpret_cast<WideChar*>(buffer.data()), length)) {
      aText.assign(buffer.data(), static_cast<size_t>(length));
      return true;
    }
  }
  return false;
}

std::string Shown(IFontLibSettings* aSettings, const std::u16string& aSection, const std::u16string& aName) {
  std::u16string text;
  if (!ReadText(aSettings, aSection, aName, text)) return "(not set)";
  return "\"" + platform::Utf16ToUtf8(text) + "\"";
}

bool Load(IFontLibSettings* aSettings) {
  aSettings->Load();
  if (PollUntil([&] { return aSettings->Loaded(); })) return true;
  std::fprintf(stderr, "zvfontctl: the settings did not arrive within %u s\n", static_cast<unsigned>(kWaitMs / 1000));
  return false;
}

int Get(IFontLibSettings* aSettings, const std::vector<std::string>& aArgs) {
  const std::u16string section = U16(aArgs[1]);
  if (aArgs.size() == 2) {
    std::printf("[%s] %s\n", aArgs[1].c_str(), aSettings->SectionExists(W(section)) ? "exists" : "does not exist");
    return 0;
  }
  const std::u16string name = U16(aArgs[2]);
  std::printf("[%s] %s = %s\n", aArgs[1].c_str(), aArgs[2].c_str(), Shown(aSettings, section, name).c_str());
  bool flag = false;
  int64_t integer = 0;
  double number = 0;
  if (aSettings->ReadInt64Ex(W(section), W(name), integer)) std::printf("  as Int64   : %" PRId64 "\n", integer);
  if (aSettings->ReadFloatEx(W(section), W(name), number)) std::printf("  as Double  : %.15g\n", number);
  if (aSettings->ReadBoolEx(W(section), W(name), flag)) std::printf("  as Boolean : %s\n", flag ? "True" : "False");
  return 0;
}

int Set(IFontLibSettings* aSettings, const std::vector<std::string>& aArgs) {
  const std::u16string section = U16(aArgs[1]);
  const std::u16string name = U16(aArgs[2]);
  const std::u16string value = U16(aArgs[3]);
  std::printf("[%s] %s was %s\n", aArgs[1].c_str(), aArgs[2].c_str(), Shown(aSettings, section, name).c_str());
  aSettings->BeginUpdate();
  aSettings->WriteString(W(section), W(name), W(value), static_cast<int32_t>(value.size()));
  aSettings->EndUpdate();  // ships the change
  // Sending returns at once. To know the service has the change, mark the
  // value locally (not shipped: no batch ends), and load again: the service
  // takes this client's commands in order, so its answer carries the change
  // and replaces the local mark.
  const std::u16string mark = value + u" (not yet confirmed)";
  aSettings->WriteString(W(section), W(name), W(mark), static_cast<int32_t>(mark.size()));
  aSettings->Load();
  std::u16string seen;
  if (!PollUntil([&] { return ReadText(aSettings, section, name, seen) && seen == value; })) {
    std::fprintf(stderr, "zvfontctl: the service did not confirm the change\n");
    return 1;
  }
  std::printf("[%s] %s = \"%s\" (the service has it)\n", aArgs[1].c_str(), aArgs[2].c_str(), aArgs[3].c_str());
  return 0;
}

int Watch(IFontLibSettings* aSettings, const std::vector<std::string>& aArgs) {
  const std::u16string section = U16(aArgs[1]);
  const std::u16string name = U16(aArgs[2]);
  uint64_t timeoutMs = 30000;
  if (aArgs.size() >= 5 && aArgs[3] == "--timeout-ms") timeoutMs = std::stoull(aArgs[4]);
  const std::string first = Shown(aSettings, section, name);
  std::printf("watching [%s] %s = %s\n", aArgs[1].c_str(), aArgs[2].c_str(), first.c_str());
  std::fflush(stdout);
  std::string now;
  if (!PollUntil([&] { return (now = Shown(aSettings, section, name)) != first; }, timeoutMs)) {
    std::printf("no change within %u ms\n", static_cast<unsigned>(timeoutMs));
    return 1;
  }
  std::printf("pushed by the service: [%s] %s = %s\n", aArgs[1].c_str(), aArgs[2].c_str(), now.c_str());
  return 0;
}

}  // namespace

int SettingsCommand(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  const bool ok = aArgs.size() >= 2 && ((aArgs[0] == "get" && aArgs.size() <= 3) ||
                                        (aArgs[0] == "set" && aArgs.size() == 4) ||
                                        (aArgs[0] == "watch" && aArgs.size() >= 3));
  if (!ok) {
    std::fprintf(stderr,
                 "usage: zvfontctl settings get SECTION [NAME] | set SECTION NAME VALUE |"
                 " watch SECTION NAME [--timeout-ms N]\n");
    return 2;
  }
  IInterface* intf = nullptr;
  if (!aClient->GetInterface(GUID_SETTINGS, &intf) || intf == nullptr) {
    std::fprintf(stderr, "zvfontctl: the library offers no settings interface\n");
    return 1;
  }
  auto* settings = static_cast<IFontLibSettings*>(intf);
  int rc = 1;
  if (Load(settings)) {
    rc = aArgs[0] == "get" ? Get(settings, aArgs) : aArgs[0] == "set" ? Set(settings, aArgs) : Watch(settings, aArgs);
  }
  settings->Release();
  return rc;
}

}  // namespace zvfontctl
