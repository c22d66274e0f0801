// Comparing parsed frames with what a fixture writer recorded, for the
// formats whose writers describe their frames as fixtures::RecordedFrame.
#pragma once

#include <gtest/gtest.h>

#include "tests/formats/expected_frames.h"
#include "tools/fixtures/recorded_frame.h"

namespace formats_test {

// Every STREAM_FRAME field of a parsed frame against the recorded frame.
inline void ExpectRecorded(const ParsedFrame &parsed, const fixtures::RecordedFrame &recorded) {
  const STREAM_FRAME &f = parsed.fields;
  EXPECT_EQ(f.dwSize, sizeof(STREAM_FRAME));
  EXPECT_EQ(f.nHeaderLen, recorded.headerLength);
  EXPECT_EQ(f.nPayloadLen, recorded.payload.size());
  EXPECT_EQ(parsed.payload, recorded.payload);
  EXPECT_EQ(f.dwFrameType, recorded.frameType);
  EXPECT_EQ(f.dwCodec, recorded.codec);
  const uint8_t zero[8] = {};
  EXPECT_EQ(std::memcmp(f.abReserved, zero, sizeof f.abReserved), 0);
  EXPECT_EQ(std::memcmp(f.abReserved2, zero, sizeof f.abReserved2), 0);
  EXPECT_EQ(f.byFrameRate, 0);
  const bool audio = recorded.frameType == FRAME_TYPE_AUDIO;
  EXPECT_EQ(f.wWidth, audio ? 0 : recorded.width);
  EXPECT_EQ(f.wHeight, audio ? 0 : recorded.height);
  EXPECT_EQ(f.llPosition, audio ? 0 : recorded.position);
  EXPECT_EQ(f.dwFrameNumber, audio ? 0 : recorded.frameNumber);
  EXPECT_EQ(f.dwTimeStamp, audio ? 0 : recorded.timeStamp);
  const SYSTEMTIME expected = audio ? SYSTEMTIME{} : ExpectedTime(recorded.seconds, recorded.milliseconds);
  EXPECT_TRUE(SameTime(f.stTime, expected))
      << f.stTime.wYear << "-" << f.stTime.wMonth << "-" << f.stTime.wDay << " " << f.stTime.wHour << ":"
      << f.stTime.wMinute << ":" << f.stTime.wSecond << "." << f.stTime.wMilliseconds;
  if (audio) {
    EXPECT_EQ(f.byOsdCount, 0);
  }
}

// A recording read whole and in pieces of several sizes (and in pieces of 1
// and 7 bytes in turn): every frame but the last, which waits for the next
// frame's mark; `closing` (that mark) then brings it.
inline void ExpectRecordingReads(const fixtures::FormatRecording &recording, const std::vector<uint8_t> &closing) {
  ASSERT_GE(recording.frames.size(), 2u);
  const std::vector<std::vector<size_t>> patterns = {{1 << 20}, {1}, {7}, {4096}, {1, 7}};
  for (const std::vector<size_t> &pieces : patterns) {
    SCOPED_TRACE("pieces of " + std::to_string(pieces[0]) + (pieces.size() > 1 ? " and " + std::to_string(pieces[1]) : ""));
    Parser parser = Create(recording.bytes);
    ASSERT_TRUE(parser);
    std::vector<ParsedFrame> frames = FeedAll(parser.get(), recording.bytes, pieces);
    ASSERT_EQ(frames.size(), recording.frames.size() - 1);
    const auto more = FeedAll(parser.get(), closing, closing.size());
    frames.insert(frames.end(), more.begin(), more.end());
    ASSERT_EQ(frames.size(), recording.frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      ExpectRecorded(frames[i], recording.frames[i]);
    }
  }
}

// The frames of `bytes` followed by `closing`, parsed whole.
inline std::vector<ParsedFrame> ParseClosed(std::vector<uint8_t> bytes, const std::vector<uint8_t> &closing) {
  bytes.insert(bytes.end(), closing.begin(), closing.end());
  return ParseAll(bytes);
}

}  // namespace formats_test
