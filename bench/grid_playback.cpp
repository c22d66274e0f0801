/*
 * Opens players through the library into given windows, closes them, sums their status counts, and
 * reads a process's processor time, context switches and memory. The /proc memory readers share
 * KibField, which scans "key: value kB" lines. The status counts share StatusField, which zeroes a
 * record, sets its size and returns one field.
 */
#include "bench/grid_playback.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace grid_bench {

namespace {

std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// The KiB after `key` in a /proc file of `key: value kB` lines; 0 without it.
long KibField(const std::string &path, const std::string &key) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return 0;
}

// One field of the status record a player answers; 0 without an answer.
template <typename Status>
unsigned long StatusField(PLAY_HANDLE player, LONG (*ask)(PLAY_HANDLE, Status *), DWORD Status::*field) {
  Status status{};
  status.dwSize = sizeof status;
  // A null player is never asked; it and a negative answer both give 0.
  return player && ask(player, &status) >= 0 ? status.*field : 0;
}

}  // namespace

bool PlayIntoWindows(const std::vector<std::string> &files, const std::vector<HWND> &windows,
                     std::vector<PLAY_HANDLE> *players) {
  for (size_t i = 0; i < files.size() && i < windows.size(); ++i) {
    PLAY_HANDLE player = nullptr;
    // On a failure the players already opened stay in `players`, for CloseAll to close.
    if (QV_PLAY2_OpenFileW(&player, reinterpret_cast<const WCHAR *>(Wide(files[i]).c_str())) < 0) return false;
    VIEWPORT_INFO viewport{};
    viewport.dwSize = sizeof viewport;
    viewport.hWnd = windows[i];
    QV_PLAY2_AddViewport(player, &viewport);
    QV_PLAY2_Play(player);
    players->push_back(player);
  }
  return true;
}

void CloseAll(std::vector<PLAY_HANDLE> *players) {
  for (PLAY_HANDLE player : *players) QV_PLAY2_Close(player);
  // Emptied so that a second CloseAll closes nothing twice.
  players->clear();
}

unsigned long Shown(const std::vector<PLAY_HANDLE> &players) {
  unsigned long shown = 0;
  for (PLAY_HANDLE player : players)
    shown += StatusField(player, QV_PLAY2_GetDisplayStatus, &DISPLAY_STATUS::dwPresented);
  return shown;
}

unsigned long DecoderCount(PLAY_HANDLE player) {
  return StatusField(player, QV_PLAY2_GetVdecStatus, &VDEC_STATUS::dwFrames);
}

double ProcessCpuSeconds(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // the name in parentheses may hold spaces: the fields follow the last ')'
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Skipping ") " leaves the state as the first word read, which is field 3 of the stat line;
  // hence index starts at 3.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    // Fields 14 and 15 are user and system time in clock ticks: 250 ticks at 100 per second give
    // 2.5 s.
    if (index == 14) utime = std::stoull(field);
    if (index == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

unsigned long OwnContextSwitches() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<unsigned long>(usage.ru_nvcsw + usage.ru_nivcsw);
}

long ResidentKib(pid_t process) { return KibField("/proc/" + std::to_string(process) + "/status", "VmRSS:"); }
long PeakResidentKib(pid_t process) { return KibField("/proc/" + std::to_string(process) + "/status", "VmHWM:"); }

long ProportionalSetKib(pid_t process) {
  return KibField("/proc/" + std::to_string(process) + "/smaps_rollup", "Pss:");
}

}  // namespace grid_bench
