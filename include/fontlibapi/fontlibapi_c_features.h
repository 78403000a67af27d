// The feature interfaces for hosts that are not C++, made from the C++
// headers by scripts/gen-c-features.py (do not edit by hand; `make test`
// checks that it is current). Included by fontlibapi_c.h.
#ifndef FONTLIBAPI_C_FEATURES_H
#define FONTLIBAPI_C_FEATURES_H

// From changenotifier.h.
// The callback type TChangeNotifyEvent of changenotifier.h.
typedef void(ZVF_CALL* TChangeNotifyEvent)(void* aUserData);
// The callback type TChangeNotifyValuesEvent of changenotifier.h.
typedef void(ZVF_CALL* TChangeNotifyValuesEvent)(void* aUserData, uint32_t aValue1, uint32_t aValue2);
// The callback type TChangeNotifyDataEvent of changenotifier.h.
typedef void(ZVF_CALL* TChangeNotifyDataEvent)(void* aUserData, const uint8_t* aData, uint32_t aSize);
typedef struct zvf_change_notifier zvf_change_notifier;  // see struct zvf_change_notifier
// The table of IFontLibChangeNotifier.
typedef struct zvf_change_notifier_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_change_notifier* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_change_notifier* self);
  uint32_t(ZVF_CALL* Release)(zvf_change_notifier* self);
  void(ZVF_CALL* SetActiveChangedNotifier)(zvf_change_notifier* self, void* aUserData, TChangeNotifyEvent aCallback);
  void(ZVF_CALL* SetLibraryChangedNotifier)(zvf_change_notifier* self, void* aUserData, TChangeNotifyEvent aCallback);
  void(ZVF_CALL* SetLibraryManagerChangedNotifier)(zvf_change_notifier* self, void* aUserData, TChangeNotifyEvent aCallback);
  void(ZVF_CALL* SetPluginManagerChangedNotifier)(zvf_change_notifier* self, void* aUserData, TChangeNotifyEvent aCallback);
  void(ZVF_CALL* SetGroupChangedNotifier)(zvf_change_notifier* self, void* aUserData, TChangeNotifyValuesEvent aCallback);
  void(ZVF_CALL* SetUserDataChangedNotifier)(zvf_change_notifier* self, void* aUserData, TChangeNotifyDataEvent aCallback);
  void(ZVF_CALL* SetRegistryFixerChangedNotifier)(zvf_change_notifier* self, void* aUserData, TChangeNotifyValuesEvent aCallback);
  void(ZVF_CALL* SetTagManagerChangedNotifier)(zvf_change_notifier* self, void* aUserData, TChangeNotifyEvent aCallback);
  //@}
} zvf_change_notifier_vtbl;
// IFontLibChangeNotifier (see changenotifier.h).
struct zvf_change_notifier {
  const zvf_change_notifier_vtbl* lpVtbl;  // the interface's table
};

// From cyclemanager.h.
// The callback type TOnCycleManagerInfoReady of cyclemanager.h.
typedef void(ZVF_CALL* TOnCycleManagerInfoReady)(void* aUserData, uint32_t aRequestId, const uint8_t* aData, uint32_t aDataSize);
typedef struct zvf_cycle_manager zvf_cycle_manager;  // see struct zvf_cycle_manager
// The table of IFontLibCycleManager.
typedef struct zvf_cycle_manager_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_cycle_manager* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_cycle_manager* self);
  uint32_t(ZVF_CALL* Release)(zvf_cycle_manager* self);
  uint32_t(ZVF_CALL* RequestCycleInfo)(zvf_cycle_manager* self, TOnCycleManagerInfoReady aCallback, void* aUserData);
  //@}
} zvf_cycle_manager_vtbl;
// IFontLibCycleManager (see cyclemanager.h).
struct zvf_cycle_manager {
  const zvf_cycle_manager_vtbl* lpVtbl;  // the interface's table
};

// From fontoperator.h.
// The callback type TFontOperatorReadyCallback of fontoperator.h.
typedef void(ZVF_CALL* TFontOperatorReadyCallback)(void* aUserData, uint32_t aRequestId, uint32_t aResult);
// The callback type TFontOperatorOnFeedback of fontoperator.h.
typedef void(ZVF_CALL* TFontOperatorOnFeedback)(void* aUserData, const uint8_t* aData, uint32_t aDataSize);
typedef struct zvf_font_operator_request zvf_font_operator_request;  // see struct zvf_font_operator_request
// The table of IFontLibFontOperatorRequest.
typedef struct zvf_font_operator_request_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_font_operator_request* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_font_operator_request* self);
  uint32_t(ZVF_CALL* Release)(zvf_font_operator_request* self);
  void(ZVF_CALL* BeginOperation)(zvf_font_operator_request* self, uint8_t aOperation);
  int32_t(ZVF_CALL* EndOperation)(zvf_font_operator_request* self, TFontOperatorReadyCallback aCallback, void* aUserData);
  void(ZVF_CALL* AbortOperation)(zvf_font_operator_request* self);
  void(ZVF_CALL* AddFontId)(zvf_font_operator_request* self, uint32_t aFontId);
  void(ZVF_CALL* AddFontName)(zvf_font_operator_request* self, const zvf_wchar* aName);
  void(ZVF_CALL* AddGroupId)(zvf_font_operator_request* self, uint32_t aGroupId);
  void(ZVF_CALL* AddRegistryIssueId)(zvf_font_operator_request* self, uint32_t aIssueId);
  void(ZVF_CALL* AddResourceId)(zvf_font_operator_request* self, uint32_t aResourceId);
  void(ZVF_CALL* AddCollectionId)(zvf_font_operator_request* self, uint32_t aCollectionId);
  void(ZVF_CALL* AddGroupFontId)(zvf_font_operator_request* self, uint32_t aId);
  //@}
} zvf_font_operator_request_vtbl;
// IFontLibFontOperatorRequest (see fontoperator.h).
struct zvf_font_operator_request {
  const zvf_font_operator_request_vtbl* lpVtbl;  // the interface's table
};
typedef struct zvf_font_operator zvf_font_operator;  // see struct zvf_font_operator
// The table of IFontLibFontOperator.
typedef struct zvf_font_operator_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_font_operator* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_font_operator* self);
  uint32_t(ZVF_CALL* Release)(zvf_font_operator* self);
  bool(ZVF_CALL* CreateSession)(zvf_font_operator* self, zvf_font_operator_request** aRequest);
  void(ZVF_CALL* SetOnFeedback)(zvf_font_operator* self, TFontOperatorOnFeedback aCallback, void* aUserData);
  //@}
} zvf_font_operator_vtbl;
// IFontLibFontOperator (see fontoperator.h).
struct zvf_font_operator {
  const zvf_font_operator_vtbl* lpVtbl;  // the interface's table
};

// From fontstatusmonitor.h.
typedef struct zvf_font_status_monitor zvf_font_status_monitor;  // see struct zvf_font_status_monitor
// The table of IFontLibFontStatusMonitor.
typedef struct zvf_font_status_monitor_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_font_status_monitor* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_font_status_monitor* self);
  uint32_t(ZVF_CALL* Release)(zvf_font_status_monitor* self);
  void(ZVF_CALL* AnnouncePassthrough)(zvf_font_status_monitor* self);
  void(ZVF_CALL* WMFontChangeReceived)(zvf_font_status_monitor* self);
  //@}
} zvf_font_status_monitor_vtbl;
// IFontLibFontStatusMonitor (see fontstatusmonitor.h).
struct zvf_font_status_monitor {
  const zvf_font_status_monitor_vtbl* lpVtbl;  // the interface's table
};

// From groupmanager.h.
// The callback type TGroupListReadyCallback of groupmanager.h.
typedef void(ZVF_CALL* TGroupListReadyCallback)(void* aUserData, uint32_t aRequestId, const uint8_t* aSetData, uint32_t aSetSize);
typedef struct zvf_group_manager zvf_group_manager;  // see struct zvf_group_manager
// The table of IFontLibGroupManager.
typedef struct zvf_group_manager_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_group_manager* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_group_manager* self);
  uint32_t(ZVF_CALL* Release)(zvf_group_manager* self);
  uint32_t(ZVF_CALL* AddGroup)(zvf_group_manager* self, TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize);
  uint32_t(ZVF_CALL* DelGroup)(zvf_group_manager* self, TGroupListReadyCallback aCallback, void* aUserData, uint32_t aGroupId);
  uint32_t(ZVF_CALL* ModGroup)(zvf_group_manager* self, TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize);
  uint32_t(ZVF_CALL* MoveGroup)(zvf_group_manager* self, TGroupListReadyCallback aCallback, void* aUserData, int32_t aSourceId, int32_t aDestId, uint8_t aOption);
  uint32_t(ZVF_CALL* AddToGroup)(zvf_group_manager* self, TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize);
  uint32_t(ZVF_CALL* MovToGroup)(zvf_group_manager* self, TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize);
  uint32_t(ZVF_CALL* DelFromGroup)(zvf_group_manager* self, TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize);
  uint32_t(ZVF_CALL* RequestList)(zvf_group_manager* self, TGroupListReadyCallback aCallback, void* aUserData);
  //@}
} zvf_group_manager_vtbl;
// IFontLibGroupManager (see groupmanager.h).
struct zvf_group_manager {
  const zvf_group_manager_vtbl* lpVtbl;  // the interface's table
};

// From ignoredfonts.h.
// The callback type TIgnoredFontsReadyCallback of ignoredfonts.h.
typedef void(ZVF_CALL* TIgnoredFontsReadyCallback)(void* aUserData, uint32_t aRequestId, const uint8_t* aSetData, uint32_t aSetSize);
typedef struct zvf_ignored_fonts zvf_ignored_fonts;  // see struct zvf_ignored_fonts
// The table of IFontLibIgnoredFonts.
typedef struct zvf_ignored_fonts_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_ignored_fonts* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_ignored_fonts* self);
  uint32_t(ZVF_CALL* Release)(zvf_ignored_fonts* self);
  uint32_t(ZVF_CALL* RequestList)(zvf_ignored_fonts* self, TIgnoredFontsReadyCallback aCallback, void* aUserData);
  uint32_t(ZVF_CALL* UnIgnoreItems)(zvf_ignored_fonts* self, TIgnoredFontsReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize);
  //@}
} zvf_ignored_fonts_vtbl;
// IFontLibIgnoredFonts (see ignoredfonts.h).
struct zvf_ignored_fonts {
  const zvf_ignored_fonts_vtbl* lpVtbl;  // the interface's table
};

// From librarymanager.h.
// The callback type TOnLibraryManagerListReady of librarymanager.h.
typedef void(ZVF_CALL* TOnLibraryManagerListReady)(void* aUserData, uint32_t aRequestId, const uint8_t* aData, uint32_t aDataSize);
typedef struct zvf_library_manager zvf_library_manager;  // see struct zvf_library_manager
// The table of IFontLibLibraryManager.
typedef struct zvf_library_manager_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_library_manager* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_library_manager* self);
  uint32_t(ZVF_CALL* Release)(zvf_library_manager* self);
  uint32_t(ZVF_CALL* RequestList)(zvf_library_manager* self, TOnLibraryManagerListReady aCallback, void* aUserData);
  uint32_t(ZVF_CALL* AddEntry)(zvf_library_manager* self, TOnLibraryManagerListReady aCallback, void* aUserData, const void* aData, int32_t aSize);
  uint32_t(ZVF_CALL* RemoveEntry)(zvf_library_manager* self, TOnLibraryManagerListReady aCallback, void* aUserData, int32_t aEntryId);
  uint32_t(ZVF_CALL* RefreshEntry)(zvf_library_manager* self, TOnLibraryManagerListReady aCallback, void* aUserData, int32_t aEntryId);
  uint32_t(ZVF_CALL* RefreshAll)(zvf_library_manager* self, TOnLibraryManagerListReady aCallback, void* aUserData);
  void(ZVF_CALL* ConvertToGroups)(zvf_library_manager* self, int32_t aEntryId);
  uint32_t(ZVF_CALL* ModifyEntry)(zvf_library_manager* self, TOnLibraryManagerListReady aCallback, void* aUserData, const void* aData, int32_t aSize);
  //@}
} zvf_library_manager_vtbl;
// IFontLibLibraryManager (see librarymanager.h).
struct zvf_library_manager {
  const zvf_library_manager_vtbl* lpVtbl;  // the interface's table
};

// From pluginmanager.h.
// The callback type TOnPluginManagerListReady of pluginmanager.h.
typedef void(ZVF_CALL* TOnPluginManagerListReady)(void* aUserData, uint32_t aRequestId, const uint8_t* aData, uint32_t aDataSize);
typedef struct zvf_plugin_manager zvf_plugin_manager;  // see struct zvf_plugin_manager
// The table of IFontLibPluginManager.
typedef struct zvf_plugin_manager_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_plugin_manager* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_plugin_manager* self);
  uint32_t(ZVF_CALL* Release)(zvf_plugin_manager* self);
  uint32_t(ZVF_CALL* RequestList)(zvf_plugin_manager* self, TOnPluginManagerListReady aCallback, void* aUserData);
  uint32_t(ZVF_CALL* InstallPlugin)(zvf_plugin_manager* self, int32_t aPluginId, TOnPluginManagerListReady aCallback, void* aUserData);
  uint32_t(ZVF_CALL* UninstallPlugin)(zvf_plugin_manager* self, int32_t aPluginId, TOnPluginManagerListReady aCallback, void* aUserData);
  uint32_t(ZVF_CALL* UpdatePlugin)(zvf_plugin_manager* self, int32_t aPluginId, TOnPluginManagerListReady aCallback, void* aUserData);
  //@}
} zvf_plugin_manager_vtbl;
// IFontLibPluginManager (see pluginmanager.h).
struct zvf_plugin_manager {
  const zvf_plugin_manager_vtbl* lpVtbl;  // the interface's table
};

// From previewgenerator.h.
// The callback type TPreviewGeneratorReadyCallback of previewgenerator.h.
typedef void(ZVF_CALL* TPreviewGeneratorReadyCallback)(void* aUserData, uint32_t aRequestId, const uint8_t* aData, uint32_t aDataSize);
typedef struct zvf_preview_generator zvf_preview_generator;  // see struct zvf_preview_generator
// The table of IFontLibPreviewGenerator.
typedef struct zvf_preview_generator_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_preview_generator* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_preview_generator* self);
  uint32_t(ZVF_CALL* Release)(zvf_preview_generator* self);
  uint32_t(ZVF_CALL* RequestPreview)(zvf_preview_generator* self, TPreviewGeneratorReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize);
  //@}
} zvf_preview_generator_vtbl;
// IFontLibPreviewGenerator (see previewgenerator.h).
struct zvf_preview_generator {
  const zvf_preview_generator_vtbl* lpVtbl;  // the interface's table
};

// From registryfixer.h.
// The callback type TRegIssueListReadyCallback of registryfixer.h.
typedef void(ZVF_CALL* TRegIssueListReadyCallback)(void* aUserData, uint32_t aRequestId, const uint8_t* aSetData, uint32_t aSetSize);
typedef struct zvf_registry_fixer zvf_registry_fixer;  // see struct zvf_registry_fixer
// The table of IFontLibRegistryFixer.
typedef struct zvf_registry_fixer_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_registry_fixer* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_registry_fixer* self);
  uint32_t(ZVF_CALL* Release)(zvf_registry_fixer* self);
  uint32_t(ZVF_CALL* RequestList)(zvf_registry_fixer* self, TRegIssueListReadyCallback aCallback, void* aUserData);
  uint32_t(ZVF_CALL* RescanForIssues)(zvf_registry_fixer* self, TRegIssueListReadyCallback aCallback, void* aUserData);
  //@}
} zvf_registry_fixer_vtbl;
// IFontLibRegistryFixer (see registryfixer.h).
struct zvf_registry_fixer {
  const zvf_registry_fixer_vtbl* lpVtbl;  // the interface's table
};

// From summarygenerator.h.
// The callback type TSummaryGeneratorReadyCallback of summarygenerator.h.
typedef void(ZVF_CALL* TSummaryGeneratorReadyCallback)(void* aUserData, uint32_t aViewID, const uint8_t* aData, uint32_t aDataSize);
typedef struct zvf_summary_generator zvf_summary_generator;  // see struct zvf_summary_generator
// The table of IFontLibSummaryGenerator.
typedef struct zvf_summary_generator_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_summary_generator* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_summary_generator* self);
  uint32_t(ZVF_CALL* Release)(zvf_summary_generator* self);
  uint32_t(ZVF_CALL* RequestSummary)(zvf_summary_generator* self, TSummaryGeneratorReadyCallback aCallback, uint16_t aKind, void* aUserData, const void* aData, int32_t aSize);
  //@}
} zvf_summary_generator_vtbl;
// IFontLibSummaryGenerator (see summarygenerator.h).
struct zvf_summary_generator {
  const zvf_summary_generator_vtbl* lpVtbl;  // the interface's table
};

// From unclocator.h.
typedef struct zvf_unc_locator zvf_unc_locator;  // see struct zvf_unc_locator
// The table of IFontLibUNCLocator.
typedef struct zvf_unc_locator_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_unc_locator* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_unc_locator* self);
  uint32_t(ZVF_CALL* Release)(zvf_unc_locator* self);
  //@}
} zvf_unc_locator_vtbl;
// IFontLibUNCLocator (see unclocator.h).
struct zvf_unc_locator {
  const zvf_unc_locator_vtbl* lpVtbl;  // the interface's table
};

// From userdatamanager.h.
// The callback type TTagListReadyCallback of userdatamanager.h.
typedef void(ZVF_CALL* TTagListReadyCallback)(void* aUserData, uint32_t aRequestId, const uint8_t* aSetData, uint32_t aSetSize);
typedef struct zvf_user_data_manager zvf_user_data_manager;  // see struct zvf_user_data_manager
// The table of IFontLibUserDataManager.
typedef struct zvf_user_data_manager_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_user_data_manager* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_user_data_manager* self);
  uint32_t(ZVF_CALL* Release)(zvf_user_data_manager* self);
  void(ZVF_CALL* SendNotes)(zvf_user_data_manager* self, const uint8_t* aData, uint32_t aSize);
  void(ZVF_CALL* SendRating)(zvf_user_data_manager* self, int32_t aFontId, int32_t aRating);
  void(ZVF_CALL* SendRatings)(zvf_user_data_manager* self, const uint8_t* aData, uint32_t aSize);
  void(ZVF_CALL* SendRandomRatings)(zvf_user_data_manager* self);
  void(ZVF_CALL* SendTags)(zvf_user_data_manager* self, const uint8_t* aData, uint32_t aSize);
  void(ZVF_CALL* SendAddTags)(zvf_user_data_manager* self, const uint8_t* aData, uint32_t aSize);
  void(ZVF_CALL* SendRemoveTags)(zvf_user_data_manager* self, const uint8_t* aData, uint32_t aSize);
  uint32_t(ZVF_CALL* RequestTagList)(zvf_user_data_manager* self, TTagListReadyCallback aCallback, void* aUserData);
  uint32_t(ZVF_CALL* RequestFontTagList)(zvf_user_data_manager* self, TTagListReadyCallback aCallback, void* aUserData);
  uint32_t(ZVF_CALL* TagRequestD)(zvf_user_data_manager* self, TTagListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize);
  uint32_t(ZVF_CALL* TagRequestR)(zvf_user_data_manager* self, TTagListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize);
  uint32_t(ZVF_CALL* ListRequestCLUN)(zvf_user_data_manager* self, TTagListReadyCallback aCallback, void* aUserData);
  uint32_t(ZVF_CALL* TagRequestN)(zvf_user_data_manager* self, TTagListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize);
  uint32_t(ZVF_CALL* TagRequestM)(zvf_user_data_manager* self, TTagListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize);
  void(ZVF_CALL* SendSetTagsById)(zvf_user_data_manager* self, const uint8_t* aData, uint32_t aSize);
  void(ZVF_CALL* SendAddTagsById)(zvf_user_data_manager* self, const uint8_t* aData, uint32_t aSize);
  void(ZVF_CALL* SendDelTagsById)(zvf_user_data_manager* self, const uint8_t* aData, uint32_t aSize);
  void(ZVF_CALL* SendExportRequest)(zvf_user_data_manager* self, const uint8_t* aData, uint32_t aSize);
  void(ZVF_CALL* SendImportRequest)(zvf_user_data_manager* self, const uint8_t* aData, uint32_t aSize);
  //@}
} zvf_user_data_manager_vtbl;
// IFontLibUserDataManager (see userdatamanager.h).
struct zvf_user_data_manager {
  const zvf_user_data_manager_vtbl* lpVtbl;  // the interface's table
};

// From viewgenerator.h.
// The callback type TViewGeneratorReadyCallback of viewgenerator.h.
typedef void(ZVF_CALL* TViewGeneratorReadyCallback)(void* aUserData, uint32_t aViewID, const uint8_t* aSet1, const uint8_t* aSet2, const uint8_t* aSet3, uint32_t aSet1Size, uint32_t aSet2Size, uint32_t aSet3Size);
typedef struct zvf_view_generator zvf_view_generator;  // see struct zvf_view_generator
// The table of IFontLibViewGenerator.
typedef struct zvf_view_generator_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_view_generator* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_view_generator* self);
  uint32_t(ZVF_CALL* Release)(zvf_view_generator* self);
  uint32_t(ZVF_CALL* CompileView)(zvf_view_generator* self, TViewGeneratorReadyCallback aCallback, void* aUserData, const zvf_wchar* aName, const zvf_wchar* aSource);
  uint32_t(ZVF_CALL* DeleteView)(zvf_view_generator* self, TViewGeneratorReadyCallback aCallback, void* aUserData, const zvf_wchar* aName);
  uint32_t(ZVF_CALL* RequestActiveView)(zvf_view_generator* self, TViewGeneratorReadyCallback aCallback, void* aUserData);
  uint32_t(ZVF_CALL* RequestGroupView)(zvf_view_generator* self, TViewGeneratorReadyCallback aCallback, void* aUserData, int32_t aGroupId, bool aRecursive);
  uint32_t(ZVF_CALL* RequestNamedView)(zvf_view_generator* self, TViewGeneratorReadyCallback aCallback, void* aUserData, const zvf_wchar* aName);
  uint32_t(ZVF_CALL* RequestViewList)(zvf_view_generator* self, TViewGeneratorReadyCallback aCallback, void* aUserData, uint8_t aSection);
  uint32_t(ZVF_CALL* RequestViewSource)(zvf_view_generator* self, TViewGeneratorReadyCallback aCallback, void* aUserData, const zvf_wchar* aName);
  uint32_t(ZVF_CALL* RequestResErrorView)(zvf_view_generator* self, TViewGeneratorReadyCallback aCallback, void* aUserData);
  uint32_t(ZVF_CALL* RenameView)(zvf_view_generator* self, TViewGeneratorReadyCallback aCallback, void* aUserData, const zvf_wchar* aOldName, const zvf_wchar* aNewName);
  //@}
} zvf_view_generator_vtbl;
// IFontLibViewGenerator (see viewgenerator.h).
struct zvf_view_generator {
  const zvf_view_generator_vtbl* lpVtbl;  // the interface's table
};

#endif  // FONTLIBAPI_C_FEATURES_H
