// Start-up of the desktop player: from the process's start to the first
// picture of a recording drawn into cell 0, the recording being chosen from
// the recent-file list right after the window appears (the one click a
// newcomer makes). Prints the times in milliseconds, with the steps between,
// and the processor time the process spent until then (all its threads;
// steadier than the times on a busy machine). Then the same pictures as a
// plain video stream are played by mpv (`mpv FILE`, drawing with X11 and
// without sound, as the program does), timed from its launch to its own
// report of its first picture shown, and the ratio of the two is printed.
// Run under a display from a release build; mpv treats an X server with a
// display number of 10 or more as remote and draws without shared memory,
// so for a fair ratio use a server below 10 (Xvfb :5 &) rather than
// xvfb-run's. Without mpv the comparison is left out.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/filehistory.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "mirovue/core/commands/commands.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "tests/mirovue/app_host.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Milliseconds since the kernel started this process.
double SinceProcessStart() {
  std::ifstream stat("/proc/self/stat"), uptime("/proc/uptime");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: start time in clock ticks after boot
  double up = 0;
  uptime >> up;
  return (up - std::stod(field) / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// User and system time of the process so far, its threads included and its
// children (the sample's writer) not.
double ProcessorMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Milliseconds from launching mpv on `stream` until it says it has shown its
// first picture; negative when it cannot be run or shows none in time.
double MpvFirstPicture(const std::string &stream) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const Clock::time_point launch = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execlp("mpv", "mpv", "--no-config", "--vo=x11", "--hwdec=no", "--no-audio", "--msg-level=all=error,cplayer=v",
           stream.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  double shown = -1;
  std::string said;
  const Clock::time_point deadline = launch + std::chrono::seconds(20);
  while (child > 0 && shown < 0 && Clock::now() < deadline) {
    pollfd wait{pipeEnds[0], POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
    if (got <= 0) break;  // mpv has ended
    said.append(chunk, size_t(got));
    if (said.find("first video frame after restart shown") != std::string::npos) shown = Ms(Clock::now() - launch);
  }
  if (child > 0) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  close(pipeEnds[0]);
  return shown;
}

}  // namespace

int main(int argc, char **argv) {
  if (getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "mirovue_startup_bench: needs a display (run it under xvfb-run)\n");
    return 2;
  }
  double beforeMain = SinceProcessStart();
  Clock::time_point mainStart = Clock::now();
  fs::path folder = fs::temp_directory_path() / ("mirovue_startup_" + std::to_string(getpid()));
  fs::create_directories(folder / "config" / "Mirovue");
  std::string sample = (folder / "sample.v30").string();
  std::string stream = (folder / "sample.h264").string();
  // Without sound: mpv is given the same pictures as a video stream alone.
  std::string make = std::string("'") + KORVEX_FIXTURES_TOOL + "' v30 '" + sample +
                     "' --size 704x576 --frames 100 --audio none --stream '" + stream + "' > /dev/null";
  if (std::system(make.c_str()) != 0) return 1;
  std::ofstream(folder / "config" / "Mirovue" / "Mirovue.ini") << "[Recent File List]\nfile1=" << sample << "\n";
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  Clock::duration sampleTime = Clock::now() - mainStart;

  Clock::time_point start = Clock::now();
  if (!StartToolkit(argc, argv)) return 1;
  Clock::time_point toolkit = Clock::now();
  if (!StartWindow()) return 1;
  Clock::time_point built = Clock::now();
  CMainFrame *frame = CQVPlayerApp::GetMainFrame();
  while (!frame->IsShownOnScreen()) wxTheApp->Yield(true);
  Clock::time_point shown = Clock::now();
  wxCommandEvent choose(wxEVT_MENU, ID_FILE_MRU_FILE1);
  frame->GetEventHandler()->ProcessEvent(choose);
  // The file opens on the cell's worker, which also gives the player its
  // window and starts it: the player is in the cell once the open has
  // answered, and may have drawn its first picture by then.
  PLAY_HANDLE player = nullptr;
  Clock::time_point opened{};
  DISPLAY_STATUS status{};
  status.dwSize = sizeof status;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    player = wxGetApp().GetModel().Cell(0).hPlayer.load();
    if (player == nullptr && !wxGetApp().GetCore().Cells().Pending()) break;  // the open failed
    if (player && opened == Clock::time_point{}) opened = Clock::now();
    if (player && QV_PLAY2_GetDisplayStatus(player, &status) >= 0 && status.dwRenderer != 0) break;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Clock::time_point picture = Clock::now();
  double processor = ProcessorMs();
  bool ok = player && status.dwRenderer != 0;
  // The sample's writing is not part of the start-up.
  double total = beforeMain + Ms(picture - mainStart) - Ms(sampleTime);
  std::printf("process start to main:        %8.1f ms\n", beforeMain);
  std::printf("main to window shown:         %8.1f ms\n", Ms(shown - start));
  std::printf("  toolkit started:            %8.1f ms\n", Ms(toolkit - start));
  std::printf("  window built:               %8.1f ms\n", Ms(built - toolkit));
  std::printf("  window on the screen:       %8.1f ms\n", Ms(shown - built));
  std::printf("recent file to first picture: %8.1f ms\n", Ms(picture - shown));
  if (ok) {
    std::printf("  file open, player in cell:  %8.1f ms\n", Ms(opened - shown));
    std::printf("  first picture drawn:        %8.1f ms\n", Ms(picture - opened));
  }
  std::printf("launch to first picture:      %8.1f ms%s\n", total, ok ? "" : " (no picture shown)");
  std::printf("processor time to then:       %8.1f ms\n", processor);
  CloseProgram();
  EndProgram();
  const double mpv = MpvFirstPicture(stream);
  if (mpv < 0) {
    std::printf("mpv, launch to first picture: (not run or no picture shown)\n");
  } else {
    std::printf("mpv, launch to first picture: %8.1f ms\n", mpv);
    std::printf("ratio to mpv:                 %8.2f\n", total / mpv);
  }
  fs::remove_all(folder);
  return ok ? 0 : 1;
}
