// The live channels of a library by handle, each with what it belongs to and
// its delivery. Handles count up from 1, or are handed out again when the
// device reuses handles. Ending channels closes their deliveries outside the
// table's lock, so a data callback that calls into the library while its
// channel ends cannot deadlock it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tools/device_standins/config.h"
#include "tools/device_standins/delivery.h"
#include "tools/device_standins/handle_counter.h"
#include "tools/device_standins/library_state.h"

namespace standin {

// How channels end.
enum class Ending {
  kStop,     // a caller's stop: at once on devices whose stops return at once, else waiting; the channels go
  kEnd,      // waiting; the channels go (a lost login, the cleanup)
  kSilence,  // waiting; the channels stay open, halted (a board's lost connection)
};

template <class Owner>
class ChannelTable {
 public:
  using Ended = std::vector<std::pair<uint32_t, std::shared_ptr<Delivery>>>;

  // A new channel of a device with these modes serving file, not delivering
  // yet; its handle.
  uint32_t Add(Owner owner, std::shared_ptr<const RecordingFile> file, const DeviceModes &modes) {
    std::lock_guard hold(lock_);
    const uint32_t handle = handles_.Next(channels_, modes.reuseHandles);
    auto delivery = std::make_shared<Delivery>(std::move(file), CountersFor(handle));
    channels_.emplace(handle, Channel{std::move(owner), std::move(delivery), modes.stopReturnsAtOnce});
    return handle;
  }

  // The channel's delivery and, when asked, its owner; null for an unknown
  // handle.
  std::shared_ptr<Delivery> Find(uint32_t handle, Owner *owner = nullptr) {
    std::lock_guard hold(lock_);
    const auto found = channels_.find(handle);
    if (found == channels_.end()) return nullptr;
    if (owner != nullptr) *owner = found->second.owner;
    return found->second.delivery;
  }

  // The channels that match (handle, owner), left as they are.
  template <class Match>
  Ended Select(Match match) {
    std::lock_guard hold(lock_);
    Ended selected;
    for (const auto &[handle, channel] : channels_)
      if (match(handle, channel.owner)) selected.emplace_back(handle, channel.delivery);
    return selected;
  }

  size_t Count() {
    std::lock_guard hold(lock_);
    return channels_.size();
  }

  // Closes the deliveries of the channels that match (handle, owner) as
  // `ending` says; answers them. Once a waiting end returns, no data
  // callback of theirs runs (except one that made this call).
  template <class Match>
  Ended End(Match match, Ending ending) {
    Ended ended, atOnce;
    {
      std::lock_guard hold(lock_);
      for (const auto &[handle, channel] : channels_)
        if (match(handle, channel.owner))
          (ending == Ending::kStop && channel.stopsAtOnce ? atOnce : ended).emplace_back(handle, channel.delivery);
    }
    for (const auto &[handle, delivery] : atOnce) delivery->Close(Closing::kAtOnce);
    // A caller's stop waits out a stall; a lost connection or the cleanup ends it.
    const Stalls stalls = ending == Ending::kStop ? Stalls::kWaitOut : Stalls::kCut;
    if (ending != Ending::kSilence)
      for (const auto &[handle, delivery] : ended) delivery->Announce(stalls);
    for (const auto &[handle, delivery] : ended)
      ending == Ending::kSilence ? delivery->Halt() : delivery->Close(Closing::kWaiting, stalls);
    ended.insert(ended.end(), atOnce.begin(), atOnce.end());
    std::lock_guard hold(lock_);
    if (ending != Ending::kSilence)
      for (const auto &[handle, delivery] : ended) {
        // Unless another end took it meanwhile and the handle went to a new channel.
        const auto found = channels_.find(handle);
        if (found != channels_.end() && found->second.delivery == delivery) channels_.erase(found);
      }
    std::erase_if(stoppedAtOnce_, [](const std::weak_ptr<Delivery> &weak) { return weak.expired(); });
    for (const auto &[handle, delivery] : atOnce) stoppedAtOnce_.push_back(delivery);
    return ended;
  }

  // Returns once the deliveries stopped at once so far have made their last
  // callback and ended; stalls cut or waited out as `stalls` says.
  void AwaitStoppedAtOnce(Stalls stalls) {
    std::vector<std::weak_ptr<Delivery>> stopped;
    {
      std::lock_guard hold(lock_);
      stopped.swap(stoppedAtOnce_);
    }
    for (const std::weak_ptr<Delivery> &weak : stopped)
      if (const std::shared_ptr<Delivery> delivery = weak.lock()) delivery->Close(Closing::kWaiting, stalls);
  }

 private:
  struct Channel {
    Owner owner;
    std::shared_ptr<Delivery> delivery;
    bool stopsAtOnce;
  };
  std::mutex lock_;
  HandleCounter<uint32_t> handles_;
  std::map<uint32_t, Channel> channels_;
  std::vector<std::weak_ptr<Delivery>> stoppedAtOnce_;  // until the next wait for them
};

}  // namespace standin
