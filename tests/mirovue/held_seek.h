// A seek of a cell's player that keeps the cell's worker until the test
// lets it go: a library call that takes as long as the test wants, so that
// what the user asks meanwhile meets a busy worker.
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <utility>

#include "mirovue/core/cells/cell_players.h"

class HeldSeek {
 public:
  // Posts the hold through players.PostPlayerSeek (the cells' players);
  // once it is let go, call (if given) runs and done hears its result as
  // any seek's answer.
  template <class Players>
  HeldSeek(Players &players, int cell, CellPlayers::PlayerCall call = {}, CellPlayers::PlayerDone done = {}) {
    players.PostPlayerSeek(
        cell,
        [started = m_started, held = m_release.get_future().share(), call = std::move(call)](PLAY_HANDLE player) {
          *started = true;
          held.wait();
          return call ? call(player) : LONG(0);
        },
        std::move(done));
  }
  ~HeldSeek() { Release(); }
  HeldSeek(const HeldSeek &) = delete;
  HeldSeek &operator=(const HeldSeek &) = delete;

  bool Started() const { return *m_started; }
  void Release() {
    if (!m_released) m_release.set_value();
    m_released = true;
  }

 private:
  std::shared_ptr<std::atomic<bool>> m_started = std::make_shared<std::atomic<bool>>(false);
  std::promise<void> m_release;
  bool m_released = false;
};
