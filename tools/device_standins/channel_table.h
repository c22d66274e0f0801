// The live channels of a library by handle (counting up from 1), each with
// what it belongs to and its delivery. Ending channels closes their
// deliveries outside the table's lock, so a data callback that calls into
// the library while its channel ends cannot deadlock it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tools/device_standins/delivery.h"
#include "tools/device_standins/library_state.h"

namespace standin {

template <class Owner>
class ChannelTable {
 public:
  // A new channel serving file, not delivering yet; its handle.
  uint32_t Add(Owner owner, std::shared_ptr<const RecordingFile> file) {
    std::lock_guard hold(lock_);
    const uint32_t handle = next_++;
    channels_.emplace(handle, Channel{std::move(owner), std::make_shared<Delivery>(std::move(file), CountersFor(handle))});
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

  // Closes the deliveries of the channels that match (handle, owner) and
  // forgets the channels unless told to keep them. Answers how many matched;
  // once it returns no data callback of theirs runs (except one that made
  // this call).
  template <class Match>
  size_t End(Match match, bool keep = false) {
    std::vector<std::pair<uint32_t, std::shared_ptr<Delivery>>> ending;
    {
      std::lock_guard hold(lock_);
      for (const auto &[handle, channel] : channels_)
        if (match(handle, channel.owner)) ending.emplace_back(handle, channel.delivery);
    }
    for (const auto &[handle, delivery] : ending) delivery->Close();
    if (!keep) {
      std::lock_guard hold(lock_);
      for (const auto &[handle, delivery] : ending) channels_.erase(handle);
    }
    return ending.size();
  }

 private:
  struct Channel {
    Owner owner;
    std::shared_ptr<Delivery> delivery;
  };
  std::mutex lock_;
  uint32_t next_ = 1;
  std::map<uint32_t, Channel> channels_;
};

}  // namespace standin
