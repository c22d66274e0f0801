// Display costs under a real X server (run under xvfb-run): the cost of
// presenting one D1 picture into 1 or 16 cells of a 1920x1080 window by each
// back-end, and
// how far the timer-driven presentation strays from the pictures' times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include <memory>

#include "korvex/render/direct3d9.h"
#include "korvex/render/directdraw7.h"
#include "korvex/render/drawdib.h"
#include "korvex/render/display_manager.h"
#include "tests/support/test_window.h"
#include "tests/support/yuv_picture.h"

namespace {

using testing_support::TestWindow;
constexpr DWORD kI420 = MAKEFOURCC('I', '4', '2', '0');
constexpr DWORD kD1Width = 704, kD1Height = 576;

std::vector<uint8_t> D1Picture() {
  return testing_support::QuadrantPicture(kI420, kD1Width, kD1Height, testing_support::kQuadrants);
}

// Cells of a square grid over the window.
std::vector<VIEWPORT_INFO> Grid(HWND window, int side) {
  std::vector<VIEWPORT_INFO> cells;
  for (int cell = 0; cell < side * side; ++cell) {
    VIEWPORT_INFO info{};
    info.dwSize = sizeof(VIEWPORT_INFO);
    info.dwViewportId = DWORD(cell + 1);
    info.hWnd = window;
    LONG column = cell % side, row = cell / side;
    info.rcDest = RECT{column * 1920 / side, row * 1080 / side, (column + 1) * 1920 / side, (row + 1) * 1080 / side};
    cells.push_back(info);
  }
  return cells;
}

CBaseDisplay *MakeDirect3D9() { return new CDirect3D9(nullptr, true); }
CBaseDisplay *MakeDirectDraw7() { return new CDirectDraw7(nullptr); }
CBaseDisplay *MakeDrawDib() { return new CDrawDib(nullptr); }

// One picture made current and drawn into every cell, as a presentation cycle does.
void PresentPicture(benchmark::State &state, CBaseDisplay *(*make)()) {
  if (!TestWindow::Available()) {
    state.SkipWithError("no X display");
    return;
  }
  TestWindow window(1920, 1080, 0, 0, false);
  BufferPoolUser pool;
  std::unique_ptr<CBaseDisplay> backEnd(make());
  CBaseDisplay &display = *backEnd;
  if (display.Open() < 0) {
    state.SkipWithError("the back-end does not open");
    return;
  }
  for (const VIEWPORT_INFO &cell : Grid(window.Handle(), int(state.range(0)))) display.AddViewport(&cell);
  // Two pictures in turn, so every round copies and converts anew.
  std::vector<uint8_t> buffers[2] = {D1Picture(), D1Picture()};
  VIDEO_PICTURE pictures[2];
  for (int i = 0; i < 2; ++i)
    pictures[i] = VIDEO_PICTURE{sizeof(VIDEO_PICTURE), kI420, kD1Width, kD1Height, buffers[i].data(),
                                DWORD(buffers[i].size()), 40000, 0};
  DISPLAY_CONTROL control{};
  int turn = 0;
  for (auto _ : state) {
    display.SetPicture(&pictures[turn ^= 1], &control);
    if (display.RenderAll() < 0) {
      state.SkipWithError("render failed");
      break;
    }
  }
  state.counters["viewports"] = double(state.range(0) * state.range(0));
}
BENCHMARK_CAPTURE(PresentPicture, direct3d9, MakeDirect3D9)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PresentPicture, directdraw7, MakeDirectDraw7)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PresentPicture, drawdib, MakeDrawDib)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

struct ReleaseTimes {
  std::mutex lock;
  std::vector<std::chrono::steady_clock::time_point> times;
};

void NoteRelease(CDisplayManager *, const VIDEO_PICTURE *, void *context) {
  auto *times = static_cast<ReleaseTimes *>(context);
  std::lock_guard guard(times->lock);
  times->times.push_back(std::chrono::steady_clock::now());
}

// 40 ms pictures pushed as fast as the queue takes them; each release marks
// the end of a picture's time. Jitter: how far those ends stray from 40 ms apart.
void PresentationJitter(benchmark::State &state) {
  if (!TestWindow::Available()) {
    state.SkipWithError("no X display");
    return;
  }
  TestWindow window(1920, 1080, 0, 0, false);
  std::vector<uint8_t> buffer = D1Picture();
  const int pictures = 50;
  double meanError = 0, worstError = 0;
  for (auto _ : state) {
    CDisplayManager *manager = nullptr;
    if (DisplayCreate(DISPLAY_FLAG_D3D9, &manager) < 0) {
      state.SkipWithError("no display manager");
      return;
    }
    for (const VIEWPORT_INFO &cell : Grid(window.Handle(), int(state.range(0)))) manager->AddViewport(&cell);
    ReleaseTimes times;
    DISPLAY_CONTROL control{sizeof(DISPLAY_CONTROL), 0, NoteRelease, &times, nullptr, nullptr, {0, 0}};
    VIDEO_PICTURE picture{sizeof(VIDEO_PICTURE), kI420, kD1Width, kD1Height, buffer.data(), DWORD(buffer.size()), 40000, 0};
    for (int pushed = 0; pushed < pictures;)
      if (manager->PushPicture(&picture, &control) == 0)
        ++pushed;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the queue runs out
    delete manager;
    std::lock_guard guard(times.lock);
    double total = 0;
    int counted = 0;
    // Steady play only: the first pictures wait for the device to be made,
    // and the last goes back at close.
    for (size_t i = 5; i + 1 < times.times.size(); ++i) {
      double gap = std::chrono::duration<double, std::milli>(times.times[i] - times.times[i - 1]).count();
      double error = std::fabs(gap - 40.0);
      total += error;
      worstError = std::max(worstError, error);
      ++counted;
    }
    meanError = counted ? total / counted : 0;
  }
  state.counters["mean_jitter_ms"] = meanError;
  state.counters["worst_jitter_ms"] = worstError;
}
BENCHMARK(PresentationJitter)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
