/*
 * Answers system queries from the host. sysconf supplies the processor count and page size, and
 * sched_getaffinity supplies the process affinity. The reported version and the error mode are
 * process-wide atomics that only these calls and a test setter change. The file also builds the
 * kernel32 export table, which merges the thread-pool layer's entries, and sends debug strings to
 * standard error as UTF-8.
 */
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>
#include <sched.h>
#include <unistd.h>

#include "platform/kernel/modules.h"
#include "platform/kernel/text.h"
#include "platform/threadpool/threadpool.h"

namespace {
// Major 6 or above reports build 7601; anything lower reports build 2600.
std::atomic<DWORD> g_osMajorVersion{6};
// Only stored and handed back by SetErrorMode; nothing here acts on it.
std::atomic<UINT> g_errorMode{0};
}  // namespace

namespace platform {

void SetOsMajorVersion(DWORD major) { g_osMajorVersion = major; }

std::span<const ProcEntry> Kernel32Exports() {
  static const ProcEntry kKernel[] = {
      {"GetTickCount", AsProc(GetTickCount)},
      {"QueryPerformanceCounter", AsProc(QueryPerformanceCounter)},
      {"QueryPerformanceFrequency", AsProc(QueryPerformanceFrequency)},
      {"Sleep", AsProc(Sleep)},
  };
  // the kernel's own functions, then the thread-pool layer's
  static const auto *exports = [] {
    // Built once under static initialization and never freed, so the returned span stays valid for
    // every caller.
    auto *entries = new std::vector<ProcEntry>(std::begin(kKernel), std::end(kKernel));
    const auto pools = ThreadpoolExports();
    entries->insert(entries->end(), pools.begin(), pools.end());
    return entries;
  }();
  return *exports;
}

}  // namespace platform

namespace {

// Read once: the count holds for the process's life, as the system's own
// does, and the decoders' thread budget asks for it with every picture
// (reading it opens and reads a file each time).
DWORD OnlineProcessors() {
  static const DWORD count = [] {
    // A failing sysconf, which returns -1, or a count of zero falls back to one processor.
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    return processors > 0 ? DWORD(processors) : DWORD(1);
  }();
  return count;
}

}  // namespace

void GetSystemInfo(SYSTEM_INFO *info) {
  *info = SYSTEM_INFO{};
  info->wProcessorArchitecture = 9;  // x64
  info->dwPageSize = DWORD(sysconf(_SC_PAGESIZE));
  info->dwAllocationGranularity = 65536;
  info->dwNumberOfProcessors = OnlineProcessors();
  // One bit per processor, so 4 processors give 0xF. Shifting by 64 would be undefined, so 64 or
  // more processors set all bits.
  info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR(0)
                                                                 : (DWORD_PTR(1) << info->dwNumberOfProcessors) - 1;
}

// Windows' pseudo handle of the current process.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(intptr_t(-1)); }

BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR *processMask, DWORD_PTR *systemMask) {
  // Serves only the current-process pseudo handle.
  if (process != GetCurrentProcess() || processMask == nullptr || systemMask == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  *systemMask = info.dwActiveProcessorMask;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // When the affinity cannot be read, the process is reported as allowed on every processor in the
  // system mask.
  if (sched_getaffinity(getpid(), sizeof(allowed), &allowed) != 0) {
    *processMask = *systemMask;
    return TRUE;
  }
  DWORD_PTR mask = 0;
  // CPUs past 63 do not fit a DWORD_PTR mask and are left out.
  for (int cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) mask |= DWORD_PTR(1) << cpu;
  *processMask = mask;
  return TRUE;
}

BOOL GetVersionExW(OSVERSIONINFOW *info) {
  if (info == nullptr || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const DWORD major = g_osMajorVersion;
  info->dwMajorVersion = major;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = major >= 6 ? 7601 : 2600;
  info->dwPlatformId = 2;
  info->szCSDVersion[0] = 0;
  return TRUE;
}

// Swaps in the new mode and answers the previous one.
UINT SetErrorMode(UINT mode) { return g_errorMode.exchange(mode); }

void OutputDebugStringW(LPCWSTR text) {
  std::string utf8;
  // Text that fails to convert is dropped, and no newline is added.
  if (text && platform::Utf16ToUtf8(text, utf8)) std::fputs(utf8.c_str(), stderr);
}

void OutputDebugStringA(LPCSTR text) {
  std::string utf8;
  if (text && platform::SystemCodePageToUtf8(text, utf8)) std::fputs(utf8.c_str(), stderr);
}
