// The RZ_ family: a handle face over the core functions with small negative
// results, seconds, powers-of-two speeds, window messages and two legacy
// callbacks, and the recording of the stream that is played.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "korvex/api/ansi_path.h"
#include "korvex/api/core_calls.h"
#include "korvex/api/korvex.h"
#include "korvex/api/output_file.h"
#include "korvex/api/second_name.h"
#include "korvex/api/snapshot_writer.h"
#include "korvex/api/stream_recorder.h"
#include "korvex/formats/frame_kind.h"
#include "korvex/render/display_types.h"
#include "platform/window/window.h"

namespace {

constexpr DWORD kExtensionSize = sizeof(RZ_EXTENSION);
constexpr float kDefaultFrameRate = 25.0f;

// The names RZ_QueryFunction knows, without their prefix.
constexpr const char *kFunctionNames[] = {
    "OpenFile",     "CloseFile",    "GetFileTime", "OpenStream",     "CloseStream",   "InputData",
    "PlaySound",    "StopSound",    "SetVolume",   "Play",           "Stop",          "Pause",
    "SetPlayTime",  "GetPlayTime",  "SetSpeed",    "GetSpeed",       "OneByOne",      "OneByOneBack",
    "StartRecord",  "StopRecord",   "Snapshot",    "Refresh",        "GetPictureSize", "SetMessage",
    "SetDecodeCallBack", "SetDrawCallBack",
};

// Guards the fields of every handle's extension: the setters run on callers'
// threads while the adapters read on the engine's. Never held across a call.
std::mutex g_FieldLock;

// The handles this family opened, each with its running recording (or
// none) and, for a file, the path it plays. A frame callback holds its
// recorder while writing, so a recorder taken out stays alive until that
// write is over.
class CRzHandles {
 public:
  void CloseRecordings() {
    std::lock_guard<std::mutex> hold(m_Lock);
    for (auto &entry : m_Handles) {
      if (entry.second != nullptr) entry.second->Close();
    }
  }
  void Add(PLAY_HANDLE handle, const char *playedFile) {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Handles.emplace(handle, nullptr);
    if (playedFile != nullptr) m_PlayedFiles.emplace(handle, playedFile);
  }
  bool Contains(PLAY_HANDLE handle) {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Handles.count(handle) != 0;
  }
  // Takes the handle out and gives its recorder.
  std::shared_ptr<CStreamRecorder> Remove(PLAY_HANDLE handle) {
    std::lock_guard<std::mutex> hold(m_Lock);
    auto found = m_Handles.find(handle);
    if (found == m_Handles.end()) return nullptr;
    std::shared_ptr<CStreamRecorder> recorder = std::move(found->second);
    m_Handles.erase(found);
    m_PlayedFiles.erase(handle);
    return recorder;
  }
  // The path of the file a handle plays; empty for a stream.
  std::string PlayedFile(PLAY_HANDLE handle) {
    std::lock_guard<std::mutex> hold(m_Lock);
    auto found = m_PlayedFiles.find(handle);
    return found == m_PlayedFiles.end() ? std::string() : found->second;
  }
  std::shared_ptr<CStreamRecorder> Recorder(PLAY_HANDLE handle) {
    std::lock_guard<std::mutex> hold(m_Lock);
    auto found = m_Handles.find(handle);
    return found == m_Handles.end() ? nullptr : found->second;
  }
  // Gives a handle of this family `recorder` (or none) and answers the one
  // it had.
  std::shared_ptr<CStreamRecorder> Exchange(PLAY_HANDLE handle, std::shared_ptr<CStreamRecorder> recorder) {
    std::lock_guard<std::mutex> hold(m_Lock);
    auto found = m_Handles.find(handle);
    if (found == m_Handles.end()) return recorder;
    std::swap(found->second, recorder);
    return recorder;
  }

 private:
  std::mutex m_Lock;
  std::unordered_map<PLAY_HANDLE, std::shared_ptr<CStreamRecorder>> m_Handles;
  std::unordered_map<PLAY_HANDLE, std::string> m_PlayedFiles;
};

// Never destroyed: play loops of handles left open may still call in while
// the library goes.
CRzHandles &g_Handles = *new CRzHandles;

// Recordings of handles left open end with the library: their files are
// closed, and frames that still come are not written.
struct CRecordingsAtUnload {
  CRecordingsAtUnload() = default;
  ~CRecordingsAtUnload() { g_Handles.CloseRecordings(); }
  CRecordingsAtUnload(const CRecordingsAtUnload &) = delete;
  CRecordingsAtUnload &operator=(const CRecordingsAtUnload &) = delete;
} g_RecordingsAtUnload;

// A handle's extension, the handle kept open meanwhile; none for a handle
// this family did not open, whose extension has another size. Adapters let
// it go before calling out, so a user callback never holds the handle.
class CRzExtension {
 public:
  explicit CRzExtension(PLAY_HANDLE handle) : m_hHandle(handle) {
    void *extension = nullptr;
    if (g_Handles.Contains(handle) && Play_LockExtension(handle, &extension) >= 0) {
      m_pExtension = static_cast<RZ_EXTENSION *>(extension);
    }
  }
  ~CRzExtension() {
    if (m_pExtension != nullptr) Play_UnlockExtension(m_hHandle);
  }
  CRzExtension(const CRzExtension &) = delete;
  CRzExtension &operator=(const CRzExtension &) = delete;
  explicit operator bool() const { return m_pExtension != nullptr; }

  template <class Field>
  Field Read(Field RZ_EXTENSION::*field) const {
    std::lock_guard<std::mutex> hold(g_FieldLock);
    return m_pExtension->*field;
  }
  template <class Field>
  void Write(Field RZ_EXTENSION::*field, const Field &value) {
    std::lock_guard<std::mutex> hold(g_FieldLock);
    m_pExtension->*field = value;
  }

 private:
  PLAY_HANDLE m_hHandle;
  RZ_EXTENSION *m_pExtension = nullptr;
};

// Copies of the paths that snapshot notices point to. A posted message may be
// read long after it was sent, so a copy is never freed while the library is
// loaded; a path used again shares its copy.
const char *SavedSnapshotPath(const char *path) {
  static std::mutex lock;
  static std::set<std::string> paths;
  std::lock_guard<std::mutex> hold(lock);
  return paths.insert(path).first->c_str();
}

LONG ReadU32(PLAY_HANDLE handle, DWORD id, DWORD *value) { return CoreAttribute(handle, id, value, sizeof(DWORD)); }

// Sets or clears one enable flag.
LONG ChangeFlag(PLAY_HANDLE handle, DWORD flag, bool on) {
  return on ? CoreChangeFlags(handle, flag, 0) : CoreChangeFlags(handle, 0, flag);
}

LONG RegisterCallback(PLAY_HANDLE handle, DWORD id, PFN_PLAY_CALLBACK callback, void *context, DWORD param = 0) {
  const PLAY_CALLBACK_DESC desc{callback, context, param, 0};
  return Play_RegisterCallbackFunction(handle, id, &desc, sizeof(desc));
}

// A player with this family's extension and the default sound device;
// `playedFile` is the ANSI path of a file player's source.
LONG CreatePlayer(DWORD mode, const void *source, DWORD sourceParam, PLAY_HANDLE *out,
                  const char *playedFile = nullptr) {
  const PLAY_CREATE_PARAM param{sizeof(PLAY_CREATE_PARAM), kExtensionSize, nullptr, {0, 0}, mode, source, sourceParam};
  const LONG result = Play_CreateW(out, &param);
  if (result >= 0) g_Handles.Add(*out, playedFile);
  return result;
}

LONG CoreResult(LONG result) { return result < 0 ? RZ_E_FAIL : RZ_OK; }

// Posts the notice unless its window has gone or it has no message.
void PostNotice(const RZ_NOTICE &notice) {
  if (notice.uMessage != 0 && IsWindow(notice.hWnd)) {
    PostMessageW(notice.hWnd, notice.uMessage, notice.wParam, notice.lParam);
  }
}

void PostNoticeOf(PLAY_HANDLE handle, RZ_NOTICE RZ_EXTENSION::*field) {
  RZ_NOTICE notice{};
  {
    CRzExtension extension(handle);
    if (!extension) return;
    notice = extension.Read(field);
  }
  PostNotice(notice);
}

// x to the power n by squaring, in float; n may be negative.
float PowerOfInt(float x, LONG n) {
  float result = 1.0f, base = x;
  ULONGLONG e = n < 0 ? ULONGLONG(-LONGLONG(n)) : ULONGLONG(n);
  for (;;) {
    if (e & 1) result *= base;
    if (e < 2) break;
    e >>= 1;
    base *= base;
  }
  return n < 0 ? 1.0f / result : result;
}

bool SameNameIgnoringCase(const char *a, const char *b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

// Whether two system-code-page paths name one existing file.
bool NameSameFile(const char *first, const char *second) {
  WCHAR *a = AnsiToWide(first);
  WCHAR *b = AnsiToWide(second);
  const bool same = platform::IsSameFile(a, b);
  std::free(a);
  std::free(b);
  return same;
}

DWORD DecodeTypeOf(DWORD format) {
  switch (format) {
    case FOURCC_YV12:
      return RZ_FRAME_YV12;
    case FOURCC_UYVY:
      return RZ_FRAME_UYVY;
    case FOURCC_I420:
      return RZ_FRAME_I420;
    case FOURCC_YUY2:
      return RZ_FRAME_YUY2;
    case PIXEL_FORMAT_BGR24:
      return RZ_FRAME_BGR24;
    case FOURCC_NV12:
      return RZ_FRAME_NV12;
    default:
      return 0;
  }
}

// ---- the adapters between the engine's callbacks and the family's ----

void RzOnFileEnded(PLAY_HANDLE handle, void *) { PostNoticeOf(handle, &RZ_EXTENSION::stFileEnd); }

void RzOnRecordFrame(PLAY_HANDLE handle, const STREAM_FRAME *frame, void *) {
  std::shared_ptr<CStreamRecorder> recorder = g_Handles.Recorder(handle);
  if (recorder == nullptr || frame == nullptr) return;
  const RECORD_STATE state = recorder->WriteFrame(*frame);
  if (state == RECORD_FULL || state == RECORD_FAILED) PostNoticeOf(handle, &RZ_EXTENSION::stRecordFull);
}

void RzOnDecode(PLAY_HANDLE handle, const PLAY_DECODE_FRAME *frame, void *user) {
  PFN_RZ_DECODE callback = nullptr;
  {
    CRzExtension extension(handle);
    if (!extension) return;
    callback = extension.Read(&RZ_EXTENSION::pfnDecode);
  }
  if (callback == nullptr || frame == nullptr || frame->pFrame == nullptr) return;
  const DWORD type = frame->pFrame->dwFrameType;
  if (type == FRAME_TYPE_AUDIO) {
    const RZ_DECODE_INFO info{0, 0, 0, RZ_FRAME_AUDIO, 0};
    callback(handle, frame->stPcm.pBuffer, frame->stPcm.dwBufferSize, &info, user);
  } else if (IsVideoFrameType(type)) {
    float rate = 0.0f;
    if (CoreAttribute(handle, PLAY_ATTR_VIDEO_FRAME_RATE, &rate, sizeof(rate)) < 0 || !(rate > 0.5f)) {
      rate = kDefaultFrameRate;
    }
    const VIDEO_PICTURE &picture = frame->stPicture;
    const RZ_DECODE_INFO info{DWORD(picture.dwWidth), DWORD(picture.dwHeight), frame->pFrame->dwTimeStamp,
                              DecodeTypeOf(picture.dwFourCC), DWORD(rate + 0.5f)};
    callback(handle, picture.pBuffer, picture.dwBufferSize, &info, user);
  }
}

void RzOnDraw(PLAY_HANDLE handle, const DC_DRAW_INFO *info, void *user) {
  PFN_RZ_DRAW callback = nullptr;
  {
    CRzExtension extension(handle);
    if (!extension) return;
    callback = extension.Read(&RZ_EXTENSION::pfnDraw);
  }
  if (callback != nullptr && info != nullptr) callback(handle, info->hDC, user);
}

template <class Fn>
PFN_PLAY_CALLBACK AsCallback(Fn *function) {
  return reinterpret_cast<PFN_PLAY_CALLBACK>(function);
}

}  // namespace

LONG RZ_GetVersion(LONG *version) {
  if (version == nullptr) return RZ_E_BAD_ARG;
  *version = RZ_VERSION;
  return RZ_OK;
}

LONG RZ_QueryFunction(const char *name, LONG *known) {
  if (known == nullptr) return RZ_E_BAD_ARG;
  *known = 0;
  if (name == nullptr) return RZ_E_BAD_ARG;
  for (const char *candidate : kFunctionNames) {
    if (SameNameIgnoringCase(name, candidate)) {
      *known = 1;
      return RZ_OK;
    }
  }
  return RZ_E_UNKNOWN_FUNCTION;
}

LONG RZ_OpenFile(const char *path, PLAY_HANDLE *out) {
  if (out == nullptr) return RZ_E_BAD_ARG;
  WCHAR *wide = AnsiToWide(path);
  if (wide == nullptr) return RZ_E_BAD_ARG;
  const LONG result = CreatePlayer(PLAY_MODE_FILE, wide, 0, out, path);
  std::free(wide);
  if (result == PLAY_E_UNSUPPORTED) return RZ_E_FILE_FORMAT;
  return CoreResult(result);
}

LONG RZ_OpenStream(const void *head, DWORD headLength, DWORD flag, PLAY_HANDLE *out) {
  if (out == nullptr) return RZ_E_BAD_ARG;
  const LONG result = CreatePlayer(PLAY_MODE_STREAM, head, headLength, out);
  if (result == PLAY_E_UNSUPPORTED) return RZ_E_STREAM_FORMAT;
  if (result < 0) return RZ_E_FAIL;
  // Clears the buffer callback (with a threshold of one frame).
  if (flag != 0) RegisterCallback(*out, PLAY_CALLBACK_BUFFER_ALMOST_EMPTY, nullptr, nullptr, 1);
  return RZ_OK;
}

LONG RZ_CloseFile(PLAY_HANDLE handle) {
  {
    CRzExtension extension(handle);
    if (!extension) return RZ_E_BAD_ARG;
  }
  // Deleting the player ends its play loop, and with it every frame write.
  const LONG result = Play_Release(handle);
  if (result == PLAY_E_IN_CALLBACK) return RZ_E_FAIL;
  if (result < 0) return RZ_E_BAD_ARG;
  if (std::shared_ptr<CStreamRecorder> recorder = g_Handles.Remove(handle)) recorder->Close();
  return RZ_OK;
}
KORVEX_SECOND_NAME(RZ_CloseStream, RZ_CloseFile);

LONG RZ_InputData(PLAY_HANDLE handle, const void *data, DWORD length) {
  const LONG result = Play_InputData(handle, data, length);
  return result == PLAY_E_INPUT_FULL ? RZ_E_INPUT_FULL : CoreResult(result);
}

LONG RZ_PlaySound(PLAY_HANDLE handle) {
  return ChangeFlag(handle, PLAY_FLAG_SOUND_PLAY, true) < 0 ? RZ_E_BAD_ARG : RZ_OK;
}

LONG RZ_StopSound(PLAY_HANDLE handle) {
  return ChangeFlag(handle, PLAY_FLAG_SOUND_PLAY, false) < 0 ? RZ_E_BAD_ARG : RZ_OK;
}

LONG RZ_SetVolume(PLAY_HANDLE handle, DWORD volume) {
  return CoreResult(CoreControl(handle, PLAY_CONTROL_VOLUME, volume));
}

LONG RZ_Play(PLAY_HANDLE handle, HWND window) {
  if (window != nullptr) {
    if (ChangeFlag(handle, PLAY_FLAG_DISPLAY, true) < 0) return RZ_E_BAD_ARG;
    // Viewport 0: the whole picture into the whole client area.
    const VIEWPORT_INFO viewport{sizeof(VIEWPORT_INFO), 0, window, {}, {}, {}};
    if (Play_AddViewport(handle, &viewport) < 0) return RZ_E_BAD_ARG;
  } else {
    Play_RemoveViewport(handle, 0);
  }
  const float speed = 1.0f;
  if (CoreSetSpeed(handle, speed) < 0) return RZ_E_FAIL;
  return CoreResult(CoreCommand(handle, PLAY_COMMAND_PLAY));
}

LONG RZ_Stop(PLAY_HANDLE handle) { return CoreResult(CoreCommand(handle, PLAY_COMMAND_STOP)); }

LONG RZ_Pause(PLAY_HANDLE handle, DWORD) { return CoreResult(CoreCommand(handle, PLAY_COMMAND_PAUSE)); }

LONG RZ_SetPlayTime(PLAY_HANDLE handle, LONG seconds) {
  const LONGLONG ms = LONGLONG(seconds) * 1000;
  if (ms < 0 || ms > LONGLONG(0xFFFFFFFFu)) return RZ_E_FAIL;
  return CoreResult(CoreSeek(handle, PLAY_SEEK_BY_TIME, DWORD(ms)));
}

LONG RZ_GetPlayTime(PLAY_HANDLE handle, LONG *microseconds) {
  if (microseconds == nullptr) return RZ_E_BAD_ARG;
  DWORD ms = 0;
  if (ReadU32(handle, PLAY_ATTR_PLAY_DURATION, &ms) < 0) return RZ_E_FAIL;
  const ULONGLONG us = ULONGLONG(ms) * 1000;
  if (us > 0x7FFFFFFFull) {
    *microseconds = 0x7FFFFFFF;
    return RZ_E_FAIL;
  }
  *microseconds = LONG(us);
  return RZ_OK;
}

LONG RZ_GetFileTime(PLAY_HANDLE handle, LONG *seconds) {
  if (seconds == nullptr) return RZ_E_BAD_ARG;
  DWORD ms = 0;
  if (ReadU32(handle, PLAY_ATTR_FILE_DURATION, &ms) < 0) return RZ_E_FAIL;
  if (ms == 0) {
    *seconds = 0;
    return RZ_E_FAIL;
  }
  *seconds = LONG(ms / 1000);
  return RZ_OK;
}

LONG RZ_SetSpeed(PLAY_HANDLE handle, LONG n) {
  const float speed = PowerOfInt(2.0f, n);
  return CoreResult(CoreSetSpeed(handle, speed));
}

LONG RZ_GetSpeed(PLAY_HANDLE handle, LONG *n) {
  if (n == nullptr) return RZ_E_BAD_ARG;
  float speed = 0.0f;
  if (CoreAttribute(handle, PLAY_ATTR_SPEED, &speed, sizeof(speed)) < 0 || !(speed > 0.0f)) return RZ_E_FAIL;
  *n = LONG(std::lround(std::log2(speed)));
  return RZ_OK;
}

LONG RZ_OneByOne(PLAY_HANDLE handle) {
  DWORD mode = 0, index = 0;
  if (ReadU32(handle, PLAY_ATTR_MODE, &mode) < 0) return RZ_E_FAIL;
  if (mode == PLAY_MODE_FILE) {
    if (CoreCommand(handle, PLAY_COMMAND_PAUSE) < 0 || ReadU32(handle, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX, &index) < 0) {
      return RZ_E_FAIL;
    }
    return CoreResult(CoreSeek(handle, PLAY_SEEK_BY_INDEX, StepIndex(index, true)));
  }
  if (mode != PLAY_MODE_STREAM) return RZ_OK;
  // A stream has no index to seek: it plays for a moment until its frame
  // index moves.
  DWORD start = 0;
  if (CoreCommand(handle, PLAY_COMMAND_PAUSE) < 0 || ReadU32(handle, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX, &start) < 0) {
    return RZ_E_FAIL;
  }
  index = start;
  for (int round = 0; round < 100 && index <= start; ++round) {
    if (CoreCommand(handle, PLAY_COMMAND_PLAY) < 0) return RZ_E_FAIL;
    Sleep(1);
    if (CoreCommand(handle, PLAY_COMMAND_PAUSE) < 0 || ReadU32(handle, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX, &index) < 0) {
      return RZ_E_FAIL;
    }
  }
  return RZ_OK;
}

LONG RZ_OneByOneBack(PLAY_HANDLE handle) {
  DWORD index = 0;
  if (CoreCommand(handle, PLAY_COMMAND_PAUSE) < 0 || ReadU32(handle, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX, &index) < 0) {
    return RZ_E_FAIL;
  }
  return CoreResult(CoreSeek(handle, PLAY_SEEK_BY_INDEX, StepIndex(index, false)));
}

LONG RZ_StartRecord(PLAY_HANDLE handle, const char *path) {
  CRzExtension extension(handle);
  if (!extension) return RZ_E_BAD_ARG;
  // Made anew, the file that is played would be lost.
  const std::string played = g_Handles.PlayedFile(handle);
  if (!played.empty() && NameSameFile(played.c_str(), path)) return RZ_E_CREATE_FILE;
  // A new file over the one being recorded is cut to nothing: the running
  // recording must not write on at its old place.
  std::shared_ptr<CStreamRecorder> running = g_Handles.Recorder(handle);
  if (running != nullptr && NameSameFile(running->Path().c_str(), path)) running->Close();
  auto recorder = std::make_shared<CStreamRecorder>(path, RZ_RECORD_FULL_BYTES);
  if (!recorder->IsOpen()) return RZ_E_CREATE_FILE;
  STREAM_INFO info{};
  if (CoreAttribute(handle, PLAY_ATTR_DEMUX_PROPERTY, &info, sizeof(info)) < 0) return RZ_E_FAIL;
  if (recorder->WriteHead(info) < 0) return RZ_E_CREATE_FILE;
  if (RegisterCallback(handle, PLAY_CALLBACK_STREAM_PARSE, AsCallback(&RzOnRecordFrame), nullptr) < 0) return RZ_E_FAIL;
  extension.Write(&RZ_EXTENSION::hRecordFile, recorder->FileHandle());
  // A recording that ran until now ends here; its file is complete.
  if (std::shared_ptr<CStreamRecorder> previous = g_Handles.Exchange(handle, recorder)) previous->Close();
  return RZ_OK;
}

LONG RZ_StopRecord(PLAY_HANDLE handle) {
  CRzExtension extension(handle);
  if (!extension) return RZ_E_BAD_ARG;
  if (Play_RegisterCallbackFunction(handle, PLAY_CALLBACK_STREAM_PARSE, nullptr, 0) < 0) return RZ_E_BAD_ARG;
  extension.Write(&RZ_EXTENSION::hRecordFile, HANDLE(nullptr));
  std::shared_ptr<CStreamRecorder> recorder = g_Handles.Exchange(handle, nullptr);
  // Close waits for a frame that is being written.
  if (recorder != nullptr && recorder->Close() < 0) return RZ_E_FAIL;
  return RZ_OK;
}

LONG RZ_Snapshot(PLAY_HANDLE handle, const char *path) {
  // The file is made before the picture is taken: a snapshot that fails
  // later leaves it empty or partly written.
  COutputFile file(path);
  if (!file.IsOpen()) return RZ_E_CREATE_FILE;
  if (WriteShownPictureBmp(handle, file) < 0) return RZ_E_FAIL;
  CRzExtension extension(handle);
  if (!extension) return RZ_E_FAIL;
  RZ_NOTICE notice = extension.Read(&RZ_EXTENSION::stSnapshot);
  if (notice.uMessage == 0 || !IsWindow(notice.hWnd)) return RZ_OK;
  notice.wParam = WPARAM(SavedSnapshotPath(path));
  extension.Write(&RZ_EXTENSION::stSnapshot, notice);
  PostNotice(notice);
  return RZ_OK;
}

LONG RZ_GetPictureSize(PLAY_HANDLE handle, LONG *width, LONG *height) {
  if (width == nullptr || height == nullptr) return RZ_E_BAD_ARG;
  DWORD w = 0, h = 0;
  if (ReadU32(handle, PLAY_ATTR_PICTURE_WIDTH, &w) < 0 || ReadU32(handle, PLAY_ATTR_PICTURE_HEIGHT, &h) < 0) {
    return RZ_E_BAD_ARG;
  }
  *width = LONG(w);
  *height = LONG(h);
  return RZ_OK;
}

LONG RZ_SetMessage(PLAY_HANDLE handle, DWORD type, HWND window, UINT message) {
  CRzExtension extension(handle);
  if (!extension) return RZ_E_BAD_ARG;
  const RZ_NOTICE notice{window, message, 0, LPARAM(handle)};
  switch (type) {
    case RZ_MSG_FILE_END: {
      extension.Write(&RZ_EXTENSION::stFileEnd, notice);
      const bool wanted = message != 0 && IsWindow(window);
      const PFN_PLAY_CALLBACK adapter = wanted ? AsCallback(&RzOnFileEnded) : nullptr;
      return CoreResult(RegisterCallback(handle, PLAY_CALLBACK_FILE_ENDED, adapter, nullptr));
    }
    case RZ_MSG_SNAPSHOT: {
      RZ_NOTICE snapshot = notice;
      snapshot.wParam = extension.Read(&RZ_EXTENSION::stSnapshot).wParam;  // the last path stays
      extension.Write(&RZ_EXTENSION::stSnapshot, snapshot);
      return RZ_OK;
    }
    case RZ_MSG_RECORD_FULL:
      extension.Write(&RZ_EXTENSION::stRecordFull, notice);
      return RZ_OK;
    default:
      return RZ_E_FAIL;
  }
}

LONG RZ_SetDecodeCallBack(PLAY_HANDLE handle, PFN_RZ_DECODE callback, void *user) {
  CRzExtension extension(handle);
  if (!extension) return RZ_E_BAD_ARG;
  extension.Write(&RZ_EXTENSION::pfnDecode, callback);
  if (callback == nullptr) return CoreResult(Play_RegisterCallbackFunction(handle, PLAY_CALLBACK_DECODE, nullptr, 0));
  // Without a window the frames are decoded and not shown. A player that
  // never had a window has no display to count windows in: none.
  DWORD count = 0;
  const LONG counted = Play_GetViewport(handle, nullptr, &count);
  if (counted < 0 && counted != PLAY_E_UNSUPPORTED) return RZ_E_FAIL;
  if ((counted < 0 || count == 0) && ChangeFlag(handle, PLAY_FLAG_DISPLAY, false) < 0) return RZ_E_FAIL;
  return CoreResult(RegisterCallback(handle, PLAY_CALLBACK_DECODE, AsCallback(&RzOnDecode), user));
}

LONG RZ_SetDrawCallBack(PLAY_HANDLE handle, PFN_RZ_DRAW callback, void *user) {
  CRzExtension extension(handle);
  if (!extension) return RZ_E_BAD_ARG;
  extension.Write(&RZ_EXTENSION::pfnDraw, callback);
  const PFN_PLAY_CALLBACK adapter = callback != nullptr ? AsCallback(&RzOnDraw) : nullptr;
  return CoreResult(RegisterCallback(handle, PLAY_CALLBACK_DC_RENDER, adapter, user));
}

LONG RZ_Free() { return RZ_OK; }

LONG RZ_Initial(DWORD) { return RZ_OK; }

LONG RZ_Refresh(PLAY_HANDLE) { return RZ_OK; }
