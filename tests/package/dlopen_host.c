/* A C99 host that loads the installed library at run time the way the host
 * guide says: by ZVFONTLIB_LIBRARY_FILE, its bare name, so the system's
 * loader finds it (ldconfig's cache, or LD_LIBRARY_PATH). It finds the seven
 * exports, asks whether the service runs and prints the version the headers
 * name. Built by scripts/test-package.sh from the installed headers only.
 *
 *   dlopen_host        exit 0 when the library loads, every export is there
 *                      and the service reports itself running; 1 otherwise */
#include <dlfcn.h>
#include <stdio.h>

#include "fontlibapi/fontlibapi_c.h"

int main(void) {
  static const char* const kExports[] = {"GetClientInterface", "FinalizeLibrary", "IsServiceInstalled",
                                         "IsServiceRunning",   "IsProxyRunning",  "IsProxyConnected",
                                         "StartProxy"};
  void* library = dlopen(ZVFONTLIB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    printf("dlopen %s: %s\n", ZVFONTLIB_LIBRARY_FILE, dlerror());
    return 1;
  }
  int missing = 0;
  for (size_t i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
    if (dlsym(library, kExports[i]) == NULL) {
      printf("missing export %s\n", kExports[i]);
      missing = 1;
    }
  }
  if (missing) return 1;
  /* POSIX allows the object-to-function pointer conversion dlsym needs. */
  bool (*isServiceRunning)(void);
  *(void**)&isServiceRunning = dlsym(library, "IsServiceRunning");
  void (*finalizeLibrary)(void);
  *(void**)&finalizeLibrary = dlsym(library, "FinalizeLibrary");
  const bool running = isServiceRunning();
  finalizeLibrary();
  printf("%s %s: service %s\n", ZVFONTLIB_LIBRARY_FILE, ZVFONTLIB_VERSION_TEXT, running ? "running" : "not running");
  dlclose(library);
  return running ? 0 : 1;
}
