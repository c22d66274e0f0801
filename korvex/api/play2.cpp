// The QV_PLAY2_ family: a named function for every control and attribute of
// the player over the core functions. Every function of the family but
// QV_PLAY2_ResetBuffer has a K_PLAY2_ second name for the same entry.
#include <cstring>

#include "korvex/api/ansi_path.h"
#include "korvex/api/core_calls.h"
#include "korvex/api/handle_call.h"
#include "korvex/api/korvex.h"
#include "korvex/api/play2_frame_info.h"
#include "korvex/api/second_name.h"

namespace {

// Opens a player with the family's extension area for its callbacks.
LONG Open(PLAY_HANDLE *out, DWORD mode, const void *source, DWORD sourceParam) {
  // Value-initialised, so every field not set below starts at zero.
  PLAY_CREATE_PARAM param{};
  param.dwSize = sizeof(PLAY_CREATE_PARAM);
  // The extension area sized here holds the caller's callback functions, which the family's
  // registrations store and its adapters lock.
  param.dwExtensionSize = sizeof(PLAY2_EXTENSION);
  param.dwMode = mode;
  // What source and its parameter mean follows the mode: a stream head and its length, or a wide
  // path and 0.
  param.pSource = source;
  param.dwSourceParam = sourceParam;
  // Stream and file opens both go through the wide create call; the ANSI file open converts its
  // path first.
  return Play_CreateW(out, &param);
}

// One frame forward or back from the one shown, paused (a pause refused
// does not stop the step).
LONG SeekStep(PLAY_HANDLE handle, bool forward) {
  // The pause's own code is dropped, so the caller sees only the step's result.
  QV_PLAY2_Pause(handle);
  return CoreStepFromShown(handle, forward);
}

}  // namespace

LONG QV_PLAY2_OpenStream(PLAY_HANDLE *out, const void *head, DWORD headLength) {
  return Open(out, PLAY_MODE_STREAM, head, headLength);
}
KORVEX_SECOND_NAME(K_PLAY2_OpenStream, QV_PLAY2_OpenStream);

LONG QV_PLAY2_OpenFileW(PLAY_HANDLE *out, const WCHAR *path) { return Open(out, PLAY_MODE_FILE, path, 0); }
KORVEX_SECOND_NAME(K_PLAY2_OpenFileW, QV_PLAY2_OpenFileW);

LONG QV_PLAY2_OpenFileA(PLAY_HANDLE *out, const char *path) {
  const CWidePath wide(path);
  // A path that cannot be converted is reported as PLAY_E_NO_MEMORY and no player is opened;
  // otherwise it takes the same way as the wide open.
  return wide.Failed() ? PLAY_E_NO_MEMORY : QV_PLAY2_OpenFileW(out, wide.Get());
}
KORVEX_SECOND_NAME(K_PLAY2_OpenFileA, QV_PLAY2_OpenFileA);

// Closing is the core release of the handle; the family adds no step of its own.
LONG QV_PLAY2_Close(PLAY_HANDLE handle) { return Play_Release(handle); }
KORVEX_SECOND_NAME(K_PLAY2_Close, QV_PLAY2_Close);

// The flags go to the core as one DWORD value; QV_PLAY2_GetEnableFlag reads the mask back through
// PLAY_ATTR_ENABLE_FLAGS.
LONG QV_PLAY2_SetEnableFlag(PLAY_HANDLE h, DWORD flags) { return CoreControl(h, PLAY_CONTROL_ENABLE_FLAGS, flags); }
KORVEX_SECOND_NAME(K_PLAY2_SetEnableFlag, QV_PLAY2_SetEnableFlag);
LONG QV_PLAY2_Play(PLAY_HANDLE h) { return CoreCommand(h, PLAY_COMMAND_PLAY); }
KORVEX_SECOND_NAME(K_PLAY2_Play, QV_PLAY2_Play);
LONG QV_PLAY2_Pause(PLAY_HANDLE h) { return CoreCommand(h, PLAY_COMMAND_PAUSE); }
KORVEX_SECOND_NAME(K_PLAY2_Pause, QV_PLAY2_Pause);
LONG QV_PLAY2_Stop(PLAY_HANDLE h) { return CoreCommand(h, PLAY_COMMAND_STOP); }
KORVEX_SECOND_NAME(K_PLAY2_Stop, QV_PLAY2_Stop);
LONG QV_PLAY2_PlayBackward(PLAY_HANDLE h) { return CoreCommand(h, PLAY_COMMAND_PLAY_BACKWARD); }
KORVEX_SECOND_NAME(K_PLAY2_PlayBackward, QV_PLAY2_PlayBackward);
// Speed goes through its own core helper, which takes the float as given, while the DWORD controls
// share CoreControl.
LONG QV_PLAY2_SetSpeed(PLAY_HANDLE h, float speed) { return CoreSetSpeed(h, speed); }
KORVEX_SECOND_NAME(K_PLAY2_SetSpeed, QV_PLAY2_SetSpeed);
LONG QV_PLAY2_SetVolume(PLAY_HANDLE h, DWORD volume) { return CoreControl(h, PLAY_CONTROL_VOLUME, volume); }
KORVEX_SECOND_NAME(K_PLAY2_SetVolume, QV_PLAY2_SetVolume);
LONG QV_PLAY2_SetVideoColor(PLAY_HANDLE h, const COLOR_ADJUST *colour) {
  // The colour record goes straight to Play_SetControl by pointer, with its byte size.
  return Play_SetControl(h, PLAY_CONTROL_VIDEO_COLOR, colour, sizeof(COLOR_ADJUST));
}
KORVEX_SECOND_NAME(K_PLAY2_SetVideoColor, QV_PLAY2_SetVideoColor);
LONG QV_PLAY2_SetCpuLimit(PLAY_HANDLE h, DWORD limit) { return CoreControl(h, PLAY_CONTROL_CPU_LIMIT, limit); }
KORVEX_SECOND_NAME(K_PLAY2_SetCpuLimit, QV_PLAY2_SetCpuLimit);
LONG QV_PLAY2_SetStreamMode(PLAY_HANDLE h, DWORD mode) { return CoreControl(h, PLAY_CONTROL_STREAM_MODE, mode); }
KORVEX_SECOND_NAME(K_PLAY2_SetStreamMode, QV_PLAY2_SetStreamMode);
// Reset carries no value: a null pointer with length 0.
LONG QV_PLAY2_ResetBuffer(PLAY_HANDLE h) { return Play_SetControl(h, PLAY_CONTROL_RESET_BUFFER, nullptr, 0); }

// 4 is the byte size of the DWORD out value; the float getter also passes 4, since a float is four
// bytes here.
LONG QV_PLAY2_GetMode(PLAY_HANDLE h, DWORD *v) { return CoreAttribute(h, PLAY_ATTR_MODE, v, 4); }
KORVEX_SECOND_NAME(K_PLAY2_GetMode, QV_PLAY2_GetMode);
LONG QV_PLAY2_GetStreamMode(PLAY_HANDLE h, DWORD *v) { return CoreAttribute(h, PLAY_ATTR_STREAM_MODE, v, 4); }
KORVEX_SECOND_NAME(K_PLAY2_GetStreamMode, QV_PLAY2_GetStreamMode);
LONG QV_PLAY2_GetEnableFlag(PLAY_HANDLE h, DWORD *v) { return CoreAttribute(h, PLAY_ATTR_ENABLE_FLAGS, v, 4); }
KORVEX_SECOND_NAME(K_PLAY2_GetEnableFlag, QV_PLAY2_GetEnableFlag);
LONG QV_PLAY2_GetState(PLAY_HANDLE h, DWORD *v) { return CoreAttribute(h, PLAY_ATTR_STATE, v, 4); }
KORVEX_SECOND_NAME(K_PLAY2_GetState, QV_PLAY2_GetState);
LONG QV_PLAY2_IsPlayBackward(PLAY_HANDLE h, DWORD *v) { return CoreAttribute(h, PLAY_ATTR_PLAY_BACKWARD, v, 4); }
KORVEX_SECOND_NAME(K_PLAY2_IsPlayBackward, QV_PLAY2_IsPlayBackward);
LONG QV_PLAY2_GetSpeed(PLAY_HANDLE h, float *v) { return CoreAttribute(h, PLAY_ATTR_SPEED, v, 4); }
KORVEX_SECOND_NAME(K_PLAY2_GetSpeed, QV_PLAY2_GetSpeed);
LONG QV_PLAY2_GetVolume(PLAY_HANDLE h, DWORD *v) { return CoreAttribute(h, PLAY_ATTR_VOLUME, v, 4); }
KORVEX_SECOND_NAME(K_PLAY2_GetVolume, QV_PLAY2_GetVolume);
LONG QV_PLAY2_GetVideoColor(PLAY_HANDLE h, COLOR_ADJUST *v) {
  return CoreAttribute(h, PLAY_ATTR_VIDEO_COLOR, v, sizeof(COLOR_ADJUST));
}
KORVEX_SECOND_NAME(K_PLAY2_GetVideoColor, QV_PLAY2_GetVideoColor);
LONG QV_PLAY2_GetCpuLimit(PLAY_HANDLE h, DWORD *v) { return CoreAttribute(h, PLAY_ATTR_CPU_LIMIT, v, 4); }
KORVEX_SECOND_NAME(K_PLAY2_GetCpuLimit, QV_PLAY2_GetCpuLimit);
LONG QV_PLAY2_IsStreamBuffering(PLAY_HANDLE h, DWORD *v) { return CoreAttribute(h, PLAY_ATTR_STREAM_BUFFERING, v, 4); }
KORVEX_SECOND_NAME(K_PLAY2_IsStreamBuffering, QV_PLAY2_IsStreamBuffering);
LONG QV_PLAY2_GetPictureSize(PLAY_HANDLE h, DWORD *width, DWORD *height) {
  // Width is read first, and height is asked for only if that worked. A failed width leaves height
  // untouched, while a failed height leaves the width already written.
  const LONG result = CoreAttribute(h, PLAY_ATTR_PICTURE_WIDTH, width, 4);
  return result < 0 ? result : CoreAttribute(h, PLAY_ATTR_PICTURE_HEIGHT, height, 4);
}
KORVEX_SECOND_NAME(K_PLAY2_GetPictureSize, QV_PLAY2_GetPictureSize);
LONG QV_PLAY2_GetBufferedFrameCount(PLAY_HANDLE h, DWORD *v) {
  return CoreAttribute(h, PLAY_ATTR_BUFFERED_FRAME_COUNT, v, 4);
}
KORVEX_SECOND_NAME(K_PLAY2_GetBufferedFrameCount, QV_PLAY2_GetBufferedFrameCount);

LONG QV_PLAY2_InputData(PLAY_HANDLE h, const void *data, DWORD length) { return Play_InputData(h, data, length); }
KORVEX_SECOND_NAME(K_PLAY2_InputData, QV_PLAY2_InputData);

// The named attributes: (name, attribute, out type).
#define KORVEX_PLAY2_ATTRIBUTE(name, id, type) \
  LONG QV_PLAY2_##name(PLAY_HANDLE h, type *v) { return CoreAttribute(h, id, v, sizeof(type)); } \
  KORVEX_SECOND_NAME(K_PLAY2_##name, QV_PLAY2_##name)
// Each expansion passes sizeof(type), so the core gets 8 bytes for the ULONGLONG sizes, 4 for
// DWORD and float, and the full record size for the property and status records.
KORVEX_PLAY2_ATTRIBUTE(IsFileIndexCompleted, PLAY_ATTR_FILE_INDEX_COMPLETED, DWORD);
KORVEX_PLAY2_ATTRIBUTE(IsFileEnded, PLAY_ATTR_FILE_ENDED, DWORD);
KORVEX_PLAY2_ATTRIBUTE(GetFileSize, PLAY_ATTR_FILE_SIZE, ULONGLONG);
KORVEX_PLAY2_ATTRIBUTE(GetPlayDataSize, PLAY_ATTR_PLAY_DATA_SIZE, ULONGLONG);
KORVEX_PLAY2_ATTRIBUTE(GetFileDuration, PLAY_ATTR_FILE_DURATION, DWORD);
KORVEX_PLAY2_ATTRIBUTE(GetPlayDuration, PLAY_ATTR_PLAY_DURATION, DWORD);
KORVEX_PLAY2_ATTRIBUTE(GetFileVideoFrameCount, PLAY_ATTR_FILE_VIDEO_FRAME_COUNT, DWORD);
KORVEX_PLAY2_ATTRIBUTE(GetPlayVideoFrameIndex, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX, DWORD);
KORVEX_PLAY2_ATTRIBUTE(GetKeyFrameDistance, PLAY_ATTR_KEY_FRAME_DISTANCE, DWORD);
KORVEX_PLAY2_ATTRIBUTE(GetKeyFrameInterval, PLAY_ATTR_KEY_FRAME_INTERVAL, DWORD);
KORVEX_PLAY2_ATTRIBUTE(GetVideoFrameRate, PLAY_ATTR_VIDEO_FRAME_RATE, float);
KORVEX_PLAY2_ATTRIBUTE(GetVideoBitrate, PLAY_ATTR_VIDEO_BITRATE, float);
KORVEX_PLAY2_ATTRIBUTE(GetAudioFrameRate, PLAY_ATTR_AUDIO_FRAME_RATE, float);
KORVEX_PLAY2_ATTRIBUTE(GetAudioBitrate, PLAY_ATTR_AUDIO_BITRATE, float);
KORVEX_PLAY2_ATTRIBUTE(GetDemuxProperty, PLAY_ATTR_DEMUX_PROPERTY, STREAM_INFO);
KORVEX_PLAY2_ATTRIBUTE(GetDemuxStatus, PLAY_ATTR_DEMUX_STATUS, DEMUX_STATUS);
KORVEX_PLAY2_ATTRIBUTE(GetVdecStatus, PLAY_ATTR_VDEC_STATUS, VDEC_STATUS);
KORVEX_PLAY2_ATTRIBUTE(GetDisplayStatus, PLAY_ATTR_DISPLAY_STATUS, DISPLAY_STATUS);
KORVEX_PLAY2_ATTRIBUTE(GetAdecStatus, PLAY_ATTR_ADEC_STATUS, ADEC_STATUS);
KORVEX_PLAY2_ATTRIBUTE(GetSoundStatus, PLAY_ATTR_SOUND_STATUS, SOUND_STATUS);
#undef KORVEX_PLAY2_ATTRIBUTE

LONG QV_PLAY2_AddViewport(PLAY_HANDLE h, const VIEWPORT_INFO *viewport) { return Play_AddViewport(h, viewport); }
KORVEX_SECOND_NAME(K_PLAY2_AddViewport, QV_PLAY2_AddViewport);
LONG QV_PLAY2_RemoveViewport(PLAY_HANDLE h, DWORD id) { return Play_RemoveViewport(h, id); }
KORVEX_SECOND_NAME(K_PLAY2_RemoveViewport, QV_PLAY2_RemoveViewport);
LONG QV_PLAY2_GetViewport(PLAY_HANDLE h, VIEWPORT_INFO *viewports, DWORD *count) {
  return Play_GetViewport(h, viewports, count);
}
KORVEX_SECOND_NAME(K_PLAY2_GetViewport, QV_PLAY2_GetViewport);

LONG QV_PLAY2_GetDecodeFrame(PLAY_HANDLE h, DWORD format, PLAY2_FRAME_INFO *info) {
  // A null record is refused before the handle is held, so such a call never takes the handle or a
  // frame.
  if (info == nullptr) return PLAY_E_NULL_POINTER;
  // The frame is read after the core call has handed it out: the handle is
  // held until then, so a close on another thread waits instead of freeing
  // the frame under this call.
  const CHandleCall held(h);
  // A handle that cannot be held is reported as invalid before any frame is asked for.
  if (!held) return PLAY_E_INVALID_HANDLE;
  PLAY_DECODE_FRAME *frame = nullptr;
  // On success the core hands out one frame, which stays the caller's until
  // QV_PLAY2_FreeDecodeFrame, except on the flag-read failure below.
  const LONG result = Play_GetDecodeFrame(h, format, &frame);
  if (result < 0) return result;
  // Nothing of an earlier frame may stay in the record.
  std::memset(info, 0, sizeof(*info));
  info->pDecodeFrame = frame;
  // A decoded frame with no parsed record is given type 0.
  const DWORD type = frame->pFrame != nullptr ? frame->pFrame->dwFrameType : 0;
  info->dwFrameType = type;
  // For a type that is neither audio nor video, the record keeps only the frame pointer and type,
  // and the frame is still handed out.
  if (type != FRAME_TYPE_AUDIO && !IsVideoFrameType(type)) return result;
  // The parsed frame's fields go in first, then the decoded output; audio frames stop after this
  // and read no flags.
  PutParsedFrame(info, frame->pFrame);
  PutDecodedOutput(info, type, frame);
  if (type == FRAME_TYPE_AUDIO) return result;
  DWORD flags = PLAY_FLAG_DEFAULT;
  // The enable flags decide how the picture size below is filled.
  const LONG flagsResult = CoreAttribute(h, PLAY_ATTR_ENABLE_FLAGS, &flags, 4);
  if (flagsResult < 0) {
    // The frame is the caller's only once this call succeeds: give it back
    // so that nothing is held by a failed call.
    Play_FreeDecodeFrame(h, frame);
    std::memset(info, 0, sizeof(*info));
    return flagsResult;
  }
  // With video decoding off, the size is taken from the parsed frame's width and height fields.
  if (!(flags & PLAY_FLAG_VIDEO_DECODE)) {
    info->video.dwWidth = frame->pFrame->wWidth;
    info->video.dwHeight = frame->pFrame->wHeight;
  }
  // On success the call answers the flag read's code, not the frame call's.
  return flagsResult;
}
KORVEX_SECOND_NAME(K_PLAY2_GetDecodeFrame, QV_PLAY2_GetDecodeFrame);

LONG QV_PLAY2_FreeDecodeFrame(PLAY_HANDLE h, PLAY2_FRAME_INFO *info) {
  if (info == nullptr) return PLAY_E_NULL_POINTER;
  // The frame freed is the one the record holds; a failed free leaves the record as it was, so the
  // caller still has the frame pointer.
  const LONG result = Play_FreeDecodeFrame(h, info->pDecodeFrame);
  // Clearing only after a successful free keeps the record and its frame together on failure, and
  // leaves a null frame pointer after success.
  if (result >= 0) std::memset(info, 0, sizeof(*info));
  return result;
}
KORVEX_SECOND_NAME(K_PLAY2_FreeDecodeFrame, QV_PLAY2_FreeDecodeFrame);

// Ratio seeks have their own core helper; time and index seeks share CoreSeek and are told apart
// by the seek kind.
LONG QV_PLAY2_SeekByRatio(PLAY_HANDLE h, float ratio) { return CoreSeekRatio(h, ratio); }
KORVEX_SECOND_NAME(K_PLAY2_SeekByRatio, QV_PLAY2_SeekByRatio);
LONG QV_PLAY2_SeekByTime(PLAY_HANDLE h, DWORD ms) { return CoreSeek(h, PLAY_SEEK_BY_TIME, ms); }
KORVEX_SECOND_NAME(K_PLAY2_SeekByTime, QV_PLAY2_SeekByTime);
LONG QV_PLAY2_SeekByIndex(PLAY_HANDLE h, DWORD index) { return CoreSeek(h, PLAY_SEEK_BY_INDEX, index); }
KORVEX_SECOND_NAME(K_PLAY2_SeekByIndex, QV_PLAY2_SeekByIndex);
// Next and previous index moves are single-frame steps from the shown frame, taken through
// SeekStep with a pause first.
LONG QV_PLAY2_SeekNextIndex(PLAY_HANDLE h) { return SeekStep(h, true); }
KORVEX_SECOND_NAME(K_PLAY2_SeekNextIndex, QV_PLAY2_SeekNextIndex);
LONG QV_PLAY2_SeekPreviousIndex(PLAY_HANDLE h) { return SeekStep(h, false); }
KORVEX_SECOND_NAME(K_PLAY2_SeekPreviousIndex, QV_PLAY2_SeekPreviousIndex);
