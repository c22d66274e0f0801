// The player at a recorder's scale: one embedded device of N channels (128
// unless told), each serving a 352 x 288 H.264 recording of the fixture
// writer through the stand-in device library, added in the device pane and
// previewed from the device's line into a 4 x 4 grid from its first cell
// (one channel a cell: 100 of 128 channels have a cell). After a warm-up,
// over the measured seconds:
//   - the process's threads, in all and by name, and per previewing channel;
//   - resident memory (VmRSS, RssAnon) and the proportional set size, at the
//     start, at their peak while previewing and once the previews stopped;
//   - processor time per second, the UI thread's longest pause (a 10 ms
//     timer) and whether the menu bar's first menu opens from the keyboard;
//   - pictures shown, played and decoded a second a cell, on the shown
//     page's 16 cells and on the cells beyond it, and the size of the window
//     the last cell's pictures are drawn into;
// then the previews stop (their figures are taken once the threads have
// settled), start again, and the main window is closed as its close box
// does: the time until the frame is gone, the application's end ran (the
// recent files written) and the toolkit was shut down, whether the settings
// were written, which threads are left; and, from a parent process that only
// waits, the time from the close until the process has ended.
// Not a Google Benchmark: one run is one measurement; the last line holds the
// figures as key=value pairs. Run it under a display from a release build:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" mirovue_live_scale_bench
//       [--channels N] [--chunk BYTES] [--seconds S] [--warmup S]
//       [--fixture 'OPTIONS'] [--in-process]
//
// --chunk is the stand-in's bytes per data callback (1 works: a callback a
// byte). --fixture gives the fixture writer's options for the recording
// (default '--size 352x288': its G.711 sound and a key frame every 6
// pictures; '--gop 25 --audio none' matches grid_playback_bench's file
// players). --in-process runs without the waiting parent (no process-end
// figure), for running it under a heap profiler or a debugger.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/aui/auibar.h>
#include <wx/aui/framemanager.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/grid_playback.h"
#include "bench/mirovue_bench_start.h"
#include "mirovue/core/commands/commands.h"
#include "mirovue/devices/device_wnd.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/video_zone.h"
#include "mirovue/views/viewport_wnd.h"
#include "tests/mirovue/app_host.h"
#include "tests/mirovue/standin_library.h"
#include "tests/mirovue/ui_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kGrid = 4;  // 4 x 4 cells a page
constexpr int kPageCells = kGrid * kGrid;
constexpr int kFrames = 100;  // four seconds a pass at 25 a second
constexpr int kRate = 25;
constexpr int kStartBoundMs = 120000;  // every channel plays within this, or the run says so

struct Options {
  int channels = 128;
  int chunk = 4096;
  double seconds = 10;
  double warmup = 5;
  std::string fixture = "--size 352x288";
  bool inProcess = false;
};

bool Parse(int argc, char **argv, Options *options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--in-process") {
      options->inProcess = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char *value = argv[++i];
    if (name == "--channels")
      options->channels = std::clamp(std::atoi(value), 1, 128);
    else if (name == "--chunk")
      options->chunk = std::max(1, std::atoi(value));
    else if (name == "--seconds")
      options->seconds = std::max(1.0, std::atof(value));
    else if (name == "--warmup")
      options->warmup = std::max(0.0, std::atof(value));
    else if (name == "--fixture")
      options->fixture = value;
    else
      return false;
  }
  return true;
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A moment as both processes read the same steady clock.
long long Nanoseconds(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

CDeviceWnd &Pane() { return *Frame().GetDeviceWnd(); }

// The process's memory in MiB: resident, its anonymous part, proportional.
struct Memory {
  double rss = 0, anon = 0, pss = 0;
  static Memory Now() {
    return {bench_support::ResidentMib(), bench_support::ResidentMib("RssAnon:"),
            double(grid_bench::ProportionalSetKib(getpid())) / 1024.0};
  }
  void Keep(const Memory &other) {
    rss = std::max(rss, other.rss);
    anon = std::max(anon, other.anon);
    pss = std::max(pss, other.pss);
  }
};

// What the heap hands out now (in use) and what it holds of the system's
// memory for that (its arenas and mapped blocks), in MiB. Read on the UI
// thread outside the measured seconds: it takes every arena's lock.
struct Heap {
  double inUse = 0, held = 0;
  static Heap Now() {
    const struct mallinfo2 info = mallinfo2();
    return {double(info.uordblks + info.hblkhd) / 1048576.0, double(info.arena + info.hblkhd) / 1048576.0};
  }
};

// Threads and memory at one moment (or their peaks over a while).
struct Look {
  int threads = 0;
  Memory memory;
  std::string names;
};

Look LookNow(int threads) { return {threads, Memory::Now(), bench_support::ThreadNames()}; }

// Pictures of each cell's player: shown by its display, played (its play
// position in pictures) and decoded.
struct Counts {
  std::vector<unsigned long> shown, played, decoded;
};

Counts CountPictures(int cells) {
  Counts counts;
  for (int cell = 0; cell < cells; ++cell) {
    const PLAY_HANDLE player = Model().Cell(cell).hPlayer.load();
    DWORD index = 0;
    counts.shown.push_back(grid_bench::Shown({player}));
    counts.played.push_back(QV_PLAY2_GetPlayVideoFrameIndex(player, &index) >= 0 ? index : 0);
    counts.decoded.push_back(0);
  }
  return counts;
}

// Parsed frames waiting in the players' input queues, over the samples of
// every cell: their mean and the most one player held.
struct Queued {
  double mean = 0;
  unsigned long most = 0;
};

// Over a while: the peaks of threads and memory, the players' queued frames
// and the pictures of the cells [0, cells). Sampled on a thread of its own, so that the UI thread,
// whose pauses are measured meanwhile, reads no /proc file and waits for no
// player. A decoder made anew (the processors shared out again) counts from
// 0: its count is summed from the growth between samples.
class SpanSampler {
 public:
  explicit SpanSampler(int cells)
      : m_first(CountPictures(cells)), m_thread([this, cells] {
          std::vector<unsigned long> last(size_t(cells), 0);
          std::vector<unsigned long> decoded(size_t(cells), 0);
          unsigned long long queuedSum = 0, looks = 0;
          for (bool first = true; !m_stop; first = false) {
            const int threads = bench_support::Threads();
            const Memory memory = Memory::Now();
            unsigned long most = 0;
            for (int cell = 0; cell < cells; ++cell) {
              const PLAY_HANDLE player = Model().Cell(cell).hPlayer.load();
              const unsigned long count = grid_bench::DecoderCount(player);
              if (!first) decoded[size_t(cell)] += count >= last[size_t(cell)] ? count - last[size_t(cell)] : count;
              last[size_t(cell)] = count;
              DWORD queued = 0;
              if (QV_PLAY2_GetBufferedFrameCount(player, &queued) >= 0) {
                queuedSum += queued;
                ++looks;
                most = std::max<unsigned long>(most, queued);
              }
            }
            {
              std::lock_guard<std::mutex> guard(m_lock);
              m_queued.mean = looks != 0 ? double(queuedSum) / double(looks) : 0;
              m_queued.most = std::max(m_queued.most, most);
              m_peak.threads = std::max(m_peak.threads, threads);
              m_peak.memory.Keep(memory);
              m_decoded = decoded;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the sampling period
          }
        }) {}
  ~SpanSampler() { Stop(); }
  // The peaks, and the queued frames and the pictures between the start and
  // now (shown, played, decoded).
  Look Stop(Counts *pictures = nullptr, Queued *queued = nullptr) {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> guard(m_lock);
    if (queued != nullptr) *queued = m_queued;
    if (pictures != nullptr) {
      *pictures = CountPictures(int(m_first.shown.size()));
      for (size_t cell = 0; cell < m_first.shown.size(); ++cell) {
        pictures->shown[cell] -= std::min(pictures->shown[cell], m_first.shown[cell]);
        pictures->played[cell] -= std::min(pictures->played[cell], m_first.played[cell]);
        pictures->decoded[cell] = m_decoded[cell];
      }
    }
    return m_peak;
  }

 private:
  const Counts m_first;
  std::mutex m_lock;
  Look m_peak;
  std::vector<unsigned long> m_decoded;
  Queued m_queued;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Pictures a second a cell over the cells [first, last): shown, played and
// decoded, with the slowest cell's shown figure.
struct Rates {
  double shown = 0, played = 0, decoded = 0, slowestShown = 0;
};

Rates RatesOf(const Counts &counts, int first, int last, double seconds) {
  Rates rates;
  if (last <= first) return rates;
  rates.slowestShown = 1e9;
  for (int cell = first; cell < last; ++cell) {
    const double shown = double(counts.shown[size_t(cell)]) / seconds;
    rates.shown += shown;
    rates.played += double(counts.played[size_t(cell)]) / seconds;
    rates.decoded += double(counts.decoded[size_t(cell)]) / seconds;
    rates.slowestShown = std::min(rates.slowestShown, shown);
  }
  rates.shown /= last - first;
  rates.played /= last - first;
  rates.decoded /= last - first;
  return rates;
}

// The back-end that drew the cell's last picture (DISPLAY_FLAG_* bit).
unsigned long Renderer(int cell) {
  DISPLAY_STATUS status{};
  status.dwSize = sizeof status;
  return QV_PLAY2_GetDisplayStatus(Model().Cell(cell).hPlayer.load(), &status) >= 0 ? status.dwRenderer : 0;
}

int PreviewingChannels(const DEVICE_ITEM &device) {
  int previewing = 0;
  for (uint32_t c = 0; c < device.nChannelCount; ++c) previewing += ChannelPreviews(device, c);
  return previewing;
}

// Cells [0, cells) each hold a player that has played a picture.
int CellsPlaying(int cells) {
  int playing = 0;
  for (int cell = 0; cell < cells; ++cell) {
    DWORD index = 0;
    const PLAY_HANDLE player = Model().Cell(cell).hPlayer.load();
    playing += player != nullptr && QV_PLAY2_GetPlayVideoFrameIndex(player, &index) >= 0 && index > 0;
  }
  return playing;
}

// Clicks the pane's preview tool with the device's line selected, as a
// person starts (or stops) every channel of a device.
void ClickPreview() {
  wxTreeCtrl *tree = Pane().GetTree();
  wxTreeItemIdValue cookie;
  tree->SelectItem(tree->GetFirstChild(tree->GetRootItem(), cookie));
  PumpUntil([] { return Pane().GetToolBar()->GetToolEnabled(ID_DEVICE_PREVIEW); });
  ClickToolOf(Pane().GetToolBar(), ID_DEVICE_PREVIEW);
}

// Starts every channel's preview and waits until each cell that got one
// plays; the seconds that took (negative when not all did in time).
double StartPreviews(const DEVICE_ITEM &device, int cells, int *playing) {
  const auto start = Clock::now();
  ClickPreview();
  const bool all = PumpUntil(
      [&] {
        return PreviewingChannels(device) == std::min<int>(int(device.nChannelCount), PLAY_CELL_COUNT) &&
               CellsPlaying(cells) == cells;
      },
      kStartBoundMs);
  *playing = CellsPlaying(cells);
  return all ? Since(start) : -1;
}

std::string Yes(bool yes) { return yes ? "yes" : "no"; }

void PrintLook(const char *what, const Look &look) {
  std::printf("%-28s %8d %10.1f %12.1f %9.1f\n", what, look.threads, look.memory.rss, look.memory.anon,
              look.memory.pss);
}

// The run inside the program; its key=value figures go to `figures`.
int RunLive(const Options &options, int argc, char **argv, std::string *figures) {
  if (!PrepareMirovueBench("mirovue_live_scale_bench")) return 2;
  const fs::path folder = fs::temp_directory_path() / ("mirovue_live_scale_" + std::to_string(getpid()));
  fs::create_directories(folder);
  SetTestFolder(folder);
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  const std::string recording =
      MakeRecording("v30", "live.v30", kFrames, options.fixture + " --fps " + std::to_string(kRate));
  if (recording.empty()) return 1;
  const std::string config = (folder / "devices.conf").string();
  std::ofstream(config) << "[127.0.0.1]\ntype = embedded\nport = 8101\nuser = admin\npassword = 1234\n"
                        << "name = Recorder\nchannels = " << options.channels << "\nrecording = " << recording
                        << "\nduration = " << kFrames / kRate << "\nchunk = " << options.chunk << "\n";
  setenv("MIROVUE_DEVICES_CONFIG", config.c_str(), 1);

  if (!StartProgram(argc, argv)) return 1;
  Frame().SetSize(0, 0, 1280, 1000);
  if (!Frame().GetAuiManager().GetPane("device").IsShown()) Command(ID_VIEW_DEVICE);
  Command(ID_VIEW_PICTURE_1 + kGrid - 1);
  Model().SelectCell(0);
  PumpUntil([] { return Pane().GetToolBar()->IsShownOnScreen() && Pane().GetToolBar()->GetSize().y > 10; });
  const auto pump = [] { Pump(100); };
  const Look start = LookNow(bench_support::SettledThreads(pump));

  StandinLibrary sdk(Frame().GetModuleFolder().ToStdString() + "/" DEVICE_SDK_LIBRARY);
  if (sdk.handle == nullptr) {
    std::fprintf(stderr, "mirovue_live_scale_bench: the stand-in device SDK is not beside the program\n");
    return 1;
  }
  Pane().AddDevice(DEVICE_TYPE_EMBEDDED, "127.0.0.1", 8101, "admin", "1234", 0);
  PumpUntil([] { return !Pane().IsBusy() && !Pane().GetDevices().empty() && Pane().GetDevices()[0]->bOnline; });
  if (Pane().GetDevices().empty() || !Pane().GetDevices()[0]->bOnline) {
    std::fprintf(stderr, "mirovue_live_scale_bench: the device did not log in:\n%s", sdk.Log().c_str());
    return 1;
  }
  const DEVICE_ITEM &device = *Pane().GetDevices()[0];
  const int cells = std::min(options.channels, PLAY_CELL_COUNT);
  int playing = 0;
  const double startSeconds = StartPreviews(device, cells, &playing);
  Pump(int(options.warmup * 1000));

  // The measured seconds: the UI thread only runs its loop.
  const double cpuBefore = bench_support::ProcessCpuSeconds();
  SpanSampler sampler(cells);
  const auto measured = Clock::now();
  int worstPauseMs = 0;
  {
    StallWatch pauses;
    Pump(int(options.seconds * 1000));
    worstPauseMs = pauses.WorstGapMs();
  }
  const double seconds = Since(measured);
  const double cpuPerSecond = (bench_support::ProcessCpuSeconds() - cpuBefore) / seconds;
  Counts pictures;
  Queued queued;
  Look previewing = sampler.Stop(&pictures, &queued);
  previewing.names = bench_support::ThreadNames();
  const Heap previewingHeap = Heap::Now();
  const int previewingChannels = PreviewingChannels(device);
  const Rates page = RatesOf(pictures, 0, std::min(cells, kPageCells), seconds);
  const Rates beyond = RatesOf(pictures, kPageCells, cells, seconds);
  const unsigned long pageRenderer = Renderer(0), beyondRenderer = cells > kPageCells ? Renderer(cells - 1) : 0;
  // Where the last cell's pictures go: the zone's window the player draws
  // into, its size and whether the screen shows it.
  const CVideoZone *lastZone = Frame().GetView()->GetCellWindow(cells - 1)->GetZone();
  const wxSize lastZoneSize = lastZone->GetSize();
  const bool lastZoneOnScreen = lastZone->IsShownOnScreen();
  const auto menuAsked = Clock::now();
  const bool menuAnswers = MenuBarAnswers();
  const double menuSeconds = Since(menuAsked);

  // The previews stop: the tool again, on the device's line.
  const auto stopAsked = Clock::now();
  ClickPreview();
  const bool stopped = PumpUntil(
      [&] {
        return PreviewingChannels(device) == 0 && sdk.OpenStreams() == 0 && !wxGetApp().GetCore().Cells().Pending() &&
               CellsPlaying(cells) == 0;
      },
      kStartBoundMs);
  const double stopSeconds = Since(stopAsked);
  Look closed = LookNow(bench_support::SettledThreads(pump));
  const Heap closedHeap = Heap::Now();

  // Again, for the exit while the channels preview.
  int playingAgain = 0;
  const double againSeconds = StartPreviews(device, cells, &playingAgain);
  Pump(2000);
  const fs::path settings = folder / "config" / "Mirovue" / "Mirovue.ini";
  fs::remove(settings);
  const int threadsBeforeExit = bench_support::Threads();
  const auto closing = Clock::now();
  *figures += "closing_ns=" + std::to_string(Nanoseconds(closing)) + "\n";
  Frame().Close();
  // The frame is deleted in an idle moment; its destructor clears the pointer.
  double longestPassMs = 0;
  while (CQVPlayerApp::GetMainFrame() != nullptr && Since(closing) < kStartBoundMs / 1000.0) {
    const auto pass = Clock::now();
    PumpOnce();
    longestPassMs = std::max(longestPassMs, Since(pass) * 1000);
  }
  const double frameGoneMs = Since(closing) * 1000;
  const bool frameGone = CQVPlayerApp::GetMainFrame() == nullptr;
  const Look afterFrame = LookNow(bench_support::Threads());
  if (!frameGone) {
    std::fprintf(stderr, "mirovue_live_scale_bench: the frame is still there %.0f ms after its close\n", frameGoneMs);
    return 1;
  }
  wxTheApp->OnExit();
  const double appEndedMs = Since(closing) * 1000;
  const bool settingsWritten = fs::exists(settings);
  EndProgram();
  const double toolkitEndedMs = Since(closing) * 1000;
  const Look afterToolkit = LookNow(bench_support::Threads());

  std::printf(
      "mirovue_live_scale_bench: %d channels of 352x288 H.264, %d bytes a data callback, %dx%d grid, "
      "%.0f s measured after %.0f s\n",
      options.channels, options.chunk, kGrid, kGrid, seconds, options.warmup);
  std::printf("%-28s %8s %10s %12s %9s\n", "", "threads", "VmRSS MiB", "RssAnon MiB", "PSS MiB");
  PrintLook("start", start);
  PrintLook("previewing (peak)", previewing);
  PrintLook("previews stopped (settled)", closed);
  std::printf("%d channels previewing in %d cells, %d playing %.1f s after the click%s\n", previewingChannels, cells,
              playing, startSeconds, startSeconds < 0 ? " (NOT ALL within the bound)" : "");
  std::printf("threads a previewing channel: %.2f (over the start's %d)\n",
              double(previewing.threads - start.threads) / std::max(1, previewingChannels), start.threads);
  std::printf("threads at the start:%s\n", start.names.c_str());
  std::printf("threads previewing:%s\n", previewing.names.c_str());
  std::printf("threads once stopped:%s\n", closed.names.c_str());
  std::printf("heap in use (held) after the measured seconds: %.1f MiB (%.1f MiB); once stopped: %.1f MiB (%.1f MiB)\n",
              previewingHeap.inUse, previewingHeap.held, closedHeap.inUse, closedHeap.held);
  std::printf("parsed frames queued in a player: %.1f on average, %lu at most\n", queued.mean, queued.most);
  std::printf("processor time while previewing: %.2f s a second\n", cpuPerSecond);
  std::printf("UI thread's longest pause while previewing: %d ms; the menu bar's menu opened and closed: %s (%.2f s)\n",
              worstPauseMs, Yes(menuAnswers).c_str(), menuSeconds);
  std::printf("pictures a second a cell (%d due)    shown  played  decoded  slowest shown  renderer\n", kRate);
  std::printf("  cells 1-%-2d (the shown page)  %7.1f %7.1f %8.1f %14.1f  %#lx\n", std::min(cells, kPageCells),
              page.shown, page.played, page.decoded, page.slowestShown, pageRenderer);
  if (cells > kPageCells)
    std::printf("  cells %d-%-3d (beyond it)     %7.1f %7.1f %8.1f %14.1f  %#lx\n", kPageCells + 1, cells, beyond.shown,
                beyond.played, beyond.decoded, beyond.slowestShown, beyondRenderer);
  std::printf("cell %d's pictures are drawn into a window of %dx%d, shown on the screen: %s\n", cells, lastZoneSize.x,
              lastZoneSize.y, Yes(lastZoneOnScreen).c_str());
  std::printf("stop of every preview: %.2f s%s\n", stopSeconds, stopped ? "" : " (NOT all stopped within the bound)");
  std::printf("previews again: %d playing %.1f s after the click\n", playingAgain, againSeconds);
  std::printf(
      "exit with %d threads: frame gone after %.0f ms (longest event-loop pass %.0f ms), application ended "
      "after %.0f ms, toolkit shut down after %.0f ms; settings written: %s\n",
      threadsBeforeExit, frameGoneMs, longestPassMs, appEndedMs, toolkitEndedMs, Yes(settingsWritten).c_str());
  std::printf("threads once the frame was gone (%d):%s\n", afterFrame.threads, afterFrame.names.c_str());
  std::printf("threads once the toolkit was shut down (%d):%s\n", afterToolkit.threads, afterToolkit.names.c_str());
  std::fflush(stdout);

  char line[2048];
  std::snprintf(line, sizeof line,
                "channels=%d chunk=%d previewing=%d playing=%d start_s=%.2f start_threads=%d start_rss_mib=%.1f "
                "start_anon_mib=%.1f start_pss_mib=%.1f threads=%d threads_per_channel=%.2f rss_mib=%.1f "
                "anon_mib=%.1f pss_mib=%.1f heap_mib=%.1f heap_held_mib=%.1f queued_frames=%.1f "
                "queued_frames_most=%lu stopped_threads=%d stopped_rss_mib=%.1f stopped_anon_mib=%.1f "
                "stopped_pss_mib=%.1f stopped_heap_mib=%.1f "
                "cpu_per_s=%.2f worst_pause_ms=%d menu_answers=%d page_shown_per_s=%.1f page_played_per_s=%.1f "
                "page_decoded_per_s=%.1f beyond_shown_per_s=%.1f beyond_played_per_s=%.1f beyond_decoded_per_s=%.1f "
                "stop_s=%.2f exit_threads=%d frame_gone_ms=%.0f app_ended_ms=%.0f toolkit_ended_ms=%.0f "
                "settings_written=%d",
                options.channels, options.chunk, previewingChannels, playing, startSeconds, start.threads,
                start.memory.rss, start.memory.anon, start.memory.pss, previewing.threads,
                double(previewing.threads - start.threads) / std::max(1, previewingChannels), previewing.memory.rss,
                previewing.memory.anon, previewing.memory.pss, previewingHeap.inUse, previewingHeap.held, queued.mean,
                queued.most, closed.threads, closed.memory.rss, closed.memory.anon, closed.memory.pss, closedHeap.inUse,
                cpuPerSecond, worstPauseMs, int(menuAnswers), page.shown, page.played, page.decoded, beyond.shown,
                beyond.played, beyond.decoded, stopSeconds, threadsBeforeExit, frameGoneMs, appEndedMs, toolkitEndedMs,
                int(settingsWritten));
  *figures += line;
  fs::remove_all(folder);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: mirovue_live_scale_bench [--channels N] [--chunk BYTES] [--seconds S] "
                 "[--warmup S] [--in-process]\n");
    return 2;
  }
  // The toolkit gets no arguments of the benchmark's.
  int toolkitArgc = 1;
  std::string figures;
  if (options.inProcess) {
    const int result = RunLive(options, toolkitArgc, argv, &figures);
    std::printf("%s\n", figures.substr(figures.find('\n') + 1).c_str());
    return result;
  }
  // The run goes on in a child, before any thread starts here; this process
  // only waits, to see when the child has ended after its close.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    const int result = RunLive(options, toolkitArgc, argv, &figures);
    for (size_t done = 0; done < figures.size();) {
      const ssize_t put = write(pipeFds[1], figures.data() + done, figures.size() - done);
      if (put <= 0) break;
      done += size_t(put);
    }
    close(pipeFds[1]);
    return result;  // the program's own end from here: static objects, the libraries' ends
  }
  close(pipeFds[1]);
  std::string received;
  char piece[1024];
  for (ssize_t got; (got = read(pipeFds[0], piece, sizeof piece)) > 0;) received.append(piece, size_t(got));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const auto ended = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "mirovue_live_scale_bench: the run failed (status %#x)\n", status);
    return 1;
  }
  const size_t lineEnd = received.find('\n');
  const long long closing = std::atoll(received.c_str() + received.find('=') + 1);
  const double processEndedMs = double(Nanoseconds(ended) - closing) / 1e6;
  std::printf("process ended %.0f ms after the close\n", processEndedMs);
  std::printf("%s process_ended_ms=%.0f\n", received.substr(lineEnd + 1).c_str(), processEndedMs);
  return 0;
}
