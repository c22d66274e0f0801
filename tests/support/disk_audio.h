// What SDL's disk driver played, read back from its file, and the sound a
// PCM buffer should make on the 48 kHz stereo device.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
    path_ = ::testing::TempDir() + "disk-audio-" + name + ".raw";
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

// Checks that `expected` stands in `played` from its first sound on, within
// `tolerance`, and that silence follows.
inline void ExpectPlayedOnce(const std::vector<int16_t> &played, const std::vector<int16_t> &expected,
                             int tolerance) {
  size_t start = FirstSound(played);
  ASSERT_LT(start, played.size()) << "nothing was played";
  ASSERT_GE(played.size() - start, expected.size()) << "the sound was cut short";
  int mismatches = 0;
  for (size_t i = 0; i < expected.size() && mismatches < 5; ++i)
    if (std::abs(played[start + i] - expected[i]) > tolerance) {
      ADD_FAILURE() << "frame " << i << ": played " << played[start + i] << ", expected " << expected[i];
      ++mismatches;
    }
  for (size_t i = start + expected.size(); i < played.size(); ++i)
    if (played[i] != 0) {
      ADD_FAILURE() << "sound after the end, at frame " << i - start;
      break;
    }
}

}  // namespace test_audio
