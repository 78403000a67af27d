/*
 * Holds the shared pieces of the system-information modules: TIniText, an ini document that keeps
 * sections and keys in order of first writing; formatters for sizes, install dates and FILETIME
 * values; the factory that makes modules by name; and the lines of a report's machine section.
 * MachineSectionLines makes fresh TSysInfoMemory and TSysInfoOS objects, whose constructors query
 * the system, and adds figures from other platform queries.
 */
#include "sysinfo/sysinfo.h"

#include <cmath>
#include <cstdio>

#include "platform/diagnostics.h"
#include "sysinfo/memory.h"
#include "sysinfo/os.h"

namespace sysinfo {

// Searches linearly; an existing key keeps its position and takes the new value, a new key goes to
// the end of its section, and a new section to the end of the document.
void TIniText::WriteString(const std::string& aSection, const std::string& aIdent, const std::string& aValue) {
  for (auto& section : fSections) {
    if (section.first != aSection) continue;
    for (auto& entry : section.second) {
      if (entry.first == aIdent) {
        entry.second = aValue;
        return;
      }
    }
    section.second.emplace_back(aIdent, aValue);
    return;
  }
  fSections.push_back({aSection, {{aIdent, aValue}}});
}

void TIniText::WriteInt64(const std::string& aSection, const std::string& aIdent, int64_t aValue) {
  WriteString(aSection, aIdent, std::to_string(aValue));
}

// A missing section or key gives "", the same as a stored empty value.
std::string TIniText::ReadString(const std::string& aSection, const std::string& aIdent) const {
  for (const auto& section : fSections) {
    if (section.first != aSection) continue;
    for (const auto& entry : section.second) {
      if (entry.first == aIdent) return entry.second;
    }
  }
  return {};
}

// Sections are separated by a blank line; every line ends in CR LF.
std::string TIniText::Text() const {
  std::string text;
  for (size_t i = 0; i < fSections.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += "[" + fSections[i].first + "]\r\n";
    for (const auto& entry : fSections[i].second) text += entry.first + "=" + entry.second + "\r\n";
  }
  return text;
}

std::string SizeText(uint64_t aBytes) {
  struct TUnit {
    uint64_t size;
    const char* suffix;
  };
  // Binary units, largest first, so the first one not larger than the value is used.
  static const TUnit kUnits[] = {{uint64_t{1} << 30, " GB"}, {uint64_t{1} << 20, " MB"}, {1024, " KB"}};
  for (const TUnit& unit : kUnits) {
    if (aBytes < unit.size) continue;
    const double value = static_cast<double>(aBytes) / static_cast<double>(unit.size);
    const double next = std::ceil(value);
    // Rounds up when that changes the value by at most 1 %, else to nearest: 1.995 GB gives 2 GB,
    // 1.4 GB gives 1 GB.
    const double whole = (next - value) / value <= 0.01 ? next : std::round(value);
    return std::to_string(static_cast<uint64_t>(whole)) + unit.suffix;
  }
  // Below 1 KB the exact count: "0 bytes", "1 byte", "1023 bytes".
  return std::to_string(aBytes) + (aBytes == 1 ? " byte" : " bytes");
}

std::string FormatInstallDate(int64_t aUnixSeconds) {
  // ToLocalDateTime takes milliseconds.
  const platform::LocalDateTime local = platform::ToLocalDateTime(aUnixSeconds * 1000);
  char text[16];
  // Day, month and year in two digits each: day 7, month 3, year 2021 give "07-03-21".
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", local.day % 100, local.month % 100, local.year % 100);
  return text;
}

int64_t FileTimeToUnixSeconds(uint64_t aFileTime) {
  // The FILETIME value of the Unix epoch, in 100-nanosecond ticks.
  const uint64_t kEpoch = 116444736000000000ULL;
  // Earlier times give 0, which InstallDate reads as unknown; 10,000,000 ticks make one second.
  return aFileTime < kEpoch ? 0 : static_cast<int64_t>((aFileTime - kEpoch) / 10000000ULL);
}

TSystemInfoFactory& SystemInfoFactory() {
  // Never destroyed: a report may be written while the process ends.
  static TSystemInfoFactory* const sFactory = [] {
    auto* factory = new TSystemInfoFactory();
    // The names are the keys a caller passes to create each module.
    factory->RegisterClass("memory", [] { return std::make_unique<TSysInfoMemory>(); });
    factory->RegisterClass("os", [] { return std::make_unique<TSysInfoOS>(); });
    return factory;
  }();
  return *sFactory;
}

std::vector<std::string> MachineSectionLines() {
  std::vector<std::string> lines;
  lines.push_back("- Computer and Operating System -");
  // Constructing the module runs Update, so the figures are current.
  const TSysInfoMemory memory;
  lines.push_back("Total Memory : " + SizeText(memory.Physical().Total));
  lines.push_back("Free Memory  : " + SizeText(memory.Physical().Free));
  const platform::DiskSpace disk = platform::QuerySystemDiskSpace();
  lines.push_back("Total Disk C : " + SizeText(disk.total));
  lines.push_back("Free Disk C  : " + SizeText(disk.free));
  lines.push_back("Up Time      : " + std::to_string(platform::SystemUpTimeMs() / 1000) + " seconds");
  const TSysInfoOS os;
  lines.push_back("Type         : " + os.Manufacturer() + " " + os.MajorName() + " (" +
                  std::to_string(os.Architecture()) + " bit)");
  lines.push_back("Build        : " + std::to_string(os.BuildNumber()));
  lines.push_back("Update       : " + os.BuildInfo());
  const platform::LanguageFacts languages = platform::QueryLanguages();
  // One line when system and user language match in both id and name; two lines otherwise.
  if (languages.systemId == languages.userId && languages.systemName == languages.userName) {
    lines.push_back("Language     : " + std::to_string(languages.systemId) + " - " + languages.systemName);
  } else {
    lines.push_back("Language Sys : " + std::to_string(languages.systemId) + " - " + languages.systemName);
    lines.push_back("Language User: " + std::to_string(languages.userId) + " - " + languages.userName);
  }
  lines.push_back("Printer      : " + platform::DefaultPrinterName());
  const std::vector<platform::MonitorFacts> monitors = platform::QueryMonitors();
  lines.push_back("Monitors     : " + std::to_string(monitors.size()));
  for (size_t i = 0; i < monitors.size(); ++i) {
    lines.push_back("Monitor " + std::to_string(i + 1) + (monitors[i].primary ? " [Primary]" : ""));
    lines.push_back("- PixelsPerInch " + std::to_string(monitors[i].pixelsPerInch));
  }
  // An empty line ends the section.
  lines.push_back("");
  return lines;
}

}  // namespace sysinfo
