/* Loads and unloads the library twice, as a program that binds it at run
 * time does: the load-time objects are made and torn down in order each
 * time (the sanitizers catch a tear-down that uses an object already gone). */
#include <dlfcn.h>
#include <stdio.h>

#include "korvex/api/korvex.h"

typedef LONG (*PFN_GET_VERSION)(DWORD version[2]);

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  for (int round = 0; round < 2; ++round) {
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
      fprintf(stderr, "dlopen: %s\n", dlerror());
      return 1;
    }
    PFN_GET_VERSION getVersion = (PFN_GET_VERSION)dlsym(library, "Play_GetVersion");
    DWORD version[2] = {0, 0};
    if (getVersion == NULL || getVersion(version) != 0 || version[0] != PLAY_INTERFACE_VERSION) {
      fprintf(stderr, "Play_GetVersion not usable after load %d\n", round);
      return 1;
    }
    if (dlsym(library, "DllMain") != NULL || dlsym(library, "AnsiToWide") != NULL) {
      fprintf(stderr, "internal names are visible\n");
      return 1;
    }
    if (dlclose(library) != 0) {
      fprintf(stderr, "dlclose: %s\n", dlerror());
      return 1;
    }
  }
  return 0;
}
