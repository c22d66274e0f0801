/*
 * Implements ProcessLock over a POSIX shared-memory file that serves only as a target for fcntl
 * record locks. The owner byte is the cross-process mutex. The count byte serializes changes to a
 * users' count stored at offset 8. Open and the destructor each take the count byte with a
 * blocking write lock and then adjust the count, and the destructor unlinks the name when the
 * count reaches zero. TryAcquire and Release never wait.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/shared_names.h"

namespace platform::kernel {
namespace {

// Byte 0 is the mutex itself; byte 1 guards the users' count at offset 8.
constexpr off_t kOwnerByte = 0;
constexpr off_t kCountByte = 1;
constexpr off_t kCountOffset = 8;
constexpr off_t kFileSize = 16;

// Locks or unlocks one byte with an fcntl record lock. With wait false, a lock held elsewhere
// answers false at once. These locks belong to the process, so threads of one process never
// exclude each other here.
bool LockByte(int fd, off_t byte, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return fcntl(fd, wait ? F_SETLKW : F_SETLK, &lock) == 0;
}

// Callers hold the count byte, so no other process changes the count between the read and the
// write. A fresh file reads as zero, so the first opener counts 1.
uint32_t ChangeUsers(int fd, int delta) {
  uint32_t users = 0;
  pread(fd, &users, sizeof(users), kCountOffset);
  users = uint32_t(int64_t(users) + delta);
  pwrite(fd, &users, sizeof(users), kCountOffset);
  return users;
}

}  // namespace

std::unique_ptr<ProcessLock> ProcessLock::Open(const std::string &posixName) {
  // A file unlinked between shm_open and taking the count lock shows st_nlink 0. Each retry opens
  // the name again and creates a new file, for at most 8 attempts.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    LockByte(fd, kCountByte, F_WRLCK, true);
    struct stat status {};
    fstat(fd, &status);
    if (status.st_nlink == 0) {  // removed by its last user meanwhile: open afresh
      close(fd);
      continue;
    }
    // Only the first opener grows the file to 16 bytes; later openers find it already sized.
    if (status.st_size < kFileSize && ftruncate(fd, kFileSize) != 0) {
      close(fd);
      return nullptr;
    }
    ChangeUsers(fd, +1);
    LockByte(fd, kCountByte, F_UNLCK, false);
    return std::unique_ptr<ProcessLock>(new ProcessLock(posixName, fd));
  }
  return nullptr;
}

ProcessLock::~ProcessLock() {
  LockByte(fd_, kCountByte, F_WRLCK, true);
  if (ChangeUsers(fd_, -1) == 0) shm_unlink(name_.c_str());
  close(fd_);  // drops this process's locks on the name
}

bool ProcessLock::TryAcquire() {
  if (!held_) held_ = LockByte(fd_, kOwnerByte, F_WRLCK, false);
  return held_;
}

void ProcessLock::Release() {
  if (held_) LockByte(fd_, kOwnerByte, F_UNLCK, false);
  held_ = false;
}

}  // namespace platform::kernel
