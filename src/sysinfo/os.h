// The operating system: product name, edition, build, install date.
#pragma once

#include <cstdint>
#include <string>

#include "platform/diagnostics.h"
#include "sysinfo/sysinfo.h"

namespace sysinfo {

// The Windows edition for a product-information type ("" for unlisted ones).
const char* ProductTypeName(uint32_t aType);

struct TOsNames {
  std::string majorName = "Unknown";
  std::string minorName;
};
// Names a Windows version from its facts.
TOsNames IdentifyWindows(const platform::OsFacts& aFacts);

class TSysInfoOS : public TSystemInfoModule {
  ZVF_OBJECT("TSysInfoOS", Exception)
 public:
  TSysInfoOS() { Update(); }
  // Fills in from given facts (tests).
  explicit TSysInfoOS(const platform::OsFacts& aFacts) { Assign(aFacts); }
  void Update() override { Assign(platform::QueryOsFacts()); }
  void ToIni(TIniText& aIniFile) const override;

  std::string FullOSName() const { return fManufacturer + " " + fMajorName + " " + fMinorName; }
  uint8_t Architecture() const noexcept { return fArchitecture; }
  uint32_t BuildNumber() const noexcept { return fBuildNumber; }
  const std::string& BuildInfo() const noexcept { return fBuildInfo; }
  const std::string& MajorName() const noexcept { return fMajorName; }
  const std::string& Manufacturer() const noexcept { return fManufacturer; }
  const std::string& MinorName() const noexcept { return fMinorName; }
  const std::string& ServicePack() const noexcept { return fServicePack; }
  int64_t InstallDate() const noexcept { return fInstallDate; }  // seconds since 1970, 0 unknown

 private:
  void Assign(const platform::OsFacts& aFacts);

  bool fIsWindows = false;
  uint8_t fArchitecture = 32;
  uint32_t fBuildNumber = 0;
  std::string fBuildInfo = "N/A";
  std::string fMajorName = "Unknown";
  std::string fManufacturer;
  std::string fMinorName;
  std::string fServicePack = "(default)";
  int64_t fInstallDate = 0;
};

}  // namespace sysinfo
