/*
 * Implements LoadLibraryW, GetProcAddress and FreeLibrary over a fixed set of built-in modules and
 * dlopen. A name is lowered and checked against the test overrides, then against the built-ins,
 * whose exports are found by name in their ProcEntry lists; any other name goes to dlopen. Each
 * load allocates its own Module, which FreeLibrary deletes, closing the shared object if there is
 * one. SetModuleMissing and SetProcMissing let tests make a module or a built-in export look
 * absent.
 */
#include <dlfcn.h>
#include <mutex>
#include <set>
#include <string>

#include "platform/kernel/modules.h"
#include "platform/kernel/text.h"

namespace platform {
namespace {

struct BuiltinModule {
  std::u16string_view name;
  std::span<const ProcEntry> (*exports)();
};

// Names must match in full after lowering: "KERNEL32.DLL" finds the entry, but "kernel32" without
// the extension goes to dlopen.
constexpr BuiltinModule kBuiltins[] = {
    {u"kernel32.dll", Kernel32Exports},
    {u"d3d9.dll", D3d9Exports},
    {u"dsound.dll", DsoundExports},
    {u"msvfw32.dll", Msvfw32Exports},
    {u"ddraw.dll", DdrawExports},
};

// What LoadLibraryW hands out: a built-in entry or a dlopen handle.
struct Module {
  // Exactly one of builtin and shared is set.
  const BuiltinModule *builtin;
  void *shared;
};

std::u16string Lower(std::u16string_view name) {
  std::u16string lower(name);
  for (auto &c : lower)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return lower;
}

struct Overrides {
  std::mutex lock;
  std::set<std::u16string> missingModules;
  // Keys are the lowered module name and the export name as given, which stays case-sensitive.
  std::set<std::pair<std::u16string, std::string>> missingProcs;
};

Overrides &Missing() {
  static auto *overrides = new Overrides;
  return *overrides;
}

bool IsModuleMissing(const std::u16string &module) {
  auto &missing = Missing();
  std::lock_guard guard(missing.lock);
  return missing.missingModules.count(module) > 0;
}

bool IsProcMissing(std::u16string_view module, const char *proc) {
  auto &missing = Missing();
  std::lock_guard guard(missing.lock);
  return missing.missingProcs.count({std::u16string(module), proc}) > 0;
}

}  // namespace

void SetModuleMissing(std::u16string_view module, bool missing) {
  auto &overrides = Missing();
  std::lock_guard guard(overrides.lock);
  if (missing)
    overrides.missingModules.insert(Lower(module));
  else
    overrides.missingModules.erase(Lower(module));
}

void SetProcMissing(std::u16string_view module, std::string_view proc, bool missing) {
  auto &overrides = Missing();
  std::lock_guard guard(overrides.lock);
  std::pair<std::u16string, std::string> key{Lower(module), std::string(proc)};
  if (missing)
    overrides.missingProcs.insert(key);
  else
    overrides.missingProcs.erase(key);
}

void ClearMissing() {
  auto &overrides = Missing();
  std::lock_guard guard(overrides.lock);
  overrides.missingModules.clear();
  overrides.missingProcs.clear();
}

}  // namespace platform

using namespace platform;

HMODULE LoadLibraryW(LPCWSTR name) {
  if (name == nullptr || name[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string lower = Lower(name);
  // The override is checked first, so it can hide a built-in or a shared library alike.
  if (IsModuleMissing(lower)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  for (const auto &builtin : kBuiltins)
    if (builtin.name == lower) return new Module{&builtin, nullptr};

  std::string path;
  // dlopen gets the name as given rather than lowered, so case matters for files on disk.
  if (!Utf16ToUtf8(name, path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOW resolves every symbol at load time, so a library with an unresolved dependency fails
  // here rather than on its first call.
  void *shared = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (shared == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return new Module{nullptr, shared};
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR name) {
  auto *module = static_cast<Module *>(handle);
  if (module == nullptr || name == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (module->builtin) {
    // Missing-export overrides apply to built-in modules only.
    if (!IsProcMissing(module->builtin->name, name)) {
      for (const ProcEntry &entry : module->builtin->exports())
        if (std::string_view(entry.name) == name) return entry.proc;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (void *symbol = dlsym(module->shared, name)) return reinterpret_cast<FARPROC>(symbol);
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL FreeLibrary(HMODULE handle) {
  auto *module = static_cast<Module *>(handle);
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Built-ins need no closing; only the Module record itself is freed.
  if (module->shared) dlclose(module->shared);
  delete module;
  return TRUE;
}
