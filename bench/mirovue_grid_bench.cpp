// Sixteen D1 recordings at 25 pictures a second playing for a while in the
// player's 4 x 4 grid, beside a plain program that plays the same files into
// 16 windows of the same layout through the library alone. Each runs in a
// process of its own; the figures are the process's CPU time per shown
// picture and the pictures shown against the pictures due, and the player's
// own cost on top of the library as a ratio. The whole run counts each
// side's start (the toolkit, the opens) and a player's first pictures that
// come after the clock has started; the steady figures count only what
// happens from two seconds in, once every cell plays.
//
//   mirovue_grid_bench [SECONDS]        (default 20; run under xvfb-run)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/grid_playback.h"
#include "bench/mirovue_bench_start.h"
#include "mirovue/core/commands/commands.h"
#include "mirovue/frame/app.h"
#include "mirovue/frame/main_frame.h"
#include "tests/mirovue/app_host.h"
#include "tests/support/test_window.h"

namespace {

namespace fs = std::filesystem;
constexpr int kCells = 16;
constexpr int kRate = 25;

std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

constexpr int kSteadyFromSeconds = 2;

// Plays for the time and prints for the parent to read: "shown due", the
// resident memory two seconds in and at the end (a player's memory is flat
// once its first pictures are out), and the pictures shown and the CPU
// seconds spent from two seconds in.
void Report(const std::vector<PLAY_HANDLE> &players, int seconds, const std::function<void()> &pump) {
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  long early = 0;
  unsigned long shownEarly = 0;
  double cpuEarly = 0;
  while (std::chrono::steady_clock::now() < end) {
    pump();
    if (early == 0 && std::chrono::steady_clock::now() - start >= std::chrono::seconds(kSteadyFromSeconds)) {
      early = grid_bench::ResidentKib(getpid());
      shownEarly = grid_bench::Shown(players);
      cpuEarly = grid_bench::ProcessCpuSeconds(getpid());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const unsigned long shown = grid_bench::Shown(players);
  const double cpu = grid_bench::ProcessCpuSeconds(getpid());
  std::printf("%lu %d %ld %ld %lu %.3f\n", shown, kCells * kRate * seconds, early, grid_bench::ResidentKib(getpid()),
              shown - shownEarly, cpu - cpuEarly);
  std::fflush(stdout);
}

int RunPlain(const std::vector<std::string> &files, int seconds) {
  std::vector<std::unique_ptr<testing_support::TestWindow>> windows;
  std::vector<HWND> handles;
  for (int i = 0; i < kCells; ++i) {
    windows.push_back(std::make_unique<testing_support::TestWindow>(255, 150, (i % 4) * 256, (i / 4) * 151, false));
    handles.push_back(windows.back()->Handle());
  }
  std::vector<PLAY_HANDLE> players;
  if (!grid_bench::PlayIntoWindows(files, handles, &players)) return 1;
  Report(players, seconds, [] {});
  grid_bench::CloseAll(&players);
  return 0;
}

int RunPlayer(const std::vector<std::string> &files, int seconds, int argc, char **argv) {
  if (!StartProgram(argc, argv)) return 1;
  CMainFrame *frame = CQVPlayerApp::GetMainFrame();
  frame->SetSize(0, 0, 1024, 720);
  wxCommandEvent grid(wxEVT_MENU, ID_VIEW_PICTURE_1 + 3);
  frame->GetEventHandler()->ProcessEvent(grid);
  int answered = 0, opened = 0;
  for (int i = 0; i < kCells; ++i)
    wxGetApp().GetCore().Cells().OpenFileInCell(Wide(files[i]), i, [&](bool ok) {
      ++answered;
      opened += ok;
    });
  while (answered < kCells) PumpOnce();
  if (opened < kCells) return 1;
  std::vector<PLAY_HANDLE> players;
  for (int i = 0; i < kCells; ++i) players.push_back(wxGetApp().GetModel().Cell(i).hPlayer.load());
  Report(players, seconds, PumpOnce);
  CloseProgram();
  EndProgram();
  return 0;
}

struct Run {
  double cpuSeconds;
  unsigned long shown;
  int due;
  long earlyKib, endKib;
  unsigned long steadyShown;  // from two seconds in
  double steadyCpuSeconds;
};

// Runs this program in the given mode as a child and reads its figures.
Run RunChild(const char *self, const char *mode, const std::string &folder, int seconds) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl(self, self, mode, folder.c_str(), std::to_string(seconds).c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char text[128] = {};
  ssize_t got = read(out[0], text, sizeof text - 1);
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Run run{usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6, 0,
          0, 0, 0, 0, 0};
  if (got <= 0 ||
      std::sscanf(text, "%lu %d %ld %ld %lu %lf", &run.shown, &run.due, &run.earlyKib, &run.endKib, &run.steadyShown,
                  &run.steadyCpuSeconds) != 6 ||
      status != 0) {
    std::fprintf(stderr, "mirovue_grid_bench: the %s run failed (status %d)\n", mode, status);
    std::exit(1);
  }
  return run;
}

}  // namespace

int main(int argc, char **argv) {
  if (!PrepareMirovueBench("mirovue_grid_bench")) return 2;
  if (argc == 4) {  // a child: mode, folder, seconds
    std::vector<std::string> files;
    for (int i = 0; i < kCells; ++i) files.push_back(std::string(argv[2]) + "/d1_" + std::to_string(i % 4) + ".v30");
    setenv("XDG_CONFIG_HOME", (std::string(argv[2]) + "/config").c_str(), 1);
    int seconds = std::atoi(argv[3]);
    return std::string(argv[1]) == "plain" ? RunPlain(files, seconds) : RunPlayer(files, seconds, 1, argv);
  }
  int seconds = argc > 1 ? std::max(kSteadyFromSeconds + 1, std::atoi(argv[1])) : 20;
  fs::path folder = fs::temp_directory_path() / ("mirovue_grid_" + std::to_string(getpid()));
  fs::create_directories(folder);
  for (int i = 0; i < 4; ++i) {
    std::string make = std::string("'") + KORVEX_FIXTURES_TOOL + "' v30 '" + (folder / ("d1_" + std::to_string(i) + ".v30")).string() +
                       "' --size 704x576 --fps 25 --gop 25 --frames " + std::to_string(kRate * (seconds + 5)) +
                       " > /dev/null";
    if (std::system(make.c_str()) != 0) return 1;
  }
  Run plain = RunChild(argv[0], "plain", folder.string(), seconds);
  Run player = RunChild(argv[0], "player", folder.string(), seconds);
  const int steadyDue = kCells * kRate * (seconds - kSteadyFromSeconds);
  auto print = [steadyDue](const char *name, const Run &run) {
    std::printf("%-8s CPU %7.2f s, shown %6lu of %6d due (%5.1f %%), CPU per shown picture %6.3f ms, "
                "resident %.1f MiB at 2 s, %.1f MiB at the end\n",
                name, run.cpuSeconds, run.shown, run.due, 100.0 * run.shown / run.due,
                run.shown ? 1000.0 * run.cpuSeconds / run.shown : 0.0, run.earlyKib / 1024.0, run.endKib / 1024.0);
    std::printf("%-8s steady from %d s: CPU %7.2f s, shown %6lu of %6d due (%5.1f %%), CPU per shown picture %6.3f ms\n",
                name, kSteadyFromSeconds, run.steadyCpuSeconds, run.steadyShown, steadyDue,
                100.0 * run.steadyShown / steadyDue, run.steadyShown ? 1000.0 * run.steadyCpuSeconds / run.steadyShown : 0.0);
  };
  print("library", plain);
  print("player", player);
  if (plain.shown && player.shown)
    std::printf("player's CPU per shown picture / library's: %.3f\n",
                (player.cpuSeconds / player.shown) / (plain.cpuSeconds / plain.shown));
  if (plain.steadyShown && player.steadyShown)
    std::printf("steady from %d s, player's CPU per shown picture / library's: %.3f\n", kSteadyFromSeconds,
                (player.steadyCpuSeconds / player.steadyShown) / (plain.steadyCpuSeconds / plain.steadyShown));
  fs::remove_all(folder);
  return 0;
}
