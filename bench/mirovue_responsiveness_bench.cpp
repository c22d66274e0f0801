// How long the player's window stops answering while the library works: a
// 10 ms timer on the UI thread, and the longest gap between its ticks while
//   - 16 D1 recordings open into a 4 x 4 grid,
//   - the position slider is dragged across its whole range in 50 steps with
//     the 16 cells under synchronous operation (and whether every cell ends
//     where a seek to the released position puts it),
//   - the 16 cells close,
//   - a 1080p cell takes steps and 5-second jumps, pressed in quick turns.
// Prints the gaps in milliseconds, each with the UI thread's time running,
// waiting for a processor and idle or blocked within it; run under a display
// (xvfb-run) from a release build.
//
//   mirovue_responsiveness_bench
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "bench/mirovue_bench_start.h"
#include "mirovue/core/commands/commands.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/views/custom_slider_ctrl.h"
#include "mirovue/views/multi_video_view.h"
#include "tests/mirovue/app_host.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kCells = 16;

// The UI thread's time on a processor and waiting for one, from the
// scheduler's own count, in milliseconds.
struct ThreadTimes {
  double ran = 0, queued = 0;
};
// Read without stdio: opening a FILE takes a lock that every thread's
// fopen and fclose take, and the watch must not wait on other threads.
ThreadTimes ReadThreadTimes() {
  ThreadTimes times;
  const int file = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  if (file < 0) return times;
  char text[128] = {};
  const ssize_t length = read(file, text, sizeof text - 1);
  close(file);
  unsigned long long ran = 0, queued = 0;
  if (length > 0 && std::sscanf(text, "%llu %llu", &ran, &queued) == 2)
    times = {double(ran) / 1e6, double(queued) / 1e6};
  return times;
}

// The longest time between two ticks of a 10 ms timer on the UI thread, and
// what the thread did meanwhile: ran (the program's own work), waited for a
// processor (a machine short of them), or neither: idle until the tick, or
// blocked on a lock or on the server.
class GapWatch : public wxTimer {
 public:
  GapWatch() { Start(10); }
  void Notify() override {
    const Clock::time_point now = Clock::now();
    const ThreadTimes times = ReadThreadTimes();
    if (now - m_last > m_worst) {
      m_worst = now - m_last;
      m_worstTimes = {times.ran - m_lastTimes.ran, times.queued - m_lastTimes.queued};
    }
    m_last = now;
    m_lastTimes = times;
  }
  // Prints the worst gap since the last call, and starts anew. The time
  // since the last tick counts as a gap too: a phase that held the thread
  // to its end, or ended before the first tick, is not reported as smooth.
  void Report(const char *what) {
    Notify();
    const double worst = std::chrono::duration<double, std::milli>(m_worst).count();
    std::printf("%-44s worst gap %7.1f ms (ran %.1f, waited for a processor %.1f, idle or blocked %.1f)\n", what, worst,
                m_worstTimes.ran, m_worstTimes.queued, std::max(0.0, worst - m_worstTimes.ran - m_worstTimes.queued));
    Restart();
  }
  void Restart() {
    m_worst = {};
    m_worstTimes = {};
    m_last = Clock::now();
    m_lastTimes = ReadThreadTimes();
  }

 private:
  Clock::time_point m_last = Clock::now();
  Clock::duration m_worst{};
  ThreadTimes m_lastTimes = ReadThreadTimes(), m_worstTimes;
};

// A desktop's window manager announces itself on the root window. Without
// one the toolkit asks the server every 15 s whether one has come: a round
// trip that is no work of the player's, but lands in the gaps measured here
// (one round trip waits long on a server busy with sixteen cells). The
// connection stays open for the run, as the announcing window goes with it.
void AnnounceWindowManager() {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  const Window root = DefaultRootWindow(display);
  Window check = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom supporting = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  for (Window on : {root, check})
    XChangeProperty(display, on, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&check),
                    1);
  XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace, nullptr,
                  0);
  XSync(display, False);
}

void PumpWhile(const std::function<bool()> &busy, int timeoutMs = 60000) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (busy() && Clock::now() < end) {
    PumpOnce();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void PumpFor(int ms) {
  PumpWhile([end = Clock::now() + std::chrono::milliseconds(ms)] { return Clock::now() < end; });
}

void Command(CMainFrame &frame, int id) {
  wxCommandEvent command(wxEVT_MENU, id);
  frame.GetEventHandler()->ProcessEvent(command);
}

std::string MakeRecording(const fs::path &path, const std::string &options) {
  const std::string make =
      std::string("'") + KORVEX_FIXTURES_TOOL + "' v30 '" + path.string() + "' " + options + " > /dev/null";
  return std::system(make.c_str()) == 0 ? path.string() : std::string();
}

std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

bool OpenAll(const std::vector<std::string> &files) {
  int answered = 0, opened = 0;
  for (size_t i = 0; i < files.size(); ++i)
    wxGetApp().GetCore().Cells().OpenFileInCell(Wide(files[i]), int(i), [&](bool ok) {
      ++answered;
      opened += ok;
    });
  PumpWhile([&] { return answered < int(files.size()); });
  PumpWhile([&] { return wxGetApp().GetCore().Cells().Pending(); });
  return opened == int(files.size());
}

// Drags the position slider's thumb to the end in 50 steps and waits for the
// cells; the slider's released position.
int DragToTheEnd(CMainFrame &frame) {
  CCustomSliderCtrl *slider = frame.GetView()->GetPositionSlider();
  int released = -1;
  slider->Bind(wxEVT_SCROLL_CHANGED, [&](wxScrollEvent &event) {
    released = event.GetPosition();
    event.Skip();
  });
  const wxRect channel = slider->GetChannelRect(), thumb = slider->GetThumbRect();
  const int y = thumb.y + thumb.height / 2, from = thumb.x + thumb.width / 2, to = channel.GetRight() - 1;
  const wxPoint start = slider->ClientToScreen(wxPoint(from, y)), end = slider->ClientToScreen(wxPoint(to, y));
  // The hand on the mouse is not the program's: the moves come from a
  // thread of their own on a connection of their own, while the UI thread
  // only does its work. A simulator on the UI thread would add its own
  // round trips to the server to the gaps.
  std::atomic<bool> moved{false};
  std::thread hand([&] {
    Display *display = XOpenDisplay(nullptr);
    if (display != nullptr) {
      XTestFakeMotionEvent(display, -1, start.x, start.y, 0);
      XTestFakeButtonEvent(display, 1, True, 20);
      XFlush(display);
      for (int step = 1; step <= 50; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        XTestFakeMotionEvent(display, -1, start.x + (end.x - start.x) * step / 50, start.y, 0);
        XFlush(display);
      }
      XTestFakeButtonEvent(display, 1, False, 20);
      XSync(display, False);
      XCloseDisplay(display);
    }
    moved = true;
  });
  PumpWhile([&] { return !moved; });
  hand.join();
  PumpWhile([&] { return released < 0; });
  PumpWhile([&] { return wxGetApp().GetCore().Cells().Pending(); });
  return released;
}

// True when every cell is where a seek to the slider's position puts it.
bool EveryCellAt(CMainFrame &frame, int released) {
  CCustomSliderCtrl *slider = frame.GetView()->GetPositionSlider();
  bool exact = released >= 0;
  for (int cell = 0; cell < kCells; ++cell) {
    PLAY_HANDLE player = wxGetApp().GetModel().Cell(cell).hPlayer.load();
    ULONGLONG reached = 0, wanted = 0;
    QV_PLAY2_GetPlayDataSize(player, &reached);
    QV_PLAY2_SeekByRatio(player, float(released) / float(slider->GetRangeMax()));
    QV_PLAY2_GetPlayDataSize(player, &wanted);
    exact = exact && reached == wanted;
  }
  return exact;
}

}  // namespace

int main(int argc, char **argv) {
  if (!PrepareMirovueBench("mirovue_responsiveness_bench")) return 2;
  const fs::path folder = fs::temp_directory_path() / ("mirovue_responsiveness_" + std::to_string(getpid()));
  fs::create_directories(folder);
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  std::vector<std::string> d1;
  for (int i = 0; i < 4; ++i)
    d1.push_back(
        MakeRecording(folder / ("d1_" + std::to_string(i) + ".v30"), "--size 704x576 --fps 25 --gop 50 --frames 750"));
  const std::string hd = MakeRecording(folder / "hd.v30", "--size 1920x1080 --fps 25 --gop 50 --frames 500");
  if (hd.empty() || std::count(d1.begin(), d1.end(), std::string()) > 0) return 1;
  std::vector<std::string> files;
  for (int i = 0; i < kCells; ++i) files.push_back(d1[size_t(i % 4)]);

  AnnounceWindowManager();
  if (!StartProgram(argc, argv)) return 1;
  CMainFrame &frame = *CQVPlayerApp::GetMainFrame();
  frame.SetSize(0, 0, 1280, 900);
  Command(frame, ID_VIEW_PICTURE_1 + 3);
  PumpFor(500);
  GapWatch watch;
  watch.Restart();

  if (!OpenAll(files)) return 1;
  watch.Report("16 D1 opens");
  // Every cell's index, so that its whole range can be reached.
  PumpWhile([&] {
    for (int cell = 0; cell < kCells; ++cell) {
      DWORD complete = 0;
      QV_PLAY2_IsFileIndexCompleted(wxGetApp().GetModel().Cell(cell).hPlayer.load(), &complete);
      if (!complete) return true;
    }
    return false;
  });
  watch.Restart();
  Command(frame, ID_PLAY_SYNCHRONOUS_OPERATE);
  Command(frame, ID_PLAY_PAUSE);
  PumpWhile([&] { return wxGetApp().GetCore().Cells().Pending(); });
  watch.Restart();
  const int released = DragToTheEnd(frame);
  watch.Report("drag, 50 steps, 16 D1 synchronous");
  std::printf("%-44s %s\n", "every cell ends at the released position", EveryCellAt(frame, released) ? "yes" : "NO");
  Command(frame, ID_PLAY_SYNCHRONOUS_OPERATE);
  watch.Restart();
  Command(frame, ID_FILE_CLOSE_ALL);
  PumpWhile([&] { return wxGetApp().GetCore().Cells().Pending(); });
  watch.Report("16 D1 closes");

  Command(frame, ID_VIEW_PICTURE_1);
  wxGetApp().GetModel().SelectCell(0);
  if (!OpenAll({hd})) return 1;
  PumpFor(1000);
  Command(frame, ID_PLAY_PAUSE);
  PumpWhile([&] { return wxGetApp().GetCore().Cells().Pending(); });
  watch.Restart();
  for (int turn = 0; turn < 10; ++turn) {
    for (int id : {ID_PLAY_NEXT_FRAME, ID_PLAY_NEXT_TIME, ID_PLAY_NEXT_FRAME, ID_PLAY_PREVIOUS_TIME}) {
      Command(frame, id);
      PumpFor(30);
    }
  }
  PumpWhile([&] { return wxGetApp().GetCore().Cells().Pending(); });
  watch.Report("1080p steps and 5 s jumps");

  CloseProgram();
  EndProgram();
  fs::remove_all(folder);
  return 0;
}
