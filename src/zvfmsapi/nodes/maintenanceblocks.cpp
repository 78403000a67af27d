/*
 * Encodes and decodes the plug-in list, cycle info, registry problem list and ignored-font list
 * blocks. Each row struct's members are bound, in order, to the block's description, and that
 * binding is handed to the blockcodec writers and readers. The bindings are constexpr and are
 * verified together at compile time, so a binding that CheckBinding rejects stops the build
 * instead of producing a stream that does not match its description.
 */
#include "zvfmsapi/nodes/maintenanceblocks.h"

#include "zvfmsapi/nodes/blockcodec.h"

namespace maintenanceblocks {

namespace {

using blockcodec::Bind;
using blockcodec::CheckBinding;

// Each block's row type against its description (fontlibapi_blocks.h).
constexpr auto kPlugins = Bind(zvf_block_plugin_list, &TPluginInfo::fId, &TPluginInfo::fName,
                               &TPluginInfo::fVersion, &TPluginInfo::fInstalled);
// Cycle info is a single record rather than a list, so it goes through Write and Read instead of
// WriteRows and ReadRows.
constexpr auto kCycleInfo = Bind(zvf_block_cycle_info, &TCycleInfo::fCycle, &TCycleInfo::fFontsChecked,
                                 &TCycleInfo::fActiveFonts, &TCycleInfo::fState);
constexpr auto kRegistryIssues =
    Bind(zvf_block_registry_problem_list, &TRegistryIssue::fId, &TRegistryIssue::fKey, &TRegistryIssue::fProblem);
constexpr auto kIgnoredFonts = Bind(zvf_block_ignored_font_list, &TIgnoredFont::fId, &TIgnoredFont::fFamily,
                                    &TIgnoredFont::fStyle, &TIgnoredFont::fReason);

// Evaluated at compile time: if CheckBinding rejects any of the four bindings, the unit does not
// compile.
static_assert(CheckBinding(kPlugins) && CheckBinding(kCycleInfo) && CheckBinding(kRegistryIssues) &&
              CheckBinding(kIgnoredFonts));

}  // namespace

using namespace blockcodec;

// Each public function only forwards its binding to the codec, so a block's layout is changed in
// its description and binding above, never in these bodies.
RawByteString EncodePlugins(const std::vector<TPluginInfo>& aPlugins) { return WriteRows(kPlugins, aPlugins); }
std::vector<TPluginInfo> DecodePlugins(const RawByteString& aBlock) { return ReadRows(kPlugins, aBlock); }
RawByteString EncodeCycleInfo(const TCycleInfo& aInfo) { return Write(kCycleInfo, aInfo); }
TCycleInfo DecodeCycleInfo(const RawByteString& aBlock) { return Read(kCycleInfo, aBlock); }
RawByteString EncodeRegistryIssues(const std::vector<TRegistryIssue>& aIssues) {
  return WriteRows(kRegistryIssues, aIssues);
}
std::vector<TRegistryIssue> DecodeRegistryIssues(const RawByteString& aBlock) {
  return ReadRows(kRegistryIssues, aBlock);
}
RawByteString EncodeIgnoredFonts(const std::vector<TIgnoredFont>& aFonts) { return WriteRows(kIgnoredFonts, aFonts); }
std::vector<TIgnoredFont> DecodeIgnoredFonts(const RawByteString& aBlock) { return ReadRows(kIgnoredFonts, aBlock); }

}  // namespace maintenanceblocks
