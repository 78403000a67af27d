// The exact bytes each feature node puts on the wire, one table row per
// payload layout, against a scripted service end over the build's real pipe.
// The service end records what arrives for its signature and answers
// nothing; each row makes a fresh client node and calls one operation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "debug/trace.h"
#include "fontlib/nodes/cyclemanager/cyclemanager.h"
#include "fontlib/nodes/fontoperator/fontoperator.h"
#include "fontlib/nodes/groupmanager/groupmanager.h"
#include "fontlib/nodes/ignoredfonts/ignoredfonts.h"
#include "fontlib/nodes/librarymanager/librarymanager.h"
#include "fontlib/nodes/pluginmanager/pluginmanager.h"
#include "fontlib/nodes/previewgenerator/previewgenerator.h"
#include "fontlib/nodes/registryfixer/registryfixer.h"
#include "fontlib/nodes/summarygenerator/summarygenerator.h"
#include "fontlib/nodes/userdatamanager/userdatamanager.h"
#include "fontlib/nodes/viewgenerator/viewgenerator.h"
#include "support/helper_program.h"
#include "support/scripted_service.h"
#include "utils/readerwriter.h"
#include "zvfmsapi/commands.h"

namespace {

// Lets char16_t literals stand where the API takes WideChar text; the cast reuses the same buffer.
const WideChar* W(const char16_t* aText) { return reinterpret_cast<const WideChar*>(aText); }

// Each int becomes one byte through the char conversion, so only values 0 to 255 are meant.
RawByteString Bytes(std::initializer_list<int> aBytes) {
  RawByteString out;
  for (int b : aBytes) out += static_cast<char>(b);
  return out;
}
// Little-endian, low byte first: 0x01020304 gives 04 03 02 01, as the PluginUpdate row expects.
RawByteString Le32(uint32_t aValue) { return Bytes({int(aValue & 0xFF), int((aValue >> 8) & 0xFF), int((aValue >> 16) & 0xFF), int(aValue >> 24)}); }
// Two bytes per code unit, low byte first, with no terminator: u"Ab" gives 41 00 62 00.
RawByteString Utf16(std::u16string_view aText) {
  RawByteString out;
  for (char16_t unit : aText) out += Bytes({unit & 0xFF, unit >> 8});
  return out;
}
// Padding, and the single trailing zero byte that ends most block payloads below.
RawByteString Zeros(size_t aCount) { return RawByteString(aCount, '\0'); }

// The service's end of one signature records each command that arrives.
using ScriptedService = testsupport::ScriptedServiceNode;

// One row: the service signature that receives the command, how to make the client node, the
// single operation to run, and the code and exact payload the service end must record.
struct WireCase {
  const char* name;
  uint32_t signature;
  IInterface* (*create)(TZVFMSCommandRouter*);
  std::function<void(IInterface*)> call;  // one operation (its id is 1)
  uint32_t code;
  RawByteString payload;
};

// Lets gtest print a row by its name instead of dumping the struct's bytes.
void PrintTo(const WireCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

// Wraps a call typed on one feature interface so the table can hold it as a call on IInterface*;
// the static_cast relies on create returning that interface's pointer.
template <class TIntf>
std::function<void(IInterface*)> On(std::function<void(TIntf*)> aCall) {
  return [aCall](IInterface* aIntf) { aCall(static_cast<TIntf*>(aIntf)); };
}

// The function in slot aSlot of the interface's vtable, called as a host that
// is not C++ calls it: a plain function with the standard convention, taking
// the interface first.
template <class... Args>
void CallSlot(IInterface* aIntf, int aSlot, Args... aArgs) {
  // The object's first pointer-sized word is its vtable pointer; indexing it picks the function in
  // slot aSlot.
  void** vtable = *reinterpret_cast<void***>(aIntf);
  using Fn = void(ZVF_STDCALL*)(IInterface*, Args...);  // the result is not looked at
  // Args are deduced from the values passed, so rows give exact widths such as uint16_t and
  // int32_t to match the slot's parameters. Each Slot row expects the same bytes as the row
  // calling the named method, so a wrong slot index shows as a wrong code or payload.
  reinterpret_cast<Fn>(vtable[aSlot])(aIntf, aArgs...);
}
using TNoCallback = void*;

using TView = TFontLibViewGeneratorNode;
using TPreview = TFontLibPreviewGeneratorNode;
using IPreview = IFontLibPreviewGenerator;
using TSummary = TFontLibSummaryGeneratorNode;
using ISummary = IFontLibSummaryGenerator;
using TGroups = TFontLibGroupManagerNode;
using IGroups = IFontLibGroupManager;
using TUser = TFontLibUserdataManagerNode;
using IUser = IFontLibUserDataManager;
using TLibs = TFontLibLibraryManagerNode;
using ILibs = IFontLibLibraryManager;
using IView = IFontLibViewGenerator;
using TPlugins = TFontLibPluginManagerNode;
using IPlugins = IFontLibPluginManager;
using TCycles = TFontLibCycleManagerNode;
using ICycles = IFontLibCycleManager;
using TRegistry = TFontLibRegistryFixer;
using IRegistry = IFontLibRegistryFixer;
using TIgnored = TFontLibIgnoredFonts;
using IIgnored = IFontLibIgnoredFonts;

// A fixed 295-byte view request: request id 1, the name's UTF-16 units from offset 4, zeros up to
// offset 263, then aAt263 and zeros to the end. For u"%group%" (7 units, 14 bytes) the name ends
// at 18, zeros run to 263, Le32(7) and one byte reach 268, and 27 zeros follow.
RawByteString NamedPayload(std::u16string_view aName, const RawByteString& aAt263 = {}) {
  RawByteString payload = Le32(1) + Utf16(aName);
  // The name field spans 259 bytes, offsets 4 to 262; 129 units fill 258 of them, so the
  // ViewNamedCutAt129 row keeps one zero before offset 263.
  payload += Zeros(263 - payload.size());
  payload += aAt263;
  return payload + Zeros(295 - payload.size());
}

// Most rows share one layout: request id 1, the block's size as Le32, the block, and one trailing
// zero; an empty request is Le32(1) + Le32(0) + one zero. A null block with a size still sends
// that many zero bytes. Integers go as Le32, so -2 becomes FE FF FF FF and RefreshAll sends FF FF
// FF FF. The user-data sends without callbacks carry no request id, only their values or raw
// bytes. Rename joins its two names with a newline.
const WireCase kCases[] = {
    {"ViewGroup", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->RequestGroupView(nullptr, nullptr, 7, true); }), TView::kGroupCode,
     NamedPayload(u"%group%", Le32(7) + Bytes({1}))},
    {"ViewList", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->RequestViewList(nullptr, nullptr, 3); }), TView::kListCode,
     NamedPayload(u"%viewlist%", Bytes({3}))},
    {"ViewActive", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->RequestActiveView(nullptr, nullptr); }), TView::kActiveCode, NamedPayload(u"%active%")},
    {"ViewResError", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->RequestResErrorView(nullptr, nullptr); }), TView::kResErrorCode,
     NamedPayload(u"%reserror%")},
    {"ViewRename", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->RenameView(nullptr, nullptr, W(u"A"), W(u"B")); }), TView::kRenameCode,
     NamedPayload(u"A\nB")},
    {"ViewNamedCutAt129", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) {
       // 200 units go in; the expected payload keeps only the first 129.
       const std::u16string name(200, u'n');
       v->RequestNamedView(nullptr, nullptr, W(name.c_str()));
     }),
     TView::kNamedCode, NamedPayload(std::u16string(129, u'n'))},
    {"ViewDeleteNullName", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->DeleteView(nullptr, nullptr, nullptr); }), TView::kDeleteCode, NamedPayload(u"")},
    {"ViewSource", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->RequestViewSource(nullptr, nullptr, W(u"Mine")); }), TView::kSourceCode,
     NamedPayload(u"Mine")},
    {"ViewCompileEmpty", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->CompileView(nullptr, nullptr, W(u"N"), W(u"")); }), TView::kCompileCode,
     Le32(1) + Le32(0) + Zeros(2)},
    {"ViewCompile", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->CompileView(nullptr, nullptr, W(u"N"), W(u"ab")); }), TView::kCompileCode,
     Le32(1) + Le32(2) + Utf16(u"ab") + Zeros(2)},
    {"PreviewEmpty", TPreview::kNodeSignature, &TPreview::CreateInstance,
     On<IPreview>([](IPreview* p) { p->RequestPreview(nullptr, nullptr, nullptr, 0); }), TPreview::kRequestCode,
     Le32(1) + Le32(0) + Zeros(1)},
    {"PreviewNullBlockWithSize", TPreview::kNodeSignature, &TPreview::CreateInstance,
     On<IPreview>([](IPreview* p) { p->RequestPreview(nullptr, nullptr, nullptr, 3); }), TPreview::kRequestCode,
     Le32(1) + Le32(3) + Zeros(3) + Zeros(1)},
    {"SummaryKind2", TSummary::kNodeSignature, &TSummary::CreateInstance,
     On<ISummary>([](ISummary* s) { s->RequestSummary(nullptr, 2, nullptr, "abc", 3); }), TSummary::kRequestCode,
     Le32(1) + Bytes({2, 0}) + Le32(3) + "abc" + Zeros(1)},
    {"GroupList", TGroups::kNodeSignature, &TGroups::CreateInstance,
     On<IGroups>([](IGroups* g) { g->RequestList(nullptr, nullptr); }), TGroups::kListCode, Le32(1) + Le32(0) + Zeros(1)},
    {"GroupDel12", TGroups::kNodeSignature, &TGroups::CreateInstance,
     On<IGroups>([](IGroups* g) { g->DelGroup(nullptr, nullptr, 12); }), TGroups::kDelCode,
     Le32(1) + Le32(4) + Bytes({0x0C, 0, 0, 0}) + Zeros(1)},
    {"GroupMove", TGroups::kNodeSignature, &TGroups::CreateInstance,
     On<IGroups>([](IGroups* g) { g->MoveGroup(nullptr, nullptr, 3, 5, 1); }), TGroups::kMoveCode,
     Le32(1) + Le32(9) + Bytes({3, 0, 0, 0, 5, 0, 0, 0, 1}) + Zeros(1)},
    {"GroupAddNull", TGroups::kNodeSignature, &TGroups::CreateInstance,
     On<IGroups>([](IGroups* g) { g->AddGroup(nullptr, nullptr, nullptr, 0); }), TGroups::kAddCode,
     Le32(1) + Le32(0) + Zeros(1)},
    {"GroupAddToBlock", TGroups::kNodeSignature, &TGroups::CreateInstance,
     On<IGroups>([](IGroups* g) { g->AddToGroup(nullptr, nullptr, "xy", 2); }), TGroups::kAddToCode,
     Le32(1) + Le32(2) + "xy" + Zeros(1)},
    {"UserRating", TUser::kNodeSignature, &TUser::CreateInstance,
     On<IUser>([](IUser* u) { u->SendRating(42, 3); }), TUser::kRatingCode, Bytes({0x2A, 0, 0, 0, 3, 0, 0, 0})},
    {"UserRandomRatings", TUser::kNodeSignature, &TUser::CreateInstance,
     On<IUser>([](IUser* u) { u->SendRandomRatings(); }), TUser::kRandomRatingsCode, ""},
    {"UserNotesEmpty", TUser::kNodeSignature, &TUser::CreateInstance,
     On<IUser>([](IUser* u) { u->SendNotes(nullptr, 0); }), TUser::kNotesCode, ""},
    {"UserExport", TUser::kNodeSignature, &TUser::CreateInstance,
     On<IUser>([](IUser* u) { u->SendExportRequest(reinterpret_cast<const uint8_t*>("ex"), 2); }), TUser::kExportCode,
     "ex"},
    {"UserImport", TUser::kNodeSignature, &TUser::CreateInstance,
     On<IUser>([](IUser* u) { u->SendImportRequest(reinterpret_cast<const uint8_t*>("im"), 2); }), TUser::kImportCode,
     "im"},
    {"UserTagList", TUser::kNodeSignature, &TUser::CreateInstance,
     On<IUser>([](IUser* u) { u->RequestTagList(nullptr, nullptr); }), TUser::kTagListCode, Le32(1) + Le32(0) + Zeros(1)},
    {"UserTagRequestM", TUser::kNodeSignature, &TUser::CreateInstance,
     On<IUser>([](IUser* u) { u->TagRequestM(nullptr, nullptr, "t", 1); }), TUser::kTagRequestMCode,
     Le32(1) + Le32(1) + "t" + Zeros(1)},
    {"LibraryRefreshAll", TLibs::kNodeSignature, &TLibs::CreateInstance,
     On<ILibs>([](ILibs* l) { l->RefreshAll(nullptr, nullptr); }), TLibs::kRefreshCode,
     Le32(1) + Le32(4) + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + Zeros(1)},
    {"LibraryRemove9", TLibs::kNodeSignature, &TLibs::CreateInstance,
     On<ILibs>([](ILibs* l) { l->RemoveEntry(nullptr, nullptr, 9); }), TLibs::kDelCode,
     Le32(1) + Le32(4) + Bytes({9, 0, 0, 0}) + Zeros(1)},
    {"LibraryToGroups", TLibs::kNodeSignature, &TLibs::CreateInstance,
     On<ILibs>([](ILibs* l) { l->ConvertToGroups(4); }), TLibs::kToGroupsCode, Bytes({4, 0, 0, 0})},
    // By vtable slot: the documented order of each interface.
    {"SlotViewActive", TView::kNodeSignature, &TView::CreateInstance,
     [](IInterface* i) { CallSlot(i, 5, TNoCallback{}, TNoCallback{}); }, TView::kActiveCode, NamedPayload(u"%active%")},
    {"SlotViewRename", TView::kNodeSignature, &TView::CreateInstance,
     [](IInterface* i) { CallSlot(i, 11, TNoCallback{}, TNoCallback{}, W(u"A"), W(u"B")); }, TView::kRenameCode,
     NamedPayload(u"A\nB")},
    {"SlotSummary", TSummary::kNodeSignature, &TSummary::CreateInstance,
     [](IInterface* i) { CallSlot(i, 3, TNoCallback{}, uint16_t{2}, TNoCallback{}, static_cast<const void*>("abc"), int32_t{3}); },
     TSummary::kRequestCode, Le32(1) + Bytes({2, 0}) + Le32(3) + "abc" + Zeros(1)},
    {"SlotGroupList", TGroups::kNodeSignature, &TGroups::CreateInstance,
     [](IInterface* i) { CallSlot(i, 10, TNoCallback{}, TNoCallback{}); }, TGroups::kListCode,
     Le32(1) + Le32(0) + Zeros(1)},
    {"SlotUserTagList", TUser::kNodeSignature, &TUser::CreateInstance,
     [](IInterface* i) { CallSlot(i, 10, TNoCallback{}, TNoCallback{}); }, TUser::kTagListCode,
     Le32(1) + Le32(0) + Zeros(1)},
    {"SlotUserImport", TUser::kNodeSignature, &TUser::CreateInstance,
     [](IInterface* i) { CallSlot(i, 21, static_cast<const uint8_t*>(nullptr), uint32_t{0}); }, TUser::kImportCode, ""},
    {"SlotLibraryRefreshAll", TLibs::kNodeSignature, &TLibs::CreateInstance,
     [](IInterface* i) { CallSlot(i, 7, TNoCallback{}, TNoCallback{}); }, TLibs::kRefreshCode,
     Le32(1) + Le32(4) + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + Zeros(1)},
    {"LibraryList", TLibs::kNodeSignature, &TLibs::CreateInstance,
     On<ILibs>([](ILibs* l) { l->RequestList(nullptr, nullptr); }), TLibs::kListCode, Le32(1) + Le32(0) + Zeros(1)},
    {"PluginList", TPlugins::kNodeSignature, &TPlugins::CreateInstance,
     On<IPlugins>([](IPlugins* p) { p->RequestList(nullptr, nullptr); }), TPlugins::kListCode,
     Le32(1) + Le32(0) + Zeros(1)},
    {"PluginInstall7", TPlugins::kNodeSignature, &TPlugins::CreateInstance,
     On<IPlugins>([](IPlugins* p) { p->InstallPlugin(7, nullptr, nullptr); }), TPlugins::kInstallCode,
     Le32(1) + Le32(4) + Bytes({7, 0, 0, 0}) + Zeros(1)},
    {"PluginUninstallNegative", TPlugins::kNodeSignature, &TPlugins::CreateInstance,
     On<IPlugins>([](IPlugins* p) { p->UninstallPlugin(-2, nullptr, nullptr); }), TPlugins::kUninstallCode,
     Le32(1) + Le32(4) + Bytes({0xFE, 0xFF, 0xFF, 0xFF}) + Zeros(1)},
    {"PluginUpdate", TPlugins::kNodeSignature, &TPlugins::CreateInstance,
     On<IPlugins>([](IPlugins* p) { p->UpdatePlugin(0x01020304, nullptr, nullptr); }), TPlugins::kUpdateCode,
     Le32(1) + Le32(4) + Bytes({4, 3, 2, 1}) + Zeros(1)},
    {"CycleInfo", TCycles::kNodeSignature, &TCycles::CreateInstance,
     On<ICycles>([](ICycles* c) { c->RequestCycleInfo(nullptr, nullptr); }), TCycles::kInfoCode,
     Le32(1) + Le32(0) + Zeros(1)},
    {"RegistryList", TRegistry::kNodeSignature, &TRegistry::CreateInstance,
     On<IRegistry>([](IRegistry* r) { r->RequestList(nullptr, nullptr); }), TRegistry::kListCode,
     Le32(1) + Le32(0) + Zeros(1)},
    {"RegistryScan", TRegistry::kNodeSignature, &TRegistry::CreateInstance,
     On<IRegistry>([](IRegistry* r) { r->RescanForIssues(nullptr, nullptr); }), TRegistry::kScanCode,
     Le32(1) + Le32(0) + Zeros(1)},
    {"IgnoredList", TIgnored::kNodeSignature, &TIgnored::CreateInstance,
     On<IIgnored>([](IIgnored* i) { i->RequestList(nullptr, nullptr); }), TIgnored::kListCode,
     Le32(1) + Le32(0) + Zeros(1)},
    {"IgnoredUnIgnoreBlock", TIgnored::kNodeSignature, &TIgnored::CreateInstance,
     On<IIgnored>([](IIgnored* i) { i->UnIgnoreItems(nullptr, nullptr, "abc", 3); }), TIgnored::kUnIgnoreCode,
     Le32(1) + Le32(3) + "abc" + Zeros(1)},
    {"SlotPluginUpdate", TPlugins::kNodeSignature, &TPlugins::CreateInstance,
     [](IInterface* i) { CallSlot(i, 6, int32_t{7}, TNoCallback{}, TNoCallback{}); }, TPlugins::kUpdateCode,
     Le32(1) + Le32(4) + Bytes({7, 0, 0, 0}) + Zeros(1)},
    {"SlotCycleInfo", TCycles::kNodeSignature, &TCycles::CreateInstance,
     [](IInterface* i) { CallSlot(i, 3, TNoCallback{}, TNoCallback{}); }, TCycles::kInfoCode,
     Le32(1) + Le32(0) + Zeros(1)},
    {"SlotRegistryScan", TRegistry::kNodeSignature, &TRegistry::CreateInstance,
     [](IInterface* i) { CallSlot(i, 4, TNoCallback{}, TNoCallback{}); }, TRegistry::kScanCode,
     Le32(1) + Le32(0) + Zeros(1)},
    {"SlotIgnoredUnIgnore", TIgnored::kNodeSignature, &TIgnored::CreateInstance,
     [](IInterface* i) { CallSlot(i, 4, TNoCallback{}, TNoCallback{}, static_cast<const void*>("xy"), int32_t{2}); },
     TIgnored::kUnIgnoreCode, Le32(1) + Le32(2) + "xy" + Zeros(1)},
    {"IgnoredUnIgnoreNullWithSize", TIgnored::kNodeSignature, &TIgnored::CreateInstance,
     On<IIgnored>([](IIgnored* i) { i->UnIgnoreItems(nullptr, nullptr, nullptr, 2); }), TIgnored::kUnIgnoreCode,
     Le32(1) + Le32(2) + Zeros(2) + Zeros(1)},
};

// One connection for every row (fewer connections, less waiting): a server
// router with a scripted service node per signature, a client router. Each
// row makes its own client node (so its request id is 1) and releases it.
class Connection {
 public:
  // A scripted service node for every signature of the table, and for aMore.
  explicit Connection(const std::vector<uint32_t>& aMore = {}) {
    // Extra signatures come first, such as the font operator's, which no row uses.
    for (uint32_t signature : aMore) fLink.AddService(signature, false);
    for (const WireCase& row : kCases) fLink.AddService(row.signature, false);
    // Connect's result is not checked here; each row's SetUp asserts Ready instead, so a failed
    // connection fails every row.
    fLink.Connect();
  }
  bool Ready() { return fLink.Ready(); }
  ScriptedService* Service(uint32_t aSignature) { return fLink.Service(aSignature); }
  TZVFMSCommandRouter* Client() const { return fLink.Client(); }

 private:
  testsupport::ScriptedServiceLink fLink{"zvf-features"};
};

class FeaturesOverPipe : public testing::TestWithParam<WireCase> {
 protected:
  // One Connection for the whole suite, made before the first row and deleted after the last, so
  // rows do not each wait for a new connection.
  static void SetUpTestSuite() { sConnection = new Connection(); }
  static void TearDownTestSuite() {
    delete sConnection;
    sConnection = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sConnection->Ready());
    fService = sConnection->Service(GetParam().signature);
    // WaitFor(0) returns at once with what the service end has recorded so far. Earlier rows'
    // commands stay in that list, so this row's command is expected at index fSeen.
    fSeen = fService->WaitFor(0).size();
    fNode = GetParam().create(sConnection->Client());
  }
  void TearDown() override {
    // If an assertion in SetUp failed before the node was made, fNode is still null and nothing is
    // released.
    if (fNode != nullptr) fNode->Release();
  }

  static Connection* sConnection;
  ScriptedService* fService = nullptr;
  size_t fSeen = 0;  // commands the service had before this row
  IInterface* fNode = nullptr;
};
Connection* FeaturesOverPipe::sConnection = nullptr;

TEST_P(FeaturesOverPipe, SendsTheExactPayload) {
  // Traced, so that the operation's own line is formatted as well.
  const std::string path =
      (std::filesystem::temp_directory_path() / (testsupport::UniqueName("zvf-wire-trace") + ".log")).string();
  // Tracing stays on while the call runs. A trace line that failed to format shows up as "Format
  // raised", which the loop below rejects.
  ASSERT_TRUE(trace::Start(path));
  GetParam().call(fNode);
  trace::Stop();
  {
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) EXPECT_EQ(std::string::npos, line.find("Format raised")) << line;
  }
  std::error_code ignored;
  // The error_code overload keeps a failed removal of the temp file from throwing and failing a
  // row whose bytes were right.
  std::filesystem::remove(path, ignored);
  // The exact size check fails both when the command did not arrive in time and when extra
  // commands were already recorded.
  const auto received = fService->WaitFor(fSeen + 1);
  ASSERT_EQ(received.size(), fSeen + 1);
  // Codes are compared as signature text so a mismatch prints readable names.
  EXPECT_EQ(SignatureText(received[fSeen].code), SignatureText(GetParam().code));
  EXPECT_EQ(received[fSeen].payload, GetParam().payload);
}

// Token-stream pieces of the "PERF" item lists (one-column tables).
RawByteString TableHead(uint32_t aRows) {
  // The header of a one-column item table: the row count as Le32 after 'i', then what
  // StringToken(u"") yields, 'U' with a zero length. TableHead(2) is S 01 | i 02 00 00 00 | U 00
  // 00 00 00 |.
  return Bytes({'S', 1, '|', 'i'}) + Le32(aRows) + "|" + Bytes({'U'}) + Le32(0) + "|";
}
// One cardinal item: 'c', its Le32 value, '|'.
RawByteString CardinalToken(uint32_t aValue) { return Bytes({'c'}) + Le32(aValue) + "|"; }
// One string item: 'U', its byte length (two per unit), the UTF-16 units, '|'; u"Ab" gives a
// length of 4.
RawByteString StringToken(std::u16string_view aText) {
  return Bytes({'U'}) + Le32(static_cast<uint32_t>(aText.size() * 2)) + Utf16(aText) + "|";
}
// A "PERF" payload: request id, session id, operation, the item type as one byte, the tokens' byte
// length as Le32, the tokens, one trailing zero.
RawByteString Perform(uint32_t aRequestId, uint32_t aSessionId, uint32_t aOperation, int aItemType,
                      const RawByteString& aItems) {
  return Le32(aRequestId) + Le32(aSessionId) + Le32(aOperation) + Bytes({aItemType}) +
         Le32(static_cast<uint32_t>(aItems.size())) + aItems + Zeros(1);
}

// The font operator announces itself with an empty "SLOD" once created; each
// operation is then one "PERF": ids when the session holds any (even when
// names came last), else names.
TEST(FontOperatorOverPipe, AnnouncesThenSendsEachOperation) {
  using TOperator = TFontLibFontOperatorNode;
  // This test builds its own Connection with the operator's signature as an extra, apart from the
  // suite's shared one.
  Connection connection({TOperator::kNodeSignature});
  ASSERT_TRUE(connection.Ready());
  ScriptedService* service = connection.Service(TOperator::kNodeSignature);
  auto* node = static_cast<IFontLibFontOperator*>(TOperator::CreateInstance(connection.Client()));
  // The SLOD is awaited before any operation is sent, so it is the first record, index 0 below.
  auto announced = service->WaitFor(1);
  ASSERT_EQ(1u, announced.size());
  EXPECT_EQ("SLOD", SignatureText(announced[0].code));
  EXPECT_EQ("", announced[0].payload);

  IFontLibFontOperatorRequest* session = nullptr;
  ASSERT_TRUE(node->CreateSession(&session));
  // Each BeginOperation to EndOperation pair sends one PERF, and EndOperation returns its request
  // id, numbered 1, 2, 3 on this node.
  session->BeginOperation(foDeleteFromFS);
  session->AddFontId(5);
  session->AddResourceId(0x01020304);
  EXPECT_EQ(1, session->EndOperation(nullptr, nullptr));
  session->BeginOperation(foLoad);
  session->AddFontName(W(u"Ab"));
  session->AddFontName(W(u"C"));
  EXPECT_EQ(2, session->EndOperation(nullptr, nullptr));
  // This operation adds an id and then a name; its expected payload carries only the id 9, in a
  // one-row table.
  session->BeginOperation(foRemoveFromGroupRec);
  session->AddFontId(9);
  session->AddFontName(W(u"x"));
  EXPECT_EQ(3, session->EndOperation(nullptr, nullptr));
  // Releasing the session here does not withdraw its three operations: all three are expected at
  // the service end below.
  session->Release();

  // All three come from session 1, the node's first session.
  const RawByteString expected[] = {
      Perform(1, 1, foDeleteFromFS, 5 /* dtResErrIds */,
              TableHead(2) + CardinalToken(5) + CardinalToken(0x01020304)),
      Perform(2, 1, foLoad, 1 /* dtPostScriptNames */, TableHead(2) + StringToken(u"Ab") + StringToken(u"C")),
      Perform(3, 1, foRemoveFromGroupRec, 1 /* dtPostScriptNames */, TableHead(1) + CardinalToken(9)),
  };
  // The announcement plus the three operations.
  const auto received = service->WaitFor(4);
  ASSERT_EQ(4u, received.size());
  // Unordered delivery at the service's end: match by request id.
  for (const RawByteString& want : expected) {
    bool found = false;
    // Starts at 1 to skip the announcement. Each expected payload is matched by its first four
    // bytes, the request id, and then compared whole.
    for (size_t i = 1; i < received.size(); ++i) {
      if (received[i].payload.compare(0, 4, want, 0, 4) != 0) continue;
      found = true;
      EXPECT_EQ("PERF", SignatureText(received[i].code));
      EXPECT_EQ(want, received[i].payload);
    }
    // Stays false only if no recorded command carries this request id.
    EXPECT_TRUE(found);
  }
  node->Release();
}

INSTANTIATE_TEST_SUITE_P(Layouts, FeaturesOverPipe, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WireCase>& aInfo) { return std::string(aInfo.param.name); });

}  // namespace

// A request made before the connection is ready cannot be sent: it returns 0
// (never a request id), leaves nothing pending and takes no packet id, so the
// first command the service sees is still the node's packet 1 (ordered
// delivery waits for it). Once connected, requests are sent and numbered.
TEST(FeaturesBeforeConnect, RequestIsAVisibleFailureAndTakesNoPacketId) {
  testsupport::ScriptedServiceLink link("zvf-features-early");
  ScriptedService* service = link.AddService(TView::kNodeSignature, true);
  // Made on the client router before Connect; the TRef holds the node for the test and releases it
  // at scope end.
  TRef<TView> node = TZVFMSCommandNode::Create<TView>(link.Client());
  // 0 is never a request id, since ids start at 1 as the other rows show.
  EXPECT_EQ(0u, node->RequestNamedView(nullptr, nullptr, W(u"early")));
  // The failed request leaves no entry waiting for an answer.
  EXPECT_EQ(0u, node->PendingCount());

  ASSERT_TRUE(link.Connect());
  const uint32_t id = node->RequestNamedView(nullptr, nullptr, W(u"late"));
  EXPECT_NE(0u, id);
  // The sent request now waits for an answer, so exactly one entry is pending.
  EXPECT_EQ(1u, node->PendingCount());
  const auto received = service->WaitFor(1);
  ASSERT_EQ(1u, received.size());
  // Packet id 1 shows that the early request took none. Otherwise the service's ordered delivery
  // would wait for a packet that never comes.
  EXPECT_EQ(1u, received[0].packetId);
  // The payload starts with the returned request id in little-endian order.
  EXPECT_EQ(Le32(id), received[0].payload.substr(0, 4));
}
