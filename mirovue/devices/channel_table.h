// The table the device libraries' data threads consult: which device,
// channel and cell a stream handle feeds. The UI thread links a handle when
// a preview starts and unlinks it before it stops the stream, so a data
// thread never walks window structures and never reaches a cell whose link
// is gone. Each link carries its channel's data path into the cell's player.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvex/api/korvex.h"

struct DEVICE_ITEM;
struct PLAY_CELL;

enum class FeedKind { RealPlay, Client };

// Told on the data thread that a cell's live player was opened, so the UI
// can give it a window and start it.
using PlayerOpened = std::function<void(int cell, PLAY_HANDLE player)>;

// One previewing channel's way into its cell.
class LiveFeed {
 public:
  // The largest head a stream may take to become recognisable.
  static constexpr size_t kMaxHeldBytes = 256 * 1024;

  LiveFeed(PLAY_CELL &cell, bool balancedBuffering) : m_cell(cell), m_bBalanced(balancedBuffering) {}
  // Feeds the cell's player, opening it from the first data. Data that
  // arrives before the stream head is complete is held, never lost, and
  // played once the player opens on it.
  void Feed(const uint8_t *data, uint32_t length, const PlayerOpened &opened);
  size_t HeldBytes() const { return m_held.size(); }
  // Buffers the players refused (input full) since the program started.
  static uint64_t RefusedBuffers();

 private:
  PLAY_CELL &m_cell;
  bool m_bBalanced;
  std::string m_held;
};

struct ChannelLink {
  DEVICE_ITEM *device = nullptr;
  uint32_t channel = 0;
  int cell = -1;
  std::shared_ptr<LiveFeed> feed;
};

class ChannelTable {
 public:
  void Link(FeedKind kind, uint32_t handle, ChannelLink link);
  // The link of a handle, removed; an empty link when there was none.
  ChannelLink Unlink(FeedKind kind, uint32_t handle);
  // Every link of a device, removed.
  std::vector<ChannelLink> UnlinkDevice(const DEVICE_ITEM *device);
  // The data path of a handle, or null for data nobody waits for. The feed
  // stays usable after its link is removed: the stream's stop waits for the
  // data thread that holds it.
  std::shared_ptr<LiveFeed> Find(FeedKind kind, uint32_t handle) const;
  ChannelLink Lookup(FeedKind kind, uint32_t handle) const;
  size_t Size() const;

 private:
  mutable std::mutex m_lock;
  std::map<std::pair<FeedKind, uint32_t>, ChannelLink> m_links;
};
