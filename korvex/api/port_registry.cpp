#include "korvex/api/port_registry.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// The entries in the order of filing. Made on first use, so it is torn down
// (closing every port still open) before the engine objects made at load.
class CPortRegistry {
 public:
  CPortRegistry() = default;
  ~CPortRegistry() {
    std::vector<PortEntryRef> open;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      open.swap(m_entries);
    }
    for (const PortEntryRef &entry : open) {
      entry->bClosing = true;
      ClosePlayer(*entry);
    }
  }
  CPortRegistry(const CPortRegistry &) = delete;
  CPortRegistry &operator=(const CPortRegistry &) = delete;

  std::mutex &Lock() { return m_lock; }
  std::vector<PortEntryRef> &Entries() { return m_entries; }

  PortEntryRef Find(PLAY_PORT port) const {
    if (port > PLAY_PORT_LAST) return nullptr;
    for (const PortEntryRef &entry : m_entries)
      if (entry->nPort == static_cast<LONG>(port)) return entry;
    return nullptr;
  }

  PortEntryRef File(PLAY_HANDLE player, PLAY_PORT port) {
    PortEntryRef entry(new (std::nothrow) PLAY_PORT_ENTRY, std::default_delete<PLAY_PORT_ENTRY>());
    if (entry == nullptr) return nullptr;
    entry->hPlayer = player;
    entry->nPort = static_cast<LONG>(port);
    try {
      m_entries.push_back(entry);
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
    return entry;
  }

  // Once the entry is marked closing no new frame is pulled; the held one is
  // given back, then the player is closed without any lock of ours held, so
  // a callback of the player that calls the port families cannot deadlock.
  static LONG ClosePlayer(PLAY_PORT_ENTRY &entry) {
    {
      std::lock_guard<std::recursive_mutex> pull(entry.pullLock);
      if (entry.pHeldFrame != nullptr) {
        Play_FreeDecodeFrame(entry.hPlayer, entry.pHeldFrame);
        entry.pHeldFrame = nullptr;
      }
    }
    return Play_Release(entry.hPlayer);
  }

 private:
  std::mutex m_lock;
  std::vector<PortEntryRef> m_entries;
};

CPortRegistry &Registry() {
  static CPortRegistry registry;
  return registry;
}

}  // namespace

PortEntryRef FindPort(PLAY_PORT port) {
  CPortRegistry &registry = Registry();
  std::lock_guard<std::mutex> hold(registry.Lock());
  PortEntryRef entry = registry.Find(port);
  return entry != nullptr && !entry->bClosing ? entry : nullptr;
}

PLAY_HANDLE FindPortPlayer(PLAY_PORT port) {
  const PortEntryRef entry = FindPort(port);
  return entry != nullptr ? entry->hPlayer : nullptr;
}

PortEntryRef AddPort(PLAY_HANDLE player, PLAY_PORT port) {
  if (player == nullptr || port > PLAY_PORT_LAST) return nullptr;
  CPortRegistry &registry = Registry();
  std::lock_guard<std::mutex> hold(registry.Lock());
  if (registry.Find(port) != nullptr) return nullptr;
  return registry.File(player, port);
}

PortEntryRef AddPortFirstFree(PLAY_HANDLE player) {
  if (player == nullptr) return nullptr;
  CPortRegistry &registry = Registry();
  std::lock_guard<std::mutex> hold(registry.Lock());
  for (PLAY_PORT port = PLAY_PORT_FIRST_HANDED_OUT; port <= PLAY_PORT_LAST; ++port)
    if (registry.Find(port) == nullptr) return registry.File(player, port);
  return nullptr;
}

BOOL RemovePort(PLAY_PORT port) {
  CPortRegistry &registry = Registry();
  PortEntryRef entry;
  {
    std::lock_guard<std::mutex> hold(registry.Lock());
    entry = registry.Find(port);
    if (entry == nullptr || entry->bClosing) return FALSE;
    entry->bClosing = true;
  }
  const LONG result = CPortRegistry::ClosePlayer(*entry);
  std::lock_guard<std::mutex> hold(registry.Lock());
  if (result == PLAY_E_IN_CALLBACK) {
    entry->bClosing = false;
    return FALSE;
  }
  std::vector<PortEntryRef> &entries = registry.Entries();
  entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
  return TRUE;
}
