#include "mirovue/core/devices/channel_table.h"

#include <algorithm>

namespace {
std::atomic<uint64_t> g_refusedBuffers{0};
std::atomic<uint64_t> g_nextSerial{1};
}  // namespace

uint64_t LiveFeed::RefusedBuffers() { return g_refusedBuffers.load(); }

LiveFeed::LiveFeed(FeedKind kind, int cell, bool balancedBuffering, Notifier notify)
    : m_kind(kind), m_serial(g_nextSerial++), m_nCell(cell), m_bBalanced(balancedBuffering), m_notify(std::move(notify)) {}

LiveFeed::~LiveFeed() {
  if (PLAY_HANDLE orphan = Cancel()) QV_PLAY2_Close(orphan);
}

void LiveFeed::Feed(const uint8_t *data, uint32_t length) {
  if (data == nullptr || length == 0) return;
  std::lock_guard lock(m_lock);
  if (m_bCancelled || m_bGaveUp) return;
  if (m_player != nullptr) {
    // A refusal (input full) drops this buffer; live data does not wait.
    if (QV_PLAY2_InputData(m_player, data, length) < 0) ++g_refusedBuffers;
    return;
  }
  Probe(data, length);
}

void LiveFeed::Probe(const uint8_t *data, uint32_t length) {
  m_held.append(reinterpret_cast<const char *>(data), length);
  m_probed += length;
  // Tried again only when the held data has doubled (or reached the largest
  // head), so data in no known format costs in proportion to its size.
  if (m_held.size() < m_nextProbe && m_held.size() < kMaxHeldBytes) return;
  const DWORD headLength = static_cast<DWORD>(std::min(m_held.size(), kMaxHeldBytes));
  PLAY_HANDLE player = nullptr;
  if (QV_PLAY2_OpenStream(&player, m_held.data(), headLength) < 0 || player == nullptr) {
    if (m_probed >= kProbeLimit) {
      m_bGaveUp = true;
      std::string().swap(m_held);
      if (m_notify) m_notify(m_serial, FeedNews::Unrecognised);
      return;
    }
    // Not a head the library knows within the largest head there is: what
    // is held cannot become one, so only the newest buffer's start (where a
    // head would be) is kept.
    if (m_held.size() >= kMaxHeldBytes)
      m_held.assign(reinterpret_cast<const char *>(data), std::min<size_t>(length, kMaxHeldBytes));
    m_nextProbe = m_held.size() * 2;
    return;
  }
  if (m_bBalanced) QV_PLAY2_SetStreamMode(player, 20);
  // The head's buffer carries pictures too: it is played, not only read.
  QV_PLAY2_InputData(player, m_held.data(), static_cast<DWORD>(m_held.size()));
  std::string().swap(m_held);
  m_player = player;
  if (m_notify) m_notify(m_serial, FeedNews::PlayerOpened);
}

PLAY_HANDLE LiveFeed::HandOver() {
  std::lock_guard lock(m_lock);
  if (m_bCancelled || m_player == nullptr) return nullptr;
  m_bHandedOver = true;
  return m_player;
}

PLAY_HANDLE LiveFeed::Cancel() {
  std::lock_guard lock(m_lock);
  m_bCancelled = true;
  std::string().swap(m_held);
  PLAY_HANDLE orphan = m_bHandedOver ? nullptr : m_player;
  m_player = nullptr;
  return orphan;
}

bool LiveFeed::Cancelled() const {
  std::lock_guard lock(m_lock);
  return m_bCancelled;
}

bool LiveFeed::GaveUp() const {
  std::lock_guard lock(m_lock);
  return m_bGaveUp;
}

size_t LiveFeed::HeldBytes() const {
  std::lock_guard lock(m_lock);
  return m_held.size();
}

void ChannelTable::Link(uint32_t handle, std::shared_ptr<LiveFeed> feed) {
  std::lock_guard lock(m_lock);
  m_links[{feed->Kind(), handle}] = std::move(feed);
}

void ChannelTable::Unlink(const LiveFeed &feed) {
  std::lock_guard lock(m_lock);
  auto it = m_links.find({feed.Kind(), feed.Handle()});
  if (it != m_links.end() && it->second.get() == &feed) m_links.erase(it);
}

std::shared_ptr<LiveFeed> ChannelTable::Find(FeedKind kind, uint32_t handle, uint64_t serial) const {
  std::lock_guard lock(m_lock);
  auto it = m_links.find({kind, handle});
  if (it == m_links.end() || (serial != 0 && it->second->Serial() != serial)) return nullptr;
  return it->second;
}

size_t ChannelTable::Size() const {
  std::lock_guard lock(m_lock);
  return m_links.size();
}

ChannelTable &LiveChannels() {
  static auto *table = new ChannelTable;
  return *table;
}
