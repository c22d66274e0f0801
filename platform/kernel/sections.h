// Named shared memory (paging-file sections) shared by every process on the
// machine, over POSIX shared memory. A section lives while any process has it
// open; the last to close it removes it.
#pragma once

#include <string>

#include "platform/kernel/kernel.h"

#define PAGE_READWRITE 0x04u
#define SEC_COMMIT 0x08000000u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

// Only paging-file sections (file INVALID_HANDLE_VALUE) with a name. Sets
// ERROR_ALREADY_EXISTS when the section existed (its size is then kept).
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
// Maps the whole section (offset 0; bytes 0 or at most the section's size).
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID view);

namespace platform {
// A prefix for the machine-wide names of sections and named mutexes, so that
// tests running side by side do not share them; empty (the default) for none.
void SetSharedNamePrefix(const std::string &prefix);
}  // namespace platform
