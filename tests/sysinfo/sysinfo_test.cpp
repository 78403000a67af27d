/*
 * Checks the system-information code against hand-built figures: size texts, memory percentages,
 * Windows names built from OsFacts, the ini section the OS module writes and the factory's error
 * messages. One test reads this machine through the process-wide factory instead, and it only
 * checks that the figures are plausible, since the values differ from machine to machine.
 */
#include "sysinfo/sysinfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raised.h"
#include "sysinfo/memory.h"
#include "sysinfo/os.h"

namespace {

using namespace sysinfo;
using testsupport::MessageOf;

// Below 1024 the count stays in bytes, singular only for 1. From 1024 on, the text rounds to the
// nearest whole count of the largest unit up to GB, so 5 << 40 bytes reads 5120 GB.
TEST(SizeText, UnitsSingularAndRounding) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {2, "2 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 KB"},
      {1535, "1 KB"},           // 1.499: nearest
      {1536, "2 KB"},           // 1.5: nearest rounds up
      {2047, "2 KB"},           // within 1 % of 2
      {uint64_t{1} << 20, "1 MB"},
      {(uint64_t{99} << 20) + (uint64_t{1} << 19), "100 MB"},  // 99.5 is within 1 % of 100
      {(uint64_t{3} << 30) - 1, "3 GB"},
      {uint64_t{5} << 40, "5120 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, SizeText(c.bytes)) << c.bytes;
}

// MakeMemoryInfo takes free then total: 25 free of 100 gives 75 used and 75 percent, and a total
// of 0 must give 0 percent.
TEST(MemoryInfo, UsedAndPercentFromFreeAndTotal) {
  const TMemoryInfo info = MakeMemoryInfo(25, 100);
  EXPECT_EQ(75u, info.Used);
  EXPECT_DOUBLE_EQ(75.0, info.Percent);
  EXPECT_DOUBLE_EQ(0.0, MakeMemoryInfo(0, 0).Percent);
}

// Facts as an NT-family system reports them (platformId 2 here; the 9x case below sets 1), with
// product information present. Product type 1 is the one every workstation case uses; the cases
// that pass 3 expect server names.
platform::OsFacts Windows(uint32_t aMajor, uint32_t aMinor, uint32_t aBuild, uint8_t aProductType = 1) {
  platform::OsFacts facts;
  facts.isWindows = true;
  facts.platformId = 2;
  facts.major = aMajor;
  facts.minor = aMinor;
  facts.build = aBuild;
  facts.productType = aProductType;
  facts.hasProductInfo = true;
  facts.productInfoType = 48;
  return facts;
}

// The same version numbers name a server release when the product type is 3, so 10.0.19045 gives
// Windows 10 or Windows Server 2016. The two oldest versions get no edition even with product
// information set.
TEST(SysInfoOS, NamesWindowsVersions) {
  const struct {
    platform::OsFacts facts;
    const char* major;
    const char* minor;
  } cases[] = {
      {Windows(10, 0, 22000), "Windows 11", "Professional"},
      {Windows(10, 0, 19045), "Windows 10", "Professional"},
      {Windows(10, 0, 19045, 3), "Windows Server 2016", "Professional"},
      {Windows(6, 1, 7601), "Windows 7", "Professional"},
      {Windows(6, 3, 9600, 3), "Windows Server 2012 R2", "Professional"},
      {Windows(5, 0, 2195), "Windows 2000", ""},
      {Windows(4, 0, 1381), "Windows NT", ""},
      {Windows(5, 1, 2600), "Windows XP", "Professional"},
  };
  for (const auto& c : cases) {
    const TOsNames names = IdentifyWindows(c.facts);
    EXPECT_EQ(c.major, names.majorName) << c.facts.major << "." << c.facts.minor << " " << c.facts.build;
    EXPECT_EQ(c.minor, names.minorName) << c.facts.major << "." << c.facts.minor << " " << c.facts.build;
  }
  // With isAmd64 set, version 5.2 is told apart through its edition text, which carries the x64
  // suffix.
  platform::OsFacts xp64 = Windows(5, 2, 3790);
  xp64.isAmd64 = true;
  EXPECT_EQ("Professional x64 Edition", IdentifyWindows(xp64).minorName);
  // With platformId 1 the service-pack text decides between the two 98 names: "A" gives plain
  // Windows 98, and none gives Second Edition.
  platform::OsFacts nineX = Windows(4, 10, 2222);
  nineX.platformId = 1;
  nineX.servicePack = "A";
  EXPECT_EQ("Windows 98", IdentifyWindows(nineX).majorName);
  nineX.servicePack = "";
  EXPECT_EQ("Windows 98 Second Edition", IdentifyWindows(nineX).majorName);
}

// An unlisted product type gives an empty edition, both directly and as the minor name
// IdentifyWindows builds.
TEST(SysInfoOS, UnlistedProductTypesGiveNoEdition) {
  EXPECT_STREQ("", ProductTypeName(7));
  EXPECT_STREQ("", ProductTypeName(1000));
  EXPECT_STREQ("Datacenter Edition", ProductTypeName(39));
  platform::OsFacts facts = Windows(6, 1, 7601);
  facts.productInfoType = 7;
  EXPECT_EQ("", IdentifyWindows(facts).minorName);
}

// With the service pack left unset the section writes "(default)", buildinfo reads "N/A" for these
// facts, and fullname joins the vendor, major and minor names.
TEST(SysInfoOS, IniSectionAndDefaults) {
  platform::OsFacts facts = Windows(10, 0, 19045);
  facts.is64BitArchitecture = true;
  facts.installDate = 0;
  const TSysInfoOS os(facts);
  TIniText ini;
  os.ToIni(ini);
  EXPECT_EQ("windows", ini.ReadString("os", "class"));
  EXPECT_EQ("(default)", ini.ReadString("os", "servicepack"));
  EXPECT_EQ("x64", ini.ReadString("os", "architecture"));
  EXPECT_EQ("19045", ini.ReadString("os", "build"));
  EXPECT_EQ("N/A", ini.ReadString("os", "buildinfo"));
  EXPECT_EQ("Microsoft Windows 10 Professional", ini.ReadString("os", "fullname"));
}

// This machine, whichever build: plausible figures.
TEST(SystemInformation, ThisMachineIsPlausible) {
  std::unique_ptr<TSystemInfoModule> memory = SystemInfoFactory().CreateInstance("memory");
  std::unique_ptr<TSystemInfoModule> os = SystemInfoFactory().CreateInstance("os");
  TIniText ini;
  memory->ToIni(ini);
  os->ToIni(ini);
  EXPECT_NE("0", ini.ReadString("memory.physical", "total"));
  EXPECT_NE("", ini.ReadString("memory.physical", "totalstr"));
  EXPECT_NE("", ini.ReadString("os", "majorname"));
  EXPECT_NE("Unknown", ini.ReadString("os", "majorname"));
  // The machine section starts with its heading and ends with an empty line, and its second line
  // holds a total memory that must not be zero.
  const std::vector<std::string> lines = MachineSectionLines();
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ("- Computer and Operating System -", lines.front());
  EXPECT_EQ("", lines.back());
  EXPECT_NE("Total Memory : 0 bytes", lines[1]);
  std::printf("%s", ini.Text().c_str());
}

// A factory of its own starts empty, so the first two calls report the empty case; after one
// registration the same calls report the missing name instead.
TEST(SystemInfoFactory, ErrorsByName) {
  TSystemInfoFactory factory;
  EXPECT_EQ("FindClassType: Empty factory, cannot create instance",
            MessageOf<EClassFactoryException>([&] { factory.CreateInstance("os"); }));
  EXPECT_EQ("UnRegisterClass: Empty factory, cannot unregister",
            MessageOf<EClassFactoryException>([&] { factory.UnRegisterClass("os"); }));
  factory.RegisterClass("os", [] { return std::make_unique<TSysInfoOS>(); });
  // A duplicate name raises even though the creator passed is null.
  EXPECT_EQ("RegisterClass: Class already registered \"os\"",
            MessageOf<EClassFactoryException>([&] { factory.RegisterClass("os", nullptr); }));
  EXPECT_EQ("FindClassType: Class not registered \"disk\"",
            MessageOf<EClassFactoryException>([&] { factory.CreateInstance("disk"); }));
  EXPECT_EQ("UnRegisterClass: Class not registered, cannot unregister",
            MessageOf<EClassFactoryException>([&] { factory.UnRegisterClass("disk"); }));
  EXPECT_EQ("RegisteredClasses: Cannot store registered classes into a nil pointer",
            MessageOf<EClassFactoryException>([&] { factory.RegisteredClasses(nullptr); }));
  std::vector<std::string> names;
  factory.RegisteredClasses(&names);
  EXPECT_EQ(std::vector<std::string>{"os"}, names);
}

}  // namespace
