// The built-in module table behind LoadLibraryW/GetProcAddress, and the
// switches tests use to make a module or one of its functions missing.
#pragma once

#include <span>
#include <string_view>

#include "platform/kernel/kernel.h"

namespace platform {

struct ProcEntry {
  const char *name;
  FARPROC proc;
};

template <class F>
FARPROC AsProc(F *function) {
  // through void (*)(), the generic function pointer type
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Each built-in layer lists what its module exports.
std::span<const ProcEntry> Kernel32Exports();
std::span<const ProcEntry> D3d9Exports();
std::span<const ProcEntry> DsoundExports();
std::span<const ProcEntry> Msvfw32Exports();
std::span<const ProcEntry> DdrawExports();

// A missing module fails LoadLibraryW with ERROR_MOD_NOT_FOUND; a missing
// function fails GetProcAddress with ERROR_PROC_NOT_FOUND.
void SetModuleMissing(std::u16string_view module, bool missing);
void SetProcMissing(std::u16string_view module, std::string_view proc, bool missing);
void ClearMissing();

}  // namespace platform
