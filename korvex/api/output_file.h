// A file the library writes for a caller (snapshots, merged recordings):
// created anew (an existing file is cut to nothing) and closed on every way
// out. Writes answer the player's codes.
#pragma once

#include "platform/kernel/kernel.h"

class COutputFile {
 public:
  explicit COutputFile(const WCHAR *path);
  ~COutputFile();
  COutputFile(const COutputFile &) = delete;
  COutputFile &operator=(const COutputFile &) = delete;

  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
  // 0; PLAY_E_DISK_FULL when the disk is full, PLAY_E_FAIL for any other
  // failed or short write. What was written stays in the file.
  LONG Write(const void *data, DWORD length);

 private:
  HANDLE m_file;
};
