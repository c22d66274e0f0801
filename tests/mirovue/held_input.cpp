#include "tests/mirovue/held_input.h"

#include <condition_variable>
#include <mutex>

#include "korvex/korvex.h"

namespace {

struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool closed = false;
  int held = 0;
};

Gate &TheGate() {
  static auto *gate = new Gate;  // data threads may still pass at the process's end
  return *gate;
}

}  // namespace

// The program's own definition comes before the library's for the calls the
// program makes; the library's second name of the same function does the
// input.
extern "C" LONG QV_PLAY2_InputData(PLAY_HANDLE handle, const void *data, DWORD length) {
  Gate &gate = TheGate();
  {
    std::unique_lock lock(gate.lock);
    if (gate.closed) {
      ++gate.held;
      gate.changed.notify_all();
      gate.changed.wait(lock, [&] { return !gate.closed; });
      --gate.held;
    }
  }
  return K_PLAY2_InputData(handle, data, length);
}

HeldInput::HeldInput() {
  std::lock_guard lock(TheGate().lock);
  TheGate().closed = true;
}

HeldInput::~HeldInput() { Release(); }

int HeldInput::Held() {
  std::lock_guard lock(TheGate().lock);
  return TheGate().held;
}

void HeldInput::Release() {
  Gate &gate = TheGate();
  std::lock_guard lock(gate.lock);
  gate.closed = false;
  gate.changed.notify_all();
}
