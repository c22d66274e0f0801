// The QV_PlayM4_ family: a second set of names over the port family. Its
// second names of QV_PLAY_ functions are made next to those functions; these
// are the ones with bodies of their own.
#include "korvex/api/port_calls.h"
#include "platform/kernel/kernel.h"

namespace {

// Rounds of the index waits: about 15 s in all.
constexpr int kIndexWaitRounds = 1001;
constexpr DWORD kIndexWaitMs = 15;

// Polls the attribute until `done` accepts it or the rounds run out.
template <class Done>
void WaitForIndexValue(PLAY_PORT port, DWORD id, Done done) {
  for (int round = 0; round < kIndexWaitRounds; ++round) {
    if (done(PortValue(port, id))) return;
    Sleep(kIndexWaitMs);
  }
}

}  // namespace

DWORD QV_PlayM4_GetFileHeadLength(void) { return STREAM_HEAD_BYTES; }

BOOL QV_PlayM4_OpenStream(PLAY_PORT port, const void *head, DWORD headLength, DWORD) {
  return QV_PLAY_OpenStream(port, head, headLength, 0);
}

BOOL QV_PlayM4_SetStreamOpenMode(PLAY_PORT port, DWORD mode) {
  if (mode == 0) return QV_PLAY_SetStreamOpenMode(port, 1);
  if (mode == 1) return QV_PLAY_SetStreamOpenMode(port, 2);
  return FALSE;
}

BOOL QV_PlayM4_Play(PLAY_PORT port, HWND window) { return QV_PLAY_Play(port, window); }

BOOL QV_PlayM4_Pause(PLAY_PORT port, DWORD pause) {
  return pause != 0 ? QV_PLAY_Pause(port) : QV_PLAY_Play(port, nullptr);
}

BOOL QV_PlayM4_Fast(PLAY_PORT port) { return QV_PLAY_Fast(port); }
BOOL QV_PlayM4_Slow(PLAY_PORT port) { return QV_PLAY_Slow(port); }

BOOL QV_PlayM4_SetColor(PLAY_PORT port, DWORD, LONG brightness, LONG contrast, LONG saturation, LONG hue) {
  return QV_PLAY_SetVideoColor(port, brightness, contrast, saturation, hue, 0);
}

BOOL QV_PlayM4_GetColor(PLAY_PORT port, DWORD, LONG *brightness, LONG *contrast, LONG *saturation, LONG *hue) {
  return QV_PLAY_GetVideoColor(port, brightness, contrast, saturation, hue, 0);
}

BOOL QV_PlayM4_SetDisplayRegion(PLAY_PORT port, DWORD region, const RECT *source, HWND window, DWORD enable) {
  return QV_PLAY_SetDisplayRegion(port, region, source, window, enable);
}

DWORD QV_PlayM4_GetVolume(PLAY_PORT port) { return QV_PLAY_GetVolume(port); }
LONG QV_PlayM4_StopSound(void) { return 0; }
BOOL QV_PlayM4_StopSoundShare(PLAY_PORT port) { return QV_PLAY_CloseSound(port); }

BOOL QV_PlayM4_GetPictureSize(PLAY_PORT port, LONG *width, LONG *height) {
  return QV_PLAY_GetPictureSize(port, width, height);
}

BOOL QV_PlayM4_SetPlayPos(PLAY_PORT port, float ratio) { return QV_PLAY_SetPlayPos(port, ratio); }
float QV_PlayM4_GetPlayPos(PLAY_PORT port) { return QV_PLAY_GetPlayPos(port); }

DWORD QV_PlayM4_GetFileTime(PLAY_PORT port) {
  WaitForIndexValue(port, PLAY_ATTR_FILE_DURATION, [](DWORD ms) { return ms / 1000 != 0; });
  return QV_PLAY_GetFileTimeMilliSec(port) / 1000;
}

DWORD QV_PlayM4_GetFileTotalFrames(PLAY_PORT port) {
  WaitForIndexValue(port, PLAY_ATTR_FILE_VIDEO_FRAME_COUNT, [](DWORD frames) { return frames != 0; });
  return QV_PLAY_GetFileTotalFrames(port);
}
