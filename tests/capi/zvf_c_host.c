/* A host written in C, driving the library only through fontlibapi_c.h:
 * GetClientInterface with a host interface built from C function pointers,
 * the client's and the settings feature's operations by vtable slot (typed
 * reads and writes of every width, callbacks), Connect without a service,
 * Disconnect with a C stop method, Release and FinalizeLibrary.
 * Ends with the marker line the test runner requires. */
#include "c_host_support.h"

static void ZVF_CALL HostFatalError(zvf_host* self, int32_t code, const zvf_wchar* msg, int32_t length) {
  (void)self; (void)msg; (void)length;
  printf("OnFatalError %d\n", code);
}

static uintptr_t gStopUserData = 0;
static void ZVF_CALL StopMethod(uintptr_t user_data) {
  gStopUserData = user_data;
  StopSet();
}

static void ZVF_CALL Changed(void* user_data) { ++*(int*)user_data; }

static void UseSettings(zvf_settings* s) {
  const zvf_settings_vtbl* v = s->lpVtbl;
  const zvf_wchar* sec = T("CHost");
  v->WriteInteger(s, sec, T("Int"), -42);
  CHECK(v->ReadInteger(s, sec, T("Int"), 0) == -42);
  v->WriteInt64(s, sec, T("Big"), (int64_t)1 << 40);
  CHECK(v->ReadInt64(s, sec, T("Big"), 0) == ((int64_t)1 << 40));
  v->WriteFloat(s, sec, T("Half"), 0.5);
  CHECK(v->ReadFloat(s, sec, T("Half"), 0.0) == 0.5);
  v->WriteBool(s, sec, T("On"), true);
  bool on = false;
  CHECK(v->ReadBoolEx(s, sec, T("On"), &on) && on);
  int32_t missing = 7;
  CHECK(!v->ReadIntegerEx(s, sec, T("Nothing"), &missing) && missing == 7);
  v->WriteString(s, sec, T("Text"), T("abc"), 3);
  zvf_wchar buffer[8];
  CHECK(v->ReadString(s, sec, T("Text"), T(""), buffer, 8) == 3 && buffer[0] == 'a' && buffer[2] == 'c');
  int32_t length = 8;
  CHECK(v->ReadStringEx(s, sec, T("Text"), buffer, &length) && length == 3);
  CHECK(v->SectionExists(s, sec));

  int calls = 0;
  CHECK(v->AddChangedCallback(s, Changed, &calls));
  CHECK(!v->GetNotificationsEnabled(s));
  v->SetNotificationsEnabled(s, true);
  CHECK(v->GetNotificationsEnabled(s));
  v->BeginUpdate(s);
  v->WriteInteger(s, sec, T("Batch"), 1);
  v->WriteInteger(s, sec, T("Batch"), 2);
  v->EndUpdate(s); /* one batch: one call, on this thread */
  CHECK(calls == 1);
  CHECK(v->RemoveChangedCallback(s, Changed, &calls));
  CHECK(!v->RemoveChangedCallback(s, Changed, &calls));
  v->DeleteSection(s, sec);
  CHECK(!v->SectionExists(s, sec));
  CHECK(!v->Loaded(s));
}

static void ZVF_CALL ViewReady(void* user_data, uint32_t id, const uint8_t* s1, const uint8_t* s2, const uint8_t* s3,
                               uint32_t n1, uint32_t n2, uint32_t n3) {
  (void)user_data; (void)id; (void)s1; (void)s2; (void)s3; (void)n1; (void)n2; (void)n3;
}
static void ZVF_CALL ListReady(void* user_data, uint32_t id, const uint8_t* data, uint32_t size) {
  (void)user_data; (void)id; (void)data; (void)size;
}
static void ZVF_CALL Notified(void* user_data) { (void)user_data; }

/* The header-only block reader in C: a group list as the service sends it
 * (two groups, the first with fonts 1 and 2), read row by row and id by id;
 * the same bytes cut short are refused. */
static void UseBlockReader(void) {
  static const uint8_t block[] = {
      'c', 2, 0, 0, 0, '|',                                 /* two groups */
      'i', 3, 0, 0, 0, '|', 'i', 0, 0, 0, 0, '|',           /* id 3, top level */
      'U', 2, 0, 0, 0, 'G', 0, '|',                         /* "G" */
      'c', 2, 0, 0, 0, '|', 'c', 1, 0, 0, 0, '|', 'c', 2, 0, 0, 0, '|', /* fonts 1, 2 */
      'i', 4, 0, 0, 0, '|', 'i', 3, 0, 0, 0, '|',           /* id 4, in group 3 */
      'U', 0, 0, 0, 0, '|', 'c', 0, 0, 0, 0, '|'};          /* "", no fonts */
  zvf_block_reader reader;
  zvf_block_value row[4];
  zvf_block_value item;
  size_t cursor = 0;
  uint32_t sum = 0;
  CHECK(zvf_block_open(&reader, &zvf_block_group_list, block, sizeof block) == ZVF_BLOCK_OK);
  CHECK(reader.rows == 2);
  CHECK(zvf_block_next_row(&reader, row) == ZVF_BLOCK_OK);
  CHECK(row[0].integer == 3 && row[1].integer == 0 && row[2].size == 2 && zvf_block_text_unit(&row[2], 0) == 'G');
  CHECK(row[3].cardinal == 2);
  while (zvf_block_next_item(&row[3], &cursor, &item) == ZVF_BLOCK_OK) sum += item.cardinal;
  CHECK(sum == 3);
  CHECK(zvf_block_next_row(&reader, row) == ZVF_BLOCK_OK);
  CHECK(row[0].integer == 4 && row[1].integer == 3 && row[2].size == 0 && row[3].cardinal == 0);
  CHECK(zvf_block_next_row(&reader, row) == ZVF_BLOCK_END);
  CHECK(zvf_block_open(&reader, &zvf_block_group_list, block, sizeof block - 1) == ZVF_BLOCK_OK);
  CHECK(zvf_block_next_row(&reader, row) == ZVF_BLOCK_OK);
  CHECK(zvf_block_next_row(&reader, row) == ZVF_BLOCK_TRUNCATED);
}

/* A refusal in place of the group list: told from the list, its reason read. */
static void UseRefusal(void) {
  static const uint8_t refusal[] = {
      'U', 14, 0, 0, 0, 'r', 0, 'e', 0, 'f', 0, 'u', 0, 's', 0, 'e', 0, 'd', 0, '|', /* "refused" */
      'U', 2, 0, 0, 0, 'x', 0, '|'};                                                  /* "x" */
  static const uint8_t list[] = {'c', 0, 0, 0, 0, '|'};                               /* no groups */
  zvf_block_value reason;
  CHECK(zvf_block_is_refusal(refusal, sizeof refusal, &reason));
  CHECK(reason.size == 2 && zvf_block_text_unit(&reason, 0) == 'x');
  CHECK(!zvf_block_is_refusal(list, sizeof list, &reason));
  CHECK(!zvf_block_is_refusal(refusal, sizeof refusal - 1, NULL));
}

/* Every feature through its C table before any connection: a request that
 * cannot be sent returns 0 (never a request id) and no callback runs; the
 * notifier and the messages take their arguments and return. A wrong slot or
 * calling convention would crash here or fail a check. */
static void UseFeatures(zvf_client* client) {
  const zvf_client_vtbl* c = client->lpVtbl;
  zvf_interface* intf = NULL;
  if (c->GetInterface(client, &ZVF_GUID_VIEWGENERATOR, &intf)) {
    zvf_view_generator* v = (zvf_view_generator*)intf;
    CHECK(v->lpVtbl->RequestNamedView(v, ViewReady, NULL, T("Name")) == 0);
    CHECK(v->lpVtbl->RequestGroupView(v, ViewReady, NULL, 3, true) == 0);
    v->lpVtbl->Release(v);
  } else {
    CHECK(!"view generator");
  }
  intf = NULL;
  if (c->GetInterface(client, &ZVF_GUID_GROUPMANAGER, &intf)) {
    zvf_group_manager* g = (zvf_group_manager*)intf;
    CHECK(g->lpVtbl->MoveGroup(g, ListReady, NULL, 1, 2, 0) == 0);
    CHECK(g->lpVtbl->RequestList(g, ListReady, NULL) == 0);
    g->lpVtbl->Release(g);
  } else {
    CHECK(!"group manager");
  }
  intf = NULL;
  if (c->GetInterface(client, &ZVF_GUID_USERDATAMANAGER, &intf)) {
    zvf_user_data_manager* u = (zvf_user_data_manager*)intf;
    u->lpVtbl->SendRating(u, 1, 5);
    CHECK(u->lpVtbl->TagRequestM(u, ListReady, NULL, "ab", 2) == 0);
    u->lpVtbl->Release(u);
  } else {
    CHECK(!"user data manager");
  }
  intf = NULL;
  if (c->GetInterface(client, &ZVF_GUID_CHANGENOTIFIER, &intf)) {
    zvf_change_notifier* n = (zvf_change_notifier*)intf;
    n->lpVtbl->SetTagManagerChangedNotifier(n, NULL, Notified);
    n->lpVtbl->SetTagManagerChangedNotifier(n, NULL, NULL);
    n->lpVtbl->Release(n);
  } else {
    CHECK(!"change notifier");
  }
  const zvf_guid* features[] = {&ZVF_GUID_PREVIEWGENERATOR, &ZVF_GUID_SUMMARYGENERATOR, &ZVF_GUID_LIBRARYMANAGER,
                                &ZVF_GUID_PLUGINMANAGER,    &ZVF_GUID_CYCLEMANAGER,      &ZVF_GUID_REGISTRYFIXER,
                                &ZVF_GUID_IGNOREDFONTS};
  for (size_t i = 0; i < sizeof features / sizeof features[0]; ++i) {
    intf = NULL;
    CHECK(c->HasInterface(client, features[i]));
    CHECK(c->GetInterface(client, features[i], &intf) && intf != NULL);
    if (intf != NULL) intf->lpVtbl->Release(intf);
  }
}

int main(void) {
  StopInit();
  CHECK(!IsServiceInstalled());

  zvf_app_info info;
  memset(&info, 0, sizeof info);
  info.Size = ZVF_APP_INFO_SIZE;
  memcpy(info.Id, T("KMCL"), sizeof info.Id);
  info.Version.Major = 11;
  memcpy(info.Name, T("c host"), 7 * sizeof(zvf_wchar));
  info.AppGUID = ZVF_GUID_SETTINGS; /* any GUID will do */

  zvf_host host = {&kHostVtbl};
  zvf_client* client = NULL;
  CHECK(GetClientInterface(NULL, &host, &client) == ZVF_GET_CLIENT_BAD_ARGUMENT);
  CHECK(GetClientInterface(&info, &host, &client) == ZVF_GET_CLIENT_OK && client != NULL);
  if (client == NULL) {
    ReportChecks();
    return 1;
  }
  zvf_client* second = NULL;
  CHECK(GetClientInterface(&info, &host, &second) == ZVF_GET_CLIENT_EXISTS);

  const zvf_client_vtbl* c = client->lpVtbl;
  CHECK(c->HasInterface(client, &ZVF_GUID_SETTINGS));
  const zvf_guid unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  zvf_interface* intf = NULL;
  CHECK(!c->GetInterface(client, &unknown, &intf) && intf == NULL);
  CHECK(c->GetInterface(client, &ZVF_GUID_SETTINGS, &intf) && intf != NULL);
  if (intf != NULL) {
    UseSettings((zvf_settings*)intf);
    intf->lpVtbl->Release(intf);
  }

  UseFeatures(client);
  UseBlockReader();
  UseRefusal();

  CHECK(c->Connect(client) == ZVF_CONNECT_NOT_INSTALLED);
  CHECK(c->Disconnect(client, StopMethod, (uintptr_t)0x5EED) == 0);
  CHECK(StopWait());
  CHECK(gStopUserData == (uintptr_t)0x5EED);
  c->Release(client);
  FinalizeLibrary();

  return ReportChecks();
}
