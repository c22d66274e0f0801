// What the tests that use the library as an outside program share: a V30
// recording with H.264 video and G.711 sound, made once by the fixture writer.
#pragma once

#include <cstdint>
#include <vector>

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

}  // namespace api_test
