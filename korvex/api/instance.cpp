// The instance family: 128 instances, each showing one live stream through
// the port of its own number. A handle is an id (instance number + 1), so it
// fits the family's 32 bits on every build.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "korvex/api/ansi_path.h"
#include "korvex/api/port_calls.h"

namespace {

// One slot per instance. bTaken is guarded by g_TakeLock, and hWnd and bOpened by portLock.
// dwDecodeSelection is atomic because InstanceDecodeAdapter reads it without a lock.
struct INSTANCE_STATE {
  bool bTaken = false;
  HWND hWnd = nullptr;
  // Set by the first successful InsertBuffer; cleared by ClosePort and ReleaseInstance.
  bool bOpened = false;
  std::atomic<DWORD> dwDecodeSelection{0};
  // Held while the instance's port is opened or fed, and while its fields
  // change. Never held while the port is closed: closing waits for the
  // port's callbacks, and a callback may call this family on the instance.
  std::mutex portLock;
};

// Serialises GetInstance and ReleaseInstance, and only over bTaken.
std::mutex g_TakeLock;
INSTANCE_STATE g_Instances[INSTANCE_COUNT];
// One decode callback shared by every instance; SetDecCallBack replaces it whichever handle it is
// called with.
std::atomic<PFN_INSTANCE_DECODE> g_pfnDecode{nullptr};

// The instance a handle names, or null.
INSTANCE_STATE *Instance(PLAY_INSTANCE handle, PLAY_PORT *port) {
  // Valid handles are 1..INSTANCE_COUNT, and port is written only for them. For example, handle 1
  // is slot 0 on port 0. INSTANCE_NONE is above the limit and is rejected.
  if (handle == 0 || handle > INSTANCE_COUNT) return nullptr;
  *port = handle - 1;
  return &g_Instances[handle - 1];
}

LONG Result(BOOL ok) { return ok ? 0 : INST_E_FAIL; }

// Closes the instance's port when it is open; false when it was not.
bool ClosePort(INSTANCE_STATE &instance, PLAY_PORT port) {
  // The port is closed before portLock is taken. When the port family answers FALSE, the fields
  // are left as they are.
  if (!QV_PLAY_CloseFile(port)) return false;
  std::lock_guard<std::mutex> hold(instance.portLock);
  instance.hWnd = nullptr;
  instance.bOpened = false;
  return true;
}

// The type the selection passes a frame of legacy type `type` on as; 0 to
// drop it.
DWORD SelectedType(DWORD selection, DWORD type) {
  // Audio passes only for selections 2 or 3; any other selection, the default 0 included, drops
  // every frame. Example: selection 1 turns type 0x601 into 3 and type 0x602 into 0.
  const bool audio = type == LEGACY_TYPE_AUDIO;
  const bool video = selection == INST_DECODE_VIDEO || selection == INST_DECODE_BOTH;
  if (audio) return selection == INST_DECODE_AUDIO || selection == INST_DECODE_BOTH ? INST_TYPE_AUDIO : 0;
  if (!video) return 0;
  if (type == LEGACY_TYPE_I420) return INST_TYPE_I420;
  if (type == LEGACY_TYPE_YUY2) return INST_TYPE_YUY2;
  // Other picture formats keep their FourCC or pixel-format code unchanged.
  return type;
}

// Registered on an instance's port by SetDecCallBack. It turns the port number back into a handle,
// filters the frame by that instance's selection and retypes it before calling the shared
// callback.
void InstanceDecodeAdapter(LONG port, BYTE *data, DWORD length, PLAY_LEGACY_FRAME_INFO *info, void *user,
                           PLAY_LEGACY_TIME *time) {
  const PFN_INSTANCE_DECODE callback = g_pfnDecode.load();
  // A cleared callback drops the frame, and the range test keeps the g_Instances index in bounds.
  if (callback == nullptr || port < 0 || port >= static_cast<LONG>(INSTANCE_COUNT)) return;
  const DWORD type = SelectedType(g_Instances[port].dwDecodeSelection.load(), static_cast<DWORD>(info->nType));
  if (type == 0) return;
  // Rewrites the port's record in place, so the callback sees the instance type codes.
  info->nType = static_cast<LONG>(type);
  callback(static_cast<PLAY_INSTANCE>(port + 1), data, length, info, user, time);
}

}  // namespace

// Hands out the lowest free slot; INSTANCE_NONE once all 128 are taken.
PLAY_INSTANCE GetInstance(void) {
  std::lock_guard<std::mutex> hold(g_TakeLock);
  for (DWORD i = 0; i < INSTANCE_COUNT; ++i) {
    if (!g_Instances[i].bTaken) {
      g_Instances[i].bTaken = true;
      return i + 1;
    }
  }
  return INSTANCE_NONE;
}

LONG ReleaseInstance(PLAY_INSTANCE handle) {
  PLAY_PORT port = 0;
  INSTANCE_STATE *instance = Instance(handle, &port);
  if (instance == nullptr) return INST_E_BAD_INSTANCE;
  // The next holder of this number starts afresh instead of feeding the
  // player left behind.
  bool opened = false;
  {
    // The fields are reset before the close, so a callback that re-enters during the close already
    // finds the instance unopened.
    std::lock_guard<std::mutex> hold(instance->portLock);
    opened = instance->bOpened;
    instance->hWnd = nullptr;
    instance->bOpened = false;
    instance->dwDecodeSelection = 0;
  }
  if (opened) QV_PLAY_CloseFile(port);
  std::lock_guard<std::mutex> hold(g_TakeLock);
  // The slot is freed last, so GetInstance cannot hand it out while its port is still closing.
  // Releasing a handle that was never taken also answers 0.
  instance->bTaken = false;
  return 0;
}

// Only stores the window. The port is opened and played into it on the first InsertBuffer, so a
// later Start does not move a playing port.
LONG Start(PLAY_INSTANCE handle, HWND window, DWORD) {
  PLAY_PORT port = 0;
  INSTANCE_STATE *instance = Instance(handle, &port);
  if (instance == nullptr) return INST_E_BAD_INSTANCE;
  std::lock_guard<std::mutex> hold(instance->portLock);
  instance->hWnd = window;
  return 0;
}

LONG Stop(PLAY_INSTANCE handle) {
  PLAY_PORT port = 0;
  INSTANCE_STATE *instance = Instance(handle, &port);
  if (instance == nullptr) return INST_E_BAD_INSTANCE;
  // The slot stays taken and keeps its decode selection; the next InsertBuffer reopens the port.
  // INST_E_FAIL when no port was open.
  return ClosePort(*instance, port) ? 0 : INST_E_FAIL;
}

LONG InsertBuffer(PLAY_INSTANCE handle, const BYTE *data, DWORD length) {
  PLAY_PORT port = 0;
  INSTANCE_STATE *instance = Instance(handle, &port);
  if (instance == nullptr) return INST_E_BAD_INSTANCE;
  std::lock_guard<std::mutex> hold(instance->portLock);
  if (!instance->bOpened) {
    // The first STREAM_HEAD_BYTES bytes open the stream as its head; the whole buffer, head
    // included, is then fed as data below.
    if (data == nullptr || length < STREAM_HEAD_BYTES) return INST_E_FAIL;
    if (!QV_PLAY_OpenStream(port, data, STREAM_HEAD_BYTES, 0)) return INST_E_FAIL;
    if (!QV_PLAY_Play(port, instance->hWnd)) {
      // Closed again, so that the next buffer can try anew.
      QV_PLAY_CloseFile(port);
      return INST_E_FAIL;
    }
    instance->bOpened = true;
    // Sound is enabled on every open; its result is not checked.
    QV_PLAY_OpenSound(port);
  }
  // Every buffer goes in through QV_PLAY_InputAudioData; a refused input answers INST_E_INPUT and
  // leaves the port open.
  return QV_PLAY_InputAudioData(port, data, length) ? 0 : INST_E_INPUT;
}

LONG StartAudio(PLAY_INSTANCE handle) {
  PLAY_PORT port = 0;
  if (Instance(handle, &port) == nullptr) return INST_E_BAD_INSTANCE;
  // There is no open check; on a port that is not open, the port family's FALSE becomes
  // INST_E_FAIL.
  return Result(QV_PLAY_OpenSound(port));
}

LONG StopAudio(PLAY_INSTANCE handle) {
  PLAY_PORT port = 0;
  if (Instance(handle, &port) == nullptr) return INST_E_BAD_INSTANCE;
  return Result(QV_PLAY_CloseSound(port));
}

LONG SetAudioVolume(PLAY_INSTANCE handle, LONG volume) {
  PLAY_PORT port = 0;
  if (Instance(handle, &port) == nullptr) return INST_E_BAD_INSTANCE;
  // Clamps to 0..100 and scales to 0..0xFFFF. For example, 50 becomes 50*65535/100 = 32767.
  const LONGLONG percent = volume < 0 ? 0 : (volume > 100 ? 100 : volume);
  return Result(QV_PLAY_SetVolume(port, static_cast<DWORD>(percent * 0xFFFF / 100)));
}

LONG GetAudioVolume(PLAY_INSTANCE handle, LONG *volume) {
  PLAY_PORT port = 0;
  if (Instance(handle, &port) == nullptr) return INST_E_BAD_INSTANCE;
  if (volume == nullptr) return INST_E_FAIL;
  *volume = static_cast<LONG>(static_cast<ULONGLONG>(QV_PLAY_GetVolume(port)) * 100 / 0xFFFF);
  return 0;
}

LONG RefreshImage(PLAY_INSTANCE handle) {
  PLAY_PORT port = 0;
  // Only validates the handle.
  return Instance(handle, &port) == nullptr ? INST_E_BAD_INSTANCE : 0;
}

LONG CaptureBmpFile(PLAY_INSTANCE handle, const char *path) {
  PLAY_PORT port = 0;
  if (Instance(handle, &port) == nullptr) return INST_E_BAD_INSTANCE;
  // A null path or a failed conversion answers INST_E_FAIL before any snapshot is taken.
  WCHAR *wide = AnsiToWide(path);
  if (wide == nullptr) return INST_E_FAIL;
  const BOOL ok = QV_PLAY_SnapshotW(port, wide);
  std::free(wide);
  return Result(ok);
}

LONG GetFrameRate(PLAY_INSTANCE handle, LONG *rate) {
  PLAY_PORT port = 0;
  if (Instance(handle, &port) == nullptr) return INST_E_BAD_INSTANCE;
  if (rate == nullptr) return INST_E_FAIL;
  *rate = static_cast<LONG>(QV_PLAY_GetCurrentFrameRate(port));
  return 0;
}

LONG GetBitRate(PLAY_INSTANCE handle, LONG *rate) {
  PLAY_PORT port = 0;
  if (Instance(handle, &port) == nullptr) return INST_E_BAD_INSTANCE;
  if (rate == nullptr) return INST_E_FAIL;
  const float bps = QV_PLAY_GetAverageBPS(port);
  // The negated range test also refuses NaN. Rates below 1, 0 from a closed port included, and
  // rates beyond what a LONG holds answer INST_E_FAIL.
  if (!(bps >= 1.0f && bps < 2147483648.0f)) return INST_E_FAIL;
  *rate = static_cast<LONG>(bps);
  return 0;
}

LONG GetTotalFrames(PLAY_INSTANCE handle, LONG *frames) {
  PLAY_PORT port = 0;
  if (Instance(handle, &port) == nullptr) return INST_E_BAD_INSTANCE;
  if (frames == nullptr) return INST_E_FAIL;
  *frames = static_cast<LONG>(QV_PLAY_GetPlayedFrames(port));
  return 0;
}

LONG SetDecCBStream(PLAY_INSTANCE handle, DWORD selection) {
  PLAY_PORT port = 0;
  INSTANCE_STATE *instance = Instance(handle, &port);
  if (instance == nullptr) return INST_E_BAD_INSTANCE;
  // Stored without portLock and takes effect on the next frame the adapter sees. Any value is
  // accepted; values other than 1..3 drop every frame.
  instance->dwDecodeSelection = selection;
  return 0;
}

LONG SetDecCallBack(PLAY_INSTANCE handle, PFN_INSTANCE_DECODE callback, void *user) {
  PLAY_PORT port = 0;
  if (Instance(handle, &port) == nullptr) return INST_E_BAD_INSTANCE;
  // The shared callback is replaced before the port registration, even when that registration then
  // fails. The user value is passed per port, unlike the callback.
  g_pfnDecode = callback;
  return Result(QV_PLAY_SetDecCallBackEx(port, InstanceDecodeAdapter, user, 0, 0));
}

// Always 0.
LONG GetDecoderError(void) { return 0; }
