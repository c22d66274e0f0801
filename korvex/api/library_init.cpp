// The process-wide objects that exist from the moment the library is loaded
// until it is unloaded, independent of any player. They are made in one fixed
// order by a single static object (so the order does not depend on how the
// linker arranges translation units) and torn down in the reverse order.
// Everything else (buffer pool, worker threads, CUDA) is made on first use by
// its owners. It sets up objects of every layer, so it belongs to the top one
// and is linked into the library and each program that links the engine's
// layers.
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "korvex/api/entry_point.h"
#include "korvex/decoders/thread_budget.h"
#include "korvex/decoders/ffmpeg_runtime.h"
#include "korvex/foundation/init_priority.h"
#include "korvex/foundation/perf_clock.h"
#include "korvex/render/yuv2rgb.h"
#include "platform/kernel/kernel.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Whether the process's environment sets the heap's arena count (the
// variable of its own, or the tunable), which the library then leaves alone.
bool HostSetArenaCount() {
  const char *tunables = std::getenv("GLIBC_TUNABLES");
  return std::getenv("MALLOC_ARENA_MAX") != nullptr ||
         (tunables != nullptr && std::strstr(tunables, "glibc.malloc.arena_max") != nullptr);
}

class CLibraryInit {
 public:
  CLibraryInit() {
    // The entry-point state starts clear (static zero initialisation); its
    // clearing is the matching tear-down step below.
    // Codec run time: this FFmpeg registers its codecs itself and needs no
    // threads-layer attach; only the log level is set, so that FFmpeg writes
    // nothing.
    av_log_set_level(AV_LOG_QUIET);
    LARGE_INTEGER frequency, start;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    g_PerfClock = PERF_CLOCK{frequency.QuadPart, double(frequency.QuadPart) / 1000.0,
                             double(frequency.QuadPart) / 1000000.0, start.QuadPart};
    InitializeCriticalSectionAndSpinCount(&g_FfmpegLock, 0);
    // Each thread that allocates while the others hold the heap gets a heap
    // arena of its own, up to eight a processor by default, and an arena
    // keeps what is freed in it: the pictures of players that closed stay
    // spread over arenas the next players never reuse, and of an arena's
    // free memory only what lies between blocks in use can be handed back.
    // One arena a processor allocates as many at once as decode at once.
    // A host that chose its own arena count keeps it.
    if (!HostSetArenaCount()) mallopt(M_ARENA_MAX, int(UsableProcessors()));
    // g_Yuv2Rgb is constant-initialised; its converter is made on first use.
  }

  ~CLibraryInit() {
    g_Yuv2Rgb.ReleaseConverter();
    DeleteCriticalSection(&g_FfmpegLock);
    // Nothing to undo for g_PerfClock.
    ClearEntryPointState();
  }

  CLibraryInit(const CLibraryInit &) = delete;
  CLibraryInit &operator=(const CLibraryInit &) = delete;
};

// Constructed before the entry point sees the process attach (a later
// priority, see entry_point.cpp) and before any default-priority static object.
__attribute__((init_priority(KORVEX_INIT_PRIORITY_LIBRARY))) CLibraryInit g_LibraryInit;

}  // namespace
