// The device SDK's message thread: messages are raised on it, never on the
// stack of the call that caused them.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "mirovue/core/devices/device_api.h"

namespace standin {

class MessagePump {
 public:
  ~MessagePump();
  void Start();
  // Drops messages not raised yet. Returns once the callback no longer runs
  // (at once when called from inside the callback).
  void Stop();
  // Queues a message for the callback; dropped while stopped.
  void Post(int message, int loginId);
  // The callback for the next messages. Returns once the one it replaces no
  // longer runs (at once when called from inside the callback).
  void SetCallback(DEVICE_MESSAGE_CALLBACK callback);

 private:
  void Run();
  bool OnOwnThread() const;

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::pair<int, int>> queue_;
  DEVICE_MESSAGE_CALLBACK callback_ = nullptr;
  bool running_ = false;
  bool calling_ = false;
  std::thread thread_;
};

}  // namespace standin
