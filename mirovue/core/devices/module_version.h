// Versions shown in the about box: the program's own, the library's and,
// when it is installed beside the program, the device library's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using FileVersion = std::array<uint16_t, 4>;

struct ModuleVersion {
  std::string name;
  FileVersion version;
};

// The program's own version.
FileVersion ProgramVersion();
// The library's interface version, from the library itself.
FileVersion LibraryVersion();
// The file name of the device library in the program folder.
extern const char kDeviceLibraryName[];
// The version the library at path exports as "module_file_version" (four
// 16-bit numbers), or none when the file is missing, cannot be loaded or
// exports none. Only that exact file is loaded, never one found by search.
std::optional<FileVersion> ReadModuleVersion(const std::string &path);
// One line "<name> v<a>.<b>.<c>.<d>" per module, then the notice.
std::u16string AboutText(const std::vector<ModuleVersion> &modules, std::u16string_view notice);
