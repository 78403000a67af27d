// Memory figures of the machine and the process's address space.
#pragma once

#include <cstdint>

#include "sysinfo/sysinfo.h"

namespace sysinfo {

struct TMemoryInfo {
  uint64_t Free = 0;
  uint64_t Total = 0;
  uint64_t Used = 0;    // Total - Free
  double Percent = 0;   // Used / Total * 100
};
static_assert(sizeof(TMemoryInfo) == 32);

TMemoryInfo MakeMemoryInfo(uint64_t aFree, uint64_t aTotal);

class TSysInfoMemory : public TSystemInfoModule {
  ZVF_OBJECT("TSysInfoMemory", Exception)
 public:
  TSysInfoMemory() { Update(); }
  void Update() override;
  void ToIni(TIniText& aIniFile) const override;

  const TMemoryInfo& Paged() const noexcept { return fPaged; }
  const TMemoryInfo& Physical() const noexcept { return fPhysical; }
  const TMemoryInfo& Virtual() const noexcept { return fVirtual; }

 private:
  TMemoryInfo fPaged, fPhysical, fVirtual;
};

}  // namespace sysinfo
