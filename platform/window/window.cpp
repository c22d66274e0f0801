/*
 * Keeps the library's own X connections and answers window, monitor and posted-message queries on
 * top of them. OpenLibraryDisplay records each connection in a fixed table of 256 slots. A single
 * process-wide error handler keeps the last non-put error of each slot, and TakeXError reads it
 * after a sync; errors on other connections go to the handler that was installed before. One
 * lazily opened query connection, guarded by a mutex, serves posting and decoding messages.
 * Monitor handles are 1-based indices into CurrentMonitors(), so they hold only against the
 * monitor list of the moment.
 */
#include "platform/window/window.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window/window_cache.h"

#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_INVALID_MONITOR_HANDLE 1461u

namespace platform {
namespace {

// ---- the library's connections and the process-wide error handler ----

constexpr int kMaxLibraryDisplays = 256;
// One first try plus up to 19 retries, 10 ms apart: at most about 190 ms of waiting.
constexpr int kOpenAttempts = 20;
// Parallel tables: slot i's error code is g_lastErrors[i], and a null entry marks a free slot.
std::atomic<Display *> g_libraryDisplays[kMaxLibraryDisplays];
std::atomic<int> g_lastErrors[kMaxLibraryDisplays];
// The protocol's request codes (its headers clash with our BOOL).
constexpr int kPutImageRequest = 72;
constexpr int kShmPutImageRequest = 3;
// -1 means not asked yet, 0 means the server lacks MIT-SHM. It is filled by the first successful
// OpenLibraryDisplay.
std::atomic<int> g_sharedMemoryOpcode{-1};
XErrorHandler g_previousHandler = nullptr;
std::once_flag g_handlerOnce;

// A linear scan; -1 for a connection not opened through OpenLibraryDisplay.
int SlotOf(Display *display) {
  for (int i = 0; i < kMaxLibraryDisplays; ++i)
    if (g_libraryDisplays[i].load() == display) return i;
  return -1;
}

// Puts are not waited for, so their errors arrive while later requests are
// under way and would be blamed on those. A put fails only when its window
// went away, which the window's own end reports: such errors are not kept.
bool IsPutError(const XErrorEvent &error) {
  return error.request_code == kPutImageRequest ||
         (error.request_code == g_sharedMemoryOpcode.load() && error.minor_code == kShmPutImageRequest);
}

int LibraryErrorHandler(Display *display, XErrorEvent *error) {
  int slot = SlotOf(display);
  if (slot >= 0) {
    // Only the most recent error is kept, overwriting any earlier one not yet taken.
    if (!IsPutError(*error)) g_lastErrors[slot] = error->error_code;
    return 0;
  }
  return g_previousHandler ? g_previousHandler(display, error) : 0;
}

void InstallErrorHandler() {
  // XInitThreads runs before this library makes any other Xlib call. The handler is installed
  // once, and the one it replaces is kept for chaining.
  std::call_once(g_handlerOnce, [] {
    XInitThreads();
    g_previousHandler = XSetErrorHandler(LibraryErrorHandler);
  });
}

// The connection that serves window and monitor queries from any thread.
struct QueryConnection {
  std::mutex lock;
  Display *display = nullptr;
  Atom messageAtom = None;
};

QueryConnection &Query() {
  static auto *query = new QueryConnection;
  return *query;
}

// Runs f(display) under the query connection's lock; false without a display.
template <class F>
bool WithQuery(F &&f) {
  auto &query = Query();
  std::lock_guard guard(query.lock);
  // Opened on first use and then kept. If opening fails, the next call tries again.
  if (query.display == nullptr) {
    query.display = OpenLibraryDisplay();
    if (query.display == nullptr) return false;
    // Interned on this connection; DecodePostedMessage matches events against this same atom.
    query.messageAtom = XInternAtom(query.display, "_PLATFORM_POSTED_MESSAGE", False);
  }
  f(query.display);
  return true;
}

int64_t Overlap(const RECT &a, const RECT &b) {
  int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  // A negative width or height means the rectangles are apart. For example, {0,0,100,100} and
  // {50,50,200,200} give 50 × 50 = 2500.
  return w > 0 && h > 0 ? w * h : 0;
}

int64_t DistanceSquared(const RECT &a, const RECT &b) {
  // The gap on each axis, 0 where they overlap. For example, a.right 100 and b.left 130 give dx
  // 30.
  int64_t dx = std::max<int64_t>({0, int64_t(b.left) - a.right, int64_t(a.left) - b.right});
  int64_t dy = std::max<int64_t>({0, int64_t(b.top) - a.bottom, int64_t(a.top) - b.bottom});
  return dx * dx + dy * dy;
}

size_t PrimaryIndex(const std::vector<MonitorArea> &monitors) {
  for (size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i].primary) return i;
  // Falls back to the first monitor when none is flagged primary.
  return 0;
}

// Index plus one, so no monitor's handle is null: index 0 gives handle 1.
HMONITOR MonitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(uintptr_t(index + 1)); }

}  // namespace

Display *OpenLibraryDisplay() {
  InstallErrorHandler();
  Display *display = XOpenDisplay(nullptr);
  // A server taking many connections at once refuses some while its accept
  // queue is full: such a refusal is retried briefly.
  const char *name = std::getenv("DISPLAY");
  // Retries happen only when DISPLAY is set and non-empty.
  for (int attempt = 1; display == nullptr && name && name[0] && attempt < kOpenAttempts; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    display = XOpenDisplay(nullptr);
  }
  if (display == nullptr) return nullptr;
  if (g_sharedMemoryOpcode.load() < 0) {
    int opcode = 0, event = 0, error = 0;
    g_sharedMemoryOpcode = XQueryExtension(display, "MIT-SHM", &opcode, &event, &error) ? opcode : 0;
  }
  for (auto &slot : g_libraryDisplays) {
    Display *empty = nullptr;
    // The compare-exchange claims a free slot atomically, so concurrent opens never share one. The
    // slot's stale error is cleared before the connection is returned.
    if (slot.compare_exchange_strong(empty, display)) {
      g_lastErrors[&slot - g_libraryDisplays] = 0;
      return display;
    }
  }
  // With all 256 slots taken, the new connection is closed and null is returned.
  XCloseDisplay(display);
  return nullptr;
}

void CloseLibraryDisplay(Display *display) {
  if (display == nullptr) return;
  int slot = SlotOf(display);
  XCloseDisplay(display);
  // The slot is freed only after the close, so errors raised while closing are still matched to
  // this connection.
  if (slot >= 0) g_libraryDisplays[slot] = nullptr;
}

int TakeXError(Display *display) {
  // XSync makes the server handle every request sent so far, so their errors have already passed
  // through the handler. The exchange then reads and clears the error.
  XSync(display, False);
  int slot = SlotOf(display);
  return slot >= 0 ? g_lastErrors[slot].exchange(0) : 0;
}

std::vector<HMONITOR> ListMonitors() {
  std::vector<HMONITOR> handles;
  const size_t count = CurrentMonitors().size();
  for (size_t i = 0; i < count; ++i) handles.push_back(MonitorHandle(i));
  return handles;
}

bool DecodePostedMessage(const XEvent &event, MSG *msg) {
  if (event.type != ClientMessage || event.xclient.format != 32) return false;
  Atom atom = None;
  // Going through WithQuery opens the query connection and interns the atom if needed. Without a
  // connection the atom stays None and nothing matches.
  WithQuery([&](Display *) { atom = Query().messageAtom; });
  if (atom == None || event.xclient.message_type != atom) return false;
  // Only each word's low 32 bits are used: wParam is rebuilt from word 1 (low) and word 2 (high),
  // lParam from words 3 and 4.
  auto word = [&](int i) { return uint64_t(uint32_t(event.xclient.data.l[i])); };
  *msg = MSG{};
  msg->hwnd = reinterpret_cast<HWND>(event.xclient.window);
  msg->message = UINT(word(0));
  msg->wParam = WPARAM(word(1) | word(2) << 32);
  msg->lParam = LPARAM(word(3) | word(4) << 32);
  return true;
}

}  // namespace platform

using namespace platform;

BOOL IsWindow(HWND window) {
  WindowPlace place;
  return FindWindowPlace(window, &place);
}

BOOL GetClientRect(HWND window, RECT *rect) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WindowPlace place;
  if (!FindWindowPlace(window, &place)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = RECT{0, 0, place.width, place.height};
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT *point) {
  if (point == nullptr) return FALSE;
  WindowPlace place;
  if (!FindWindowPlace(window, &place)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *point = POINT{point->x + place.screenX, point->y + place.screenY};
  return TRUE;
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
  const std::vector<MonitorArea> monitors = CurrentMonitors();
  if (monitors.empty()) return nullptr;
  WindowPlace place;
  if (!FindWindowPlace(window, &place))
    return flags != MONITOR_DEFAULTTONULL ? MonitorHandle(PrimaryIndex(monitors)) : nullptr;
  const RECT area{place.screenX, place.screenY, place.screenX + place.width, place.screenY + place.height};
  HMONITOR found = nullptr;
  int64_t best = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    int64_t overlap = Overlap(area, monitors[i].rect);
    // The comparison is strict, so ties go to the earlier monitor and zero overlap is never
    // chosen.
    if (overlap > best) best = overlap, found = MonitorHandle(i);
  }
  if (found || flags == MONITOR_DEFAULTTONULL) return found;
  if (flags == MONITOR_DEFAULTTOPRIMARY) return MonitorHandle(PrimaryIndex(monitors));
  // Reached only when no monitor overlaps: the smallest squared gap wins, and ties keep the
  // earlier monitor.
  size_t nearest = 0;
  for (size_t i = 1; i < monitors.size(); ++i)
    if (DistanceSquared(area, monitors[i].rect) < DistanceSquared(area, monitors[nearest].rect)) nearest = i;
  return MonitorHandle(nearest);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  if (info == nullptr || info->cbSize < sizeof(MONITORINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Turns the handle back into a 1-based index. Once the monitor list shrinks, a handle past its
  // end is rejected.
  const size_t index = reinterpret_cast<uintptr_t>(monitor);
  const std::vector<MonitorArea> monitors = CurrentMonitors();
  if (index == 0 || index > monitors.size()) {
    SetLastError(ERROR_INVALID_MONITOR_HANDLE);
    return FALSE;
  }
  const MonitorArea &area = monitors[index - 1];
  info->rcMonitor = area.rect;
  // The work area is reported as the whole monitor.
  info->rcWork = area.rect;
  info->dwFlags = area.primary ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

BOOL EnumDisplayMonitors(HDC dc, const RECT *clip, MONITORENUMPROC callback, LPARAM data) {
  if (callback == nullptr) return FALSE;
  const std::vector<MonitorArea> monitors = CurrentMonitors();
  if (monitors.empty()) return FALSE;
  for (size_t i = 0; i < monitors.size(); ++i) {
    RECT area = monitors[i].rect;
    // Monitors outside the clip are skipped, but the callback still gets the whole monitor
    // rectangle. A FALSE from the callback stops the loop while the call still returns TRUE.
    if (clip && Overlap(area, *clip) == 0) continue;
    if (!callback(MonitorHandle(i), dc, &area, data)) break;
  }
  return TRUE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  bool ok = false;
  WithQuery([&](Display *display) {
    if (window == nullptr) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = XIdOf(window);
    event.xclient.message_type = Query().messageAtom;
    event.xclient.format = 32;
    uint64_t w = uint64_t(wParam), l = uint64_t(lParam);
    // Each 64-bit parameter is split into low and high halves, the layout DecodePostedMessage
    // reassembles.
    long words[5] = {long(message), long(w & 0xFFFFFFFFu), long(w >> 32), long(uint64_t(l) & 0xFFFFFFFFu),
                     long(uint64_t(l) >> 32)};
    std::copy(std::begin(words), std::end(words), event.xclient.data.l);
    ok = XSendEvent(display, XIdOf(window), False, NoEventMask, &event) != 0;
    // XSendEvent only queues the request; the sync in TakeXError turns an error from the server,
    // such as a window that no longer exists, into failure.
    if (TakeXError(display) != 0) ok = false;
  });
  if (!ok) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return ok;
}

// A null rectangle counts as empty, as does one with zero or negative width or height.
BOOL IsRectEmpty(const RECT *rect) { return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL EqualRect(const RECT *a, const RECT *b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL SetRect(RECT *rect, int left, int top, int right, int bottom) {
  if (rect == nullptr) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}
