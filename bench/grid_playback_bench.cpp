// N recordings (25 pictures a second, H.264) playing into N windows of a grid
// on the X display. The windows belong to this program; what draws into them
// runs in child processes: by default this program itself playing the
// recordings through the library, or, with --command, one process per cell
// started from a command template. The X server reports every drawing into a
// window (DAMAGE, on this program's own connection, read by a thread that
// blocks on it), so pictures are counted and timed where they are shown,
// without asking the players anything.
//
// The recordings carry on-screen texts, as recorders write them: the time and
// the camera's name, drawn into every picture.
//
// Figures over the measured seconds, counted from the moment every cell has
// shown pictures (however long the players take to start, up to a generous
// bound; the recordings outlast that bound and the measured seconds, so no
// player reaches their end while it is measured): pictures shown
// against pictures due, processor time per shown picture of the players'
// processes and of the X server, the gaps between shown pictures of each
// window, and the players' peak resident memory (the sum of each process's
// peak) and peak proportional set size (sampled each second: memory shared
// between processes counted once). Of the library's players also: every
// drawing into the windows (the X server's count, a picture put again counting
// again) against the pictures the players presented, and the context switches
// of all their threads per shown picture. The last line holds them as key=value
// pairs; counted=0 there (with a line "not counted: ..." before) when the
// figures mean nothing: a cell showed no pictures within the bound, or a
// player ended before the measuring did.
//
//   grid_playback_bench [--cells N] [--size WxH] [--seconds S] [--folder DIR] [--cpus LIST]
//                       [--xserver-pid PID] [--command 'PROGRAM ARG... {wid} {stream}']
//
// --cpus pins the players to the processors of a taskset list; this program
// itself (which only counts) stays free, so that a crowded set of processors
// does not stretch the seconds it measures.
//
// In a command, {wid} is the cell's window id, {stream} the recording's H.264
// stream (Annex B, 25 pictures a second), {recording} the recording itself,
// {camera} the camera's name its texts show, {ipc} a socket path of the
// cell's own where the player answers mpv's JSON requests.
//
// Pictures decoded while measuring: the library's players are asked for
// their decoders' counts; a command's players, when it names {ipc}, for how
// far they have come in the stream (mpv's time-pos, at 25 pictures a
// second: a player that decodes every picture it passes has decoded as
// many). CPU per decoded picture tells apart two players that both fall
// behind, where one shows more of what it decodes than the other.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/grid_playback.h"
#include "tests/support/test_window.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 25;
// Every cell shows pictures within this long, or the run is not counted.
// Sixty-four players on four loaded processors have needed over 40 s.
constexpr int kMostStartSeconds = 120;
// The recordings last this much longer than the start's bound and the
// measured seconds together.
constexpr int kSpareSeconds = 5;
constexpr int kDistinctRecordings = 4;  // cells take them in turn

struct Options {
  int cells = 16;
  int width = 704;
  int height = 576;
  int seconds = 10;
  std::string folder;
  pid_t xserver = 0;
  std::string command;
  bool pinned = false;  // the players run on `processors` only
  cpu_set_t processors{};
};

struct Sample {
  std::string recording;  // V30
  std::string stream;     // the same pictures as an H.264 elementary stream
  std::string camera;     // the name its texts show
};

// How long the recordings last.
int RecordingSeconds(const Options &options) { return kMostStartSeconds + options.seconds + kSpareSeconds; }

// The recordings, made once per folder and size.
std::vector<Sample> MakeSamples(const Options &options) {
  const int frames = kRate * RecordingSeconds(options);
  std::vector<Sample> samples;
  for (int i = 0; i < kDistinctRecordings; ++i) {
    const std::string base = options.folder + "/" + std::to_string(options.width) + "x" +
                             std::to_string(options.height) + "_" + std::to_string(frames) + "_texts_" +
                             std::to_string(i);
    Sample sample{base + ".v30", base + ".h264", "Camera-0" + std::to_string(i + 1)};
    if (!fs::exists(sample.recording) || !fs::exists(sample.stream)) {
      fixtures::v30::RecordingRecipe recipe;
      recipe.video.width = options.width;
      recipe.video.height = options.height;
      recipe.video.frames = frames;
      recipe.video.gop = kRate;
      recipe.video.fps = kRate;
      recipe.startSeconds += i * 3600;  // distinct recordings
      recipe.keyFrameBlocks = {fixtures::v30::TimeBlock{16, 16, 0}, fixtures::v30::TextBlock{16, 64, sample.camera}};
      const fixtures::v30::Recording recording = fixtures::v30::MakeRecording(recipe);
      std::ofstream(sample.recording, std::ios::binary)
          .write(reinterpret_cast<const char *>(recording.bytes.data()), std::streamsize(recording.bytes.size()));
      std::ofstream stream(sample.stream, std::ios::binary);
      for (const auto &unit : recording.video)
        stream.write(reinterpret_cast<const char *>(unit.bytes.data()), std::streamsize(unit.bytes.size()));
    }
    samples.push_back(sample);
  }
  return samples;
}

// The child that plays through the library: --play REPORT WID FILE [WID FILE
// ...]. At each SIGUSR1 it writes "ASKED DECODED PRESENTED SWITCHES" into
// REPORT (ASKED counting the signals so far; PRESENTED the pictures whose
// display time has ended, SWITCHES the context switches of all its threads),
// till SIGTERM. Its players' decoders are counted often
// enough that one made anew loses no more than a few pictures of the sum.
int PlayChild(int argc, char **argv) {
  if (argc < 3) return 2;
  const std::string report = argv[2];
  std::vector<std::string> files;
  std::vector<HWND> windows;
  for (int i = 3; i + 1 < argc; i += 2) {
    windows.push_back(reinterpret_cast<HWND>(std::strtoul(argv[i], nullptr, 0)));
    files.push_back(argv[i + 1]);
  }
  sigset_t wanted;
  sigemptyset(&wanted);
  sigaddset(&wanted, SIGTERM);
  sigaddset(&wanted, SIGUSR1);
  sigprocmask(SIG_BLOCK, &wanted, nullptr);  // before any thread starts: they inherit it
  std::vector<PLAY_HANDLE> players;
  if (!grid_bench::PlayIntoWindows(files, windows, &players)) return 1;
  std::vector<unsigned long> counted(players.size(), 0);
  unsigned long decoded = 0, asked = 0;
  auto tally = [&] {
    for (size_t i = 0; i < players.size(); ++i) {
      const unsigned long count = grid_bench::DecoderCount(players[i]);
      decoded += count >= counted[i] ? count - counted[i] : count;  // below: a decoder made anew
      counted[i] = count;
    }
  };
  for (const timespec often{0, 50'000'000};;) {
    const int signal = sigtimedwait(&wanted, nullptr, &often);
    if (signal == SIGTERM) break;
    tally();
    if (signal != SIGUSR1) continue;
    const std::string written = report + ".new";
    std::ofstream(written) << ++asked << ' ' << decoded << ' ' << grid_bench::Shown(players) << ' '
                           << grid_bench::OwnContextSwitches() << '\n';
    fs::rename(written, report);  // read whole or not at all
  }
  grid_bench::CloseAll(&players);
  return 0;
}

// What a side's players tell of themselves, summed over its players; -1 for
// what they cannot be asked or do not answer.
struct PlayerCounts {
  long decoded = -1;    // pictures decoded
  long presented = -1;  // pictures whose display time has ended (the library's own count)
  long switches = -1;   // context switches of the players' threads
};

// Those counts later less those counts earlier; -1 where either is unknown.
PlayerCounts Between(const PlayerCounts &before, const PlayerCounts &after) {
  auto difference = [](long from, long to) { return from >= 0 && to >= from ? to - from : -1; };
  return {difference(before.decoded, after.decoded), difference(before.presented, after.presented),
          difference(before.switches, after.switches)};
}

class CountsAsked {
 public:
  // The library's players in `child`, which reports into `report`.
  CountsAsked(pid_t child, std::string report) : child_(child), report_(std::move(report)) {}
  // A command's players, one mpv JSON socket each (none: decoded not
  // counted); they tell nothing else.
  explicit CountsAsked(std::vector<std::string> sockets) : sockets_(std::move(sockets)) {}

  PlayerCounts Read() {
    if (child_ != 0) return AskChild();
    PlayerCounts counts;
    if (sockets_.empty()) return counts;
    long sum = 0;
    for (const std::string &socket : sockets_) {
      const double seconds = AskMpvPosition(socket);
      if (seconds < 0) return counts;
      sum += std::lround(seconds * kRate);
    }
    counts.decoded = sum;
    return counts;
  }

 private:
  static constexpr auto kAnswerBound = std::chrono::seconds(10);

  PlayerCounts AskChild() {
    ++asked_;
    if (kill(child_, SIGUSR1) != 0) return {};
    for (const auto start = Clock::now(); Clock::now() - start < kAnswerBound;) {
      unsigned long asked = 0;
      PlayerCounts counts;
      if (std::ifstream(report_) >> asked >> counts.decoded >> counts.presented >> counts.switches && asked == asked_)
        return counts;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

  // The stream position in seconds that mpv answers over its socket at
  // `path`; -1 without an answer.
  static double AskMpvPosition(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) return -1;
    double seconds = -1;
    const std::string request = "{\"command\":[\"get_property\",\"time-pos\"]}\n";
    if (connect(connection, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
        write(connection, request.data(), request.size()) == ssize_t(request.size())) {
      // Events may come before the answer: the answer is the line with "error".
      std::string received;
      const auto start = Clock::now();
      for (pollfd wait{connection, POLLIN, 0}; Clock::now() - start < kAnswerBound && poll(&wait, 1, 100) >= 0;) {
        char piece[4096];
        const ssize_t got = (wait.revents & POLLIN) ? read(connection, piece, sizeof piece) : 0;
        if (got < 0 || (got == 0 && (wait.revents & (POLLIN | POLLHUP)))) break;
        received.append(piece, size_t(got));
        const size_t answer = received.find("\"error\"");
        if (answer == std::string::npos || received.find('\n', answer) == std::string::npos) continue;
        const size_t data = received.rfind("\"data\":", answer);
        const size_t line = received.rfind('\n', answer);
        if (data != std::string::npos && (line == std::string::npos || data > line))
          seconds = std::strtod(received.c_str() + data + 7, nullptr);
        break;
      }
    }
    close(connection);
    return seconds;
  }

  pid_t child_ = 0;
  std::string report_;
  unsigned long asked_ = 0;
  std::vector<std::string> sockets_;
};

// A processor list as taskset takes it ("0-3,6"); false when malformed.
bool ParseProcessors(const std::string &list, cpu_set_t *set) {
  CPU_ZERO(set);
  std::istringstream items(list);
  for (std::string item; std::getline(items, item, ',');) {
    int first = 0, last = 0;
    char dash = 0;
    std::istringstream range(item);
    if (!(range >> first)) return false;
    last = first;
    if (range >> dash && (dash != '-' || !(range >> last))) return false;
    if (first < 0 || last < first || last >= CPU_SETSIZE) return false;
    for (int cpu = first; cpu <= last; ++cpu) CPU_SET(cpu, set);
  }
  return CPU_COUNT(set) > 0;
}

// Starts a player; on `processors` when given.
pid_t Spawn(const std::vector<std::string> &arguments, const cpu_set_t *processors) {
  const pid_t child = fork();
  if (child == 0) {
    if (processors != nullptr && sched_setaffinity(0, sizeof(*processors), processors) != 0) _exit(126);
    std::vector<char *> argv;
    for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

std::string Replace(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The X server of the display, when it runs here and can be told apart.
pid_t FindXServer(const char *display) {
  std::string number = display;
  number = number.substr(number.find(':'));
  number = number.substr(0, number.find('.'));
  std::unique_ptr<DIR, int (*)(DIR *)> proc(opendir("/proc"), closedir);
  pid_t found = 0;
  for (dirent *entry; proc && (entry = readdir(proc.get())) != nullptr;) {
    const pid_t pid = pid_t(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\0', start);
      words.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (words.empty()) continue;
    const std::string program = fs::path(words[0]).filename();
    if (program != "Xvfb" && program != "Xorg" && program != "X") continue;
    if (std::find(words.begin(), words.end(), number) == words.end()) continue;
    if (found != 0) return 0;  // more than one: not told apart
    found = pid;
  }
  return found;
}

// Every drawing into the cells, as the X server reports it.
class DamageWatch {
 public:
  explicit DamageWatch(const std::vector<HWND> &windows) : cells_(windows.size()) {
    display_ = XOpenDisplay(nullptr);
    int error = 0;
    if (display_ == nullptr || !XDamageQueryExtension(display_, &eventBase_, &error)) return;
    for (size_t cell = 0; cell < windows.size(); ++cell) Watch(Window(reinterpret_cast<uintptr_t>(windows[cell])), cell);
    XFlush(display_);
    thread_ = std::thread([this] { Run(); });
  }
  ~DamageWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  bool Working() const { return thread_.joinable(); }

  // Windows that the players made inside the cells count for their cell.
  void WatchInferiors(const std::vector<HWND> &windows) {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t cell = 0; cell < windows.size(); ++cell) WatchChildren(Window(reinterpret_cast<uintptr_t>(windows[cell])), cell);
    XFlush(display_);
  }
  void Mark(bool measuring) { measuring_ = measuring; }
  // Cells that show pictures: drawn into several times (the first drawings
  // of a window are its background).
  size_t CellsShowingPictures() {
    std::lock_guard<std::mutex> guard(lock_);
    return size_t(std::count_if(drawings_.begin(), drawings_.end(), [](size_t n) { return n >= kShowingDrawings; }));
  }
  // Server times (ms) of the pictures of each cell while measuring. A
  // picture may be drawn in several pieces (bands, borders): drawings into a
  // cell less than kBurstMs after the one before belong to the same picture.
  std::vector<std::vector<unsigned long>> Pictures() {
    std::lock_guard<std::mutex> guard(lock_);
    return times_;
  }
  // Every drawing into the cells while measuring, however close to the one
  // before: a picture put twice counts twice.
  size_t Draws() {
    std::lock_guard<std::mutex> guard(lock_);
    return draws_;
  }

 private:
  void Watch(Window window, size_t cell) {
    XDamageCreate(display_, window, XDamageReportRawRectangles);
    cellOf_[window] = cell;
  }
  void WatchChildren(Window window, size_t cell) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
      if (!cellOf_.count(children[i])) Watch(children[i], cell);
      WatchChildren(children[i], cell);
    }
    if (children) XFree(children);
  }
  void Run() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      times_.assign(cells_, {});
      lastDrawing_.assign(cells_, 0);
      drawings_.assign(cells_, 0);
    }
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    while (!stop_) {
      std::unique_lock<std::mutex> guard(lock_);
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != eventBase_ + XDamageNotify) continue;
        const auto &damage = reinterpret_cast<const XDamageNotifyEvent &>(event);
        const auto cell = cellOf_.find(damage.drawable);
        if (cell == cellOf_.end()) continue;
        draws_ += measuring_;
        unsigned long &last = lastDrawing_[cell->second];
        const bool picture = drawings_[cell->second] == 0 || damage.timestamp - last > kBurstMs;
        last = damage.timestamp;
        if (!picture) continue;
        ++drawings_[cell->second];
        if (measuring_) times_[cell->second].push_back(damage.timestamp);
      }
      guard.unlock();
      poll(&connection, 1, 100);  // blocks this thread only
    }
  }

  static constexpr unsigned long kBurstMs = 8;
  static constexpr size_t kShowingDrawings = 3;
  size_t cells_;
  Display *display_ = nullptr;
  int eventBase_ = 0;
  std::map<Window, size_t> cellOf_;
  std::vector<std::vector<unsigned long>> times_;
  std::vector<unsigned long> lastDrawing_;
  std::vector<size_t> drawings_;  // separate drawings since the start
  size_t draws_ = 0;
  std::mutex lock_;
  std::atomic<bool> stop_{false}, measuring_{false};
  std::thread thread_;
};

struct Gaps {
  size_t count = 0;
  double meanOff = 0;    // mean distance from the interval due, ms
  double within10 = 0;   // share within 10 ms of it
  double p99 = 0;        // ms
  size_t over60 = 0;
};

Gaps Spread(const std::vector<std::vector<unsigned long>> &pictures) {
  std::vector<double> gaps;
  for (const auto &times : pictures)
    for (size_t i = 1; i < times.size(); ++i) gaps.push_back(double(times[i] - times[i - 1]));
  Gaps spread;
  spread.count = gaps.size();
  if (gaps.empty()) return spread;
  const double due = 1000.0 / kRate;
  size_t within = 0;
  for (double gap : gaps) {
    spread.meanOff += std::fabs(gap - due);
    within += std::fabs(gap - due) <= 10.0;
    spread.over60 += gap > 60.0;
  }
  spread.meanOff /= double(gaps.size());
  spread.within10 = double(within) / double(gaps.size());
  std::sort(gaps.begin(), gaps.end());
  spread.p99 = gaps[std::min(gaps.size() - 1, size_t(double(gaps.size()) * 0.99))];
  return spread;
}

bool ParseOptions(int argc, char **argv, Options *options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--cells") options->cells = std::max(1, std::atoi(value.c_str()));
    else if (option == "--size") {
      if (std::sscanf(value.c_str(), "%dx%d", &options->width, &options->height) != 2) return false;
    } else if (option == "--seconds") options->seconds = std::max(1, std::atoi(value.c_str()));
    else if (option == "--folder") options->folder = value;
    else if (option == "--xserver-pid") options->xserver = pid_t(std::atoi(value.c_str()));
    else if (option == "--command") options->command = value;
    else if (option == "--cpus") {
      if (!ParseProcessors(value, &options->processors)) return false;
      options->pinned = true;
    }
    else return false;
  }
  return (argc % 2) == 1;
}

}  // namespace

int main(int argc, char **argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (argc > 1 && std::string(argv[1]) == "--play") return PlayChild(argc, argv);
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: grid_playback_bench [--cells N] [--size WxH] [--seconds S] [--folder DIR] [--cpus LIST] "
                         "[--xserver-pid PID] [--command 'PROGRAM ARG... {wid} {stream}']\n");
    return 2;
  }
  const char *display = std::getenv("DISPLAY");
  if (display == nullptr || !testing_support::TestWindow::Available()) {
    std::fprintf(stderr, "grid_playback_bench: needs an X display (run it under xvfb-run)\n");
    return 2;
  }
  if (options.folder.empty()) options.folder = (fs::temp_directory_path() / "korvex_grid_bench").string();
  fs::create_directories(options.folder);
  const std::vector<Sample> samples = MakeSamples(options);
  if (options.xserver == 0) options.xserver = FindXServer(display);

  // The grid: as many columns as rows or one more, over the whole screen.
  Display *screen = XOpenDisplay(nullptr);
  const int screenWidth = DisplayWidth(screen, DefaultScreen(screen));
  const int screenHeight = DisplayHeight(screen, DefaultScreen(screen));
  XCloseDisplay(screen);
  const int columns = int(std::ceil(std::sqrt(double(options.cells))));
  const int rows = (options.cells + columns - 1) / columns;
  const int cellWidth = screenWidth / columns, cellHeight = screenHeight / rows;
  std::vector<std::unique_ptr<testing_support::TestWindow>> windows;
  std::vector<HWND> handles;
  for (int i = 0; i < options.cells; ++i) {
    windows.push_back(std::make_unique<testing_support::TestWindow>(cellWidth - 1, cellHeight - 1,
                                                                    (i % columns) * cellWidth,
                                                                    (i / columns) * cellHeight, false));
    handles.push_back(windows.back()->Handle());
  }
  DamageWatch watch(handles);
  if (!watch.Working()) {
    std::fprintf(stderr, "grid_playback_bench: the display reports no drawing (no DAMAGE extension)\n");
    return 2;
  }

  std::vector<pid_t> children;
  std::unique_ptr<CountsAsked> counts;
  const cpu_set_t *processors = options.pinned ? &options.processors : nullptr;
  // Files of this run's own beside the recordings: the children's reports.
  const std::string runFiles = options.folder + "/run" + std::to_string(getpid());
  if (options.command.empty()) {
    const std::string report = runFiles + "_decoded";
    std::vector<std::string> arguments{fs::canonical("/proc/self/exe").string(), "--play", report};
    for (int i = 0; i < options.cells; ++i) {
      arguments.push_back(std::to_string(reinterpret_cast<uintptr_t>(handles[size_t(i)])));
      arguments.push_back(samples[size_t(i) % samples.size()].recording);
    }
    children.push_back(Spawn(arguments, processors));
    counts = std::make_unique<CountsAsked>(children.back(), report);
  } else {
    std::vector<std::string> sockets;
    for (int i = 0; i < options.cells; ++i) {
      const Sample &sample = samples[size_t(i) % samples.size()];
      std::string line = Replace(options.command, "{wid}", std::to_string(reinterpret_cast<uintptr_t>(handles[size_t(i)])));
      line = Replace(Replace(line, "{stream}", sample.stream), "{recording}", sample.recording);
      line = Replace(line, "{camera}", sample.camera);
      if (line.find("{ipc}") != std::string::npos) {
        sockets.push_back(runFiles + "_ipc" + std::to_string(i));
        line = Replace(line, "{ipc}", sockets.back());
      }
      std::istringstream words(line);
      std::vector<std::string> arguments;
      for (std::string word; words >> word;) arguments.push_back(word);
      children.push_back(Spawn(arguments, processors));
    }
    counts = std::make_unique<CountsAsked>(std::move(sockets));
  }

  auto cpu = [&] {
    double seconds = 0;
    for (pid_t child : children) seconds += grid_bench::ProcessCpuSeconds(child);
    return seconds;
  };
  auto pss = [&] {
    long kib = 0;
    for (pid_t child : children) kib += grid_bench::ProportionalSetKib(child);
    return kib;
  };
  // A player that has ended is reaped here and read no more: the memory and
  // processor time of an ended process are gone or frozen, and its cell
  // shows nothing more.
  std::vector<bool> ended(children.size(), false);
  auto countEnded = [&] {
    for (size_t i = 0; i < children.size(); ++i) {
      int status = 0;
      if (!ended[i] && waitpid(children[i], &status, WNOHANG) != 0) ended[i] = true;
    }
    return size_t(std::count(ended.begin(), ended.end(), true));
  };
  // Whatever makes the figures meaningless, said on the standard output
  // before them.
  std::vector<std::string> voids;
  // Counting starts once every cell has shown pictures: the windows players
  // make inside the cells are looked for until then.
  const auto launched = Clock::now();
  while (watch.CellsShowingPictures() < size_t(options.cells) && countEnded() == 0 &&
         Clock::now() - launched < std::chrono::seconds(kMostStartSeconds)) {
    watch.WatchInferiors(handles);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double startSeconds = std::chrono::duration<double>(Clock::now() - launched).count();
  if (const size_t showing = watch.CellsShowingPictures(); showing < size_t(options.cells))
    voids.push_back(std::to_string(showing) + " of " + std::to_string(options.cells) +
                    " cells showed pictures within " + std::to_string(int(startSeconds)) + " s");
  const PlayerCounts countsBefore = counts->Read();
  const double playersBefore = cpu();
  const double serverBefore = options.xserver ? grid_bench::ProcessCpuSeconds(options.xserver) : 0;
  const auto measureStart = Clock::now();
  watch.Mark(true);
  // The measured seconds are the same length for every side: reading the
  // memory of many busy players can take seconds, so it is sampled beside
  // the clock (once a second at most), never in its way.
  std::atomic<long> peakPssKib{0};
  std::atomic<bool> measuring{true};
  std::thread memorySampler([&] {
    for (auto next = Clock::now(); measuring; next += std::chrono::seconds(1)) {
      peakPssKib = std::max(peakPssKib.load(), pss());
      std::this_thread::sleep_until(std::max(next + std::chrono::seconds(1), Clock::now()));
    }
  });
  std::this_thread::sleep_until(measureStart + std::chrono::seconds(options.seconds));
  watch.Mark(false);
  measuring = false;
  const double measured = std::chrono::duration<double>(Clock::now() - measureStart).count();
  const double players = cpu() - playersBefore;
  const PlayerCounts counted = Between(countsBefore, counts->Read());
  const long decoded = counted.decoded;
  const size_t draws = watch.Draws();
  memorySampler.join();
  const double server = options.xserver ? grid_bench::ProcessCpuSeconds(options.xserver) - serverBefore : 0;
  long peakKib = 0;
  for (size_t i = 0; i < children.size(); ++i)
    if (!ended[i]) peakKib += grid_bench::PeakResidentKib(children[i]);
  // Read before the players are stopped: one that ended meanwhile (at the end
  // of its recording, or failing) makes the sums above short.
  if (const size_t gone = countEnded(); gone > 0)
    voids.push_back(std::to_string(gone) + " of " + std::to_string(children.size()) +
                    " players ended before the measuring did");
  if (Clock::now() - launched >= std::chrono::seconds(RecordingSeconds(options)))
    voids.push_back("the measuring outlasted the recordings (" + std::to_string(RecordingSeconds(options)) + " s)");
  for (size_t i = 0; i < children.size(); ++i)
    if (!ended[i]) kill(children[i], SIGTERM);
  for (size_t i = 0; i < children.size(); ++i) {
    if (ended[i]) continue;
    const pid_t child = children[i];
    int status = 0;
    for (int wait = 0; wait < 50 && waitpid(child, &status, WNOHANG) == 0; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
  }

  std::error_code ignored;
  for (const auto &entry : fs::directory_iterator(options.folder, ignored))
    if (entry.path().string().rfind(runFiles + "_", 0) == 0) fs::remove(entry.path(), ignored);

  const auto pictures = watch.Pictures();
  size_t shown = 0;
  for (const auto &times : pictures) shown += times.size();
  const long due = std::lround(double(options.cells) * kRate * measured);
  const Gaps gaps = Spread(pictures);
  const double perPicture = shown ? 1000.0 * players / double(shown) : 0;
  const double serverPerPicture = shown && options.xserver ? 1000.0 * server / double(shown) : 0;
  const double perDecoded = decoded > 0 ? 1000.0 * players / double(decoded) : 0;
  std::printf("%d x %dx%d for %.1f s: shown %zu of %ld due (%.1f %%)\n", options.cells, options.width,
              options.height, measured, shown, due, 100.0 * double(shown) / double(due));
  if (decoded >= 0)
    std::printf("decoded %ld pictures: players' CPU per decoded picture %.3f ms\n", decoded, perDecoded);
  else
    std::printf("decoded pictures: not known\n");
  if (options.xserver)
    std::printf("CPU per shown picture: players %.3f ms, X server %.3f ms\n", perPicture, serverPerPicture);
  else
    std::printf("CPU per shown picture: players %.3f ms, X server not found\n", perPicture);
  std::printf("gaps: %zu, mean %.2f ms off %d ms, %.1f %% within 10 ms, 99th percentile %.0f ms, %zu over 60 ms\n",
              gaps.count, gaps.meanOff, 1000 / kRate, 100.0 * gaps.within10, gaps.p99, gaps.over60);
  // Each picture whose time ended is drawn into its window once: more draws
  // than presented pictures are pictures put again unchanged.
  const double drawsPerPresented = counted.presented > 0 ? double(draws) / double(counted.presented) : 0;
  const double switchesPerShown = counted.switches >= 0 && shown ? double(counted.switches) / double(shown) : 0;
  if (counted.presented >= 0)
    std::printf("draws into the windows: %zu for %ld pictures presented (%.3f per presented picture)\n", draws,
                counted.presented, drawsPerPresented);
  if (counted.switches >= 0)
    std::printf("context switches of the players: %ld (%.2f per shown picture)\n", counted.switches, switchesPerShown);
  std::printf("peak memory of the players: resident %.1f MiB, proportional %.1f MiB\n", double(peakKib) / 1024.0,
              double(peakPssKib) / 1024.0);
  if (voids.empty()) std::printf("every cell showed pictures %.1f s after the start\n", startSeconds);
  for (const std::string &why : voids) std::printf("not counted: %s\n", why.c_str());
  std::printf(
      "cells=%d size=%dx%d seconds=%.2f shown=%zu due=%ld decoded=%ld cpu_ms_per_picture=%.4f "
      "cpu_ms_per_decoded=%.4f xserver_ms_per_picture=%.4f gap_mean_off_ms=%.3f gaps_within_10ms=%.4f "
      "gap_p99_ms=%.0f gaps_over_60ms=%zu peak_mib=%.1f peak_pss_mib=%.1f draws=%zu presented=%ld "
      "draws_per_presented=%.4f switches_per_picture=%.3f start_s=%.1f counted=%d\n",
      options.cells, options.width, options.height, measured, shown, due, decoded, perPicture, perDecoded,
      serverPerPicture, gaps.meanOff, gaps.within10, gaps.p99, gaps.over60, double(peakKib) / 1024.0,
      double(peakPssKib) / 1024.0, draws, counted.presented, drawsPerPresented, switchesPerShown, startSeconds,
      voids.empty() ? 1 : 0);
  return 0;
}
