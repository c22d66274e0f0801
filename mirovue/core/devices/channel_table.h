// The way from the device libraries' data threads into the play cells. A
// previewing channel has a feed: it opens a stream player from the first
// data and feeds it, and tells the roster (through a notifier, from the data
// thread) when the player is ready to be handed to the cell. The routing
// table says which feed a stream handle serves; it outlives the roster, since a
// library whose stop returns at once may call back after everything else is
// gone. A feed also knows when its data last came, so that a channel that
// went silent without a word from its library can be told apart from a live
// one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "korvex/korvex.h"

enum class FeedKind { RealPlay, Client };

// What a feed tells the roster about itself, from a data thread.
enum class FeedNews {
  PlayerOpened,  // its player is ready for the cell (LiveFeed::HandOver)
  Unrecognised,  // no known stream within LiveFeed::kProbeLimit: it gave up
  Resumed,       // data came again, in the same player, after the feed was found silent (LiveFeed::FindSilent)
};

class LiveFeed {
 public:
  // The largest head a stream may take to become recognisable.
  static constexpr size_t kMaxHeldBytes = 256 * 1024;
  // Data in no known format stops costing anything after this much.
  static constexpr uint64_t kProbeLimit = 1024 * 1024;

  using Notifier = std::function<void(uint64_t serial, FeedNews news)>;
  using Clock = std::chrono::steady_clock;

  LiveFeed(FeedKind kind, int cell, bool balancedBuffering, Notifier notify);
  LiveFeed(const LiveFeed &) = delete;
  LiveFeed &operator=(const LiveFeed &) = delete;
  ~LiveFeed();

  FeedKind Kind() const { return m_kind; }
  // Unique for the life of the process, never 0: a late callback of a
  // reused stream handle is told apart by it.
  uint64_t Serial() const { return m_serial; }
  int Cell() const { return m_nCell; }
  // The network client's address text, which must outlive the client.
  void SetAddress(std::string address) { m_address = std::move(address); }
  const std::string &Address() const { return m_address; }
  // The library's stream handle, once the stream started.
  void SetHandle(uint32_t handle) { m_handle = handle; }
  uint32_t Handle() const { return m_handle.load(); }

  // On a data thread: feeds the feed's player, opening it from the first
  // data. Data that arrives before the stream head is complete is held,
  // never lost, and played once the player opens on it. The first data
  // after the feed was found silent goes to a new player when one opens on
  // it, told as the first was: a device that connected anew starts its
  // stream again from the head, with times the old player's clock is past,
  // so the old player would show nothing new for as long as the old stream
  // had run. Data no player opens on goes on into the old player, told as
  // FeedNews::Resumed. Nothing happens after Cancel, but for a call already
  // under way, whose news names a feed its roster no longer has.
  void Feed(const uint8_t *data, uint32_t length);

  // The rest is for the UI thread, and never waits for a Feed call: a data
  // thread holds the feed inside the library for as long as the library
  // takes (an input behind a hundred others, a player opening), and the
  // window must not stand still meanwhile. They read and change only what
  // Feed publishes atomically.

  // The cell takes over the player the feed opened, which is answered;
  // null when the feed was cancelled or has no player waiting for a cell.
  PLAY_HANDLE HandOver();
  // From now on no Feed call starts on a player; the player no cell took
  // is Retire's to give back.
  void Cancel();
  bool Cancelled() const;
  bool GaveUp() const;
  // True when nothing came for limit up to now (since the last data, or
  // since the feed was made when none came yet) and the feed was not found
  // silent before; the next data then brings a new player or
  // FeedNews::Resumed (see Feed).
  bool FindSilent(Clock::time_point now, Clock::duration limit);
  // Found silent, and no data came since.
  bool Silent() const;
  // Data came, and the feed was not found silent since.
  bool Flowing() const;

  // Off the UI thread, after Cancel: waits for a Feed call under way, drops
  // what is held and answers the player the feed opened that no cell took
  // over, for the caller to close, or null. No Feed call touches a player
  // after it.
  PLAY_HANDLE Retire();
  // Off the UI thread: the bytes held while no player opened on them.
  size_t HeldBytes() const;

  // Buffers the players refused (input full) since the program started.
  static uint64_t RefusedBuffers();

 private:
  void Probe(const uint8_t *data, uint32_t length);
  // After a silence: a new player when the data opens one; false when it
  // goes on into the player the cell holds.
  bool Restart(const uint8_t *data, uint32_t length);
  // Plays the head on the new player, which becomes the feed's, and tells
  // the roster it is ready for the cell.
  void Adopt(PLAY_HANDLE player, const void *head, size_t length);

  const FeedKind m_kind;
  const uint64_t m_serial;
  const int m_nCell;
  const bool m_bBalanced;
  const Notifier m_notify;
  std::string m_address;
  std::atomic<uint32_t> m_handle{0};

  // Published by the data threads, read and marked by the UI thread.
  std::atomic<bool> m_bCancelled{false};
  std::atomic<bool> m_bGaveUp{false};
  // The player opened that no cell took over yet; whoever takes it out
  // (the cell's hand-over or Retire) owns it.
  std::atomic<PLAY_HANDLE> m_offered{nullptr};
  // When data last came (or the feed was made), with kGotData and kSilent
  // in its low bits, so that finding a feed silent and data coming cannot
  // cross: one word changes at a time.
  std::atomic<uint64_t> m_pulse;

  mutable std::mutex m_lock;       // held through each Feed call, never on the UI thread
  PLAY_HANDLE m_player = nullptr;  // the player Feed inputs to
  std::string m_held;
  size_t m_nextProbe = 0;  // held bytes at which to try again
  uint64_t m_probed = 0;   // bytes seen without a known head
};

// Stream handle → feed, for both libraries.
class ChannelTable {
 public:
  void Link(uint32_t handle, std::shared_ptr<LiveFeed> feed);
  // Removes the link of the feed's handle, if it is still that feed's.
  void Unlink(const LiveFeed &feed);
  // The feed of a handle, or null for data nobody waits for. A real play's
  // callback also names the serial of the feed it was started for; 0 when
  // the library has no way to say it.
  std::shared_ptr<LiveFeed> Find(FeedKind kind, uint32_t handle, uint64_t serial = 0) const;
  size_t Size() const;

 private:
  // Every data callback of every channel looks its feed up, a hundred
  // channels' threads at a time, down to a byte a callback: each thread
  // keeps the feed it found last and looks again only once the links have
  // changed, which this counts. A link is made before its stream's data can
  // flow, so a callback of a new stream always finds the count moved on; a
  // feed found last and unlinked since is cancelled already.
  std::atomic<uint64_t> m_changes{0};
  mutable std::mutex m_lock;
  std::map<std::pair<FeedKind, uint32_t>, std::shared_ptr<LiveFeed>> m_links;
};

// The process's routing table, never destroyed.
ChannelTable &LiveChannels();
