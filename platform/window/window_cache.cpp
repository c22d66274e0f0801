#include "platform/window/window_cache.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/window/window.h"

namespace platform {
namespace {

// A followed window or one of its ancestors below the root. Positions are
// kept relative to the parent so that a moved ancestor is one update.
struct Node {
  Window parent = None;
  LONG x = 0, y = 0;  // the client origin in the parent's client area
  LONG width = 0, height = 0;
  LONG border = 0;
  VisualID visual = 0;
  int depth = 0;
  int users = 0;          // followed windows at or below this one
  bool followed = false;  // asked about itself
};

struct ExposeWatch {
  const void *key;
  ExposeCallback callback;
};

std::vector<MonitorArea> ReadMonitors(Display *display) {
  std::vector<MonitorArea> monitors;
  int eventBase = 0, errorBase = 0;
  if (XRRQueryExtension(display, &eventBase, &errorBase)) {
    int count = 0;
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

class WindowCache {
 public:
  ~WindowCache() {
    CloseLibraryDisplay(display_);
    for (int end : wake_)
      if (end >= 0) close(end);
  }

  bool Start() {
    display_ = OpenLibraryDisplay();
    if (display_ == nullptr || pipe(wake_) != 0) return false;
    root_ = DefaultRootWindow(display_);
    int errorBase = 0;
    if (XRRQueryExtension(display_, &randrEvent_, &errorBase))
      XRRSelectInput(display_, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    monitors_ = ReadMonitors(display_);
    std::thread([this] { Run(); }).detach();
    return true;
  }

  bool Find(Window window, WindowPlace *place) {
    if (window == None) return false;
    {
      std::lock_guard state(stateLock_);
      if (Compute(window, place)) return true;
    }
    {
      std::lock_guard events(eventLock_);
      if (!Follow(window)) return false;
    }
    // Our round trips may have read events the event thread now sleeps over.
    Wake();
    std::lock_guard state(stateLock_);
    return Compute(window, place);
  }

  std::vector<MonitorArea> Monitors() {
    std::lock_guard state(stateLock_);
    return monitors_;
  }

  void Watch(Window window, const void *key, ExposeCallback callback) {
    {
      std::lock_guard watching(watchLock_);
      watches_.insert({window, {key, std::move(callback)}});
    }
    {
      std::lock_guard events(eventLock_);
      // A window followed already has its exposures selected since; else a
      // round trip, not a flush: the server takes the selection before the
      // caller goes on to draw, or an exposure right after could go unseen.
      if (Select(window, ExposureMask)) XSync(display_, False);
    }
    Wake();
  }

  void Unwatch(const void *key) {
    std::lock_guard watching(watchLock_);
    std::erase_if(watches_, [key](const auto &entry) { return entry.second.key == key; });
  }

 private:
  // Under stateLock_: the place of a followed window, from its chain of nodes.
  bool Compute(Window window, WindowPlace *place) const {
    auto found = nodes_.find(window);
    if (found == nodes_.end() || !found->second.followed) return false;
    const Node &node = found->second;
    *place = WindowPlace{node.width, node.height, 0, 0, node.visual, node.depth};
    for (auto node = found; node != nodes_.end(); node = nodes_.find(node->second.parent)) {
      place->screenX += node->second.x;
      place->screenY += node->second.y;
    }
    return true;
  }

  // Under eventLock_: adds to what the library's connection selects on a
  // window; false when it was selected already.
  bool Select(Window window, long mask) {
    long &selected = masks_[window];
    if ((selected | mask) == selected) return false;
    selected |= mask;
    XSelectInput(display_, window, selected);
    return true;
  }

  void Deselect(Window window, long mask) {
    auto found = masks_.find(window);
    if (found == masks_.end()) return;
    found->second &= ~mask;
    XSelectInput(display_, window, found->second);
    if (found->second == 0) masks_.erase(found);
  }

  // Under eventLock_: reads a window and its ancestors not yet known and
  // starts following them. Selecting first and reading after means no change
  // falls between the two: events still queued carry states no newer than
  // what was read, and they are applied in order after it.
  bool Follow(Window window) {
    {
      std::lock_guard state(stateLock_);
      auto known = nodes_.find(window);
      if (known != nodes_.end()) {
        if (!known->second.followed) {
          known->second.followed = true;
          AddUsers(window, 1);
        }
        return true;
      }
    }
    // Exposures too: a window asked about is often presented into next, and
    // its presenter's watch then starts without waiting for the server.
    Select(window, StructureNotifyMask | ExposureMask);
    std::vector<std::pair<Window, Node>> chain;
    Window parent = None;
    if (!ReadNode(window, &chain, &parent)) {
      Deselect(window, StructureNotifyMask | ExposureMask);
      return false;
    }
    chain.front().second.followed = true;
    ReadAncestors(parent, &chain);
    std::lock_guard state(stateLock_);
    for (auto &[id, node] : chain) nodes_.emplace(id, node);
    AddUsers(window, 1);
    return true;
  }

  // Under eventLock_: one window's geometry, pixels and parent, appended to chain.
  bool ReadNode(Window window, std::vector<std::pair<Window, Node>> *chain, Window *parent) {
    Window root = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, window, &root, parent, &children, &count)) return false;
    if (children) XFree(children);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return false;
    Node node;
    node.parent = *parent;
    node.border = attributes.border_width;
    node.x = attributes.x + node.border;
    node.y = attributes.y + node.border;
    node.width = attributes.width;
    node.height = attributes.height;
    node.visual = XVisualIDFromVisual(attributes.visual);
    node.depth = attributes.depth;
    chain->push_back({window, node});
    return true;
  }

  // Under eventLock_: the ancestors from `from` up to the first one known
  // (or the root), followed for their moves; a chain cut by an ancestor that
  // went meanwhile ends there, and that ancestor's end is on its way.
  void ReadAncestors(Window from, std::vector<std::pair<Window, Node>> *chain) {
    for (Window ancestor = from; ancestor != None && ancestor != root_;) {
      {
        std::lock_guard state(stateLock_);
        if (nodes_.count(ancestor)) return;
      }
      Select(ancestor, StructureNotifyMask);
      Window parent = None;
      if (!ReadNode(ancestor, chain, &parent)) return;
      ancestor = parent;
    }
  }

  // Under both locks: changes the users of a window and of its ancestors;
  // ancestors no followed window needs any more are forgotten.
  void AddUsers(Window window, int change) {
    for (auto node = nodes_.find(window); node != nodes_.end();) {
      node->second.users += change;
      Window parent = node->second.parent;
      if (node->second.users <= 0) {
        Deselect(node->first, StructureNotifyMask);
        nodes_.erase(node);
      }
      node = nodes_.find(parent);
    }
  }

  // Under eventLock_.
  void Apply(XEvent &event, std::vector<XExposeEvent> *exposes) {
    switch (event.type) {
      case Expose: exposes->push_back(event.xexpose); return;
      case ConfigureNotify: {
        // Window managers send made-up ones in root coordinates; the real
        // ones of the frame they reparent into carry the move.
        const XConfigureEvent &configure = event.xconfigure;
        if (configure.send_event) return;
        std::lock_guard state(stateLock_);
        auto node = nodes_.find(configure.window);
        if (node == nodes_.end()) return;
        node->second.border = configure.border_width;
        node->second.x = configure.x + configure.border_width;
        node->second.y = configure.y + configure.border_width;
        node->second.width = configure.width;
        node->second.height = configure.height;
        return;
      }
      case GravityNotify: {
        // Moved by its parent's resize, as its gravity asks.
        const XGravityEvent &gravity = event.xgravity;
        std::lock_guard state(stateLock_);
        auto node = nodes_.find(gravity.window);
        if (node == nodes_.end()) return;
        node->second.x = gravity.x + node->second.border;
        node->second.y = gravity.y + node->second.border;
        return;
      }
      case DestroyNotify: {
        const Window gone = event.xdestroywindow.window;
        masks_.erase(gone);
        std::lock_guard state(stateLock_);
        auto node = nodes_.find(gone);
        if (node == nodes_.end()) return;
        const int users = node->second.users;
        const Window parent = node->second.parent;
        nodes_.erase(node);
        AddUsers(parent, -users);
        return;
      }
      case ReparentNotify: Reparent(event.xreparent); return;
      default:
        if (randrEvent_ >= 0 && event.type >= randrEvent_ && event.type <= randrEvent_ + RRNotify) {
          XRRUpdateConfiguration(&event);
          std::vector<MonitorArea> monitors = ReadMonitors(display_);
          std::lock_guard state(stateLock_);
          monitors_ = std::move(monitors);
        }
        return;
    }
  }

  // Under eventLock_: a followed window or ancestor moved to another parent
  // takes its users from the old chain to the new one.
  void Reparent(const XReparentEvent &reparent) {
    int users = 0;
    {
      std::lock_guard state(stateLock_);
      auto node = nodes_.find(reparent.window);
      if (node == nodes_.end() || node->second.parent == reparent.parent) return;
      users = node->second.users;
      const Window old = node->second.parent;
      node->second.parent = reparent.parent;
      node->second.x = reparent.x + node->second.border;
      node->second.y = reparent.y + node->second.border;
      AddUsers(old, -users);
    }
    std::vector<std::pair<Window, Node>> chain;
    ReadAncestors(reparent.parent, &chain);
    std::lock_guard state(stateLock_);
    for (auto &[id, node] : chain) nodes_.emplace(id, node);
    AddUsers(reparent.parent, users);
  }

  void Run() {
    for (;;) {
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int queued = 0;
      {
        std::lock_guard events(eventLock_);
        queued = XPending(display_);
      }
      if (queued == 0) poll(fds, 2, -1);
      if (fds[1].revents & POLLIN) {
        char drain[64];
        [[maybe_unused]] ssize_t n = read(wake_[0], drain, sizeof drain);
      }
      std::vector<XExposeEvent> exposes;
      {
        std::lock_guard events(eventLock_);
        while (XPending(display_) > 0) {
          XEvent event;
          XNextEvent(display_, &event);
          Apply(event, &exposes);
        }
      }
      // Repainters take locks of their own that may be held by a caller
      // asking about a window: they run with neither lock of the cache held.
      std::lock_guard watching(watchLock_);
      for (const XExposeEvent &expose : exposes) {
        RECT area{expose.x, expose.y, expose.x + expose.width, expose.y + expose.height};
        auto [first, last] = watches_.equal_range(expose.window);
        for (auto it = first; it != last; ++it) it->second.callback(area);
      }
    }
  }

  void Wake() {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
  }

  Display *display_ = nullptr;
  Window root_ = None;
  int randrEvent_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex eventLock_;  // the connection's requests, event handling, masks_
  std::mutex stateLock_;  // nodes_ and monitors_, taken last and briefly
  std::mutex watchLock_;  // held while repainters run
  std::map<Window, long> masks_;
  std::unordered_map<Window, Node> nodes_;
  std::vector<MonitorArea> monitors_;
  std::multimap<Window, ExposeWatch> watches_;
};

// Made on first use; a display that could not be reached (none, or a server
// refusing connections under load) is tried again on the next use.
WindowCache *Cache() {
  static std::atomic<WindowCache *> cache{nullptr};
  static std::mutex making;
  if (WindowCache *made = cache.load(std::memory_order_acquire)) return made;
  std::lock_guard guard(making);
  if (cache.load() == nullptr) {
    auto *made = new WindowCache;
    if (made->Start())
      cache.store(made, std::memory_order_release);
    else
      delete made;
  }
  return cache.load();
}

}  // namespace

bool FindWindowPlace(HWND window, WindowPlace *place) {
  WindowCache *cache = Cache();
  return cache != nullptr && cache->Find(XIdOf(window), place);
}

std::vector<MonitorArea> CurrentMonitors() {
  WindowCache *cache = Cache();
  return cache != nullptr ? cache->Monitors() : std::vector<MonitorArea>{};
}

void WatchExpose(HWND window, const void *key, ExposeCallback callback) {
  WindowCache *cache = Cache();
  if (cache != nullptr && window != nullptr) cache->Watch(XIdOf(window), key, std::move(callback));
}

void UnwatchExpose(const void *key) {
  if (WindowCache *cache = Cache()) cache->Unwatch(key);
}

}  // namespace platform
