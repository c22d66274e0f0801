// The QV_PLAY2_ family's callbacks: the caller's functions live in the
// handle's extension area, the user value travels as the engine callback's
// context, and one adapter per engine callback turns the engine's records
// into the family's. Each adapter holds an extension lock for the whole user
// call, so the handle cannot be deleted under it.
#include <atomic>
#include <cstring>

#include "korvex/api/korvex.h"
#include "korvex/api/play2_frame_info.h"
#include "korvex/api/second_name.h"
#include "korvex/playmode/base_play_mode.h"

namespace {

template <class Fn>
using Slot = Fn PLAY2_EXTENSION::*;

// The extension area of a handle for the length of one use.
class CExtensionLock {
 public:
  explicit CExtensionLock(PLAY_HANDLE handle) : m_hHandle(handle) {
    void *area = nullptr;
    m_result = Play_LockExtension(handle, &area);
    if (m_result >= 0) m_pExtension = static_cast<PLAY2_EXTENSION *>(area);
  }
  ~CExtensionLock() {
    if (m_pExtension != nullptr) Play_UnlockExtension(m_hHandle);
  }
  CExtensionLock(const CExtensionLock &) = delete;
  CExtensionLock &operator=(const CExtensionLock &) = delete;
  LONG Result() const { return m_result; }
  PLAY2_EXTENSION *operator->() const { return m_pExtension; }
  explicit operator bool() const { return m_pExtension != nullptr; }

  // A slot is one pointer-sized value written without a lock: an adapter
  // running meanwhile calls either the old or the new function.
  template <class Fn>
  Fn Load(Slot<Fn> slot) const {
    return std::atomic_ref<Fn>(m_pExtension->*slot).load();
  }
  template <class Fn>
  Fn Exchange(Slot<Fn> slot, Fn value) const {
    return std::atomic_ref<Fn>(m_pExtension->*slot).exchange(value);
  }
  template <class Fn>
  void Restore(Slot<Fn> slot, Fn stored, Fn previous) const {
    std::atomic_ref<Fn>(m_pExtension->*slot).compare_exchange_strong(stored, previous);
  }

 private:
  PLAY_HANDLE m_hHandle;
  PLAY2_EXTENSION *m_pExtension = nullptr;
  LONG m_result = PLAY_E_INVALID_HANDLE;
};

// The engine's own refusals of a descriptor, made before the slot changes so
// that a refused registration never pairs a new function with the previous
// user value.
LONG CheckDescriptor(DWORD id, DWORD param) {
  if (id == PLAY_CALLBACK_BUFFER_ALMOST_EMPTY && param > PLAY_BUFFER_THRESHOLD_MAX) return PLAY_E_INVALID_ARG;
  if (id == PLAY_CALLBACK_DECODE && !IsDecodeFormatSupported(param)) return PLAY_E_BAD_FORMAT;
  return 0;
}

template <class Fn>
LONG Register(PLAY_HANDLE handle, DWORD id, Slot<Fn> slot, Fn callback, void *user, DWORD param,
              PFN_PLAY_CALLBACK adapter) {
  CExtensionLock extension(handle);
  if (!extension) return extension.Result();
  LONG result = CheckDescriptor(id, param);
  if (result < 0) return result;
  const Fn previous = extension.Exchange(slot, callback);
  const PLAY_CALLBACK_DESC desc = {callback != nullptr ? adapter : nullptr, user, param, 0};
  result = Play_RegisterCallbackFunction(handle, id, &desc, sizeof(desc));
  // Refused: the engine kept the previous registration, so the slot does too.
  if (result < 0) extension.Restore(slot, callback, previous);
  return result;
}

// Calls the caller's function of `slot`, if any, while the handle is locked;
// nothing once the handle is closing.
template <class Fn, class Call>
void CallUser(PLAY_HANDLE handle, Slot<Fn> slot, Call call) {
  CExtensionLock extension(handle);
  if (!extension) return;
  if (const Fn user = extension.Load(slot)) call(user);
}

void IndexCompletedAdapter(PLAY_HANDLE handle, void *user) {
  CallUser(handle, &PLAY2_EXTENSION::pfnIndexCompleted, [&](PFN_PLAY2_NOTIFY fn) { fn(handle, user); });
}

void FileEndedAdapter(PLAY_HANDLE handle, void *user) {
  CallUser(handle, &PLAY2_EXTENSION::pfnFileEnded, [&](PFN_PLAY2_NOTIFY fn) { fn(handle, user); });
}

void BufferAlmostEmptyAdapter(PLAY_HANDLE handle, DWORD queued, void *user) {
  CallUser(handle, &PLAY2_EXTENSION::pfnBufferAlmostEmpty, [&](PFN_PLAY2_BUFFER fn) { fn(handle, queued, user); });
}

void StreamParseAdapter(PLAY_HANDLE handle, const STREAM_FRAME *frame, void *user) {
  CallUser(handle, &PLAY2_EXTENSION::pfnStreamParse, [&](PFN_PLAY2_FRAME fn) {
    PLAY2_FRAME_INFO info;
    std::memset(&info, 0, sizeof(info));
    if (frame != nullptr) PutParsedFrame(&info, frame);
    fn(handle, &info, user);
  });
}

void DecodeAdapter(PLAY_HANDLE handle, const PLAY_DECODE_FRAME *frame, void *user) {
  CallUser(handle, &PLAY2_EXTENSION::pfnDecode, [&](PFN_PLAY2_FRAME fn) {
    PLAY2_FRAME_INFO info;
    std::memset(&info, 0, sizeof(info));
    if (frame != nullptr && frame->pFrame != nullptr) {
      PutParsedFrame(&info, frame->pFrame);
      PutDecodedOutput(&info, frame->pFrame->dwFrameType, frame);
    }
    fn(handle, &info, user);
  });
}

void DcRenderAdapter(PLAY_HANDLE handle, const DC_DRAW_INFO *draw, void *user) {
  CallUser(handle, &PLAY2_EXTENSION::pfnDcRender, [&](PFN_PLAY2_DC_RENDER fn) {
    fn(handle, draw != nullptr ? draw->hDC : nullptr, draw != nullptr ? &draw->stViewport : nullptr, user);
  });
}

template <class Fn>
PFN_PLAY_CALLBACK Adapter(Fn adapter) {
  return reinterpret_cast<PFN_PLAY_CALLBACK>(adapter);
}

}  // namespace

LONG QV_PLAY2_RegisterFileIndexCompletedCallback(PLAY_HANDLE h, PFN_PLAY2_NOTIFY callback, void *user) {
  return Register(h, PLAY_CALLBACK_FILE_INDEX_COMPLETED, &PLAY2_EXTENSION::pfnIndexCompleted, callback, user, 0,
                  Adapter(IndexCompletedAdapter));
}
KORVEX_SECOND_NAME(K_PLAY2_RegisterFileIndexCompletedCallback, QV_PLAY2_RegisterFileIndexCompletedCallback);

LONG QV_PLAY2_RegisterFileEndedCallback(PLAY_HANDLE h, PFN_PLAY2_NOTIFY callback, void *user) {
  return Register(h, PLAY_CALLBACK_FILE_ENDED, &PLAY2_EXTENSION::pfnFileEnded, callback, user, 0,
                  Adapter(FileEndedAdapter));
}
KORVEX_SECOND_NAME(K_PLAY2_RegisterFileEndedCallback, QV_PLAY2_RegisterFileEndedCallback);

LONG QV_PLAY2_RegisterBufferAlmostEmptyCallback(PLAY_HANDLE h, DWORD threshold, PFN_PLAY2_BUFFER callback,
                                                void *user) {
  return Register(h, PLAY_CALLBACK_BUFFER_ALMOST_EMPTY, &PLAY2_EXTENSION::pfnBufferAlmostEmpty, callback, user,
                  threshold, Adapter(BufferAlmostEmptyAdapter));
}
KORVEX_SECOND_NAME(K_PLAY2_RegisterBufferAlmostEmptyCallback, QV_PLAY2_RegisterBufferAlmostEmptyCallback);

LONG QV_PLAY2_RegisterStreamParseCallback(PLAY_HANDLE h, PFN_PLAY2_FRAME callback, void *user) {
  return Register(h, PLAY_CALLBACK_STREAM_PARSE, &PLAY2_EXTENSION::pfnStreamParse, callback, user, 0,
                  Adapter(StreamParseAdapter));
}
KORVEX_SECOND_NAME(K_PLAY2_RegisterStreamParseCallback, QV_PLAY2_RegisterStreamParseCallback);

LONG QV_PLAY2_RegisterDecodeCallback(PLAY_HANDLE h, DWORD format, PFN_PLAY2_FRAME callback, void *user) {
  return Register(h, PLAY_CALLBACK_DECODE, &PLAY2_EXTENSION::pfnDecode, callback, user, format,
                  Adapter(DecodeAdapter));
}
KORVEX_SECOND_NAME(K_PLAY2_RegisterDecodeCallback, QV_PLAY2_RegisterDecodeCallback);

LONG QV_PLAY2_RegisterDcRenderCallback(PLAY_HANDLE h, PFN_PLAY2_DC_RENDER callback, void *user) {
  return Register(h, PLAY_CALLBACK_DC_RENDER, &PLAY2_EXTENSION::pfnDcRender, callback, user, 0,
                  Adapter(DcRenderAdapter));
}
KORVEX_SECOND_NAME(K_PLAY2_RegisterDcRenderCallback, QV_PLAY2_RegisterDcRenderCallback);
