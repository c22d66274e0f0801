// What the port-family tests share as outside programs: stream ports on
// fixture recordings, a real X11 window that reads the posted messages, and
// waiting on conditions with generous time-outs.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/api/client_support.h"
#include "tests/support/wait_until.h"

namespace port_test {

constexpr auto kPatience = std::chrono::seconds(30);

// A recording with the given sound, made once per codec.
const std::vector<uint8_t> &RecordingWithAudio(fixtures::AudioCodec codec);

// 60 frames with a key frame every second: long enough for the measured
// rates.
const std::vector<uint8_t> &LongRecording();

// Opens `port` on a recording's head and, when `feed`, puts the whole
// recording in.
bool OpenStreamPort(PLAY_PORT port, const std::vector<uint8_t> &bytes, bool feed = true);

using testsupport::WaitUntil;

// Counters and values written by callbacks, waited on by the test.
class Events {
 public:
  void Update(const std::function<void()> &change) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      change();
    }
    changed_.notify_all();
  }
  bool WaitFor(const std::function<bool()> &done) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kPatience, done);
  }
  template <class T>
  T Read(const std::function<T()> &read) {
    std::lock_guard<std::mutex> hold(lock_);
    return read();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
};

// A posted window message as the library sends it: an X11 client message
// whose words are the message, wParam (low, high) and lParam (low, high).
struct PostedMessage {
  UINT message = 0;
  uint64_t wParam = 0;
  uint64_t lParam = 0;
};

// A mapped window on a connection of the test's own. Tests that need one
// skip when no display is named (DisplayNamed) and fail when a named display
// gives no window (Available).
class MessageWindow {
 public:
  MessageWindow(int width = 176, int height = 144);
  ~MessageWindow();
  MessageWindow(const MessageWindow &) = delete;
  MessageWindow &operator=(const MessageWindow &) = delete;
  static bool DisplayNamed();
  bool Available() const { return window_ != 0; }
  HWND Handle() const { return reinterpret_cast<HWND>(window_); }
  void Destroy();
  // The next posted message, or false after the time-out.
  bool WaitMessage(PostedMessage *out, int timeoutMs = 30000);

 private:
  Display *display_ = nullptr;
  Window window_ = 0;
};

}  // namespace port_test
