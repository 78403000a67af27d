/* The host guide's shutdown, from a C host that sees only the installed
 * headers and the shared library: use and release a few features,
 * Disconnect with a stop method that releases the client's last reference
 * (the library then destroys the client on a thread of its own), wait for
 * the stop method, FinalizeLibrary. Finalization must wait for that
 * destruction; run it in a loop under ASan to see it hold.
 * Ends with the marker line the test runner requires. */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L
#endif
#include <stdio.h>
#include <string.h>

#include "fontlibapi/fontlibapi_c.h"

#ifdef _WIN32
#include <windows.h>
#define T(s) L##s
#else
#include <pthread.h>
#include <time.h>
#define T(s) u##s
#endif

static int gRun = 0, gFailed = 0;
#define CHECK(cond)                                                   \
  do {                                                                \
    ++gRun;                                                           \
    if (!(cond)) {                                                    \
      ++gFailed;                                                      \
      printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                                 \
  } while (0)

/* Set by the stop method on the library's stop thread; the main thread waits, bounded. */
#ifdef _WIN32
static HANDLE gStopped;
static void StopInit(void) { gStopped = CreateEventW(NULL, TRUE, FALSE, NULL); }
static void StopSet(void) { SetEvent(gStopped); }
static int StopWait(void) { return WaitForSingleObject(gStopped, 15000) == WAIT_OBJECT_0; }
#else
static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t gCond = PTHREAD_COND_INITIALIZER;
static int gStopFlag = 0; /* guarded by gLock */
static void StopInit(void) {}
static void StopSet(void) {
  pthread_mutex_lock(&gLock);
  gStopFlag = 1;
  pthread_cond_broadcast(&gCond);
  pthread_mutex_unlock(&gLock);
}
static int StopWait(void) {
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += 15;
  pthread_mutex_lock(&gLock);
  while (!gStopFlag && pthread_cond_timedwait(&gCond, &gLock, &until) == 0) {
  }
  int done = gStopFlag;
  pthread_mutex_unlock(&gLock);
  return done;
}
#endif

static int32_t ZVF_CALL HostQueryInterface(zvf_host* self, const zvf_guid* iid, void** object) {
  (void)self;
  (void)iid;
  *object = NULL;
  return ZVF_E_NOINTERFACE;
}
static uint32_t ZVF_CALL HostAddRef(zvf_host* self) { (void)self; return 1; }
static uint32_t ZVF_CALL HostRelease(zvf_host* self) { (void)self; return 1; }
static void ZVF_CALL HostNotification(zvf_host* self) { (void)self; }
static void ZVF_CALL HostFatalError(zvf_host* self, int32_t code, const zvf_wchar* msg, int32_t length) {
  (void)self; (void)code; (void)msg; (void)length;
}
static const zvf_host_vtbl kHostVtbl = {HostQueryInterface, HostAddRef,       HostRelease,
                                        HostNotification,   HostNotification, HostNotification,
                                        HostNotification,   HostNotification, HostNotification,
                                        HostFatalError};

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
  printf("ZVF-TESTS-COMPLETE failed=%d run=%d passed=%d\n", gFailed, gRun, gRun - gFailed);
  return gFailed == 0 ? 0 : 1;
}
