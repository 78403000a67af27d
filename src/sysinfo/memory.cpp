/*
 * Fills the paged, physical and virtual memory figures from one platform::QueryMemoryStatus
 * snapshot and writes each as an ini section. MakeMemoryInfo derives used bytes and the percentage
 * from free and total.
 */
#include "sysinfo/memory.h"

#include <cstdio>

#include "platform/diagnostics.h"

namespace sysinfo {

TMemoryInfo MakeMemoryInfo(uint64_t aFree, uint64_t aTotal) {
  TMemoryInfo info;
  info.Free = aFree;
  info.Total = aTotal;
  // Free above total gives 0 used rather than a wrapped unsigned value.
  info.Used = aTotal >= aFree ? aTotal - aFree : 0;
  // Free 2 GiB of total 8 GiB gives used 6 GiB and 75; a total of 0 gives 0 rather than a division
  // by zero.
  info.Percent = aTotal == 0 ? 0.0 : static_cast<double>(info.Used) / static_cast<double>(aTotal) * 100.0;
  return info;
}

void TSysInfoMemory::Update() {
  platform::MemoryStatus status;
  // A failed query is reported through RaiseError with this message.
  if (!platform::QueryMemoryStatus(status)) RaiseError(std::string("Update: Failed to retrieve memory info"));
  fPaged = MakeMemoryInfo(status.pagingAvailable, status.pagingTotal);
  fPhysical = MakeMemoryInfo(status.physicalAvailable, status.physicalTotal);
  fVirtual = MakeMemoryInfo(status.virtualAvailable, status.virtualTotal);
}

void TSysInfoMemory::ToIni(TIniText& aIniFile) const {
  const std::pair<const char*, const TMemoryInfo*> sections[] = {
      {"memory.paged", &fPaged}, {"memory.physical", &fPhysical}, {"memory.virtual", &fVirtual}};
  // Each section holds raw byte counts, their SizeText forms, and the percentage with two
  // decimals, such as "75.00".
  for (const auto& [name, info] : sections) {
    aIniFile.WriteInt64(name, "total", static_cast<int64_t>(info->Total));
    aIniFile.WriteString(name, "totalstr", SizeText(info->Total));
    aIniFile.WriteInt64(name, "free", static_cast<int64_t>(info->Free));
    aIniFile.WriteString(name, "freestr", SizeText(info->Free));
    aIniFile.WriteInt64(name, "used", static_cast<int64_t>(info->Used));
    aIniFile.WriteString(name, "usedstr", SizeText(info->Used));
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.2f", info->Percent);
    aIniFile.WriteString(name, "percent", percent);
  }
}

}  // namespace sysinfo
