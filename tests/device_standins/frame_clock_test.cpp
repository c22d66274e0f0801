// The stand-ins' knowledge of the recorder formats against the fixture
// writers and the library: every frame of a recording of each format is
// found with its length, each video frame's number and time stamp read, and
// after moving them on the library reads the moved values from the frames.
#include "tools/device_standins/frame_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korvex/api/korvex.h"
#include "tools/fixtures/es/elementary.h"
#include "tools/fixtures/short_recordings.h"
#include "tools/fixtures/v10/v10_writer.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

using standin::FormatOf;
using standin::FrameClock;
using standin::FrameFormat;

struct WrittenVideo {
  uint64_t position, length;
  // These are the values ReadClock must return before Advance, and what they must become after it.
  uint32_t number, timeStamp;
};

// A recording of one format and the video frames expected in it. head goes to FormatOf as is, and
// to the library raised to at least 64.
struct FormatCase {
  std::string name;
  uint32_t head;
  std::vector<uint8_t> bytes;
  std::vector<WrittenVideo> video;
  bool stampsFromNumbers = false;  // the receiver counts time stamps from the first frame number
};

// Every format gets this same recipe of eight frames with gop 4, so each case holds the same
// pictures.
fixtures::VideoRecipe Video() {
  fixtures::VideoRecipe video;
  video.frames = 8;
  video.gop = 4;
  return video;
}

// Frames of type FRAME_TYPE_AUDIO are left out, so video lists only what PulledClocks should
// return. Each length is header plus payload, the frame's full span.
FormatCase FromRecording(const std::string &name, uint32_t head, const fixtures::FormatRecording &r) {
  FormatCase c{name, head, r.bytes, {}};
  for (const fixtures::RecordedFrame &f : r.frames)
    if (f.frameType != FRAME_TYPE_AUDIO)
      c.video.push_back({f.position, f.headerLength + f.payload.size(), f.frameNumber, f.timeStamp});
  return c;
}

// V10 chunks with an extension, on-screen lines of glyph codes and embedded
// bytes, and audio between them; closed by a chunk id.
FormatCase V10WithLines() {
  // The head string is written first, and resize then pads it with zeros to the 64-byte head
  // before the first chunk.
  FormatCase c{"v10 with lines", 64, {}, {}};
  const std::string head = "QVTKBMTW";
  c.bytes.assign(head.begin(), head.end());
  c.bytes.resize(64);
  const fixtures::VideoRecipe recipe = Video();
  const auto units = fixtures::EncodeVideo(recipe);
  for (uint32_t i = 0; i < units.size(); ++i) {
    fixtures::v10::VideoChunk chunk;
    // Key units get kind 0 and the rest kind 1.
    chunk.kind = units[i].key ? 0 : 1;
    // Only even chunks carry an extension, so FrameLength is checked on chunks both with and
    // without one.
    chunk.extension = i % 2 == 0;
    // Stamps step by 40 and numbers by 1, so for i = 2 the chunk holds stamp 7080 and number 302.
    chunk.timeStamp = 7000 + 40 * i;
    chunk.frameNumber = 300 + i;
    chunk.width = uint16_t(recipe.width);
    chunk.height = uint16_t(recipe.height);
    chunk.osdMode = 1;
    fixtures::v10::Line glyphs;
    glyphs.codes = {1, 2, 3, 4, 0x41, 0x42};
    fixtures::v10::Line rows;
    rows.y = 20;
    rows.width = 32;
    rows.codes = {0x82};
    // The second line carries 32 embedded bytes, matching its width, which a chunk's length has to
    // include.
    rows.bytes = std::vector<uint8_t>(32, 0x5A);
    chunk.lines = {glyphs, rows};
    chunk.payload = units[i].bytes;
    const std::vector<uint8_t> bytes = fixtures::v10::ChunkBytes(chunk);
    // The offset is read before the insert, so it is where this chunk starts in the finished
    // bytes.
    c.video.push_back({c.bytes.size(), bytes.size(), chunk.frameNumber, chunk.timeStamp});
    c.bytes.insert(c.bytes.end(), bytes.begin(), bytes.end());
    // An audio chunk follows each video chunk and is kept out of video, so the library pull has to
    // skip it.
    fixtures::v10::AudioChunk sound;
    sound.payload = std::vector<uint8_t>(160, 0xD5);
    const std::vector<uint8_t> audio = fixtures::v10::ChunkBytes(sound);
    c.bytes.insert(c.bytes.end(), audio.begin(), audio.end());
  }
  const std::vector<uint8_t> close = fixtures::v10::ChunkId();
  c.bytes.insert(c.bytes.end(), close.begin(), close.end());
  return c;
}

std::vector<FormatCase> EveryFormat() {
  std::vector<FormatCase> cases;
  fixtures::v30::RecordingRecipe v30;
  v30.video = Video();
  v30.audio = fixtures::AudioRecipe{};
  const fixtures::v30::Recording recording = fixtures::v30::MakeRecording(v30);
  FormatCase c{"v30", 64, recording.bytes, {}};
  // Frames of kind 0 are left out of video; the recording is made with an audio recipe too.
  for (const fixtures::v30::WrittenFrame &w : recording.frames)
    if (w.frame.kind != 0)
      c.video.push_back({w.position, w.headerLength + w.frame.payload.size(), w.frame.frameNumber, w.frame.timeStamp});
  cases.push_back(c);
  cases.push_back(FromRecording("v20", 8, fixtures::ShortRecording("v20", Video())));
  cases.push_back(FromRecording("rz", 8, fixtures::ShortRecording("rz", Video())));
  cases.push_back(FromRecording("v10", 64, fixtures::ShortRecording("v10", Video())));
  cases.push_back(FromRecording("stream15", 64, fixtures::ShortRecording("stream15", Video())));
  // For stream15 the receiver's stamps come from the first frame number, so only numbers are
  // compared.
  cases.back().stampsFromNumbers = true;
  cases.push_back(V10WithLines());
  return cases;
}

// Number and time stamp of every video frame the library pulls from bytes.
std::vector<FrameClock> PulledClocks(const std::vector<uint8_t> &bytes, uint32_t head) {
  std::vector<FrameClock> clocks;
  PLAY_HANDLE player = nullptr;
  // If the open fails, no clocks come back and the size assertion in the test fails.
  if (QV_PLAY2_OpenStream(&player, bytes.data(), std::max<uint32_t>(head, 64)) < 0) return clocks;
  QV_PLAY2_SetEnableFlag(player, PLAY_FLAG_PULL_MODE);
  // In pull mode the whole recording goes in with one call, and frames are then taken one at a
  // time.
  QV_PLAY2_InputData(player, bytes.data(), DWORD(bytes.size()));
  // guard stops the loop after 1000 pulls even if GetDecodeFrame never fails.
  for (int guard = 0; guard < 1000; ++guard) {
    PLAY2_FRAME_INFO info{};
    if (QV_PLAY2_GetDecodeFrame(player, 0, &info) < 0) break;
    // Only types from FRAME_TYPE_I to FRAME_TYPE_E count as video. Every pulled frame is freed,
    // kept or not.
    if (info.dwFrameType >= FRAME_TYPE_I && info.dwFrameType <= FRAME_TYPE_E)
      clocks.push_back({info.video.dwFrameNumber, info.video.dwTimeStamp});
    QV_PLAY2_FreeDecodeFrame(player, &info);
  }
  QV_PLAY2_Close(player);
  return clocks;
}

TEST(FrameClocks, FramesAreFoundReadAndMovedOnAsTheLibraryReadsThem) {
  // After Advance, frame 300 stamped 7000 must read number 1300 and stamp 130450.
  constexpr uint32_t kFrames = 1000, kMilliseconds = 123450;  // V20 counts hundredths
  for (const FormatCase &c : EveryFormat()) {
    SCOPED_TRACE(c.name);
    const FrameFormat *format = FormatOf(c.bytes.data(), c.bytes.size(), c.head);
    ASSERT_NE(format, nullptr);
    ASSERT_FALSE(c.video.empty());
    // Frames are moved in a copy, so c.bytes stays as written for FrameLength and for the before
    // pull.
    std::vector<uint8_t> moved = c.bytes;
    for (const WrittenVideo &v : c.video) {
      // The length given runs to the end of the recording, so the format has to find the frame's
      // end itself.
      EXPECT_EQ(format->FrameLength(c.bytes.data() + v.position, c.bytes.size() - v.position), v.length)
          << "at " << v.position;
      FrameClock clock;
      ASSERT_TRUE(format->ReadClock(moved.data() + v.position, v.length, &clock));
      EXPECT_EQ(clock.number, v.number);
      if (!c.stampsFromNumbers) {
        EXPECT_EQ(clock.timeStamp, v.timeStamp);
      }
      // Advance changes the frame in place. The second ReadClock checks it still parses.
      format->Advance(moved.data() + v.position, v.length, kFrames, kMilliseconds);
      ASSERT_TRUE(format->ReadClock(moved.data() + v.position, v.length, &clock)) << "still a frame";
      EXPECT_EQ(clock.number, v.number + kFrames);
      if (!c.stampsFromNumbers) {
        EXPECT_EQ(clock.timeStamp, v.timeStamp + kMilliseconds);
      }
    }
    // The library has to see the same moved values in the moved bytes as ReadClock did, frame for
    // frame.
    const std::vector<FrameClock> before = PulledClocks(c.bytes, c.head), after = PulledClocks(moved, c.head);
    ASSERT_EQ(before.size(), c.video.size());
    ASSERT_EQ(after.size(), before.size()) << "every moved frame is still a frame";
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].number, before[i].number + kFrames);
      // Counted from the first frame number, which moved with the rest.
      EXPECT_EQ(after[i].timeStamp, before[i].timeStamp + (c.stampsFromNumbers ? 0 : kMilliseconds));
    }
  }
}

TEST(FrameClocks, UnknownDataHasNoFormat) {
  // Neither all-zero bytes with a head of 64 nor plain text with a head of 0 may match any format.
  const std::vector<uint8_t> zeros(4096, 0);
  EXPECT_EQ(FormatOf(zeros.data(), zeros.size(), 64), nullptr);
  std::vector<uint8_t> text(4096, 'x');
  EXPECT_EQ(FormatOf(text.data(), text.size(), 0), nullptr);
}

}  // namespace
