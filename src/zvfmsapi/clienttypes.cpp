/*
 * Maps a peer's packed application identifier to a client type by exact comparison with MakeAppId
 * values; three identifiers count as plugins and anything unmatched is sctUnknown.
 */
#include "zvfmsapi/clienttypes.h"

bool IsPluginId(uint64_t aId) {
  return aId == MakeAppId(u"IDPL") || aId == MakeAppId(u"AIPL") || aId == MakeAppId(u"PSPL");
}

TZVFMSClientType ClientTypeFromId(uint64_t aId) {
  if (aId == MakeAppId(u"FMSP")) return TZVFMSClientType::sctFMSProxy;
  if (aId == MakeAppId(u"KMCL")) return TZVFMSClientType::sctTyphora;
  if (IsPluginId(aId)) return TZVFMSClientType::sctPlugin;
  return TZVFMSClientType::sctUnknown;
}
