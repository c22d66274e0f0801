/*
 * Works out the versions shown in the about box and writes the box's text. The program's version
 * is fixed. The library's interface version comes from one packed word. A module's four numbers
 * come from loading that exact file.
 */
#include "mirovue/core/devices/module_version.h"

#include <dlfcn.h>

#include <cstdio>

#include "korvex/korvex.h"
#include "mirovue/core/devices/device_api.h"
#include "mirovue/core/system/input_file.h"

const char kDeviceLibraryName[] = DEVICE_SDK_LIBRARY;

FileVersion ProgramVersion() { return {3, 4, 0, 0}; }

FileVersion LibraryVersion() {
  DWORD version[2] = {};
  // When the call fails (a negative result), every number is zero.
  if (Play_GetVersion(version) < 0) return {};
  // The high 16 bits of the first word become the major number and the low 16 bits the minor, so
  // 0x00030002 gives 3.2.0.0. The second word is ignored.
  return {uint16_t(version[0] >> 16), uint16_t(version[0] & 0xFFFF), 0, 0};
}

std::optional<FileVersion> ReadModuleVersion(const std::string &path) {
  // A FIFO of that name would keep the loader waiting for ever.
  if (path.empty() || path.front() != '/' || !IsRegularFile(path)) return std::nullopt;
  // RTLD_LOCAL keeps the module's symbols out of the global scope, and RTLD_LAZY leaves its
  // functions unbound, since none is called.
  void *module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) return std::nullopt;
  std::optional<FileVersion> version;
  if (auto *numbers = static_cast<const uint16_t *>(dlsym(module, "module_file_version")))
    version = FileVersion{numbers[0], numbers[1], numbers[2], numbers[3]};
  // The four numbers were copied into version above, so closing the module cannot take them away.
  dlclose(module);
  return version;
}

std::u16string AboutText(const std::vector<ModuleVersion> &modules, std::u16string_view notice) {
  std::u16string text;
  for (const auto &module : modules) {
    char line[512];
    std::snprintf(line, sizeof line, "%s v%d.%d.%d.%d\n", module.name.c_str(), module.version[0], module.version[1],
                  module.version[2], module.version[3]);
    // Each byte of the formatted line becomes one UTF-16 unit. A line longer than 511 bytes has
    // already been cut short by snprintf.
    for (const char *c = line; *c != '\0'; ++c) text.push_back(static_cast<unsigned char>(*c));
  }
  return text + std::u16string(notice);
}
