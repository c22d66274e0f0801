// Process-wide FFmpeg state made when the library is loaded: the lock that
// serialises opening and closing decoders, and FFmpeg's log level set quiet.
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
