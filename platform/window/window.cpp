#include "platform/window/window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_INVALID_MONITOR_HANDLE 1461u

namespace platform {
namespace {

// ---- the library's connections and the process-wide error handler ----

constexpr int kMaxLibraryDisplays = 256;
constexpr int kOpenAttempts = 20;
std::atomic<Display *> g_libraryDisplays[kMaxLibraryDisplays];
std::atomic<int> g_lastErrors[kMaxLibraryDisplays];
XErrorHandler g_previousHandler = nullptr;
std::once_flag g_handlerOnce;

int SlotOf(Display *display) {
  for (int i = 0; i < kMaxLibraryDisplays; ++i)
    if (g_libraryDisplays[i].load() == display) return i;
  return -1;
}

int LibraryErrorHandler(Display *display, XErrorEvent *error) {
  int slot = SlotOf(display);
  if (slot >= 0) {
    g_lastErrors[slot] = error->error_code;
    return 0;
  }
  return g_previousHandler ? g_previousHandler(display, error) : 0;
}

void InstallErrorHandler() {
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
  if (query.display == nullptr) {
    query.display = OpenLibraryDisplay();
    if (query.display == nullptr) return false;
    query.messageAtom = XInternAtom(query.display, "_PLATFORM_POSTED_MESSAGE", False);
  }
  f(query.display);
  return true;
}

Window AsWindow(HWND window) { return static_cast<Window>(reinterpret_cast<uintptr_t>(window)); }

bool ReadAttributes(Display *display, HWND window, XWindowAttributes *attributes) {
  if (window == nullptr) return false;
  bool ok = XGetWindowAttributes(display, AsWindow(window), attributes) != 0;
  TakeXError(display);
  return ok;
}

// ---- monitors (RandR monitors; the whole screen when RandR has none) ----

struct MonitorArea {
  RECT rect;
  bool primary;
};

std::vector<MonitorArea> ReadMonitors(Display *display) {
  std::vector<MonitorArea> monitors;
  int count = 0;
  int eventBase = 0, errorBase = 0;
  if (XRRQueryExtension(display, &eventBase, &errorBase)) {
    XRRMonitorInfo *info = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    for (int i = 0; info && i < count; ++i)
      monitors.push_back({{info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height},
                          info[i].primary != 0});
    if (info) XRRFreeMonitors(info);
  }
  if (monitors.empty()) {
    Screen *screen = DefaultScreenOfDisplay(display);
    monitors.push_back({{0, 0, WidthOfScreen(screen), HeightOfScreen(screen)}, true});
  }
  if (std::none_of(monitors.begin(), monitors.end(), [](const MonitorArea &m) { return m.primary; }))
    monitors.front().primary = true;
  return monitors;
}

size_t PrimaryIndex(const std::vector<MonitorArea> &monitors) {
  for (size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i].primary) return i;
  return 0;
}

HMONITOR MonitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(uintptr_t(index + 1)); }

int64_t Overlap(const RECT &a, const RECT &b) {
  int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

int64_t DistanceSquared(const RECT &a, const RECT &b) {
  int64_t dx = std::max<int64_t>({0, int64_t(b.left) - a.right, int64_t(a.left) - b.right});
  int64_t dy = std::max<int64_t>({0, int64_t(b.top) - a.bottom, int64_t(a.top) - b.bottom});
  return dx * dx + dy * dy;
}

// ---- the expose watcher: its own connection and thread ----

struct ExposeWatch {
  const void *key;
  ExposeCallback callback;
};

struct ExposeWatcher {
  std::mutex lock;  // held while callbacks run, so UnwatchExpose waits for them
  Display *display = nullptr;
  int wake[2] = {-1, -1};
  std::multimap<Window, ExposeWatch> watches;

  bool Start() {
    display = OpenLibraryDisplay();
    if (display == nullptr || pipe(wake) != 0) return false;
    std::thread([this] { Run(); }).detach();
    return true;
  }

  void Run() {
    for (;;) {
      pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (XPending(display) == 0) poll(fds, 2, -1);
      if (fds[1].revents & POLLIN) {
        char drain[64];
        [[maybe_unused]] ssize_t n = read(wake[0], drain, sizeof drain);
      }
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != Expose) continue;
        const XExposeEvent &expose = event.xexpose;
        RECT area{expose.x, expose.y, expose.x + expose.width, expose.y + expose.height};
        std::lock_guard guard(lock);
        auto [first, last] = watches.equal_range(expose.window);
        for (auto it = first; it != last; ++it) it->second.callback(area);
      }
    }
  }

  void Wake() {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake[1], &byte, 1);
  }
};

ExposeWatcher *Watcher() {
  static ExposeWatcher *watcher = [] {
    auto *created = new ExposeWatcher;
    if (!created->Start()) return static_cast<ExposeWatcher *>(nullptr);
    return created;
  }();
  return watcher;
}

}  // namespace

Display *OpenLibraryDisplay() {
  InstallErrorHandler();
  Display *display = XOpenDisplay(nullptr);
  // A server taking many connections at once refuses some while its accept
  // queue is full: such a refusal is retried briefly.
  const char *name = std::getenv("DISPLAY");
  for (int attempt = 1; display == nullptr && name && name[0] && attempt < kOpenAttempts; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    display = XOpenDisplay(nullptr);
  }
  if (display == nullptr) return nullptr;
  for (auto &slot : g_libraryDisplays) {
    Display *empty = nullptr;
    if (slot.compare_exchange_strong(empty, display)) {
      g_lastErrors[&slot - g_libraryDisplays] = 0;
      return display;
    }
  }
  XCloseDisplay(display);
  return nullptr;
}

void CloseLibraryDisplay(Display *display) {
  if (display == nullptr) return;
  int slot = SlotOf(display);
  XCloseDisplay(display);
  if (slot >= 0) g_libraryDisplays[slot] = nullptr;
}

int TakeXError(Display *display) {
  XSync(display, False);
  int slot = SlotOf(display);
  return slot >= 0 ? g_lastErrors[slot].exchange(0) : 0;
}

std::vector<HMONITOR> ListMonitors() {
  std::vector<HMONITOR> handles;
  WithQuery([&](Display *display) {
    const size_t count = ReadMonitors(display).size();
    for (size_t i = 0; i < count; ++i) handles.push_back(MonitorHandle(i));
  });
  return handles;
}

bool DecodePostedMessage(const XEvent &event, MSG *msg) {
  if (event.type != ClientMessage || event.xclient.format != 32) return false;
  Atom atom = None;
  WithQuery([&](Display *) { atom = Query().messageAtom; });
  if (atom == None || event.xclient.message_type != atom) return false;
  auto word = [&](int i) { return uint64_t(uint32_t(event.xclient.data.l[i])); };
  *msg = MSG{};
  msg->hwnd = reinterpret_cast<HWND>(event.xclient.window);
  msg->message = UINT(word(0));
  msg->wParam = WPARAM(word(1) | word(2) << 32);
  msg->lParam = LPARAM(word(3) | word(4) << 32);
  return true;
}

void WatchExpose(HWND window, const void *key, ExposeCallback callback) {
  ExposeWatcher *watcher = Watcher();
  if (watcher == nullptr || window == nullptr) return;
  {
    std::lock_guard guard(watcher->lock);
    watcher->watches.insert({AsWindow(window), {key, std::move(callback)}});
  }
  XSelectInput(watcher->display, AsWindow(window), ExposureMask);
  // A round trip, not a flush: the server takes the selection before the
  // caller goes on to draw, or an exposure right after could go unseen.
  XSync(watcher->display, False);
  watcher->Wake();
}

void UnwatchExpose(const void *key) {
  ExposeWatcher *watcher = Watcher();
  if (watcher == nullptr) return;
  std::lock_guard guard(watcher->lock);
  std::erase_if(watcher->watches, [key](const auto &entry) { return entry.second.key == key; });
}

}  // namespace platform

using namespace platform;

BOOL IsWindow(HWND window) {
  bool alive = false;
  WithQuery([&](Display *display) {
    XWindowAttributes attributes;
    alive = ReadAttributes(display, window, &attributes);
  });
  return alive;
}

BOOL GetClientRect(HWND window, RECT *rect) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool ok = false;
  WithQuery([&](Display *display) {
    XWindowAttributes attributes;
    ok = ReadAttributes(display, window, &attributes);
    if (ok) *rect = RECT{0, 0, attributes.width, attributes.height};
  });
  if (!ok) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return ok;
}

BOOL ClientToScreen(HWND window, POINT *point) {
  if (point == nullptr || window == nullptr) return FALSE;
  bool ok = false;
  WithQuery([&](Display *display) {
    int x = 0, y = 0;
    Window child;
    ok = XTranslateCoordinates(display, AsWindow(window), DefaultRootWindow(display), point->x, point->y, &x, &y,
                               &child) != 0;
    if (TakeXError(display) != 0) ok = false;
    if (ok) *point = POINT{x, y};
  });
  if (!ok) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return ok;
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
  HMONITOR found = nullptr;
  WithQuery([&](Display *display) {
    std::vector<MonitorArea> monitors = ReadMonitors(display);
    XWindowAttributes attributes;
    if (!ReadAttributes(display, window, &attributes)) {
      if (flags != MONITOR_DEFAULTTONULL) found = MonitorHandle(PrimaryIndex(monitors));
      return;
    }
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, AsWindow(window), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    RECT area{x, y, x + attributes.width, y + attributes.height};
    int64_t best = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
      int64_t overlap = Overlap(area, monitors[i].rect);
      if (overlap > best) best = overlap, found = MonitorHandle(i);
    }
    if (found || flags == MONITOR_DEFAULTTONULL) return;
    if (flags == MONITOR_DEFAULTTOPRIMARY) {
      found = MonitorHandle(PrimaryIndex(monitors));
      return;
    }
    size_t nearest = 0;
    for (size_t i = 1; i < monitors.size(); ++i)
      if (DistanceSquared(area, monitors[i].rect) < DistanceSquared(area, monitors[nearest].rect)) nearest = i;
    found = MonitorHandle(nearest);
  });
  return found;
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  if (info == nullptr || info->cbSize < sizeof(MONITORINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size_t index = reinterpret_cast<uintptr_t>(monitor);
  bool ok = false;
  WithQuery([&](Display *display) {
    std::vector<MonitorArea> monitors = ReadMonitors(display);
    if (index == 0 || index > monitors.size()) return;
    const MonitorArea &area = monitors[index - 1];
    info->rcMonitor = area.rect;
    info->rcWork = area.rect;
    info->dwFlags = area.primary ? MONITORINFOF_PRIMARY : 0;
    ok = true;
  });
  if (!ok) SetLastError(ERROR_INVALID_MONITOR_HANDLE);
  return ok;
}

BOOL EnumDisplayMonitors(HDC dc, const RECT *clip, MONITORENUMPROC callback, LPARAM data) {
  if (callback == nullptr) return FALSE;
  std::vector<MonitorArea> monitors;
  if (!WithQuery([&](Display *display) { monitors = ReadMonitors(display); })) return FALSE;
  // The callback runs outside the query lock: it may query windows itself.
  for (size_t i = 0; i < monitors.size(); ++i) {
    RECT area = monitors[i].rect;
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
    event.xclient.window = AsWindow(window);
    event.xclient.message_type = Query().messageAtom;
    event.xclient.format = 32;
    uint64_t w = uint64_t(wParam), l = uint64_t(lParam);
    long words[5] = {long(message), long(w & 0xFFFFFFFFu), long(w >> 32), long(uint64_t(l) & 0xFFFFFFFFu),
                     long(uint64_t(l) >> 32)};
    std::copy(std::begin(words), std::end(words), event.xclient.data.l);
    ok = XSendEvent(display, AsWindow(window), False, NoEventMask, &event) != 0;
    if (TakeXError(display) != 0) ok = false;
  });
  if (!ok) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return ok;
}

BOOL IsRectEmpty(const RECT *rect) { return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL EqualRect(const RECT *a, const RECT *b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL SetRect(RECT *rect, int left, int top, int right, int bottom) {
  if (rect == nullptr) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}
