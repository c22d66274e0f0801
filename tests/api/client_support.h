// What the tests that use the library as an outside program share: a V30
// recording with H.264 video and G.711 sound, made once by the fixture writer;
// recordings written to files of their own; bounded waits.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/support/wait_until.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace api_test {

inline const std::vector<uint8_t> &Recording() {
  static const std::vector<uint8_t> bytes = [] {
    fixtures::v30::RecordingRecipe recipe;
    recipe.audio = fixtures::AudioRecipe{};
    return fixtures::v30::MakeRecording(recipe).bytes;
  }();
  return bytes;
}

// A V30 recording of `frames` H.264 pictures, a key frame every 6, each
// followed by a G.711 packet.
inline std::vector<uint8_t> RecordingOf(int frames) {
  fixtures::v30::RecordingRecipe recipe;
  recipe.video.frames = frames;
  recipe.video.gop = 6;
  recipe.audio = fixtures::AudioRecipe{fixtures::AudioCodec::kG711A, 8000, 320, frames};
  return fixtures::v30::MakeRecording(recipe).bytes;
}

// Bytes in a temporary file of their own, removed with the object.
class TempRecordingFile {
 public:
  explicit TempRecordingFile(const std::vector<uint8_t> &bytes) {
    static std::atomic<int> count{0};
    path_ = std::filesystem::temp_directory_path() /
            ("korvex_client_" + std::to_string(getpid()) + "_" + std::to_string(count++) + ".rec");
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~TempRecordingFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  TempRecordingFile(const TempRecordingFile &) = delete;
  TempRecordingFile &operator=(const TempRecordingFile &) = delete;
  std::u16string Wide() const {
    const std::string text = path_.string();
    return std::u16string(text.begin(), text.end());
  }

 private:
  std::filesystem::path path_;
};

// A QV_PLAY2_ file player that reads the file to its last byte: no key-frame
// index is built. Null when it does not open.
inline PLAY_HANDLE OpenFileWithoutIndex(const std::u16string &path) {
  PLAY_CREATE_PARAM param{};
  param.dwSize = sizeof(param);
  param.dwExtensionSize = sizeof(PLAY2_EXTENSION);
  param.dwMode = PLAY_MODE_FILE;
  param.pSource = path.c_str();
  param.dwSourceParam = 1;
  PLAY_HANDLE handle = nullptr;
  return Play_CreateW(&handle, &param) >= 0 ? handle : nullptr;
}

using testsupport::WaitUntil;

}  // namespace api_test
