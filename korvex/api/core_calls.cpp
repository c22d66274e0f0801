/*
 * Wraps Play_SetControl, Play_GetAttribute and Play_Seek so that each 4-byte value is passed by
 * the address of a local copy, with its size. Flag changes and single steps are built on these as
 * a read followed by a write.
 */
#include "korvex/api/core_calls.h"

LONG CoreControl(PLAY_HANDLE handle, DWORD id, DWORD value) {
  return Play_SetControl(handle, id, &value, sizeof(value));
}

LONG CoreCommand(PLAY_HANDLE handle, DWORD command) { return CoreControl(handle, PLAY_CONTROL_PLAY_STATE, command); }

LONG CoreSetSpeed(PLAY_HANDLE handle, float speed) {
  return Play_SetControl(handle, PLAY_CONTROL_SPEED, &speed, sizeof(speed));
}

LONG CoreAttribute(PLAY_HANDLE handle, DWORD id, void *value, DWORD length) {
  return Play_GetAttribute(handle, id, value, &length);
}

LONG CoreChangeFlags(PLAY_HANDLE handle, DWORD set, DWORD clear) {
  DWORD flags = 0;
  // A failed read returns its code before anything is written, so the flags stay as they were.
  const LONG result = CoreAttribute(handle, PLAY_ATTR_ENABLE_FLAGS, &flags, sizeof(flags));
  if (result < 0) return result;
  return CoreControl(handle, PLAY_CONTROL_ENABLE_FLAGS, (flags | set) & ~clear);
}

LONG CoreSeek(PLAY_HANDLE handle, DWORD type, DWORD value) { return Play_Seek(handle, type, &value, sizeof(value)); }

LONG CoreSeekRatio(PLAY_HANDLE handle, float ratio) {
  return Play_Seek(handle, PLAY_SEEK_BY_RATIO, &ratio, sizeof(ratio));
}

LONG CoreStepFromShown(PLAY_HANDLE handle, bool forward) {
  DWORD index = 0;
  const LONG result = CoreAttribute(handle, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX, &index, sizeof(index));
  if (result < 0) return result;
  // Stepping back from index 0 seeks to index 0 again, through StepIndex.
  return CoreSeek(handle, PLAY_SEEK_BY_INDEX, StepIndex(index, forward));
}
