/*
 * Implements the Windows file calls over POSIX descriptors. CreateFileW and CreateFileA turn the
 * path into UTF-8, and OpenUtf8 opens it, wraps the descriptor in a File and registers it for a
 * handle. The other calls look the handle up as a File and act on its descriptor. Errors from the
 * system are turned into Windows codes by ErrorFromErrno and left for GetLastError.
 */
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/object.h"
#include "platform/kernel/text.h"

namespace platform::kernel {
namespace {

// Owns fd: the destructor closes it when the object is destroyed.
class File final : public KernelObject {
 public:
  explicit File(int fd) : fd(fd) {}
  ~File() override { ::close(fd); }
  const int fd;
};

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_HANDLE_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    // Any errno not listed becomes ERROR_INVALID_PARAMETER.
    default: return ERROR_INVALID_PARAMETER;
  }
}

BOOL FailWithErrno() {
  SetLastError(ErrorFromErrno(errno));
  return FALSE;
}

HANDLE OpenUtf8(const std::string &path, DWORD access, DWORD disposition) {
  int flags = O_CLOEXEC;
  const bool reads = access & GENERIC_READ, writes = access & GENERIC_WRITE;
  // With neither access flag the file is opened read-only.
  flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  // Checked before the open, so when a file already existed CREATE_ALWAYS and OPEN_ALWAYS still
  // return a working handle but report ERROR_ALREADY_EXISTS.
  const bool existed = (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) && ::access(path.c_str(), F_OK) == 0;
  // Mode 0644 applies only when the file is created.
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    FailWithErrno();
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  // Linux lets a directory be opened read-only, so it is refused here as access denied.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // The error is set on success too, so callers can read the already-exists status.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return Register(std::make_shared<File>(fd));
}

}  // namespace
}  // namespace platform::kernel

using namespace platform::kernel;

// Share modes are accepted and not enforced: Linux has no share locks, and no
// caller depends on being refused.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
  // A null or empty path fails as path-not-found before any conversion.
  if (path == nullptr || path[0] == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string utf8;
  if (!platform::Utf16ToUtf8(path, utf8)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return OpenUtf8(utf8, access, disposition);
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
  if (path == nullptr || path[0] == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string utf8;
  // The narrow path is in the system code page. A code page without an iconv name, or bytes
  // invalid in it, fail as an invalid name.
  if (!platform::SystemCodePageToUtf8(path, utf8)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return OpenUtf8(utf8, access, disposition);
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, void *) {
  auto file = LookupAs<File>(handle);
  if (read) *read = 0;
  if (!file) return FALSE;
  DWORD done = 0;
  // Loops until toRead bytes arrive or the file ends, retrying interrupted reads, so a short count
  // on success means end of file.
  while (done < toRead) {
    ssize_t got = ::read(file->fd, static_cast<char *>(buffer) + done, toRead - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Bytes read before the error are still reported.
      if (read) *read = done;
      return FailWithErrno();
    }
    if (got == 0) break;  // end of file: success with what was there
    done += DWORD(got);
  }
  if (read) *read = done;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, void *) {
  auto file = LookupAs<File>(handle);
  if (written) *written = 0;
  if (!file) return FALSE;
  DWORD done = 0;
  while (done < toWrite) {
    ssize_t put = ::write(file->fd, static_cast<const char *>(buffer) + done, toWrite - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (written) *written = done;
      // A write that makes no progress is reported as disk full, which also keeps the loop from
      // spinning.
      if (put == 0) errno = ENOSPC;
      return FailWithErrno();
    }
    done += DWORD(put);
  }
  if (written) *written = done;
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER *newPosition, DWORD moveMethod) {
  auto file = LookupAs<File>(handle);
  if (!file) return FALSE;
  int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : moveMethod == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // lseek allows a position past the end; a later write there extends the file.
  off_t at = ::lseek(file->fd, off_t(distance.QuadPart), whence);
  if (at < 0) {
    // lseek answers EINVAL for a resulting position before the start, reported as a negative seek.
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno));
    return FALSE;
  }
  if (newPosition) newPosition->QuadPart = at;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER *size) {
  auto file = LookupAs<File>(handle);
  if (!file || size == nullptr) return FALSE;
  struct stat info;
  if (fstat(file->fd, &info) != 0) return FailWithErrno();
  size->QuadPart = info.st_size;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE handle) {
  auto file = LookupAs<File>(handle);
  if (!file) return FALSE;
  // Truncates or extends the file to the current position: seeking to 100 and then calling
  // SetEndOfFile leaves a 100-byte file.
  off_t at = ::lseek(file->fd, 0, SEEK_CUR);
  if (at < 0) return FailWithErrno();
  struct stat info;
  if (fstat(file->fd, &info) == 0 && !S_ISREG(info.st_mode)) return TRUE;  // devices have no end to set
  if (::ftruncate(file->fd, at) != 0) return FailWithErrno();
  return TRUE;
}

namespace platform {

bool IsSameFile(LPCWSTR first, LPCWSTR second) {
  std::string a, b;
  // A path that cannot be converted, or does not exist, answers false.
  if (first == nullptr || second == nullptr || !Utf16ToUtf8(first, a) || !Utf16ToUtf8(second, b)) return false;
  struct stat infoA, infoB;
  // stat follows links, so a link and its target (and any relative spelling)
  // come to the same device and inode.
  if (::stat(a.c_str(), &infoA) != 0 || ::stat(b.c_str(), &infoB) != 0) return false;
  return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

}  // namespace platform
