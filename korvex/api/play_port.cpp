// The QV_PLAY_ family: players named by port numbers. Each function looks
// its port up in the registry and calls the core without the registry lock.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "korvex/api/ansi_path.h"
#include "korvex/api/core_calls.h"
#include "korvex/api/port_calls.h"
#include "korvex/api/snapshot_writer.h"
#include "korvex/render/display_types.h"
#include "platform/window/window.h"

namespace {

// Bounds shared by QV_PLAY_Fast, QV_PLAY_Slow and QV_PLAY_SetPlaySpeed: speeds stay between 1/16
// and 16 times normal.
constexpr float kFastest = 16.0f;
constexpr float kSlowest = 1.0f / 16.0f;

// Any error code from Play_CreateW is folded into a null handle, so callers learn only that
// creation failed.
PLAY_HANDLE CreatePlayer(DWORD mode, const void *source, DWORD sourceParam) {
  PLAY_CREATE_PARAM param{};
  param.dwSize = sizeof(PLAY_CREATE_PARAM);
  param.dwMode = mode;
  param.pSource = source;
  param.dwSourceParam = sourceParam;
  PLAY_HANDLE player = nullptr;
  return Play_CreateW(&player, &param) >= 0 ? player : nullptr;
}

// Files a new player under `port`; a player that cannot be filed is closed.
BOOL FilePlayer(PLAY_HANDLE player, PLAY_PORT port) {
  // A failed creation arrives here as null and has nothing to release.
  if (player == nullptr) return FALSE;
  if (AddPort(player, port) != nullptr) return TRUE;
  // A player that no port can name would otherwise stay open with no way to reach it.
  Play_Release(player);
  return FALSE;
}

// Like FilePlayer, but the registry picks the port; a failure answers 0.
PLAY_PORT FilePlayerFirstFree(PLAY_HANDLE player) {
  if (player == nullptr) return 0;
  const PortEntryRef entry = AddPortFirstFree(player);
  if (entry != nullptr) return static_cast<PLAY_PORT>(entry->nPort);
  Play_Release(player);
  return 0;
}

// Runs `open` with the UTF-16 copy of an ANSI path; `failed` when the path
// cannot be converted.
template <class Result, class Open>
Result WithWidePath(const char *path, Result failed, Open open) {
  // AnsiToWide allocates the copy, and it is freed with std::free once open returns, whatever open
  // answered.
  WCHAR *wide = AnsiToWide(path);
  if (wide == nullptr) return failed;
  const Result result = open(wide);
  std::free(wide);
  return result;
}

// ok tells whether the attribute was read; when it was not, the speed answered is 0.
float ReadSpeed(PLAY_PORT port, bool *ok) {
  float speed = 0;
  *ok = ReadPortAttribute(port, PLAY_ATTR_SPEED, &speed, sizeof(speed));
  return speed;
}

BOOL SetSpeed(PLAY_PORT port, float speed) {
  const PLAY_HANDLE player = FindPortPlayer(port);
  return player != nullptr && Succeeded(CoreSetSpeed(player, speed));
}

// Play, pause, stop and backward play are all one control, told apart by the command value.
BOOL Command(PLAY_PORT port, DWORD command) { return PortControlValue(port, PLAY_CONTROL_PLAY_STATE, command); }

BOOL Seek(PLAY_PORT port, DWORD type, DWORD value) {
  const PLAY_HANDLE player = FindPortPlayer(port);
  return player != nullptr && Succeeded(CoreSeek(player, type, value));
}

// Pauses and seeks to the frame `step` away from the current one (not
// before the first).
BOOL StepFrame(PLAY_PORT port, int step) {
  // A failed pause answers FALSE with no seek made.
  if (!Command(port, PLAY_COMMAND_PAUSE)) return FALSE;
  const PLAY_HANDLE player = FindPortPlayer(port);
  // Only the sign of step matters: a positive value steps forward, and zero or a negative value
  // steps back.
  return player != nullptr && Succeeded(CoreStepFromShown(player, step > 0));
}

BOOL AddPortViewport(PLAY_PORT port, DWORD id, HWND window, const RECT *source) {
  const PLAY_HANDLE player = FindPortPlayer(port);
  if (player == nullptr) return FALSE;
  // Zero-initialised, so without a source rectangle rcSource keeps its zero value.
  VIEWPORT_INFO viewport{};
  viewport.dwSize = sizeof(VIEWPORT_INFO);
  viewport.dwViewportId = id;
  viewport.hWnd = window;
  if (source != nullptr) viewport.rcSource = *source;
  return Succeeded(Play_AddViewport(player, &viewport));
}

}  // namespace

// These helpers are outside the anonymous namespace, so other files of the port family call them;
// PortValue drives the index waits of the QV_PlayM4_ family.
BOOL PortControl(PLAY_PORT port, DWORD id, const void *value, DWORD length) {
  const PLAY_HANDLE player = FindPortPlayer(port);
  return player != nullptr && Succeeded(Play_SetControl(player, id, value, length));
}

BOOL PortControlValue(PLAY_PORT port, DWORD id, DWORD value) {
  const PLAY_HANDLE player = FindPortPlayer(port);
  return player != nullptr && Succeeded(CoreControl(player, id, value));
}

// A null player answers false without calling the core; every port attribute read ends here.
bool ReadPlayerAttribute(PLAY_HANDLE player, DWORD id, void *value, DWORD length) {
  return player != nullptr && CoreAttribute(player, id, value, length) >= 0;
}

bool ReadPortAttribute(PLAY_PORT port, DWORD id, void *value, DWORD length) {
  return ReadPlayerAttribute(FindPortPlayer(port), id, value, length);
}

// A failed read answers 0, so callers cannot tell an unreadable attribute from a value of 0.
DWORD PortValue(PLAY_PORT port, DWORD id) {
  DWORD value = 0;
  return ReadPortAttribute(port, id, &value, sizeof(value)) ? value : 0;
}

// One call turns the flags in set on and the flags in clear off.
BOOL ChangePortFlags(PLAY_PORT port, DWORD set, DWORD clear) {
  const PLAY_HANDLE player = FindPortPlayer(port);
  return player != nullptr && Succeeded(CoreChangeFlags(player, set, clear));
}

// ---- opening and closing ----

BOOL QV_PLAY_OpenFileW(PLAY_PORT port, const WCHAR *path) {
  // Checked first, so that no player is made for a port that cannot be filed.
  if (port > PLAY_PORT_LAST) return FALSE;
  // A failed creation reaches FilePlayer as null, and FilePlayer answers FALSE.
  return FilePlayer(CreatePlayer(PLAY_MODE_FILE, path, 0), port);
}

BOOL QV_PLAY_OpenFile(PLAY_PORT port, const char *path) {
  // An ANSI path that cannot be converted answers FALSE, and no player is made.
  return WithWidePath<BOOL>(path, FALSE, [port](const WCHAR *wide) { return QV_PLAY_OpenFileW(port, wide); });
}
KORVEX_SECOND_NAME(QV_PLAY_OpenFileA, QV_PLAY_OpenFile);
KORVEX_SECOND_NAME(QV_PlayM4_OpenFile, QV_PLAY_OpenFile);

PLAY_PORT QV_PLAY_OpenFileExW(const WCHAR *path) {
  // No port is given: the registry files the player under the first free port, which is the answer
  // (0 on failure).
  return FilePlayerFirstFree(CreatePlayer(PLAY_MODE_FILE, path, 0));
}

PLAY_PORT QV_PLAY_OpenFileEx(const char *path) {
  return WithWidePath<PLAY_PORT>(path, 0, [](const WCHAR *wide) { return QV_PLAY_OpenFileExW(wide); });
}
KORVEX_SECOND_NAME(QV_PLAY_OpenFileExA, QV_PLAY_OpenFileEx);

BOOL QV_PLAY_OpenStream(PLAY_PORT port, const void *head, DWORD headLength, DWORD) {
  if (port > PLAY_PORT_LAST) return FALSE;
  // The last argument is ignored. headLength becomes dwSourceParam, which Play_CreateW accepts
  // only from 64 to 0x40000 bytes.
  return FilePlayer(CreatePlayer(PLAY_MODE_STREAM, head, headLength), port);
}

PLAY_PORT QV_PLAY_OpenStreamEx(const void *head, DWORD headLength, DWORD) {
  return FilePlayerFirstFree(CreatePlayer(PLAY_MODE_STREAM, head, headLength));
}

// Files and streams are closed the same way, by removing their port from the registry.
BOOL QV_PLAY_CloseFile(PLAY_PORT port) { return RemovePort(port); }
KORVEX_SECOND_NAME(QV_PLAY_CloseStream, QV_PLAY_CloseFile);
KORVEX_SECOND_NAME(QV_PlayM4_CloseFile, QV_PLAY_CloseFile);
KORVEX_SECOND_NAME(QV_PlayM4_CloseStream, QV_PLAY_CloseFile);

// ---- play control ----

BOOL QV_PLAY_Play(PLAY_PORT port, HWND window) {
  // A handle that is not a live window is skipped, so play starts without a viewport. A live
  // window is added as viewport 0 before the speed or state changes.
  if (IsWindow(window) && !AddPortViewport(port, 0, window, nullptr)) return FALSE;
  // Every play resets the speed to normal, so a speed set by Fast or Slow is lost; QV_PlayM4_Pause
  // resumes through here too.
  if (!SetSpeed(port, 1.0f)) return FALSE;
  return Command(port, PLAY_COMMAND_PLAY);
}

BOOL QV_PLAY_Pause(PLAY_PORT port) { return Command(port, PLAY_COMMAND_PAUSE); }
BOOL QV_PLAY_Stop(PLAY_PORT port) { return Command(port, PLAY_COMMAND_STOP); }
KORVEX_SECOND_NAME(QV_PlayM4_Stop, QV_PLAY_Stop);
BOOL QV_PLAY_PlayBack(PLAY_PORT port) { return Command(port, PLAY_COMMAND_PLAY_BACKWARD); }

BOOL QV_PLAY_Fast(PLAY_PORT port) {
  bool ok = false;
  const float speed = ReadSpeed(port, &ok);
  // Example: a speed of 12 doubles to 24 and is held at 16. A failed speed read changes nothing
  // and answers FALSE.
  return ok && SetSpeed(port, std::min(speed * 2, kFastest));
}

BOOL QV_PLAY_Slow(PLAY_PORT port) {
  bool ok = false;
  const float speed = ReadSpeed(port, &ok);
  // Example: 0.1 halves to 0.05 and is raised to 1/16 (0.0625).
  return ok && SetSpeed(port, std::max(speed / 2, kSlowest));
}

BOOL QV_PLAY_SetPlaySpeed(PLAY_PORT port, LONG n, DWORD slow) {
  // n below 1 counts as 1 and n above 16 counts as 16, and slow picks the reciprocal. Example: n =
  // 4 gives 0.25 with slow and 4 without; n = 0 gives 1 either way.
  float speed = static_cast<float>(n);
  if (speed <= 1.0f) speed = 1.0f;
  if (speed >= kFastest) speed = kFastest;
  return SetSpeed(port, slow != 0 ? 1.0f / speed : speed);
}

// StepFrame pauses first, so stepping leaves the player paused.
BOOL QV_PLAY_OneByOne(PLAY_PORT port) { return StepFrame(port, 1); }
KORVEX_SECOND_NAME(QV_PLAY_PlayBySingleFrame, QV_PLAY_OneByOne);
KORVEX_SECOND_NAME(QV_PlayM4_OneByOne, QV_PLAY_OneByOne);
BOOL QV_PLAY_OneByOneBack(PLAY_PORT port) { return StepFrame(port, -1); }
KORVEX_SECOND_NAME(QV_PLAY_PlayBySingleFrameBack, QV_PLAY_OneByOneBack);

// Frame, time and ratio seeks differ only in the seek type and value handed to the core.
BOOL QV_PLAY_SetCurrentFrameNum(PLAY_PORT port, DWORD frame) { return Seek(port, PLAY_SEEK_BY_INDEX, frame); }
BOOL QV_PLAY_SetPlayedTime(PLAY_PORT port, DWORD ms) { return Seek(port, PLAY_SEEK_BY_TIME, ms); }
KORVEX_SECOND_NAME(QV_PLAY_SetPlayTime, QV_PLAY_SetPlayedTime);
KORVEX_SECOND_NAME(QV_PLAY_SetPlayedTimeEx, QV_PLAY_SetPlayedTime);
BOOL QV_PLAY_SetPlayPos(PLAY_PORT port, float ratio) {
  const PLAY_HANDLE player = FindPortPlayer(port);
  return player != nullptr && Succeeded(CoreSeekRatio(player, ratio));
}

BOOL QV_PLAY_SetVolume(PLAY_PORT port, DWORD volume) {
  // Volumes above 0xFFFF are held at 0xFFFF, the same bound QV_PLAY_GetVolume masks to.
  return PortControlValue(port, PLAY_CONTROL_VOLUME, std::min<DWORD>(volume, 0xFFFF));
}
KORVEX_SECOND_NAME(QV_PlayM4_SetVolume, QV_PLAY_SetVolume);

BOOL QV_PLAY_SetVideoColor(PLAY_PORT port, LONG brightness, LONG contrast, LONG saturation, LONG hue, DWORD) {
  // The signed values are cast to DWORD for the control, and QV_PLAY_GetVideoColor casts them back
  // to LONG; the final field is 0.
  const COLOR_ADJUST colour = {sizeof(COLOR_ADJUST),       static_cast<DWORD>(brightness),
                               static_cast<DWORD>(contrast), static_cast<DWORD>(saturation),
                               static_cast<DWORD>(hue),      0};
  return PortControl(port, PLAY_CONTROL_VIDEO_COLOR, &colour, sizeof(colour));
}

BOOL QV_PLAY_SetStreamMode(PLAY_PORT port, DWORD mode) {
  return PortControlValue(port, PLAY_CONTROL_STREAM_MODE, mode);
}
BOOL QV_PLAY_SetCPULimitEx(PLAY_PORT port, DWORD limit) { return PortControlValue(port, PLAY_CONTROL_CPU_LIMIT, limit); }
// RESET_BUFFER is the only control Play_SetControl accepts with a null value.
BOOL QV_PLAY_ResetSourceBuffer(PLAY_PORT port) { return PortControl(port, PLAY_CONTROL_RESET_BUFFER, nullptr, 0); }
KORVEX_SECOND_NAME(QV_PlayM4_ResetSourceBuffer, QV_PLAY_ResetSourceBuffer);

// Audio and video input share this one path; the data is passed to the player as given.
BOOL QV_PLAY_InputAudioData(PLAY_PORT port, const void *data, DWORD length) {
  const PLAY_HANDLE player = FindPortPlayer(port);
  return player != nullptr && Succeeded(Play_InputData(player, data, length));
}
KORVEX_SECOND_NAME(QV_PLAY_InputVideoData, QV_PLAY_InputAudioData);
KORVEX_SECOND_NAME(QV_PlayM4_InputData, QV_PLAY_InputAudioData);
// The fourth argument is ignored.
BOOL QV_PLAY_InputData(PLAY_PORT port, const void *data, DWORD length, DWORD) {
  return QV_PLAY_InputAudioData(port, data, length);
}

// ---- enable flags ----

BOOL QV_PLAY_OpenSound(PLAY_PORT port) {
  // Opening sound turns on audio decoding as well as playback, before the volume is looked at.
  if (!ChangePortFlags(port, PLAY_FLAG_AUDIO_DECODE | PLAY_FLAG_SOUND_PLAY, 0)) return FALSE;
  DWORD volume = 0;
  // A volume that cannot be read, or is already non-zero, is kept. Only a volume of 0 is raised to
  // full (0xFFFF).
  if (!ReadPortAttribute(port, PLAY_ATTR_VOLUME, &volume, sizeof(volume)) || volume != 0) return TRUE;
  return PortControlValue(port, PLAY_CONTROL_VOLUME, 0xFFFF);
}
KORVEX_SECOND_NAME(QV_PLAY_PlaySound, QV_PLAY_OpenSound);
KORVEX_SECOND_NAME(QV_PlayM4_PlaySoundShare, QV_PLAY_OpenSound);

BOOL QV_PLAY_CloseSound(PLAY_PORT port) {
  // Clears both flags, so audio decoding stops as well as sound playback.
  return ChangePortFlags(port, 0, PLAY_FLAG_AUDIO_DECODE | PLAY_FLAG_SOUND_PLAY);
}

BOOL QV_PLAY_SetParseOnly(PLAY_PORT port, DWORD parseOnly) {
  const DWORD decode = PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE;
  // Parse-only turns both video and audio decoding off. Leaving it turns both back on, audio
  // included, even if sound was never opened.
  return parseOnly != 0 ? ChangePortFlags(port, 0, decode) : ChangePortFlags(port, decode, 0);
}

BOOL QV_PLAY_SetPlayOption(PLAY_PORT port, DWORD render, DWORD sound) {
  // Each flag is set or cleared by its own argument, so one call fixes both.
  const DWORD set = (render ? PLAY_FLAG_DISPLAY : 0) | (sound ? PLAY_FLAG_SOUND_PLAY : 0);
  const DWORD clear = (render ? 0 : PLAY_FLAG_DISPLAY) | (sound ? 0 : PLAY_FLAG_SOUND_PLAY);
  return ChangePortFlags(port, set, clear);
}

BOOL QV_PLAY_SetDecodeMode(PLAY_PORT port, DWORD mode) {
  // Mode 1 clears the hardware decode flag, modes 2 and 3 both set it, and any other mode is
  // refused. QV_PLAY_GetDecodeMode answers 3 only for a CUDA decoder.
  switch (mode) {
    case 1:
      return ChangePortFlags(port, 0, PLAY_FLAG_HARDWARE_DECODE);
    case 2:
    case 3:
      return ChangePortFlags(port, PLAY_FLAG_HARDWARE_DECODE, 0);
    default:
      return FALSE;
  }
}

// ---- values read ----

DWORD QV_PLAY_GetFileTimeMilliSec(PLAY_PORT port) { return PortValue(port, PLAY_ATTR_FILE_DURATION); }
// Whole seconds, truncated: 2999 ms gives 2.
DWORD QV_PLAY_GetFileTime(PLAY_PORT port) { return QV_PLAY_GetFileTimeMilliSec(port) / 1000; }
DWORD QV_PLAY_GetFileTotalFrames(PLAY_PORT port) { return PortValue(port, PLAY_ATTR_FILE_VIDEO_FRAME_COUNT); }
KORVEX_SECOND_NAME(QV_PLAY_GetFileFrames, QV_PLAY_GetFileTotalFrames);
DWORD QV_PLAY_GetCurrentFrameNum(PLAY_PORT port) { return PortValue(port, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX); }
KORVEX_SECOND_NAME(QV_PLAY_GetCurrFrameNum, QV_PLAY_GetCurrentFrameNum);

DWORD QV_PLAY_GetPlayedFrames(PLAY_PORT port) {
  DWORD index = 0;
  // Counts frames as the current index plus one, so index 0 gives 1; a failed read gives 0.
  return ReadPortAttribute(port, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX, &index, sizeof(index)) ? index + 1 : 0;
}
KORVEX_SECOND_NAME(QV_PLAY_GetPlayedFrameNum, QV_PLAY_GetPlayedFrames);
KORVEX_SECOND_NAME(QV_PlayM4_GetPlayedFrames, QV_PLAY_GetPlayedFrames);

DWORD QV_PLAY_GetCurrentFrameTime(PLAY_PORT port) { return PortValue(port, PLAY_ATTR_PLAY_DURATION); }
KORVEX_SECOND_NAME(QV_PLAY_GetPlayedTimeEx, QV_PLAY_GetCurrentFrameTime);
KORVEX_SECOND_NAME(QV_PLAY_GetPlayTime, QV_PLAY_GetCurrentFrameTime);
KORVEX_SECOND_NAME(QV_PlayM4_GetPlayedTime, QV_PLAY_GetCurrentFrameTime);

DWORD QV_PLAY_GetCurrentFrameRate(PLAY_PORT port) {
  float rate = 0;
  // An unreadable rate answers 0 before LegacyFrameRate is reached.
  if (!ReadPortAttribute(port, PLAY_ATTR_VIDEO_FRAME_RATE, &rate, sizeof(rate))) return 0;
  return LegacyFrameRate(rate);
}
KORVEX_SECOND_NAME(QV_PLAY_GetCurrFrameRate, QV_PLAY_GetCurrentFrameRate);
KORVEX_SECOND_NAME(QV_PlayM4_GetCurrentFrameRate, QV_PLAY_GetCurrentFrameRate);

float QV_PLAY_GetPlayPos(PLAY_PORT port) {
  ULONGLONG played = 0, size = 0;
  // Position is bytes played over the file size. A size of 0, or any failed read, answers 0 so
  // there is no division by zero.
  if (!ReadPortAttribute(port, PLAY_ATTR_PLAY_DATA_SIZE, &played, sizeof(played)) ||
      !ReadPortAttribute(port, PLAY_ATTR_FILE_SIZE, &size, sizeof(size)) || size == 0)
    return 0;
  // Divides in double so 64-bit byte counts keep their precision before narrowing to float.
  // Example: 25 MB of 100 MB gives 0.25.
  return static_cast<float>(static_cast<double>(played) / static_cast<double>(size));
}

float QV_PLAY_GetAverageBPS(PLAY_PORT port) {
  float video = 0, audio = 0;
  if (!ReadPortAttribute(port, PLAY_ATTR_VIDEO_BITRATE, &video, sizeof(video)) ||
      !ReadPortAttribute(port, PLAY_ATTR_AUDIO_BITRATE, &audio, sizeof(audio)))
    return 0;
  // Both bit rates must be readable, or the answer is 0 rather than a partial sum.
  return video + audio;
}
KORVEX_SECOND_NAME(QV_PLAY_GetDynamicBPS, QV_PLAY_GetAverageBPS);

// Only the low 16 bits are answered, matching the 0xFFFF bound of QV_PLAY_SetVolume.
DWORD QV_PLAY_GetVolume(PLAY_PORT port) { return PortValue(port, PLAY_ATTR_VOLUME) & 0xFFFF; }
// The second argument is ignored.
DWORD QV_PLAY_GetStreamMode(PLAY_PORT port, DWORD) { return PortValue(port, PLAY_ATTR_STREAM_MODE); }

DWORD QV_PLAY_GetDecodeMode(PLAY_PORT port) {
  VDEC_STATUS status{};
  // An unreadable decoder status answers 1, the same as any decoder that is not CUDA.
  if (!ReadPortAttribute(port, PLAY_ATTR_VDEC_STATUS, &status, sizeof(status))) return 1;
  return status.dwDecoderKind == VDEC_KIND_CUDA ? 3 : 1;
}

BOOL QV_PLAY_GetPictureSize(PLAY_PORT port, LONG *width, LONG *height) {
  if (width == nullptr || height == nullptr) return FALSE;
  LONG w = 0, h = 0;
  // Neither output is written unless both sizes are read.
  if (!ReadPortAttribute(port, PLAY_ATTR_PICTURE_WIDTH, &w, sizeof(w)) ||
      !ReadPortAttribute(port, PLAY_ATTR_PICTURE_HEIGHT, &h, sizeof(h)))
    return FALSE;
  *width = w;
  *height = h;
  return TRUE;
}

BOOL QV_PLAY_GetVideoColor(PLAY_PORT port, LONG *brightness, LONG *contrast, LONG *saturation, LONG *hue, DWORD) {
  if (brightness == nullptr || contrast == nullptr || saturation == nullptr || hue == nullptr) return FALSE;
  COLOR_ADJUST colour{};
  // Nothing is written to the outputs unless the colour attribute is read.
  if (!ReadPortAttribute(port, PLAY_ATTR_VIDEO_COLOR, &colour, sizeof(colour))) return FALSE;
  *brightness = static_cast<LONG>(colour.dwBrightness);
  *contrast = static_cast<LONG>(colour.dwContrast);
  *saturation = static_cast<LONG>(colour.dwSaturation);
  *hue = static_cast<LONG>(colour.dwHue);
  return TRUE;
}

BOOL QV_PLAY_GetCPULimitEx(PLAY_PORT port, DWORD *limit) {
  return limit != nullptr && ReadPortAttribute(port, PLAY_ATTR_CPU_LIMIT, limit, sizeof(*limit));
}

BOOL QV_PLAY_GetFileHead(PLAY_PORT port, BYTE *buffer, DWORD *size) {
  if (size == nullptr) return FALSE;
  STREAM_INFO info{};
  if (!ReadPortAttribute(port, PLAY_ATTR_DEMUX_PROPERTY, &info, sizeof(info))) return FALSE;
  // Only a head starting with one of the two signatures compared here is handed out. Any other
  // head answers TRUE with *size set to 0.
  if (std::memcmp(info.szHead, "QVTK", 4) != 0 && std::memcmp(info.szHead, "TALMO", 5) != 0) {
    *size = 0;
    return TRUE;
  }
  // A *size below STREAM_HEAD_BYTES gets the needed size back with TRUE. A large enough size with
  // a null buffer fails, and after a copy *size is left unchanged.
  if (*size >= STREAM_HEAD_BYTES) {
    if (buffer == nullptr) return FALSE;
    std::memcpy(buffer, info.szHead, STREAM_HEAD_BYTES);
    return TRUE;
  }
  *size = STREAM_HEAD_BYTES;
  return TRUE;
}

// ---- viewports and snapshots ----

BOOL QV_PLAY_SetDisplayRegion(PLAY_PORT port, DWORD region, const RECT *source, HWND window, DWORD enable) {
  // Only regions 0 to 3 are used. The region is the viewport id, so region 0 is the same viewport
  // QV_PLAY_Play adds for its window.
  if (region >= 4) return FALSE;
  if (enable != 0) return AddPortViewport(port, region, window, source);
  const PLAY_HANDLE player = FindPortPlayer(port);
  if (player == nullptr) return FALSE;
  Play_RemoveViewport(player, region);  // a region that was not shown is no failure
  return TRUE;
}

BOOL QV_PLAY_SnapshotW(PLAY_PORT port, const WCHAR *path) {
  const PLAY_HANDLE player = FindPortPlayer(port);
  // The player is looked up before the path is checked, and both must hold before anything is
  // written.
  return player != nullptr && path != nullptr && Succeeded(WriteShownPictureBmp(player, path));
}

BOOL QV_PLAY_SnapShot(PLAY_PORT port, const char *path) {
  return WithWidePath<BOOL>(path, FALSE, [port](const WCHAR *wide) { return QV_PLAY_SnapshotW(port, wide); });
}
KORVEX_SECOND_NAME(QV_PLAY_SnapshotA, QV_PLAY_SnapShot);
KORVEX_SECOND_NAME(QV_PlayM4_CatchPic, QV_PLAY_SnapShot);

// ---- kept for older callers ----

LONG QV_PLAY_GetLastError(PLAY_PORT) { return 0; }
// Every name filed here answers 0 with no effect, whatever its arguments, since they share one
// body that ignores them.
KORVEX_SECOND_NAME(QV_PLAY_GetSourceBufferRemain, QV_PLAY_GetLastError);
KORVEX_SECOND_NAME(QV_PLAY_RefreshPlay, QV_PLAY_GetLastError);
KORVEX_SECOND_NAME(QV_PLAY_SetCPULimit, QV_PLAY_GetLastError);
KORVEX_SECOND_NAME(QV_PLAY_GetCPULimit, QV_PLAY_GetLastError);
KORVEX_SECOND_NAME(QV_PLAY_GetColorKey, QV_PLAY_GetLastError);
KORVEX_SECOND_NAME(QV_PlayM4_FreePort, QV_PLAY_GetLastError);
KORVEX_SECOND_NAME(QV_PlayM4_GetColorKey, QV_PLAY_GetLastError);
KORVEX_SECOND_NAME(QV_PlayM4_GetLastError, QV_PLAY_GetLastError);
KORVEX_SECOND_NAME(QV_PlayM4_GetSourceBufferRemain, QV_PLAY_GetLastError);
KORVEX_SECOND_NAME(QV_PlayM4_PlaySound, QV_PLAY_GetLastError);
KORVEX_SECOND_NAME(QV_PlayM4_RefreshPlay, QV_PLAY_GetLastError);
// Answers 0 and writes nothing through its argument.
LONG QV_PlayM4_GetPort(LONG *) { return 0; }

// Another set of names sharing one body that ignores its arguments and answers 0.
LONG QV_PLAY_GetPicQuality(PLAY_PORT, DWORD) { return 0; }
KORVEX_SECOND_NAME(QV_PLAY_SetPicQuality, QV_PLAY_GetPicQuality);
KORVEX_SECOND_NAME(QV_PlayM4_GetPictureQuality, QV_PLAY_GetPicQuality);
KORVEX_SECOND_NAME(QV_PlayM4_RefreshPlayEx, QV_PLAY_GetPicQuality);
KORVEX_SECOND_NAME(QV_PlayM4_SetPicQuality, QV_PLAY_GetPicQuality);

LONG QV_PLAY_GetIndexInfo(PLAY_PORT, DWORD, DWORD) { return 0; }
KORVEX_SECOND_NAME(QV_PLAY_SetOverlayMode, QV_PLAY_GetIndexInfo);
LONG QV_PLAY_SetParseCallBack(PLAY_PORT, DWORD, DWORD, DWORD) { return 0; }
// Both conversions answer 0 without reading their arguments or writing a file.
LONG QV_PLAY_ConvertToBMPFile(const void *, DWORD, DWORD, DWORD, DWORD, DWORD, const char *) { return 0; }
LONG QV_PLAY_ConvertToBMPFileEx(const void *, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, const char *) {
  return 0;
}
// These answer fixed values without touching any player.
LONG QV_PLAY_GetStreamOpenMode(PLAY_PORT) { return -1; }
LONG QV_PLAY_ResetSourceBufFlag(PLAY_PORT) { return 1; }
LONG QV_PLAY_InitDDraw(HWND) { return 1; }
LONG QV_PLAY_RealeseDDraw(void) { return 1; }
// Does nothing with its argument.
void QV_PLAY_EnableIndexThread(DWORD) {}
