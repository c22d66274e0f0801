// How late a 5 ms one-shot timer fires: the display paces pictures with such
// timers, so a late one is a picture shown late. Measured through a
// thread-pool manager on both kernel interfaces; load 0 = idle, 1 = eight
// players' periodic timers submitting work that burns 2 ms each, 2 = those
// players plus busy threads on every processor but one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "korvex/foundation/tp_manager.h"
#include "platform/kernel/kernel.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr LONGLONG kDue = -5 * 10000;  // 5 ms, relative, in 100-ns units
constexpr auto kDueTime = std::chrono::milliseconds(5);

struct Fired {
  std::mutex lock;
  std::condition_variable changed;
  bool fired = false;
  Clock::time_point at;

  static void Timer(CTpManager *, void *context) {
    auto *self = static_cast<Fired *>(context);
    const auto now = Clock::now();
    std::lock_guard guard(self->lock);
    self->at = now;
    self->fired = true;
    self->changed.notify_one();
  }
};

void Burn(std::chrono::microseconds span) {
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
  }
}

// Players' loops: a periodic timer submits work that decodes for 2 ms.
class PlayerLoad {
 public:
  explicit PlayerLoad(DWORD version) {
    TP_CREATE_PARAM param{};
    param.dwSize = sizeof param;
    param.dwVersion = version;
    param.pfnWork = [](CTpManager *, void *, DWORD) { Burn(std::chrono::milliseconds(2)); };
    param.pfnTimer = [](CTpManager *owner, void *) { owner->SubmitWork(); };
    TpManagerCreate(&param, &manager_);
    const LONGLONG due = -10000;
    manager_->SetTimer(&due, 10);
  }
  ~PlayerLoad() { delete manager_; }

 private:
  CTpManager *manager_ = nullptr;
};

class CpuLoad {
 public:
  CpuLoad() {
    const unsigned hogs = std::max(1u, std::thread::hardware_concurrency()) - 1;
    for (unsigned i = 0; i < hogs; ++i)
      threads_.emplace_back([this] {
        while (!stop_) Burn(std::chrono::microseconds(500));
      });
  }
  ~CpuLoad() {
    stop_ = true;
    for (auto &thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_OneShotTimerLateness(benchmark::State &state) {
  const DWORD version = DWORD(state.range(0));
  const int64_t load = state.range(1);
  Fired fired;
  TP_CREATE_PARAM param{};
  param.dwSize = sizeof param;
  param.dwVersion = version;
  param.pfnTimer = Fired::Timer;
  param.pTimerContext = &fired;
  CTpManager *manager = nullptr;
  if (TpManagerCreate(&param, &manager) != 0) {
    state.SkipWithError("no thread-pool manager");
    return;
  }
  std::unique_ptr<CpuLoad> cpu;
  std::vector<std::unique_ptr<PlayerLoad>> players;
  if (load >= 1)
    for (int i = 0; i < 8; ++i) players.push_back(std::make_unique<PlayerLoad>(version));
  if (load >= 2) cpu = std::make_unique<CpuLoad>();

  std::vector<double> lateness;  // microseconds
  for (auto _ : state) {
    std::unique_lock guard(fired.lock);
    fired.fired = false;
    const auto armed = Clock::now();
    manager->SetTimer(&kDue, 0);
    fired.changed.wait(guard, [&] { return fired.fired; });
    lateness.push_back(std::chrono::duration<double, std::micro>(fired.at - (armed + kDueTime)).count());
  }
  players.clear();
  cpu.reset();
  delete manager;

  std::sort(lateness.begin(), lateness.end());
  state.counters["median_us"] = lateness[lateness.size() / 2];
  state.counters["p99_us"] = lateness[std::min(lateness.size() - 1, lateness.size() * 99 / 100)];
  state.counters["max_us"] = lateness.back();
}

BENCHMARK(BM_OneShotTimerLateness)
    ->ArgNames({"api", "load"})
    ->ArgsProduct({{TP_API_600, TP_API_500}, {0, 1, 2}})
    ->Iterations(400)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
