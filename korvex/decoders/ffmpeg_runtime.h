// The lock that serialises opening and closing FFmpeg decoders. It is made,
// and FFmpeg's log level set quiet, by the library's load-time initialisation
// (korvex/api/library_init.cpp).
#pragma once

#include "platform/kernel/kernel.h"

extern CRITICAL_SECTION g_FfmpegLock;

// Holds g_FfmpegLock for a scope.
class FfmpegLockGuard {
 public:
  FfmpegLockGuard() { EnterCriticalSection(&g_FfmpegLock); }
  ~FfmpegLockGuard() { LeaveCriticalSection(&g_FfmpegLock); }
  FfmpegLockGuard(const FfmpegLockGuard &) = delete;
  FfmpegLockGuard &operator=(const FfmpegLockGuard &) = delete;
};
