/*
 * Owns one write handle made with CREATE_ALWAYS. Close releases it and leaves
 * INVALID_HANDLE_VALUE, so the destructor's second Close does nothing.
 */
#include "korvex/api/output_file.h"

#include "korvex/api/korvex.h"

COutputFile::COutputFile(const WCHAR *path)
    : m_file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {
  CutToNothing();
}

// Unlike the wide constructor, this one also lets others open the file for writing.
COutputFile::COutputFile(const char *path)
    : m_file(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {
  CutToNothing();
}

COutputFile::~COutputFile() { Close(); }

void COutputFile::CutToNothing() {
  // Its result is not needed: devices (such as /dev/full) cannot be cut, and
  // CREATE_ALWAYS has emptied a regular file already.
  if (IsOpen()) SetEndOfFile(m_file);
}

void COutputFile::Close() {
  if (IsOpen()) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
}

LONG COutputFile::Write(const void *data, DWORD length) {
  DWORD written = 0;
  // A write that reports success but wrote fewer bytes than asked still counts as failed.
  if (WriteFile(m_file, data, length, &written, nullptr) && written == length) return 0;
  return GetLastError() == ERROR_HANDLE_DISK_FULL ? PLAY_E_DISK_FULL : PLAY_E_FAIL;
}

void COutputFile::CutTo(ULONGLONG size) {
  LARGE_INTEGER distance{};
  distance.QuadPart = LONGLONG(size);
  // The file is cut only after the pointer move succeeds.
  if (SetFilePointerEx(m_file, distance, nullptr, FILE_BEGIN)) SetEndOfFile(m_file);
}
