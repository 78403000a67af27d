#include "settingscmd.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "fontlibapi/settings.h"
#include "json.h"
#include "output.h"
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

// The interface cannot list a section's names: SECTION alone says whether
// the section exists.
int Get(IFontLibSettings* aSettings, const std::vector<std::string>& aArgs, bool aJson) {
  const std::u16string section = U16(aArgs[1]);
  if (aArgs.size() == 2) {
    const bool exists = aSettings->SectionExists(W(section));
    if (aJson) {
      PrintJson({{"section", aArgs[1]}, {"exists", exists}});
    } else {
      std::printf("[%s] %s\n", aArgs[1].c_str(), exists ? "exists" : "does not exist");
    }
    return kExitOk;
  }
  const std::u16string name = U16(aArgs[2]);
  bool flag = false;
  int64_t integer = 0;
  double number = 0;
  if (aJson) {
    std::u16string text;
    TJson document = {{"section", aArgs[1]}, {"name", aArgs[2]}};
    document["value"] = ReadText(aSettings, section, name, text) ? TJson(platform::Utf16ToUtf8(text)) : TJson(nullptr);
    if (aSettings->ReadInt64Ex(W(section), W(name), integer)) document["int64"] = integer;
    if (aSettings->ReadFloatEx(W(section), W(name), number)) document["double"] = number;
    if (aSettings->ReadBoolEx(W(section), W(name), flag)) document["boolean"] = flag;
    PrintJson(document);
    return kExitOk;
  }
  std::printf("[%s] %s = %s\n", aArgs[1].c_str(), aArgs[2].c_str(), Shown(aSettings, section, name).c_str());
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

int Watch(IFontLibSettings* aSettings, const std::vector<std::string>& aArgs, uint64_t aTimeoutMs) {
  const std::u16string section = U16(aArgs[1]);
  const std::u16string name = U16(aArgs[2]);
  const std::string first = Shown(aSettings, section, name);
  Chatter("watching [%s] %s = %s", aArgs[1].c_str(), aArgs[2].c_str(), first.c_str());
  std::string now;
  if (!PollUntil([&] { return (now = Shown(aSettings, section, name)) != first; }, aTimeoutMs)) {
    std::fprintf(stderr, "zvfontctl: no change of [%s] %s within %u ms\n", aArgs[1].c_str(), aArgs[2].c_str(),
                 static_cast<unsigned>(aTimeoutMs));
    return kExitTimedOut;
  }
  std::printf("pushed by the service: [%s] %s = %s\n", aArgs[1].c_str(), aArgs[2].c_str(), now.c_str());
  return 0;
}

}  // namespace

int SettingsCommand(IZVFMSClient* aClient, const TCommandLine& aLine) {
  // The action, then its words (already counted by the parser).
  std::vector<std::string> words{aLine.fAction};
  words.insert(words.end(), aLine.fTexts.begin(), aLine.fTexts.end());
  IInterface* intf = nullptr;
  if (!aClient->GetInterface(GUID_SETTINGS, &intf) || intf == nullptr) {
    std::fprintf(stderr, "zvfontctl: the library offers no settings interface\n");
    return 1;
  }
  auto* settings = static_cast<IFontLibSettings*>(intf);
  int rc = 1;
  if (Load(settings)) {
    rc = words[0] == "get"   ? Get(settings, words, aLine.fJson)
         : words[0] == "set" ? Set(settings, words)
                             : Watch(settings, words, aLine.fTimeoutMs);
  }
  settings->Release();
  return rc;
}

}  // namespace zvfontctl
