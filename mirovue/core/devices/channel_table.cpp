#include "mirovue/core/devices/channel_table.h"

#include <algorithm>
#include <utility>

namespace {
std::atomic<uint64_t> g_refusedBuffers{0};
std::atomic<uint64_t> g_nextSerial{1};

// The low bits of a feed's pulse; the time of its last data stands above them.
constexpr uint64_t kSilent = 1;
constexpr uint64_t kGotData = 2;
constexpr int kPulseTimeShift = 2;

uint64_t PulseAt(LiveFeed::Clock::time_point time) {
  return uint64_t(std::chrono::nanoseconds(time.time_since_epoch()).count()) << kPulseTimeShift;
}

LiveFeed::Clock::time_point PulseTime(uint64_t pulse) {
  return LiveFeed::Clock::time_point(
      std::chrono::duration_cast<LiveFeed::Clock::duration>(std::chrono::nanoseconds(pulse >> kPulseTimeShift)));
}
}  // namespace

uint64_t LiveFeed::RefusedBuffers() { return g_refusedBuffers.load(); }

LiveFeed::LiveFeed(FeedKind kind, int cell, bool balancedBuffering, Notifier notify)
    : m_kind(kind),
      m_serial(g_nextSerial++),
      m_nCell(cell),
      m_bBalanced(balancedBuffering),
      m_notify(std::move(notify)),
      m_pulse(PulseAt(Clock::now())) {}

LiveFeed::~LiveFeed() {
  if (PLAY_HANDLE orphan = Retire()) QV_PLAY2_Close(orphan);
}

void LiveFeed::Feed(const uint8_t *data, uint32_t length) {
  if (data == nullptr || length == 0) return;
  std::lock_guard lock(m_lock);
  if (m_bCancelled.load()) return;
  // Data in no known format still shows the channel is alive.
  const uint64_t before = m_pulse.exchange(PulseAt(Clock::now()) | kGotData);
  if ((before & kSilent) != 0 && !Restart(data, length) && m_notify) m_notify(m_serial, FeedNews::Resumed);
  if (m_bGaveUp.load()) return;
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
      m_bGaveUp.store(true);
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
  Adopt(player, m_held.data(), m_held.size());
  std::string().swap(m_held);
}

bool LiveFeed::Restart(const uint8_t *data, uint32_t length) {
  // A player no cell took yet is only the feed's to close, which a data
  // thread does not do: it plays on.
  if (m_player == nullptr || m_offered.load() != nullptr) return false;
  PLAY_HANDLE player = nullptr;
  if (QV_PLAY2_OpenStream(&player, data, length) < 0 || player == nullptr) return false;
  Adopt(player, data, length);
  return true;
}

void LiveFeed::Adopt(PLAY_HANDLE player, const void *head, size_t length) {
  if (m_bBalanced) QV_PLAY2_SetStreamMode(player, 20);
  // The head's buffer carries pictures too: it is played, not only read.
  QV_PLAY2_InputData(player, head, static_cast<DWORD>(length));
  m_player = player;
  m_offered.store(player);
  if (m_notify) m_notify(m_serial, FeedNews::PlayerOpened);
}

PLAY_HANDLE LiveFeed::HandOver() {
  // Cancel and the hand-over both run on the UI thread: once cancelled, the
  // offered player stays for Retire.
  if (m_bCancelled.load()) return nullptr;
  return m_offered.exchange(nullptr);
}

void LiveFeed::Cancel() { m_bCancelled.store(true); }

PLAY_HANDLE LiveFeed::Retire() {
  std::lock_guard lock(m_lock);
  m_bCancelled.store(true);
  std::string().swap(m_held);
  m_player = nullptr;
  return m_offered.exchange(nullptr);
}

bool LiveFeed::Cancelled() const { return m_bCancelled.load(); }

bool LiveFeed::GaveUp() const { return m_bGaveUp.load(); }

bool LiveFeed::FindSilent(Clock::time_point now, Clock::duration limit) {
  if (m_bCancelled.load()) return false;
  uint64_t pulse = m_pulse.load();
  do {
    if ((pulse & kSilent) != 0 || now - PulseTime(pulse) < limit) return false;
  } while (!m_pulse.compare_exchange_weak(pulse, pulse | kSilent));
  return true;
}

bool LiveFeed::Silent() const { return (m_pulse.load() & kSilent) != 0; }

bool LiveFeed::Flowing() const { return (m_pulse.load() & (kGotData | kSilent)) == kGotData; }

size_t LiveFeed::HeldBytes() const {
  std::lock_guard lock(m_lock);
  return m_held.size();
}

void ChannelTable::Link(uint32_t handle, std::shared_ptr<LiveFeed> feed) {
  std::lock_guard lock(m_lock);
  m_links[{feed->Kind(), handle}] = std::move(feed);
  ++m_changes;
}

void ChannelTable::Unlink(const LiveFeed &feed) {
  std::lock_guard lock(m_lock);
  auto it = m_links.find({feed.Kind(), feed.Handle()});
  if (it == m_links.end() || it->second.get() != &feed) return;
  m_links.erase(it);
  ++m_changes;
}

std::shared_ptr<LiveFeed> ChannelTable::Find(FeedKind kind, uint32_t handle, uint64_t serial) const {
  struct Found {
    const ChannelTable *table = nullptr;
    uint64_t changes = 0;
    std::pair<FeedKind, uint32_t> key;
    std::shared_ptr<LiveFeed> feed;
  };
  thread_local Found last;
  const uint64_t changes = m_changes.load();
  if (last.table != this || last.changes != changes || last.key != std::pair(kind, handle)) {
    const std::shared_ptr<LiveFeed> before = std::move(last.feed);  // let go outside the lock
    std::lock_guard lock(m_lock);
    auto it = m_links.find({kind, handle});
    last = {this, m_changes.load(), {kind, handle}, it != m_links.end() ? it->second : nullptr};
  }
  if (last.feed == nullptr || (serial != 0 && last.feed->Serial() != serial)) return nullptr;
  return last.feed;
}

size_t ChannelTable::Size() const {
  std::lock_guard lock(m_lock);
  return m_links.size();
}

ChannelTable &LiveChannels() {
  static auto *table = new ChannelTable;
  return *table;
}
