#include "tools/device_standins/call_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <mutex>

namespace standin {
namespace {

// A player that previews for days logs without end; the oldest lines go.
constexpr size_t kKeptLines = 10000;

struct CallLog {
  std::mutex lock;
  std::deque<std::string> lines;
  int file = -1;

  CallLog() {
    if (const char *path = std::getenv("MIROVUE_DEVICES_LOG"); path != nullptr && *path != '\0')
      file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
};

// Never destroyed: delivery threads may still log while the process exits.
CallLog &Log() {
  static CallLog *log = new CallLog;
  return *log;
}

}  // namespace

void LogCall(const std::string &line) {
  CallLog &log = Log();
  std::lock_guard hold(log.lock);
  // At the limit, dropping the oldest line keeps exactly kKeptLines.
  if (log.lines.size() == kKeptLines) log.lines.pop_front();
  log.lines.push_back(line);
  if (log.file >= 0) {
    const std::string text = line + "\n";
    // A failed write is ignored; the line stays in memory all the same.
    [[maybe_unused]] const ssize_t written = write(log.file, text.data(), text.size());
  }
}

std::string ReadCallLog() {
  CallLog &log = Log();
  std::lock_guard hold(log.lock);
  std::string text;
  for (const std::string &line : log.lines) text += line + "\n";
  return text;
}

void ClearCallLog() {
  CallLog &log = Log();
  std::lock_guard hold(log.lock);
  log.lines.clear();
}

std::string Printable(std::string_view text) {
  constexpr size_t kShown = 48;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown;
  for (const char c : text.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\')
      shown += "\\\\";
    else if (byte >= 0x20 && byte < 0x7F)
      shown += c;
    else
      shown += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
  }
  // "a\x01b" shows as a\x01b with the escape written out, and 60 bytes show as the first 48 and
  // "...".
  return text.size() > kShown ? shown + "..." : shown;
}

}  // namespace standin
