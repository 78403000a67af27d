// The node signatures, command codes and fixed payload layouts that the
// feature nodes share with the service: one struct per node. The client's
// nodes (fontlib/nodes/...) derive from their struct, so they keep naming
// the codes unqualified; the stand-in service takes them from here and never
// needs the client's node classes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvfmsapi/packets.h"

// Signatures and codes of the change notifier ("CNOT"): the subscription and
// one code per kind of change the service pushes.
struct TChangeNotifierProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("CNOT");
  static constexpr uint32_t kRegisterCode = MakeSignature("REGN");
  static constexpr uint32_t kActiveCode = MakeSignature("ACHG");
  static constexpr uint32_t kLibraryCode = MakeSignature("LCHG");
  static constexpr uint32_t kLibraryManagerCode = MakeSignature("LMCH");
  static constexpr uint32_t kPluginManagerCode = MakeSignature("PMCH");
  static constexpr uint32_t kGroupCode = MakeSignature("GCHG");
  static constexpr uint32_t kUserDataCode = MakeSignature("UCHG");
  static constexpr uint32_t kRegistryFixerCode = MakeSignature("FCHG");
  static constexpr uint32_t kTagManagerCode = MakeSignature("TMCH");
};

// Signatures and codes of the cycle manager ("CMGR").
struct TCycleManagerProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("CMGR");
  static constexpr uint32_t kInfoCode = MakeSignature("CINF");
  static constexpr uint32_t kReadyCode = MakeSignature("IRDY");
};

// Signatures and codes of the font operator ("OPER"): operations and the service's work queues.
struct TFontOperatorProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("OPER");
  static constexpr uint32_t kCanLoadCode = MakeSignature("SLOD");
  static constexpr uint32_t kPerformCode = MakeSignature("PERF");
  static constexpr uint32_t kPerformedCode = MakeSignature("PERD");
  static constexpr uint32_t kFeedbackCode = MakeSignature("FEED");
  static constexpr uint32_t kQueueLoadCode = MakeSignature("QLOD");
  static constexpr uint32_t kQueueUnloadCode = MakeSignature("QUNL");
  static constexpr uint32_t kQueueDeleteCode = MakeSignature("QDEL");
  static constexpr uint32_t kQueueSaveCode = MakeSignature("QSAV");
};

// Signatures and codes of the font status monitor ("FSMN").
struct TFontStatusMonitorProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("FSMN");
  static constexpr uint32_t kPassthroughCode = MakeSignature("SCHG");
  static constexpr uint32_t kBroadcastCode = MakeSignature("BRDC");
  static constexpr uint32_t kSnapshotCode = MakeSignature("LFLS");
};

// Signatures and codes of the group manager ("GMGR").
struct TGroupManagerProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("GMGR");
  static constexpr uint32_t kAddCode = MakeSignature("GADD");
  static constexpr uint32_t kDelCode = MakeSignature("GDEL");
  static constexpr uint32_t kModCode = MakeSignature("GMOD");
  static constexpr uint32_t kMoveCode = MakeSignature("GMOV");
  static constexpr uint32_t kAddToCode = MakeSignature("ADTG");
  static constexpr uint32_t kMovToCode = MakeSignature("MVTG");
  static constexpr uint32_t kDelFromCode = MakeSignature("DLFG");
  static constexpr uint32_t kListCode = MakeSignature("LIST");
  static constexpr uint32_t kReadyCode = MakeSignature("LRDY");
};

// Signatures and codes of the ignored fonts ("IGNF").
struct TIgnoredFontsProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("IGNF");
  static constexpr uint32_t kListCode = MakeSignature("LIST");
  static constexpr uint32_t kUnIgnoreCode = MakeSignature("UNIG");
  static constexpr uint32_t kReadyCode = MakeSignature("LRDY");
};

// Signatures and codes of the library manager ("LIBM").
struct TLibraryManagerProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("LIBM");
  static constexpr uint32_t kListCode = MakeSignature("LIST");
  static constexpr uint32_t kAddCode = MakeSignature("ADD ");
  static constexpr uint32_t kDelCode = MakeSignature("DEL ");
  static constexpr uint32_t kRefreshCode = MakeSignature("REFR");
  static constexpr uint32_t kToGroupsCode = MakeSignature("TOGR");
  static constexpr uint32_t kModCode = MakeSignature("MOD ");
  static constexpr uint32_t kReadyCode = kListCode;
};

// Signatures and codes of the plug-in manager ("PMGR").
struct TPluginManagerProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("PMGR");
  static constexpr uint32_t kListCode = MakeSignature("LIST");
  static constexpr uint32_t kInstallCode = MakeSignature("INST");
  static constexpr uint32_t kUninstallCode = MakeSignature("UNST");
  static constexpr uint32_t kUpdateCode = MakeSignature("UPDT");
  static constexpr uint32_t kReadyCode = kListCode;
};

// Signatures and codes of the preview generator ("PGEN").
struct TPreviewGeneratorProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("PGEN");
  static constexpr uint32_t kRequestCode = MakeSignature("PREQ");
  static constexpr uint32_t kReadyCode = MakeSignature("PRDY");
};

// Signatures and codes of the registry fixer ("REGF").
struct TRegistryFixerProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("REGF");
  static constexpr uint32_t kListCode = MakeSignature("LIST");
  static constexpr uint32_t kScanCode = MakeSignature("SCAN");
  static constexpr uint32_t kReadyCode = MakeSignature("LRDY");
};

// Signatures and codes of the settings ("SETT").
struct TSettingsProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("SETT");
  static constexpr uint32_t kLoadCode = MakeSignature("GSET");
  static constexpr uint32_t kChangeCode = MakeSignature("SSET");
};

// Signatures and codes of the summary generator ("SGEN").
struct TSummaryGeneratorProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("SGEN");
  static constexpr uint32_t kRequestCode = MakeSignature("SREQ");
  static constexpr uint32_t kReadyCode = MakeSignature("SRDY");
};

// Signatures and codes of the UNC locator ("UNCL").
struct TUNCLocatorProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("UNCL");
  static constexpr uint32_t kSupportCode = MakeSignature("SUNC");
  static constexpr uint32_t kIndexPathCode = MakeSignature("IDXP");
  static constexpr uint32_t kIndexFileCode = MakeSignature("IDXF");
  static constexpr uint32_t kAbortCode = MakeSignature("ABRT");
  static constexpr uint32_t kIndexDataCode = MakeSignature("IDXD");
  static constexpr uint32_t kGetResourceCode = MakeSignature("GETR");
};

// Signatures and codes of the user data manager ("UDMG").
struct TUserdataManagerProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("UDMG");
  // Messages.
  static constexpr uint32_t kNotesCode = MakeSignature("NOTE");
  static constexpr uint32_t kRatingCode = MakeSignature("RFNT");
  static constexpr uint32_t kRatingsCode = MakeSignature("RFTS");
  static constexpr uint32_t kRandomRatingsCode = MakeSignature("RRND");
  static constexpr uint32_t kTagsCode = MakeSignature("TFST");
  static constexpr uint32_t kAddTagsCode = MakeSignature("TFAD");
  static constexpr uint32_t kRemoveTagsCode = MakeSignature("TFRM");
  static constexpr uint32_t kSetTagsByIdCode = MakeSignature("TIST");
  static constexpr uint32_t kAddTagsByIdCode = MakeSignature("TIAD");
  static constexpr uint32_t kDelTagsByIdCode = MakeSignature("TIRM");
  static constexpr uint32_t kExportCode = MakeSignature("XEAD");
  static constexpr uint32_t kImportCode = MakeSignature("MIAD");
  // Tag list requests and their answer.
  static constexpr uint32_t kTagListCode = MakeSignature("TAGL");
  static constexpr uint32_t kFontTagListCode = MakeSignature("FTGL");
  static constexpr uint32_t kTagRequestDCode = MakeSignature("TAGD");
  static constexpr uint32_t kTagRequestRCode = MakeSignature("TAGR");
  static constexpr uint32_t kListCLUNCode = MakeSignature("CLUN");
  static constexpr uint32_t kTagRequestNCode = MakeSignature("TAGN");
  static constexpr uint32_t kTagRequestMCode = MakeSignature("TAGM");
  static constexpr uint32_t kReadyCode = MakeSignature("LRDY");
};

// Signatures and codes of the view generator ("VGEN").
struct TViewGeneratorProtocol {
  static constexpr uint32_t kNodeSignature = MakeSignature("VGEN");
  static constexpr uint32_t kCompileCode = MakeSignature("VCMP");
  static constexpr uint32_t kDeleteCode = MakeSignature("VDEL");
  static constexpr uint32_t kActiveCode = MakeSignature("ACTI");
  static constexpr uint32_t kGroupCode = MakeSignature("VGRP");
  static constexpr uint32_t kNamedCode = MakeSignature("VNAM");
  static constexpr uint32_t kListCode = MakeSignature("VLST");
  static constexpr uint32_t kSourceCode = MakeSignature("VSRC");
  static constexpr uint32_t kResErrorCode = MakeSignature("VRER");
  static constexpr uint32_t kRenameCode = MakeSignature("VREN");
  static constexpr uint32_t kReadyCode = MakeSignature("VRDY");
  // The named payload: always this size; names cut to kMaxNameLength units.
  static constexpr uint32_t kNamedPayloadSize = 295;
  static constexpr size_t kMaxNameLength = 129;
  static constexpr uint32_t kGroupIdOffset = 263;
  static constexpr uint32_t kRecursiveOffset = 267;
  static constexpr uint32_t kSectionOffset = 263;
};
