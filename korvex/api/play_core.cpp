// The core object functions: every export family reaches a player through
// these. Each call holds the handle alive (a run-down reference of the handle
// guard) from its checks until the player's operation returns.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>

#include "korvex/api/handle_call.h"
#include "korvex/api/korvex.h"
#include "korvex/playmode/base_play_mode.h"
#include "korvex/playmode/file_mode_rook.h"
#include "korvex/playmode/play_handle.h"
#include "korvex/playmode/stream_mode.h"

namespace {

constexpr DWORD kStreamHeadMin = 64;
constexpr DWORD kStreamHeadMax = 0x40000;
constexpr DWORD kInputMax = 0x1000000;

// Extension locks held per handle, so that an unlock without a lock cannot
// drop the reference that keeps the player alive. Handles are never reused.
// Never destroyed, as the handle registry: calls may come in while the
// process exits.
struct EXTENSION_LOCKS {
  std::mutex guard;
  std::unordered_map<PLAY_HANDLE, DWORD> counts;
};

EXTENSION_LOCKS &ExtensionLocks() {
  static auto *locks = new EXTENSION_LOCKS;
  return *locks;
}

// ---- players left open at exit ----
//
// A process that exits (or unloads the library) with players open would tear
// the library down under their play loops, index builders and display
// workers, which go on calling into it. The first player made registers a
// handler that closes every player left open; registered after everything
// the library had made until then, it runs before their tear-down. From then
// on no player is made: creations hold the lock shared, the handler takes it
// alone, so a player being opened is finished before the handler looks.
std::atomic<bool> g_bClosingDown{false};

std::shared_mutex &CreateLock() {
  static auto *lock = new std::shared_mutex;
  return *lock;
}

void CloseOpenPlayers() {
  {
    std::unique_lock<std::shared_mutex> alone(CreateLock());
    g_bClosingDown = true;
  }
  // A player whose own callback is exiting the process stays: its close
  // would wait for that very callback.
  for (PLAY_HANDLE handle : LivePlayHandles()) Play_Release(handle);
}

void CloseOpenPlayersAtExit() {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(CloseOpenPlayers); });
}

// A player's play loop and workers call its virtual operations until it is
// closed: it is closed whole, before its destructors begin to take it apart.
void DeletePlayer(CBasePlayMode *player) {
  player->Close();
  delete player;
}

template <class Mode>
LONG OpenPlayer(const PLAY_CREATE_PARAM *param, CBasePlayMode **out) {
  CBasePlayMode *player = new (std::nothrow) Mode();
  if (player == nullptr) return PLAY_E_NO_MEMORY;
  const LONG result = player->Open(param);
  if (result < 0) {
    DeletePlayer(player);
    return result;
  }
  *out = player;
  return result;
}

LONG ReadU32Attribute(CBasePlayMode *player, DWORD id, DWORD *value) {
  DWORD length = sizeof(DWORD);
  return player->GetAttribute(id, value, &length);
}

// The checks of a seek that need the player's attributes.
LONG CheckSeek(CBasePlayMode *player, DWORD type, const void *value, DWORD length) {
  DWORD mode = 0, indexed = 0;
  LONG result = ReadU32Attribute(player, PLAY_ATTR_MODE, &mode);
  if (result < 0) return result;
  result = ReadU32Attribute(player, PLAY_ATTR_FILE_INDEX_COMPLETED, &indexed);
  if (result < 0) return result;
  switch (type) {
    case PLAY_SEEK_BY_INDEX: {
      if (length < sizeof(DWORD)) return PLAY_E_BAD_SIZE;
      if (mode == PLAY_MODE_STREAM) return 0;
      if (mode != PLAY_MODE_FILE) return PLAY_E_FAIL;
      if (!indexed) return PLAY_E_INDEX_NOT_READY;
      DWORD frames = 0;
      result = ReadU32Attribute(player, PLAY_ATTR_FILE_VIDEO_FRAME_COUNT, &frames);
      if (result < 0) return result;
      return *static_cast<const DWORD *>(value) < frames ? 0 : PLAY_E_INVALID_ARG;
    }
    case PLAY_SEEK_BY_TIME: {
      if (length < sizeof(DWORD)) return PLAY_E_BAD_SIZE;
      if (!indexed) return PLAY_E_INDEX_NOT_READY;
      DWORD duration = 0;
      result = ReadU32Attribute(player, PLAY_ATTR_FILE_DURATION, &duration);
      if (result < 0) return result;
      return *static_cast<const DWORD *>(value) <= duration ? 0 : PLAY_E_INVALID_ARG;
    }
    case PLAY_SEEK_BY_RATIO: {
      if (length < sizeof(float)) return PLAY_E_BAD_SIZE;
      const float ratio = *static_cast<const float *>(value);
      // Written so that NaN fails too.
      if (!(ratio >= 0.0f && ratio < 1.0f)) return PLAY_E_INVALID_ARG;
      DWORD backward = 0;
      result = ReadU32Attribute(player, PLAY_ATTR_PLAY_BACKWARD, &backward);
      if (result < 0) return result;
      return backward && !indexed ? PLAY_E_INDEX_NOT_READY : 0;
    }
    default:
      return PLAY_E_UNSUPPORTED;
  }
}

}  // namespace

LONG Play_CreateW(PLAY_HANDLE *out, const PLAY_CREATE_PARAM *param) {
  if (out == nullptr || param == nullptr) return PLAY_E_NULL_POINTER;
  if (param->dwSize != sizeof(PLAY_CREATE_PARAM)) return PLAY_E_BAD_SIZE;
  *out = nullptr;
  if (param->dwExtensionSize > PLAY_EXTENSION_SIZE_MAX) return PLAY_E_INVALID_ARG;
  if (param->pSource == nullptr) return PLAY_E_NULL_POINTER;
  std::shared_lock<std::shared_mutex> creating(CreateLock());
  if (g_bClosingDown) return PLAY_E_FAIL;
  CloseOpenPlayersAtExit();
  CBasePlayMode *player = nullptr;
  LONG result;
  switch (param->dwMode) {
    case PLAY_MODE_FILE:
      result = OpenPlayer<CFileMode>(param, &player);
      // A whole-file recording has a player of its own.
      if (result == PLAY_E_OTHER_FORMAT) result = OpenPlayer<CFileModeRook>(param, &player);
      break;
    case PLAY_MODE_STREAM:
      if (param->dwSourceParam < kStreamHeadMin || param->dwSourceParam > kStreamHeadMax) return PLAY_E_INVALID_ARG;
      result = OpenPlayer<CStreamMode>(param, &player);
      break;
    default:
      return PLAY_E_INVALID_ARG;
  }
  if (result < 0) return result;
  *out = player->Handle();
  return result;
}

LONG Play_Release(PLAY_HANDLE handle) {
  CBasePlayMode *player = nullptr;
  const LONG result = ClosePlayHandle(handle, &player);
  if (result < 0) return result;
  {
    EXTENSION_LOCKS &locks = ExtensionLocks();
    std::lock_guard<std::mutex> hold(locks.guard);
    locks.counts.erase(handle);
  }
  DeletePlayer(player);
  return 0;
}

LONG Play_GetExtension(PLAY_HANDLE handle, void **out) {
  CHandleCall player(handle);
  if (!player) return PLAY_E_INVALID_HANDLE;
  if (out == nullptr) return PLAY_E_NULL_POINTER;
  return player->GetExtension(out);
}

LONG Play_LockExtension(PLAY_HANDLE handle, void **out) {
  CHandleCall player(handle);
  if (!player) return PLAY_E_INVALID_HANDLE;
  if (out == nullptr) return PLAY_E_NULL_POINTER;
  const LONG result = player->GetExtension(out);
  if (result < 0) return result;
  EXTENSION_LOCKS &locks = ExtensionLocks();
  std::lock_guard<std::mutex> hold(locks.guard);
  ++locks.counts[handle];
  player.Keep();
  return result;
}

LONG Play_UnlockExtension(PLAY_HANDLE handle) {
  {
    EXTENSION_LOCKS &locks = ExtensionLocks();
    std::lock_guard<std::mutex> hold(locks.guard);
    auto found = locks.counts.find(handle);
    if (found != locks.counts.end() && found->second > 0) {
      --found->second;
      return LeavePlayHandle(handle) ? 0 : PLAY_E_INVALID_HANDLE;
    }
  }
  // No lock of this handle is held: a live handle keeps its references.
  CHandleCall player(handle);
  return player ? PLAY_E_FAIL : PLAY_E_INVALID_HANDLE;
}

LONG Play_SetControl(PLAY_HANDLE handle, DWORD id, const void *value, DWORD length) {
  CHandleCall player(handle);
  if (!player) return PLAY_E_INVALID_HANDLE;
  if (id < PLAY_CONTROL_ENABLE_FLAGS || id > PLAY_CONTROL_RESET_BUFFER) return PLAY_E_INVALID_ARG;
  if (value == nullptr && id != PLAY_CONTROL_RESET_BUFFER) return PLAY_E_NULL_POINTER;
  return player->SetControl(id, value, length);
}

LONG Play_GetAttribute(PLAY_HANDLE handle, DWORD id, void *value, DWORD *length) {
  CHandleCall player(handle);
  if (!player) return PLAY_E_INVALID_HANDLE;
  if (id < PLAY_ATTR_MODE || id > PLAY_ATTR_COUNT) return PLAY_E_INVALID_ARG;
  if (value == nullptr || length == nullptr) return PLAY_E_NULL_POINTER;
  return player->GetAttribute(id, value, length);
}

LONG Play_AddViewport(PLAY_HANDLE handle, const VIEWPORT_INFO *viewport) {
  CHandleCall player(handle);
  if (!player) return PLAY_E_INVALID_HANDLE;
  if (viewport == nullptr) return PLAY_E_NULL_POINTER;
  if (viewport->dwSize != sizeof(VIEWPORT_INFO)) return PLAY_E_BAD_SIZE;
  return player->AddViewport(viewport);
}

LONG Play_RemoveViewport(PLAY_HANDLE handle, DWORD id) {
  CHandleCall player(handle);
  if (!player) return PLAY_E_INVALID_HANDLE;
  return player->RemoveViewport(id);
}

LONG Play_GetViewport(PLAY_HANDLE handle, VIEWPORT_INFO *viewports, DWORD *count) {
  CHandleCall player(handle);
  if (!player) return PLAY_E_INVALID_HANDLE;
  return player->GetViewport(viewports, count);
}

LONG Play_SnapPicture(PLAY_HANDLE handle, VIDEO_PICTURE *picture) {
  CHandleCall player(handle);
  if (!player) return PLAY_E_INVALID_HANDLE;
  if (picture == nullptr) return PLAY_E_NULL_POINTER;
  if (picture->dwSize != sizeof(VIDEO_PICTURE)) return PLAY_E_BAD_SIZE;
  return player->SnapPicture(picture);
}

LONG Play_InputData(PLAY_HANDLE handle, const void *data, DWORD length) {
  CHandleCall player(handle);
  if (!player) return PLAY_E_INVALID_HANDLE;
  if (data == nullptr) return PLAY_E_NULL_POINTER;
  if (length == 0 || length > kInputMax) return PLAY_E_INVALID_ARG;
  return player->InputData(data, length);
}

LONG Play_GetDecodeFrame(PLAY_HANDLE handle, DWORD format, PLAY_DECODE_FRAME **out) {
  CHandleCall player(handle);
  if (!player) return PLAY_E_INVALID_HANDLE;
  if (!IsDecodeFormatSupported(format)) return PLAY_E_BAD_FORMAT;
  if (out == nullptr) return PLAY_E_NULL_POINTER;
  return player->GetDecodeFrame(format, out);
}

LONG Play_FreeDecodeFrame(PLAY_HANDLE handle, PLAY_DECODE_FRAME *frame) {
  CHandleCall player(handle);
  if (!player) return PLAY_E_INVALID_HANDLE;
  if (frame == nullptr) return PLAY_E_NULL_POINTER;
  return player->FreeDecodeFrame(frame);
}

LONG Play_Seek(PLAY_HANDLE handle, DWORD type, const void *value, DWORD length) {
  CHandleCall player(handle);
  if (!player) return PLAY_E_INVALID_HANDLE;
  if (value == nullptr) return PLAY_E_NULL_POINTER;
  const LONG result = CheckSeek(player.operator->(), type, value, length);
  return result < 0 ? result : player->Seek(type, value, length);
}

LONG Play_RegisterCallbackFunction(PLAY_HANDLE handle, DWORD id, const PLAY_CALLBACK_DESC *desc, DWORD length) {
  CHandleCall player(handle);
  if (!player) return PLAY_E_INVALID_HANDLE;
  if (id < PLAY_CALLBACK_FILE_INDEX_COMPLETED || id > PLAY_CALLBACK_COUNT) return PLAY_E_INVALID_ARG;
  return player->RegisterCallback(id, desc, length);
}

LONG Play_GetVersion(DWORD version[2]) {
  if (version == nullptr) return PLAY_E_NULL_POINTER;
  version[0] = PLAY_INTERFACE_VERSION;
  version[1] = PLAY_BUILD_DATE;
  return 0;
}
