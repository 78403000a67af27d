/*
 * Turns platform::OsFacts into the names a report shows. ProductTypeName maps a
 * product-information type to an edition, and IdentifyWindows chooses a major and minor name from
 * the platform id, version numbers, product type, suite mask and system metrics.
 * TSysInfoOS::Assign stores the facts, naming Windows through IdentifyWindows and other systems
 * from the facts' own names, and ToIni writes them all to the "os" section.
 */
#include "sysinfo/os.h"

namespace sysinfo {

// Several types share one name; any type not listed gives "".
const char* ProductTypeName(uint32_t aType) {
  switch (aType) {
    case 1: return "Ultimate";
    case 2: return "Home Basic";
    case 3: return "Home Premium";
    case 4: return "Enterprise";
    case 5: return "Home Basic N";
    case 6: return "Business Edition";
    case 8: case 12: case 37: case 39: return "Datacenter Edition";
    case 9: case 24: case 35: return "Small Business";
    case 10: case 14: case 38: case 41: return "Enterprise Edition";
    case 11: return "Starter";
    case 15: return "Enterprise IA64 Edition";
    case 16: return "Business N Edition";
    case 17: case 29: return "Web Server";
    case 18: return "Cluster Edition";
    case 20: return "Storage Express";
    case 21: return "Storage Standard";
    case 22: return "Storage Workgroup";
    case 23: return "Storage Enterprise";
    case 26: return "Home Premium N";
    case 27: return "Enterprise N Edition";
    case 28: return "Ultimate N";
    case 30: return "Medium Business Management";
    case 31: return "Medium Business Security";
    case 32: return "Medium Business Messaging";
    case 33: return "Server Foundation";
    case 42: return "Hyper-V";
    case 47: return "Starter N";
    case 48: return "Professional";
    case 49: return "Professional N";
    case 98: return "N";
    case 99: return "China";
    case 100: return "Single Language";
    default: return "";
  }
}

TOsNames IdentifyWindows(const platform::OsFacts& aFacts) {
  TOsNames names;
  const std::string& sp = aFacts.servicePack;
  // Reads a service-pack character, or '\0' past its end, so a short or empty string is never read
  // out of range.
  const auto at = [&sp](size_t aIndex) { return aIndex < sp.size() ? sp[aIndex] : '\0'; };
  // Platform id 0 names only the major version; id 1 is handled below; every other id goes on to
  // the version checks.
  if (aFacts.platformId == 0) {
    names.majorName = "Wind32s";
    return names;
  }
  if (aFacts.platformId == 1) {
    // Only major version 4 is named here; others, and minor versions other than 0, 10 and 90, keep
    // "Unknown".
    if (aFacts.major != 4) return names;
    if (aFacts.minor == 0) {
      // A service pack "C", or one whose second character is 'B', gives the OSR2 name.
      names.majorName = (at(0) == 'C' || at(1) == 'B') ? "Windows 95 OSR2" : "Windows 95";
    } else if (aFacts.minor == 10) {
      // Here a first character 'A' or second character 'B' chooses the first name, anything else
      // the second.
      names.majorName = (at(0) == 'A' || at(1) == 'B') ? "Windows 98" : "Windows 98 Second Edition";
    } else if (aFacts.minor == 90) {
      names.majorName = "Windows Millennium";
    }
    return names;
  }
  // Product type 1 picks workstation names; any other type picks server names.
  const bool workstation = aFacts.productType == 1;
  const std::string productName = aFacts.hasProductInfo ? ProductTypeName(aFacts.productInfoType) : "";
  const uint32_t major = aFacts.major, minor = aFacts.minor;
  if (major >= 1 && major <= 4) {
    names.majorName = "Windows NT";
  } else if (major == 5 && minor == 0) {
    names.majorName = "Windows 2000";
  } else if (major == 5 && minor == 1) {
    names.majorName = "Windows XP";
    constexpr uint16_t kSuitePersonal = 0x0200;
    // The suite bit is tested first, then the metrics in order; the first that holds wins, and
    // Professional is the default.
    if (aFacts.suiteMask & kSuitePersonal) names.minorName = "Home Edition";
    else if (aFacts.metricStarter) names.minorName = "Starter Edition";
    else if (aFacts.metricTablet) names.minorName = "Tablet Edition";
    else if (aFacts.metricMediaCenter) names.minorName = "Media Center";
    else names.minorName = "Professional";
  } else if (major == 5 && minor == 2) {
    // The R2 metric wins over the x64 workstation case.
    if (aFacts.metricServerR2) {
      names.majorName = "Windows Server";
      names.minorName = "2003 R2";
    } else if (workstation && aFacts.isAmd64) {
      names.majorName = "Windows XP";
      names.minorName = "Professional x64 Edition";
    } else {
      names.majorName = "Windows Server 2003";
    }
  } else if (major == 6 && minor <= 3) {
    // minor is 0..3 here, so it indexes both tables safely; 6.0 and 6.1 both map to Server 2008 on
    // servers.
    static const char* const kWorkstation[] = {"Windows Vista", "Windows 7", "Windows 8", "Windows 8.1"};
    static const char* const kServer[] = {"Windows Server 2008", "Windows Server 2008", "Windows Server 2012",
                                          "Windows Server 2012 R2"};
    names.majorName = workstation ? kWorkstation[minor] : kServer[minor];
    names.minorName = productName;
  } else if (major >= 7) {
    // Build 22000 or later is Windows 11 whatever the product type; build 19045 gives "Windows 10"
    // on a workstation and "Windows Server 2016" otherwise. Versions that match no branch, such as
    // 5.3 or 6.4, keep "Unknown".
    if (major == 10 && aFacts.build > 21999) names.majorName = "Windows 11";
    else names.majorName = workstation ? "Windows " + std::to_string(major) : "Windows Server 2016";
    names.minorName = productName;
  }
  return names;
}

void TSysInfoOS::Assign(const platform::OsFacts& aFacts) {
  fIsWindows = aFacts.isWindows;
  fArchitecture = aFacts.is64BitArchitecture ? 64 : 32;
  fBuildNumber = aFacts.build;
  // Empty build info and service pack get the same placeholders as the defaults.
  fBuildInfo = aFacts.buildInfo.empty() ? "N/A" : aFacts.buildInfo;
  fServicePack = aFacts.servicePack.empty() ? "(default)" : aFacts.servicePack;
  fInstallDate = aFacts.installDate;
  if (aFacts.isWindows) {
    fManufacturer = "Microsoft";
    const TOsNames names = IdentifyWindows(aFacts);
    fMajorName = names.majorName;
    fMinorName = names.minorName;
  } else {
    fManufacturer = aFacts.manufacturer;
    fMajorName = aFacts.majorName.empty() ? "Unknown" : aFacts.majorName;
    fMinorName = aFacts.minorName;
  }
}

void TSysInfoOS::ToIni(TIniText& aIniFile) const {
  // Every system other than Windows is written as "linux".
  aIniFile.WriteString("os", "class", fIsWindows ? "windows" : "linux");
  aIniFile.WriteString("os", "manufacturer", fManufacturer);
  aIniFile.WriteString("os", "majorname", fMajorName);
  aIniFile.WriteString("os", "minorname", fMinorName);
  aIniFile.WriteString("os", "servicepack", fServicePack);
  aIniFile.WriteInt64("os", "build", fBuildNumber);
  aIniFile.WriteString("os", "buildinfo", fBuildInfo);
  // Parts are joined with single spaces, so an empty minor name leaves a trailing space.
  aIniFile.WriteString("os", "fullname", FullOSName());
  aIniFile.WriteString("os", "architecture", fArchitecture == 32 ? "x86" : fArchitecture == 64 ? "x64" : "N/A");
  aIniFile.WriteString("os", "installdate", FormatInstallDate(fInstallDate));
}

}  // namespace sysinfo
