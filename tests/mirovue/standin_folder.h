// The folder the roster's tests bind the stand-in device libraries from: the
// libraries under the names the roster binds and a recording of the fixture
// writer they serve as live channels (live.v30); a test writes their
// configuration beside them. One for the whole process, made on first use
// and removed at its end (the libraries stay loaded): every roster binds the
// same loaded copies, whose controls the tests find there.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "mirovue/core/devices/device_api.h"

inline const std::filesystem::path &StandinFolder() {
  namespace fs = std::filesystem;
  struct Files {
    Files() : folder(fs::temp_directory_path() / ("device_standins_" + std::to_string(getpid()))) {
      fs::create_directories(folder);
      fs::copy_file(MIROVUE_STANDIN_SDK, folder / DEVICE_SDK_LIBRARY, fs::copy_options::overwrite_existing);
      fs::copy_file(MIROVUE_STANDIN_CLIENT, folder / NET_CLIENT_LIBRARY, fs::copy_options::overwrite_existing);
      const std::string command = std::string("'") + KORVEX_FIXTURES_TOOL + "' v30 '" + (folder / "live.v30").string() +
                                  "' --frames 100 > /dev/null";
      if (std::system(command.c_str()) != 0) fs::remove(folder / "live.v30");
    }
    ~Files() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
    const fs::path folder;
  };
  static const Files files;
  return files.folder;
}
