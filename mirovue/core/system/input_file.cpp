/*
 * Reads a small file whole and refuses anything that is not a regular file within maxBytes. The
 * name is checked with stat, then the opened descriptor is checked again with fstat through the
 * same Judge. Failed sorts errno failures into Missing or Unreadable, and FileDescriptor closes
 * the descriptor on every return.
 */
#include "mirovue/core/system/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

InputFile Refused(InputFileState state, std::string problem) { return {state, {}, std::move(problem)}; }

InputFile Failed(int error) {
  if (error == ENOENT || error == ENOTDIR) return Refused(InputFileState::Missing, {});
  return Refused(InputFileState::Unreadable, std::string("cannot be read (") + std::strerror(error) + ")");
}

// Example: 1048576 gives "1 MiB", 3072 gives "3 KiB", and 1000 gives "1000 bytes".
InputFile TooLarge(size_t maxBytes) {
  std::string bound = maxBytes % (1 << 20) == 0   ? std::to_string(maxBytes >> 20) + " MiB"
                      : maxBytes % (1 << 10) == 0 ? std::to_string(maxBytes >> 10) + " KiB"
                                                  : std::to_string(maxBytes) + " bytes";
  return Refused(InputFileState::TooLarge, "is larger than " + bound);
}

// What a file of this status is, when it is not one to read.
InputFile Judge(const struct stat &status, size_t maxBytes) {
  if (!S_ISREG(status.st_mode)) return Refused(InputFileState::NotRegular, "is not a regular file");
  if (static_cast<uint64_t>(status.st_size) > maxBytes) return TooLarge(maxBytes);
  return {InputFileState::Read, {}, {}};
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) close(m_fd);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

InputFile ReadInputFile(const std::string &path, size_t maxBytes) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return Failed(errno);
  if (InputFile judged = Judge(status, maxBytes); judged.state != InputFileState::Read) return judged;
  // O_NONBLOCK keeps open from waiting on a FIFO put under the name after stat; O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.Get() < 0) return Failed(errno);
  if (fstat(file.Get(), &status) != 0) return Failed(errno);
  if (InputFile judged = Judge(status, maxBytes); judged.state != InputFileState::Read) return judged;
  // One byte more than allowed tells a file that grew past the bound since.
  const size_t limit = maxBytes + 1;
  // Starts at the reported size plus one, capped at limit, and doubles each time it fills.
  // Example: size 10 and maxBytes 100 give 11 bytes; a file that grew goes to 22, 44, 88, then
  // 101, and the loop stops there.
  std::string bytes(std::min<uint64_t>(static_cast<uint64_t>(status.st_size) + 1, limit), '\0');
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (bytes.size() == limit) break;
      bytes.resize(std::min(limit, bytes.size() * 2));
    }
    const ssize_t got = read(file.Get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failed(errno);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  // Only a file that grew after fstat can bring done past the bound here.
  if (done > maxBytes) return TooLarge(maxBytes);
  bytes.resize(done);
  return {InputFileState::Read, std::move(bytes), {}};
}

bool IsRegularFile(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}
