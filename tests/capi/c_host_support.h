/* What every C test host shares: the check counters and their marker line,
 * UTF-16 literals, a one-shot event the library's stop thread sets and the
 * main thread waits for (bounded), and a host interface whose notifications
 * do nothing. Each host defines HostFatalError itself. Include once, from the
 * host's only source file. */
#ifndef ZVF_TESTS_CAPI_C_HOST_SUPPORT_H
#define ZVF_TESTS_CAPI_C_HOST_SUPPORT_H

#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* clock_gettime under a strict C standard */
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

/* The marker line the test runner requires; returns the exit code. */
static int ReportChecks(void) {
  printf("ZVF-TESTS-COMPLETE failed=%d run=%d passed=%d\n", gFailed, gRun, gRun - gFailed);
  return gFailed == 0 ? 0 : 1;
}

/* Set by a stop method on the library's stop thread; the main thread waits, bounded. */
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

/* The host interface. It lives in static storage; reference counting is a no-op. */
static int32_t ZVF_CALL HostQueryInterface(zvf_host* self, const zvf_guid* iid, void** object) {
  (void)self;
  (void)iid;
  *object = NULL;
  return ZVF_E_NOINTERFACE;
}
static uint32_t ZVF_CALL HostAddRef(zvf_host* self) { (void)self; return 1; }
static uint32_t ZVF_CALL HostRelease(zvf_host* self) { (void)self; return 1; }
static void ZVF_CALL HostNotification(zvf_host* self) { (void)self; }
static void ZVF_CALL HostFatalError(zvf_host* self, int32_t code, const zvf_wchar* msg, int32_t length);
static const zvf_host_vtbl kHostVtbl = {HostQueryInterface, HostAddRef,       HostRelease,
                                        HostNotification,   HostNotification, HostNotification,
                                        HostNotification,   HostNotification, HostNotification,
                                        HostFatalError};

#endif
