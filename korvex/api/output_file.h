// A file the library writes for a caller (snapshots, merged recordings,
// stream recordings): created anew (an existing file is cut to nothing) and
// closed on every way out. Writes answer the player's codes.
#pragma once

#include "platform/kernel/kernel.h"

class COutputFile {
 public:
  explicit COutputFile(const WCHAR *path);
  // A path in the system code page.
  explicit COutputFile(const char *path);
  ~COutputFile();
  COutputFile(const COutputFile &) = delete;
  COutputFile &operator=(const COutputFile &) = delete;

  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
  HANDLE Handle() const { return m_file; }
  // Closes the file before the object goes; later writes fail.
  void Close();
  // 0; PLAY_E_DISK_FULL when the disk is full, PLAY_E_FAIL for any other
  // failed or short write. What was written stays in the file.
  LONG Write(const void *data, DWORD length);
  // Cuts the file to its first `size` bytes and writes on from there (a
  // device keeps what it took).
  void CutTo(ULONGLONG size);

 private:
  void CutToNothing();

  HANDLE m_file;
};
