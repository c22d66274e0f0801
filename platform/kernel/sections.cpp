/*
 * Implements named paging-file sections over POSIX shared memory. Each file holds the caller's
 * bytes, rounded up to the trailer's alignment, followed by a SectionTrailer that counts the
 * handles open across all processes. Creating a handle increments that count under a flock.
 * Destroying the Section decrements it and unlinks the name at zero. MapViewOfFile maps the file
 * from offset 0 and records each view's length so UnmapViewOfFile can pass it to munmap.
 * PosixSharedName also builds the names for named mutexes, under a prefix that tests set.
 */
#include "platform/kernel/sections.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "platform/kernel/object.h"
#include "platform/kernel/shared_names.h"
#include "platform/kernel/text.h"

namespace platform::kernel {
namespace {

// Behind the caller's bytes each section keeps the count of open handles in
// all processes, changed under an exclusive file lock.
struct SectionTrailer {
  uint32_t users;
};

// Never freed, so static destruction cannot destroy it before a late caller uses it.
std::mutex &PrefixLock() {
  static auto *lock = new std::mutex;
  return *lock;
}
std::string &Prefix() {
  static auto *prefix = new std::string;
  return *prefix;
}

class FileLock {
 public:
  // flock belongs to the open file description, and each shm_open makes a new one. Two handles
  // opened separately in one process therefore exclude each other too.
  explicit FileLock(int fd) : fd_(fd) { flock(fd_, LOCK_EX); }
  ~FileLock() { flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

// Rounds up to the trailer's alignment of 4: size 10 gives 12, and size 12 stays 12.
size_t TrailerOffset(size_t size) { return (size + alignof(SectionTrailer) - 1) & ~(alignof(SectionTrailer) - 1); }

// Adds `delta` to the users' count; answers the new count.
uint32_t ChangeUsers(int fd, size_t size, int delta) {
  SectionTrailer trailer{};
  // The trailer sits at the rounded offset, so every caller must pass a size that rounds to the
  // same offset the creator used.
  pread(fd, &trailer, sizeof(trailer), off_t(TrailerOffset(size)));
  trailer.users = uint32_t(int64_t(trailer.users) + delta);
  pwrite(fd, &trailer, sizeof(trailer), off_t(TrailerOffset(size)));
  return trailer.users;
}

class Section final : public KernelObject {
 public:
  Section(std::string name, int fd, size_t size) : name_(std::move(name)), fd_(fd), size_(size) {}
  ~Section() override {
    {
      FileLock lock(fd_);
      // The last handle in any process removes the name; views that are still mapped keep their
      // memory.
      if (ChangeUsers(fd_, size_, -1) == 0) shm_unlink(name_.c_str());
    }
    close(fd_);
  }
  int Fd() const { return fd_; }
  size_t Size() const { return size_; }

 private:
  const std::string name_;
  const int fd_;
  const size_t size_;
};

struct Views {
  std::mutex lock;
  // Keyed by the view's start address, because munmap needs the length that mmap was given.
  std::map<const void *, size_t> lengths;
};
Views &MappedViews() {
  static auto *views = new Views;
  return *views;
}

}  // namespace

std::string PosixSharedName(const WCHAR *name, const char *suffix) {
  std::string utf8;
  // A null, ill-formed or empty name answers empty, which callers treat as failure.
  if (name == nullptr || !platform::Utf16ToUtf8(name, utf8) || utf8.empty()) return {};
  std::string posix;
  {
    std::lock_guard guard(PrefixLock());
    posix = "/" + Prefix() + utf8 + suffix;
  }
  // Starting at 1 keeps the leading slash, and every later slash becomes '_'. For example, name
  // "a/b" with suffix ".mutex" and no prefix gives "/a_b.mutex".
  for (size_t i = 1; i < posix.size(); ++i)
    if (posix[i] == '/') posix[i] = '_';
  return posix;
}

}  // namespace platform::kernel

using namespace platform::kernel;

void platform::SetSharedNamePrefix(const std::string &prefix) {
  std::lock_guard guard(PrefixLock());
  Prefix() = prefix;
}

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
  const std::string posixName = PosixSharedName(name, "");
  // Only named sections with no file, a nonzero size below 4 GiB and read-write protection are
  // accepted. Only the low byte of protect is compared, so flags such as SEC_COMMIT pass.
  if (file != INVALID_HANDLE_VALUE || posixName.empty() || maximumSizeHigh != 0 || maximumSizeLow == 0 ||
      (protect & 0xFF) != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    size_t size = maximumSizeLow;
    bool existed = false;
    {
      FileLock lock(fd);
      struct stat status {};
      fstat(fd, &status);
      if (status.st_nlink == 0) {  // removed by its last user meanwhile: open afresh
        close(fd);
        continue;
      }
      // A file of at least trailer size was set up by an earlier creator, whose size wins. For
      // example, a creator asking 10 bytes makes a 16-byte file, and a later opener then gets size
      // 12 with the trailer at 12.
      if (status.st_size >= off_t(sizeof(SectionTrailer))) {
        existed = true;
        size = size_t(status.st_size) - sizeof(SectionTrailer);  // the rounded size its creator asked for
      } else if (ftruncate(fd, off_t(TrailerOffset(size) + sizeof(SectionTrailer))) != 0) {
        // Removes the name so that no later opener finds a file too small to hold a trailer.
        shm_unlink(posixName.c_str());
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      // Counted while the file lock is still held, so a concurrent last close cannot unlink the
      // name between the check above and this increment.
      ChangeUsers(fd, size, +1);
    }
    HANDLE handle = Register(std::make_shared<Section>(posixName, fd, size));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  }
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  auto section = LookupAs<Section>(mapping);
  if (!section) return nullptr;
  // Only views starting at offset 0. A bytes value of 0 maps the handle's whole size, and the
  // trailer is never mapped.
  if (offsetHigh != 0 || offsetLow != 0 || bytes > section->Size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const size_t length = bytes ? bytes : section->Size();
  // Without FILE_MAP_WRITE the view is read-only, so FILE_MAP_READ alone maps with PROT_READ.
  const int protection = (access & FILE_MAP_WRITE) ? PROT_READ | PROT_WRITE : PROT_READ;
  void *view = mmap(nullptr, length, protection, MAP_SHARED, section->Fd(), 0);
  if (view == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto &views = MappedViews();
  std::lock_guard guard(views.lock);
  views.lengths[view] = length;
  return view;
}

BOOL UnmapViewOfFile(LPCVOID view) {
  auto &views = MappedViews();
  std::lock_guard guard(views.lock);
  auto found = views.lengths.find(view);
  if (found == views.lengths.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  munmap(const_cast<void *>(view), found->second);
  views.lengths.erase(found);
  return TRUE;
}
