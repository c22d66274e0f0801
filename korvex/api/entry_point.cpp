#include "korvex/api/entry_point.h"

#include "korvex/foundation/init_priority.h"
#include "platform/kernel/kernel.h"

namespace {

struct ENTRY_POINT_STATE {
  HMODULE hModule;
  UINT uSavedErrorMode;
};

ENTRY_POINT_STATE g_EntryPoint;

// Stands in for the loader's calls of the entry point: attach once the
// process-wide objects exist, detach before they are torn down.
class CEntryPointCalls {
 public:
  CEntryPointCalls() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }
  ~CEntryPointCalls() { DllMain(g_EntryPoint.hModule, DLL_PROCESS_DETACH, nullptr); }
  CEntryPointCalls(const CEntryPointCalls &) = delete;
  CEntryPointCalls &operator=(const CEntryPointCalls &) = delete;
};

__attribute__((init_priority(KORVEX_INIT_PRIORITY_ENTRY_POINT))) CEntryPointCalls g_EntryPointCalls;

}  // namespace

BOOL DllMain(HMODULE module, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      g_EntryPoint.hModule = module;
      g_EntryPoint.uSavedErrorMode = SetErrorMode(SEM_FAILCRITICALERRORS);
      break;
    case DLL_PROCESS_DETACH:
      SetErrorMode(g_EntryPoint.uSavedErrorMode);
      break;
    default:
      break;
  }
  return TRUE;
}

void ClearEntryPointState() { g_EntryPoint = ENTRY_POINT_STATE{}; }
