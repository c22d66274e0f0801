// The port family's callbacks and window messages in their older forms, and
// pull decoding. The settings live in the port's entry; the entry is the
// context of every engine callback registered here and outlives the player.
#include <cstring>

#include "korvex/api/core_calls.h"
#include "korvex/api/port_calls.h"
#include "korvex/playmode/base_play_mode.h"
#include "korvex/render/display_types.h"
#include "platform/window/window.h"

namespace {

// Passed with every registration in ChangeCallback as the length of the descriptor handed to the
// engine.
constexpr DWORD kCallbackDescLength = sizeof(PLAY_CALLBACK_DESC);

// The output format a caller asks for, as the engine names it; `accepted`
// false when the format is not one of the legacy ones.
DWORD EngineFormat(DWORD format, bool *accepted) {
  // Legacy type codes are turned into their FourCCs first. Any other value passes through
  // unchanged and is then checked against the engine's decode formats, so LEGACY_TYPE_I420 and
  // FOURCC_I420 are accepted alike.
  if (format == LEGACY_TYPE_YUY2) format = FOURCC_YUY2;
  if (format == LEGACY_TYPE_I420) format = FOURCC_I420;
  // 0 (as decoded) is the engine's own choice, not one a legacy caller makes.
  *accepted = format != 0 && IsDecodeFormatSupported(format);
  // A refused format yields 0. QV_PLAY_DecodeOneFrame fails on it, while QV_PLAY_SetDecCallBackEx
  // goes on and registers with 0.
  return *accepted ? format : 0;
}

// Copied field by field because the legacy record puts day of week last, after milliseconds, where
// SYSTEMTIME has it third.
PLAY_LEGACY_TIME LegacyTime(const SYSTEMTIME &time) {
  return PLAY_LEGACY_TIME{time.wYear,   time.wMonth,  time.wDay,          time.wHour,
                          time.wMinute, time.wSecond, time.wMilliseconds, time.wDayOfWeek};
}

WORD ParseKind(const STREAM_FRAME *frame) {
  // Audio frames are told apart by codec. A codec not listed here gets the generic
  // LEGACY_PARSE_AUDIO kind.
  if (frame->dwFrameType == FRAME_TYPE_AUDIO) {
    switch (frame->dwCodec) {
      case AUDIO_CODEC_PCM8:
        return LEGACY_PARSE_AUDIO_PCM8;
      case AUDIO_CODEC_G722:
        return LEGACY_PARSE_AUDIO_G722;
      case AUDIO_CODEC_G726:
        return LEGACY_PARSE_AUDIO_G726;
      case AUDIO_CODEC_G711U:
        return LEGACY_PARSE_AUDIO_G711U;
      default:
        return LEGACY_PARSE_AUDIO;
    }
  }
  // Video kinds are found by offset: a frame type n steps after FRAME_TYPE_I gives the kind n
  // steps after LEGACY_PARSE_VIDEO_I, so both sequences have to keep the same order. ParseAdapter
  // only lets video types reach this line.
  return static_cast<WORD>(LEGACY_PARSE_VIDEO_I + (frame->dwFrameType - FRAME_TYPE_I));
}

// Copies what an adapter needs out of the entry under its settings lock and returns. The user
// callback then runs on that copy with no lock held, and a setter running at the same time cannot
// leave it half changed.
template <class Settings, class Read>
Settings ReadSettings(void *context, Read read) {
  auto *entry = static_cast<PLAY_PORT_ENTRY *>(context);
  std::lock_guard<std::recursive_mutex> hold(entry->settingsLock);
  return read(*entry);
}

// ---- the adapters of the engine callbacks ----

void IndexAdapter(PLAY_HANDLE, void *context) {
  struct Settings {
    LONG port;
    PFN_LEGACY_INDEX callback;
    void *user;
    HWND window;
    UINT message;
  };
  const Settings s = ReadSettings<Settings>(context, [](PLAY_PORT_ENTRY &e) {
    return Settings{e.nPort, e.stSettings.pfnIndex, e.stSettings.pIndexUser, e.stSettings.hMsgWnd, e.stSettings.uMsg};
  });
  // The index callback and the window message are independent, and both fire when both are set.
  // The message carries the port in lParam and 0 in wParam.
  if (s.callback != nullptr) s.callback(s.port, s.user);
  if (IsWindow(s.window)) PostMessageW(s.window, s.message, 0, static_cast<LPARAM>(s.port));
}

void FileEndAdapter(PLAY_HANDLE, void *context) {
  struct Settings {
    LONG port;
    HWND window;
    UINT message;
  };
  const Settings s = ReadSettings<Settings>(
      context, [](PLAY_PORT_ENTRY &e) { return Settings{e.nPort, e.stSettings.hFileEndWnd, e.stSettings.uFileEndMsg}; });
  // The port goes in both wParam and lParam. The window and message were checked once, in
  // QV_PLAY_SetFileEndMsg.
  PostMessageW(s.window, s.message, static_cast<WPARAM>(s.port), static_cast<LPARAM>(s.port));
}

void SourceBufferAdapter(PLAY_HANDLE, DWORD queued, void *context) {
  struct Settings {
    LONG port;
    PFN_LEGACY_SOURCE_BUFFER callback;
    void *user;
  };
  const Settings s = ReadSettings<Settings>(
      context, [](PLAY_PORT_ENTRY &e) { return Settings{e.nPort, e.stSettings.pfnSourceBuffer, e.stSettings.pSourceBufferUser}; });
  // The engine's queued count is passed on as is; the last argument is always 0.
  if (s.callback != nullptr) s.callback(s.port, queued, s.user, 0);
}

void ParseAdapter(PLAY_HANDLE, const STREAM_FRAME *frame, void *context) {
  struct Settings {
    LONG port;
    PFN_LEGACY_PARSE callback;
    void *user;
  };
  const Settings s =
      ReadSettings<Settings>(context, [](PLAY_PORT_ENTRY &e) { return Settings{e.nPort, e.stSettings.pfnParse, e.stSettings.pParseUser}; });
  const bool audio = frame->dwFrameType == FRAME_TYPE_AUDIO;
  // Nothing is delivered without a parse callback, or for a frame that is neither audio nor a
  // video type.
  if (s.callback == nullptr || (!audio && !IsVideoFrameType(frame->dwFrameType))) return;
  // Zero-initialised so the video-only fields stay 0 for audio frames.
  PLAY_LEGACY_PARSE_INFO info{};
  info.wKind = ParseKind(frame);
  info.nHeaderLen = frame->nHeaderLen;
  info.pBuffer = frame->pBuffer;
  info.nPayloadLen = frame->nPayloadLen;
  info.pPayload = frame->pPayload;
  if (!audio) {
    info.dwFrameNumber = frame->dwFrameNumber;
    info.wWidth = frame->wWidth;
    info.wHeight = frame->wHeight;
    info.dwTimeStamp = frame->dwTimeStamp;
    info.stTime = frame->stTime;
    info.llPosition = frame->llPosition;
  }
  s.callback(s.port, &info, s.user);
}

void PortDecodeAdapter(PLAY_HANDLE handle, const PLAY_DECODE_FRAME *frame, void *context) {
  struct Settings {
    LONG port;
    PFN_LEGACY_DECODE decode;
    void *user;
    PFN_LEGACY_DISPLAY display;
    PFN_LEGACY_SNAPSHOT snapshot;
  };
  const Settings s = ReadSettings<Settings>(context, [](PLAY_PORT_ENTRY &e) {
    return Settings{e.nPort, e.stSettings.pfnDecode, e.stSettings.pDecodeUser, e.stSettings.pfnDisplay, e.stSettings.pfnSnapshot};
  });
  // Without its source frame a decoded frame has no type to dispatch on, so it is dropped.
  if (frame->pFrame == nullptr) return;
  if (frame->pFrame->dwFrameType == FRAME_TYPE_AUDIO) {
    if (s.decode != nullptr) {
      // Audio reaches only the decode callback, with no size, duration or rate and a null time
      // pointer. The display and snapshot callbacks get pictures only.
      PLAY_LEGACY_FRAME_INFO info = {0, 0, 0, static_cast<LONG>(LEGACY_TYPE_AUDIO), 0};
      s.decode(s.port, frame->stPcm.pBuffer, frame->stPcm.dwBufferSize, &info, s.user, nullptr);
    }
    return;
  }
  const VIDEO_PICTURE &picture = frame->stPicture;
  const DWORD type = LegacyPictureType(picture.dwFourCC);
  DWORD played = 0;
  // The played duration is read only when a callback that reports it is set. A failed read drops
  // the whole frame, the snapshot callback included.
  if ((s.decode != nullptr || s.display != nullptr) &&
      !ReadPlayerAttribute(handle, PLAY_ATTR_PLAY_DURATION, &played, sizeof(played)))
    return;
  if (s.decode != nullptr) {
    float rate = 0;
    // Only the decode callback needs the rate. LegacyFrameRate rounds it, e.g. 29.97 gives 30 and
    // 0 or less gives 0.
    if (!ReadPlayerAttribute(handle, PLAY_ATTR_VIDEO_FRAME_RATE, &rate, sizeof(rate))) return;
    PLAY_LEGACY_FRAME_INFO info = {picture.dwWidth, picture.dwHeight, static_cast<LONG>(played),
                                   static_cast<LONG>(type), static_cast<LONG>(LegacyFrameRate(rate))};
    PLAY_LEGACY_TIME time = LegacyTime(frame->pFrame->stTime);
    s.decode(s.port, picture.pBuffer, picture.dwBufferSize, &info, s.user, &time);
  }
  if (s.display != nullptr)
    s.display(s.port, picture.pBuffer, picture.dwBufferSize, static_cast<DWORD>(picture.dwWidth),
              static_cast<DWORD>(picture.dwHeight), played, type, 0);
  if (s.snapshot != nullptr)
    s.snapshot(s.port, picture.dwBufferSize, picture.pBuffer, static_cast<DWORD>(picture.dwWidth),
               static_cast<DWORD>(picture.dwHeight), type);
}

void DrawAdapter(PLAY_HANDLE, const DC_DRAW_INFO *draw, void *context) {
  struct Settings {
    LONG port;
    PFN_LEGACY_DRAW callback;
    void *user;
  };
  const Settings s =
      ReadSettings<Settings>(context, [](PLAY_PORT_ENTRY &e) { return Settings{e.nPort, e.stSettings.pfnDraw, e.stSettings.pDrawUser}; });
  // Hands the user callback the device context from the engine's draw info.
  if (s.callback != nullptr) s.callback(s.port, draw->hDC, s.user);
}

// ---- the setters ----

// Changes the port's settings and registers the engine callback `id` with
// the descriptor `change` answers, both under the port's settings lock. A
// registration the engine refuses leaves the earlier settings in place.
template <class Change>
BOOL ChangeCallback(PLAY_PORT port, DWORD id, Change change) {
  const PortEntryRef entry = FindPort(port);
  if (entry == nullptr) return FALSE;
  std::lock_guard<std::recursive_mutex> hold(entry->settingsLock);
  // Kept so a registration the engine refuses can put every setting back, not only the fields
  // `change` wrote.
  const PORT_SETTINGS before = entry->stSettings;
  // The lambda writes the new settings and builds the descriptor from them. Both happen under the
  // lock, so ReadSettings in an adapter sees either the old settings or the new.
  const PLAY_CALLBACK_DESC desc = change(*entry);
  if (Play_RegisterCallbackFunction(entry->hPlayer, id, &desc, kCallbackDescLength) >= 0) return TRUE;
  // The engine keeps its earlier registration; so do the settings.
  entry->stSettings = before;
  return FALSE;
}

template <class Adapter>
PLAY_CALLBACK_DESC Descriptor(bool active, Adapter adapter, PLAY_PORT_ENTRY &entry, DWORD param) {
  // An inactive descriptor has a null function and context, which registers nothing for `id`. The
  // parameter is still passed.
  if (!active) return PLAY_CALLBACK_DESC{nullptr, nullptr, param, 0};
  // The entry is the context, which ReadSettings casts back in each adapter.
  return PLAY_CALLBACK_DESC{reinterpret_cast<PFN_PLAY_CALLBACK>(adapter), &entry, param, 0};
}

// The decode, display and snapshot callbacks share one engine callback.
PLAY_CALLBACK_DESC DecodeDescriptor(PLAY_PORT_ENTRY &e, DWORD format) {
  // The shared engine callback is dropped only when all three are null. The display and snapshot
  // setters pass format 0, so their registration replaces a format chosen earlier through
  // QV_PLAY_SetDecCallBackEx.
  if (e.stSettings.pfnDecode == nullptr && e.stSettings.pfnDisplay == nullptr && e.stSettings.pfnSnapshot == nullptr) return PLAY_CALLBACK_DESC{};
  return Descriptor(true, PortDecodeAdapter, e, format);
}

}  // namespace

// Reverses EngineFormat's mapping for the two YUV formats; any other FourCC is returned unchanged.
DWORD LegacyPictureType(DWORD fourcc) {
  switch (fourcc) {
    case FOURCC_I420:
      return LEGACY_TYPE_I420;
    case FOURCC_YUY2:
      return LEGACY_TYPE_YUY2;
    default:
      return fourcc;
  }
}

BOOL QV_PLAY_SetFileEndMsg(PLAY_PORT port, HWND window, UINT message) {
  // Messages below 0x400 (WM_USER) are refused, so the notice cannot take a system message number.
  if (!IsWindow(window) || message < 0x400) return FALSE;
  return ChangeCallback(port, PLAY_CALLBACK_FILE_ENDED, [&](PLAY_PORT_ENTRY &e) {
    e.stSettings.hFileEndWnd = window;
    e.stSettings.uFileEndMsg = message;
    return Descriptor(true, FileEndAdapter, e, 0);
  });
}
// The same function under its second exported name.
KORVEX_SECOND_NAME(QV_PlayM4_SetFileEndMsg, QV_PLAY_SetFileEndMsg);

BOOL QV_PLAY_SetMsgWnd(PLAY_PORT port, HWND window) {
  return ChangeCallback(port, PLAY_CALLBACK_FILE_INDEX_COMPLETED, [&](PLAY_PORT_ENTRY &e) {
    e.stSettings.hMsgWnd = window;
    e.stSettings.uMsg = WM_FILE_INDEX_COMPLETED;
    // The descriptor is active only when the window is valid, whatever pfnIndex holds.
    // QV_PLAY_SetIndexInfoCallBack likewise looks only at its callback, so the later of the two
    // calls decides whether IndexAdapter stays registered.
    return Descriptor(IsWindow(window), IndexAdapter, e, 0);
  });
}

BOOL QV_PLAY_SetIndexInfoCallBack(PLAY_PORT port, PFN_LEGACY_INDEX callback, void *user) {
  return ChangeCallback(port, PLAY_CALLBACK_FILE_INDEX_COMPLETED, [&](PLAY_PORT_ENTRY &e) {
    e.stSettings.pfnIndex = callback;
    e.stSettings.pIndexUser = user;
    return Descriptor(callback != nullptr, IndexAdapter, e, 0);
  });
}

BOOL QV_PLAY_RegisterDrawDCFun(PLAY_PORT port, PFN_LEGACY_DRAW callback, void *user) {
  return ChangeCallback(port, PLAY_CALLBACK_DC_RENDER, [&](PLAY_PORT_ENTRY &e) {
    e.stSettings.pfnDraw = callback;
    e.stSettings.pDrawUser = user;
    return Descriptor(callback != nullptr, DrawAdapter, e, 0);
  });
}
KORVEX_SECOND_NAME(QV_PlayM4_RigisterDrawFun, QV_PLAY_RegisterDrawDCFun);

BOOL QV_PLAY_SetParseCallBackEx(PLAY_PORT port, PFN_LEGACY_PARSE callback, void *user) {
  return ChangeCallback(port, PLAY_CALLBACK_STREAM_PARSE, [&](PLAY_PORT_ENTRY &e) {
    e.stSettings.pfnParse = callback;
    e.stSettings.pParseUser = user;
    return Descriptor(callback != nullptr, ParseAdapter, e, 0);
  });
}

BOOL QV_PLAY_SetSourceBufferCB(PLAY_PORT port, DWORD threshold, PFN_LEGACY_SOURCE_BUFFER callback, void *user,
                               DWORD) {
  return ChangeCallback(port, PLAY_CALLBACK_BUFFER_ALMOST_EMPTY, [&](PLAY_PORT_ENTRY &e) {
    e.stSettings.pfnSourceBuffer = callback;
    e.stSettings.pSourceBufferUser = user;
    // The threshold travels as the descriptor's parameter; the last argument of the call is
    // ignored.
    return Descriptor(callback != nullptr, SourceBufferAdapter, e, threshold);
  });
}

BOOL QV_PLAY_SetDecCallBackEx(PLAY_PORT port, PFN_LEGACY_DECODE callback, void *user, DWORD, DWORD format) {
  bool accepted = false;
  // Without a callback the format is not checked and 0 is used.
  const DWORD engineFormat = callback != nullptr ? EngineFormat(format, &accepted) : 0;
  return ChangeCallback(port, PLAY_CALLBACK_DECODE, [&](PLAY_PORT_ENTRY &e) {
    e.stSettings.pfnDecode = callback;
    e.stSettings.pDecodeUser = user;
    return DecodeDescriptor(e, engineFormat);
  });
}

BOOL QV_PLAY_SetDecCallBack(PLAY_PORT port, PFN_LEGACY_DECODE callback, DWORD format) {
  // The plain form: no user pointer, with the format passed through.
  return QV_PLAY_SetDecCallBackEx(port, callback, nullptr, 0, format);
}

BOOL QV_PLAY_SetDisplayCallBack(PLAY_PORT port, PFN_LEGACY_DISPLAY callback) {
  return ChangeCallback(port, PLAY_CALLBACK_DECODE, [&](PLAY_PORT_ENTRY &e) {
    e.stSettings.pfnDisplay = callback;
    return DecodeDescriptor(e, 0);
  });
}

BOOL QV_PLAY_SetSnapShotCallBack(PLAY_PORT port, PFN_LEGACY_SNAPSHOT callback) {
  return ChangeCallback(port, PLAY_CALLBACK_DECODE, [&](PLAY_PORT_ENTRY &e) {
    e.stSettings.pfnSnapshot = callback;
    return DecodeDescriptor(e, 0);
  });
}

BOOL QV_PLAY_SetStreamOpenMode(PLAY_PORT port, DWORD mode) {
  DWORD playerMode = 0;
  // Only a port whose player is in stream mode is accepted.
  if (!ReadPortAttribute(port, PLAY_ATTR_MODE, &playerMode, sizeof(playerMode)) || playerMode != PLAY_MODE_STREAM)
    return FALSE;
  if (mode != 1 && mode != 2) return FALSE;
  // Modes 1 and 2 become parameter 0 and 1 with no callback. Mode 2, for example, registers an
  // inactive descriptor with parameter 1 and clears any source-buffer callback set before.
  return QV_PLAY_SetSourceBufferCB(port, mode - 1, nullptr, nullptr, 0);
}

// ---- pull decoding ----

namespace {

// Copies the held frame into the caller's record and gives it back. A
// buffer too small for it (dwSize 0 included) is how callers ask for the
// size: TRUE with the size needed in dwSize, and the frame stays held for the
// next call. Only a null buffer that would be written into is refused; a
// frame without output (sound that did not decode) is delivered empty.
BOOL DeliverHeldFrame(PLAY_PORT_ENTRY &entry, PLAY_DECODE_OUTPUT *output, DWORD *count) {
  PLAY_DECODE_FRAME *frame = entry.pHeldFrame;
  // A frame counts as audio only when its source frame is known; one without a source frame is
  // read through the picture fields.
  const bool audio = frame->pFrame != nullptr && frame->pFrame->dwFrameType == FRAME_TYPE_AUDIO;
  const BYTE *data = audio ? frame->stPcm.pBuffer : frame->stPicture.pBuffer;
  const DWORD length = audio ? frame->stPcm.dwBufferSize : frame->stPicture.dwBufferSize;
  // Size query: only dwSize is written, the frame stays held and count is unchanged. For example,
  // dwSize 0 with a 1382400-byte picture returns TRUE with dwSize 1382400.
  if (output->dwSize < length) {
    output->dwSize = length;
    return TRUE;
  }
  if (length != 0) {
    // An empty frame skips the copy, so a null buffer is allowed then.
    if (output->pBuffer == nullptr) return FALSE;
    std::memcpy(output->pBuffer, data, length);
  }
  output->dwSize = length;
  if (audio) {
    output->dwType = LEGACY_TYPE_AUDIO;
    output->dwSampleRate = frame->stPcm.dwSampleRate;
    // Bits per sample sit in the high 16 bits of dwFormat, so a high word of 16 gives 16.
    output->dwBitsPerSample = frame->stPcm.dwFormat >> 16;
  } else {
    output->dwType = LegacyPictureType(frame->stPicture.dwFourCC);
    output->dwWidth = static_cast<DWORD>(frame->stPicture.dwWidth);
    output->dwHeight = static_cast<DWORD>(frame->stPicture.dwHeight);
    output->dwTimeStamp = frame->pFrame != nullptr ? frame->pFrame->dwTimeStamp : 0;
  }
  // The frame is given back to the engine only after the copy. Count drops by one because this
  // frame no longer waits.
  Play_FreeDecodeFrame(entry.hPlayer, frame);
  entry.pHeldFrame = nullptr;
  --*count;
  return TRUE;
}

}  // namespace

BOOL QV_PLAY_DecodeOneFrame(PLAY_PORT port, const void *data, DWORD length, DWORD format, PLAY_DECODE_OUTPUT *output,
                            DWORD *count) {
  bool accepted = false;
  const DWORD engineFormat = EngineFormat(format, &accepted);
  // Unlike the callback setter, a refused format fails here, as does a null output or count.
  if (!accepted || output == nullptr || count == nullptr) return FALSE;
  const PortEntryRef entry = FindPort(port);
  if (entry == nullptr) return FALSE;
  // The pull lock serialises pulls on one port and ClosePlayer, which frees the held frame under
  // the same lock. Because bClosing is checked after the lock is taken, no frame is fetched once
  // closing has begun.
  std::lock_guard<std::recursive_mutex> pull(entry->pullLock);
  if (entry->bClosing) return FALSE;
  const PLAY_HANDLE player = entry->hPlayer;
  // The first pull switches the player to pull mode with audio and video decoding, once per entry.
  if (entry->bPullMode == 0) {
    const DWORD pull = PLAY_FLAG_PULL_MODE | PLAY_FLAG_AUDIO_DECODE | PLAY_FLAG_VIDEO_DECODE;
    if (CoreChangeFlags(player, pull, 0) < 0) return FALSE;
    entry->bPullMode = 1;
  }
  DWORD mode = 0;
  if (!ReadPlayerAttribute(player, PLAY_ATTR_MODE, &mode, sizeof(mode))) return FALSE;
  // Data is fed only in stream mode. Null or empty data just pulls the next frame.
  if (mode == PLAY_MODE_STREAM && data != nullptr && length != 0 && Play_InputData(player, data, length) < 0)
    return FALSE;
  // A new frame is fetched only when no frame is still held from a size query. On failure nothing
  // is held and count is 0.
  if (entry->pHeldFrame == nullptr && Play_GetDecodeFrame(player, engineFormat, &entry->pHeldFrame) < 0) {
    entry->pHeldFrame = nullptr;
    *count = 0;
    return FALSE;
  }
  if (!ReadPlayerAttribute(player, PLAY_ATTR_BUFFERED_FRAME_COUNT, count, sizeof(*count))) return FALSE;
  // Count is the buffered frames plus the held one. With 3 buffered it becomes 4, and
  // DeliverHeldFrame brings it back to 3 when it hands the frame over; a size query leaves 4.
  ++*count;
  return DeliverHeldFrame(*entry, output, count);
}
