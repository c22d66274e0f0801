#include "mirovue/devices/channel_table.h"

#include <algorithm>
#include <atomic>

#include "mirovue/frame/play_cell.h"

namespace {
std::atomic<uint64_t> g_refusedBuffers{0};
}

uint64_t LiveFeed::RefusedBuffers() { return g_refusedBuffers.load(); }

void LiveFeed::Feed(const uint8_t *data, uint32_t length, const PlayerOpened &opened) {
  if (data == nullptr || length == 0) return;
  if (PLAY_HANDLE player = m_cell.hPlayer.load()) {
    // A refusal (input full) drops this buffer; live data does not wait.
    if (QV_PLAY2_InputData(player, data, length) < 0) ++g_refusedBuffers;
    return;
  }
  m_held.append(reinterpret_cast<const char *>(data), length);
  const DWORD headLength = static_cast<DWORD>(std::min(m_held.size(), kMaxHeldBytes));
  PLAY_HANDLE player = nullptr;
  if (QV_PLAY2_OpenStream(&player, m_held.data(), headLength) < 0 || player == nullptr) {
    // Not a head the library knows within the largest head there is: what
    // is held cannot become one, so only the newest data is kept.
    if (m_held.size() >= kMaxHeldBytes) m_held.assign(reinterpret_cast<const char *>(data), length);
    return;
  }
  if (m_bBalanced) QV_PLAY2_SetStreamMode(player, 20);
  // The head's buffer carries pictures too: it is played, not only read.
  QV_PLAY2_InputData(player, m_held.data(), static_cast<DWORD>(m_held.size()));
  m_held.clear();
  m_held.shrink_to_fit();
  m_cell.hPlayer = player;
  if (opened) opened(m_cell.nIndex, player);
}

void ChannelTable::Link(FeedKind kind, uint32_t handle, ChannelLink link) {
  std::lock_guard lock(m_lock);
  m_links[{kind, handle}] = std::move(link);
}

ChannelLink ChannelTable::Unlink(FeedKind kind, uint32_t handle) {
  std::lock_guard lock(m_lock);
  auto it = m_links.find({kind, handle});
  if (it == m_links.end()) return {};
  ChannelLink link = std::move(it->second);
  m_links.erase(it);
  return link;
}

std::vector<ChannelLink> ChannelTable::UnlinkDevice(const DEVICE_ITEM *device) {
  std::lock_guard lock(m_lock);
  std::vector<ChannelLink> removed;
  for (auto it = m_links.begin(); it != m_links.end();) {
    if (it->second.device == device) {
      removed.push_back(std::move(it->second));
      it = m_links.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

std::shared_ptr<LiveFeed> ChannelTable::Find(FeedKind kind, uint32_t handle) const {
  std::lock_guard lock(m_lock);
  auto it = m_links.find({kind, handle});
  return it == m_links.end() ? nullptr : it->second.feed;
}

ChannelLink ChannelTable::Lookup(FeedKind kind, uint32_t handle) const {
  std::lock_guard lock(m_lock);
  auto it = m_links.find({kind, handle});
  return it == m_links.end() ? ChannelLink{} : it->second;
}

size_t ChannelTable::Size() const {
  std::lock_guard lock(m_lock);
  return m_links.size();
}
