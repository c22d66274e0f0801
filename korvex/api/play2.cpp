// The QV_PLAY2_ family: a named function for every control and attribute of
// the player over the core functions. Each K_PLAY2_ name is a second name of
// the same entry.
#include "korvex/api/korvex.h"

#define KORVEX_TWIN(name) \
  extern "C" __attribute__((alias("QV_PLAY2_" #name))) decltype(QV_PLAY2_##name) K_PLAY2_##name;

namespace {

LONG Control(PLAY_HANDLE handle, DWORD id, DWORD value) { return Play_SetControl(handle, id, &value, sizeof(value)); }

// The length the core reports back is not passed on.
LONG Attribute(PLAY_HANDLE handle, DWORD id, void *value, DWORD length) {
  return Play_GetAttribute(handle, id, value, &length);
}

}  // namespace

LONG QV_PLAY2_OpenStream(PLAY_HANDLE *out, const void *head, DWORD headLength) {
  PLAY_CREATE_PARAM param{};
  param.dwSize = sizeof(PLAY_CREATE_PARAM);
  param.dwExtensionSize = sizeof(PLAY2_EXTENSION);
  param.dwMode = PLAY_MODE_STREAM;
  param.pSource = head;
  param.dwSourceParam = headLength;
  return Play_CreateW(out, &param);
}
KORVEX_TWIN(OpenStream)

LONG QV_PLAY2_Close(PLAY_HANDLE handle) { return Play_Release(handle); }
KORVEX_TWIN(Close)

LONG QV_PLAY2_SetEnableFlag(PLAY_HANDLE h, DWORD flags) { return Control(h, PLAY_CONTROL_ENABLE_FLAGS, flags); }
KORVEX_TWIN(SetEnableFlag)
LONG QV_PLAY2_Play(PLAY_HANDLE h) { return Control(h, PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY); }
KORVEX_TWIN(Play)
LONG QV_PLAY2_Pause(PLAY_HANDLE h) { return Control(h, PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PAUSE); }
KORVEX_TWIN(Pause)
LONG QV_PLAY2_Stop(PLAY_HANDLE h) { return Control(h, PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_STOP); }
KORVEX_TWIN(Stop)
LONG QV_PLAY2_PlayBackward(PLAY_HANDLE h) { return Control(h, PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY_BACKWARD); }
KORVEX_TWIN(PlayBackward)
LONG QV_PLAY2_SetSpeed(PLAY_HANDLE h, float speed) { return Play_SetControl(h, PLAY_CONTROL_SPEED, &speed, 4); }
KORVEX_TWIN(SetSpeed)
LONG QV_PLAY2_SetVolume(PLAY_HANDLE h, DWORD volume) { return Control(h, PLAY_CONTROL_VOLUME, volume); }
KORVEX_TWIN(SetVolume)
LONG QV_PLAY2_SetVideoColor(PLAY_HANDLE h, const COLOR_ADJUST *colour) {
  return Play_SetControl(h, PLAY_CONTROL_VIDEO_COLOR, colour, sizeof(COLOR_ADJUST));
}
KORVEX_TWIN(SetVideoColor)
LONG QV_PLAY2_SetCpuLimit(PLAY_HANDLE h, DWORD limit) { return Control(h, PLAY_CONTROL_CPU_LIMIT, limit); }
KORVEX_TWIN(SetCpuLimit)
LONG QV_PLAY2_SetStreamMode(PLAY_HANDLE h, DWORD mode) { return Control(h, PLAY_CONTROL_STREAM_MODE, mode); }
KORVEX_TWIN(SetStreamMode)
LONG QV_PLAY2_ResetBuffer(PLAY_HANDLE h) { return Play_SetControl(h, PLAY_CONTROL_RESET_BUFFER, nullptr, 0); }

LONG QV_PLAY2_GetMode(PLAY_HANDLE h, DWORD *v) { return Attribute(h, PLAY_ATTR_MODE, v, 4); }
KORVEX_TWIN(GetMode)
LONG QV_PLAY2_GetStreamMode(PLAY_HANDLE h, DWORD *v) { return Attribute(h, PLAY_ATTR_STREAM_MODE, v, 4); }
KORVEX_TWIN(GetStreamMode)
LONG QV_PLAY2_GetEnableFlag(PLAY_HANDLE h, DWORD *v) { return Attribute(h, PLAY_ATTR_ENABLE_FLAGS, v, 4); }
KORVEX_TWIN(GetEnableFlag)
LONG QV_PLAY2_GetState(PLAY_HANDLE h, DWORD *v) { return Attribute(h, PLAY_ATTR_STATE, v, 4); }
KORVEX_TWIN(GetState)
LONG QV_PLAY2_IsPlayBackward(PLAY_HANDLE h, DWORD *v) { return Attribute(h, PLAY_ATTR_PLAY_BACKWARD, v, 4); }
KORVEX_TWIN(IsPlayBackward)
LONG QV_PLAY2_GetSpeed(PLAY_HANDLE h, float *v) { return Attribute(h, PLAY_ATTR_SPEED, v, 4); }
KORVEX_TWIN(GetSpeed)
LONG QV_PLAY2_GetVolume(PLAY_HANDLE h, DWORD *v) { return Attribute(h, PLAY_ATTR_VOLUME, v, 4); }
KORVEX_TWIN(GetVolume)
LONG QV_PLAY2_GetVideoColor(PLAY_HANDLE h, COLOR_ADJUST *v) {
  return Attribute(h, PLAY_ATTR_VIDEO_COLOR, v, sizeof(COLOR_ADJUST));
}
KORVEX_TWIN(GetVideoColor)
LONG QV_PLAY2_GetCpuLimit(PLAY_HANDLE h, DWORD *v) { return Attribute(h, PLAY_ATTR_CPU_LIMIT, v, 4); }
KORVEX_TWIN(GetCpuLimit)
LONG QV_PLAY2_IsStreamBuffering(PLAY_HANDLE h, DWORD *v) { return Attribute(h, PLAY_ATTR_STREAM_BUFFERING, v, 4); }
KORVEX_TWIN(IsStreamBuffering)
LONG QV_PLAY2_GetPictureSize(PLAY_HANDLE h, DWORD *width, DWORD *height) {
  const LONG result = Attribute(h, PLAY_ATTR_PICTURE_WIDTH, width, 4);
  return result < 0 ? result : Attribute(h, PLAY_ATTR_PICTURE_HEIGHT, height, 4);
}
KORVEX_TWIN(GetPictureSize)
LONG QV_PLAY2_GetBufferedFrameCount(PLAY_HANDLE h, DWORD *v) {
  return Attribute(h, PLAY_ATTR_BUFFERED_FRAME_COUNT, v, 4);
}
KORVEX_TWIN(GetBufferedFrameCount)

LONG QV_PLAY2_InputData(PLAY_HANDLE h, const void *data, DWORD length) { return Play_InputData(h, data, length); }
KORVEX_TWIN(InputData)
