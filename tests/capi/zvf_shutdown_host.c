/* The host guide's shutdown, from a C host that sees only the installed
 * headers and the shared library: use and release a few features,
 * Disconnect with a stop method that releases the client's last reference
 * (the library then destroys the client on a thread of its own), wait for
 * the stop method, FinalizeLibrary. Finalization must wait for that
 * destruction; run it in a loop under ASan to see it hold.
 * Ends with the marker line the test runner requires. */
#include "c_host_support.h"

static void ZVF_CALL HostFatalError(zvf_host* self, int32_t code, const zvf_wchar* msg, int32_t length) {
  (void)self; (void)code; (void)msg; (void)length;
}

/* Releases the client's last reference on the library's stop thread. */
static void ZVF_CALL ReleaseOnStop(uintptr_t user_data) {
  zvf_client* client = (zvf_client*)user_data;
  client->lpVtbl->Release(client);
  StopSet();
}

static void UseFeatures(zvf_client* client) {
  const zvf_client_vtbl* c = client->lpVtbl;
  zvf_interface* intf = NULL;
  CHECK(c->GetInterface(client, &ZVF_GUID_SETTINGS, &intf) && intf != NULL);
  if (intf != NULL) {
    zvf_settings* s = (zvf_settings*)intf;
    s->lpVtbl->WriteInteger(s, T("Shutdown"), T("Int"), 7);
    CHECK(s->lpVtbl->ReadInteger(s, T("Shutdown"), T("Int"), 0) == 7);
    intf->lpVtbl->Release(intf);
  }
  const zvf_guid* features[] = {&ZVF_GUID_VIEWGENERATOR, &ZVF_GUID_GROUPMANAGER, &ZVF_GUID_CHANGENOTIFIER,
                                &ZVF_GUID_FONTSTATMONITOR};
  for (size_t i = 0; i < sizeof features / sizeof features[0]; ++i) {
    intf = NULL;
    CHECK(c->GetInterface(client, features[i], &intf) && intf != NULL);
    if (intf != NULL) intf->lpVtbl->Release(intf);
  }
}

int main(void) {
  StopInit();
  zvf_app_info info;
  memset(&info, 0, sizeof info);
  info.Size = ZVF_APP_INFO_SIZE;
  memcpy(info.Id, T("SHUT"), sizeof info.Id);
  info.AppGUID = ZVF_GUID_SETTINGS; /* any GUID will do */

  zvf_host host = {&kHostVtbl};
  zvf_client* client = NULL;
  CHECK(GetClientInterface(&info, &host, &client) == ZVF_GET_CLIENT_OK && client != NULL);
  if (client != NULL) {
    UseFeatures(client);
    CHECK(client->lpVtbl->Disconnect(client, ReleaseOnStop, (uintptr_t)client) == 0);
    CHECK(StopWait());
  }
  FinalizeLibrary();
  return ReportChecks();
}
