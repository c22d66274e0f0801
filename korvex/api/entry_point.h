// The library's entry point: while the library is loaded the process does not
// stop on critical errors; the error mode it had before is restored at unload.
#pragma once

#include "platform/kernel/wintypes.h"

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

// Called for the process attach right after the load-time initialisation and
// for the process detach before its tear-down. Always TRUE.
BOOL DllMain(HMODULE module, DWORD reason, LPVOID reserved);

// Sets the module handle and the saved error mode back to 0 (the last but
// one step of the tear-down at unload).
void ClearEntryPointState();
