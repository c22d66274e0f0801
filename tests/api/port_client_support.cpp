/*
 * Builds and caches fixture recordings for the port tests, opens stream ports on them, and keeps a
 * mapped X11 window whose client messages are read back as posted window messages.
 * RecordingWithAudio keeps one recording per codec in a function-local map, and LongRecording
 * builds its recording once, on the first call. MessageWindow opens its own display connection in
 * the constructor, trying again until the server takes it. WaitMessage polls that connection until
 * a client message for the window arrives or the deadline passes. The destructor destroys the
 * window and then hands the connection to KeepUntilProcessEnds instead of closing it.
 */
#include "tests/api/port_client_support.h"

#include <cstdlib>
#include <map>

#include "tests/support/kept_connections.h"

namespace port_test {

// The returned reference stays valid after later codecs are added, because std::map does not move
// its elements on insertion.
const std::vector<uint8_t> &RecordingWithAudio(fixtures::AudioCodec codec) {
  static std::map<fixtures::AudioCodec, std::vector<uint8_t>> made;
  auto found = made.find(codec);
  if (found != made.end()) return found->second;
  fixtures::v30::RecordingRecipe recipe;
  recipe.audio = fixtures::AudioRecipe{};
  recipe.audio->codec = codec;
  // The assignment yields a reference to the element stored in the map, so the returned reference
  // points at the cached copy and not at the temporary recording.
  return made[codec] = fixtures::v30::MakeRecording(recipe).bytes;
}

const std::vector<uint8_t> &LongRecording() {
  // The lambda runs once, at the first call, and later calls return the same bytes.
  static const std::vector<uint8_t> bytes = [] {
    fixtures::v30::RecordingRecipe recipe;
    recipe.video.frames = 60;
    recipe.video.gop = 25;
    recipe.audio = fixtures::AudioRecipe{};
    recipe.audio->packets = 60;
    return fixtures::v30::MakeRecording(recipe).bytes;
  }();
  return bytes;
}

bool OpenStreamPort(PLAY_PORT port, const std::vector<uint8_t> &bytes, bool feed) {
  // The head given to OpenStream is the recording's first 1024 bytes. When feeding, the whole
  // recording is then input from its start, head included.
  if (!QV_PLAY_OpenStream(port, bytes.data(), 1024, 0)) return false;
  // When feed is false, the result is just that of the open.
  return !feed || QV_PLAY_InputData(port, bytes.data(), static_cast<DWORD>(bytes.size()), 0);
}

bool MessageWindow::DisplayNamed() {
  const char *name = std::getenv("DISPLAY");
  // A DISPLAY that is set but empty counts as no display.
  return name != nullptr && name[0] != 0;
}

MessageWindow::MessageWindow(int width, int height) {
  // With no display, window_ stays 0, so Available() reports false.
  if (!DisplayNamed()) return;
  // A server taking many connections at once from parallel tests refuses
  // some: tried again until it takes this one.
  WaitUntil([&] { return (display_ = XOpenDisplay(nullptr)) != nullptr; }, testsupport::kHangLimit,
            std::chrono::milliseconds(10));
  // The wait timed out without a connection, so no window is made.
  if (display_ == nullptr) return;
  const int screen = DefaultScreen(display_);
  window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, width, height, 0,
                                BlackPixel(display_, screen), BlackPixel(display_, screen));
  XMapWindow(display_, window_);
  // XSync makes sure the window exists on the server before the library is handed it to post
  // messages to.
  XSync(display_, False);
}

MessageWindow::~MessageWindow() {
  Destroy();
  // The connection is not closed here. It is handed over and stays open until the process exits.
  if (display_ != nullptr) testing_support::KeepUntilProcessEnds(display_);
}

void MessageWindow::Destroy() {
  // Returns early when the window is already gone, so a test can call Destroy and the destructor
  // can call it again.
  if (window_ == 0) return;
  XDestroyWindow(display_, window_);
  XSync(display_, False);
  window_ = 0;
}

bool MessageWindow::WaitMessage(PostedMessage *out, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  XEvent event;
  for (;;) {
    if (XCheckTypedWindowEvent(display_, window_, ClientMessage, &event)) {
      // Each long is cut to its low 32 bits. For example, words 1 and 2 of 5 and 1 give wParam = 5
      // | 1 << 32 = 0x100000005.
      auto word = [&](int i) { return uint64_t(uint32_t(event.xclient.data.l[i])); };
      out->message = UINT(word(0));
      out->wParam = word(1) | word(2) << 32;
      out->lParam = word(3) | word(4) << 32;
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is checked after each failed look, so a timeout of 0 still checks the
    // queue once.
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    // Poll only waits for the connection to become readable. Its result is ignored, because the
    // loop looks at the queue and the deadline again.
    poll(&fd, 1, int(left.count()));
  }
}

}  // namespace port_test
