// What SDL's disk driver played, read back from its file, and the sound a
// PCM buffer should make on the 48 kHz stereo device.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "platform/sound/wave.h"

namespace test_audio {

constexpr int kDeviceRate = 48000;
constexpr int kDeviceChannels = 2;

// Points the disk driver at a file of this test's own; devices opened from
// now on write there. Read it once every device is released (closing the
// device flushes the file).
class DiskAudio {
 public:
  DiskAudio() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char &c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    // Named after the process too: other test runs may share the folder.
    path_ = ::testing::TempDir() + "disk-audio-" + std::to_string(getpid()) + "-" + name + ".raw";
    std::remove(path_.c_str());
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
  }
  ~DiskAudio() { std::remove(path_.c_str()); }

  // One channel of every frame written, in order.
  std::vector<int16_t> Channel(int channel) const {
    std::ifstream file(path_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    const size_t frameBytes = sizeof(int16_t) * kDeviceChannels;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
      int16_t value;
      std::memcpy(&value, bytes.data() + at + sizeof(int16_t) * channel, sizeof value);
      samples.push_back(value);
    }
    return samples;
  }

 private:
  std::string path_;
};

inline WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.nBlockAlign = WORD(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  format.wBitsPerSample = bits;
  return format;
}

// `frames` frames of a cosine (so the first sample is loud) at `hz`.
inline std::vector<int16_t> Tone(size_t frames, double hz, int rate, double amplitude = 16000) {
  std::vector<int16_t> tone(frames);
  for (size_t i = 0; i < frames; ++i) tone[i] = int16_t(std::lround(amplitude * std::cos(2 * M_PI * hz * i / rate)));
  return tone;
}

// The device frames that `source`, played once at `rate` frames a second,
// becomes: linear interpolation between neighbouring source frames, scaled
// by `gain`.
inline std::vector<int16_t> Resampled(const std::vector<int16_t> &source, uint32_t rate, double gain = 1.0) {
  std::vector<int16_t> out;
  const uint64_t step = (uint64_t(rate) << 32) / kDeviceRate;
  const uint64_t end = uint64_t(source.size()) << 32;
  for (uint64_t position = 0; position < end; position += step) {
    size_t frame = position >> 32;
    double fraction = double(uint32_t(position)) / 4294967296.0;
    double here = source[frame];
    double next = frame + 1 < source.size() ? source[frame + 1] : here;
    out.push_back(int16_t(std::lround((here + (next - here) * fraction) * gain)));
  }
  return out;
}

// Index of the first non-silent sample, or the size when all are silent.
inline size_t FirstSound(const std::vector<int16_t> &samples) {
  size_t at = 0;
  while (at < samples.size() && samples[at] == 0) ++at;
  return at;
}

// Checks that `expected` stands in `played` from its first sound at or
// after `from` on, within `tolerance`; answers where it ends.
inline size_t ExpectSound(const std::vector<int16_t> &played, size_t from, const std::vector<int16_t> &expected,
                          int tolerance) {
  size_t start = from;
  while (start < played.size() && played[start] == 0) ++start;
  if (start == played.size()) {
    ADD_FAILURE() << "nothing was played after frame " << from;
    return start;
  }
  if (played.size() - start < expected.size()) {
    ADD_FAILURE() << "the sound was cut short";
    return played.size();
  }
  int mismatches = 0;
  for (size_t i = 0; i < expected.size() && mismatches < 5; ++i)
    if (std::abs(played[start + i] - expected[i]) > tolerance) {
      ADD_FAILURE() << "frame " << i << ": played " << played[start + i] << ", expected " << expected[i];
      ++mismatches;
    }
  return start + expected.size();
}

// Checks that nothing sounds from `from` to `to` (or the end).
inline void ExpectSilence(const std::vector<int16_t> &played, size_t from, size_t to = SIZE_MAX) {
  for (size_t i = from; i < std::min(to, played.size()); ++i)
    if (played[i] != 0) {
      ADD_FAILURE() << "sound at frame " << i << ", " << i - from << " frames into the silence";
      return;
    }
}

}  // namespace test_audio
