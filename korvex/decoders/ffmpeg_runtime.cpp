#include "korvex/decoders/ffmpeg_runtime.h"

extern "C" {
#include <libavutil/log.h>
}

CRITICAL_SECTION g_FfmpegLock;

namespace {

struct FfmpegRuntime {
  FfmpegRuntime() {
    av_log_set_level(AV_LOG_QUIET);
    InitializeCriticalSectionAndSpinCount(&g_FfmpegLock, 0);
  }
  ~FfmpegRuntime() { DeleteCriticalSection(&g_FfmpegLock); }
};

const FfmpegRuntime g_ffmpegRuntime;

}  // namespace
