/*
 * Delivers posted messages to the callback on one worker thread. Start launches the thread, which
 * records itself in tPump so that OnOwnThread can recognise calls made from inside a callback.
 * Post appends to queue_ under lock_ and wakes Run, which takes one message at a time and calls
 * the callback with lock_ released. calling_ marks that window, so SetCallback from another thread
 * can wait it out, while Stop waits by joining the thread.
 */
#include "tools/device_standins/message_pump.h"

#include <string>

#include "tools/device_standins/call_log.h"

namespace standin {
namespace {

thread_local const MessagePump *tPump = nullptr;

}  // namespace

MessagePump::~MessagePump() { Stop(); }

bool MessagePump::OnOwnThread() const { return tPump == this; }

void MessagePump::Start() {
  std::lock_guard hold(lock_);
  if (running_) return;
  if (thread_.joinable()) thread_.detach();  // stopped from its own callback; it is ending
  running_ = true;
  thread_ = std::thread([this] {
    tPump = this;
    Run();
  });
}

void MessagePump::Stop() {
  std::unique_lock hold(lock_);
  running_ = false;
  queue_.clear();
  changed_.notify_all();
  // Joining from the pump's own thread would wait on itself forever, so a Stop from inside the
  // callback returns here.
  if (OnOwnThread() || !thread_.joinable()) return;
  std::thread ending = std::move(thread_);
  hold.unlock();
  ending.join();
}

void MessagePump::Post(int message, int loginId) {
  std::lock_guard hold(lock_);
  if (!running_) return;
  queue_.emplace_back(message, loginId);
  changed_.notify_all();
}

void MessagePump::SetCallback(DEVICE_MESSAGE_CALLBACK callback) {
  std::unique_lock hold(lock_);
  callback_ = callback;
  if (!OnOwnThread()) changed_.wait(hold, [this] { return !calling_; });
}

void MessagePump::Run() {
  std::unique_lock hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return !running_ || !queue_.empty(); });
    if (!running_) return;
    const auto [message, loginId] = queue_.front();
    queue_.pop_front();
    // Read while the lock is held, so a replacement set during the call takes effect from the next
    // message.
    const DEVICE_MESSAGE_CALLBACK callback = callback_;
    if (callback == nullptr) continue;
    calling_ = true;
    hold.unlock();
    callback(message, loginId, nullptr, 0);
    // Once the callback has returned: a test that reads this line knows
    // what the caller made of the message is on its way.
    LogCall("Message " + std::to_string(message) + " " + std::to_string(loginId));
    hold.lock();
    calling_ = false;
    changed_.notify_all();
  }
}

}  // namespace standin
