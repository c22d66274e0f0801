#include "korvex/decoders/ffmpeg_runtime.h"

// Made and deleted by the library's load-time initialisation.
CRITICAL_SECTION g_FfmpegLock;
