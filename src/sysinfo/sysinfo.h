// System information modules: each kind of fact about the machine fills
// itself in at construction and writes itself into an ini-style text. The
// modules register by name in TSystemInfoFactory; the error report creates
// them directly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "utils/exceptions.h"

namespace sysinfo {

// An ini-style text: sections in first-write order, keys in first-write order
// within their section; writing a key again replaces its value.
class TIniText {
 public:
  void WriteString(const std::string& aSection, const std::string& aIdent, const std::string& aValue);
  void WriteInteger(const std::string& aSection, const std::string& aIdent, int64_t aValue) {
    WriteInt64(aSection, aIdent, aValue);
  }
  void WriteInt64(const std::string& aSection, const std::string& aIdent, int64_t aValue);
  std::string ReadString(const std::string& aSection, const std::string& aIdent) const;
  // "[section]" and "key=value" lines, CR LF separated, an empty line between sections.
  std::string Text() const;

 private:
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> fSections;
};

// "%d bytes" / "1 byte" / "N KB" / "N MB" / "N GB" without decimals: the next
// whole number when it is within 1 % of the value, else the nearest.
std::string SizeText(uint64_t aBytes);

// Time helpers: seconds since 1970 to the local "dd-mm-yy" of that day;
// a 100-ns file time since 1601 to seconds since 1970 (0 before 1970).
std::string FormatInstallDate(int64_t aUnixSeconds);
int64_t FileTimeToUnixSeconds(uint64_t aFileTime);

ZVF_DECLARE_EXCEPTION(EClassFactoryException, Exception);

class TSystemInfoModule : public TObjectEx {
  ZVF_OBJECT("TSystemInfoModule", Exception)
 public:
  ~TSystemInfoModule() override = default;
  virtual void ToIni(TIniText& aIniFile) const = 0;
  // Reads the facts again (also done by each module's constructor).
  virtual void Update() {}
};

// A process-wide name -> class list; creating by name builds a new object.
template <class TBase>
class TClassFactory : public TObjectEx {
  ZVF_OBJECT("TClassFactory", EClassFactoryException)
 public:
  using TCreator = std::function<std::unique_ptr<TBase>()>;

  void RegisterClass(const std::string& aName, TCreator aCreator) {
    if (fClasses.count(aName) != 0) RaiseError("RegisterClass: Class already registered \"%s\"", aName);
    fClasses.emplace(aName, std::move(aCreator));
  }
  void UnRegisterClass(const std::string& aName) {
    if (fClasses.empty()) RaiseError(std::string("UnRegisterClass: Empty factory, cannot unregister"));
    if (fClasses.erase(aName) == 0) RaiseError(std::string("UnRegisterClass: Class not registered, cannot unregister"));
  }
  const TCreator& FindClassType(const std::string& aName) const {
    if (fClasses.empty()) RaiseError(std::string("FindClassType: Empty factory, cannot create instance"));
    auto it = fClasses.find(aName);
    if (it == fClasses.end()) RaiseError("FindClassType: Class not registered \"%s\"", aName);
    return it->second;
  }
  std::unique_ptr<TBase> CreateInstance(const std::string& aName) const { return FindClassType(aName)(); }
  void RegisteredClasses(std::vector<std::string>* aList) const {
    if (aList == nullptr) RaiseError(std::string("RegisteredClasses: Cannot store registered classes into a nil pointer"));
    for (const auto& entry : fClasses) aList->push_back(entry.first);
  }

 private:
  std::map<std::string, TCreator> fClasses;  // registered at load time; read afterwards
};

using TSystemInfoFactory = TClassFactory<TSystemInfoModule>;
// The process-wide factory ("memory", "os").
TSystemInfoFactory& SystemInfoFactory();

// The machine section of an error report: "- Computer and Operating
// System -" and its lines, ending with an empty line.
std::vector<std::string> MachineSectionLines();

}  // namespace sysinfo
