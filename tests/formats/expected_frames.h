// What a parsed frame must hold, derived from what the fixture writer wrote.
#pragma once

#include <gtest/gtest.h>

#include <ctime>

#include "tests/formats/parser_support.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace formats_test {

// Kind 0 is audio and kinds 1 to 4 give the I, P, B and E types in that order, since the kind
// indexes the table directly.
inline DWORD ExpectedType(uint32_t kind) {
  constexpr DWORD kTypes[] = {FRAME_TYPE_AUDIO, FRAME_TYPE_I, FRAME_TYPE_P, FRAME_TYPE_B, FRAME_TYPE_E};
  return kTypes[kind];
}

// Writer codes 0 to 5 map to the H.264 and H.265 variants and codes 29 to 31 to MJPEG and the
// MPEG-4 ones; any other code expects a codec of 0.
inline DWORD ExpectedVideoCodec(uint32_t code) {
  switch (code) {
    case 0: return VIDEO_CODEC_H264;
    case 1: return VIDEO_CODEC_H264_V4;
    case 2: return VIDEO_CODEC_H264_V5;
    case 3: return VIDEO_CODEC_H264_V6;
    case 4: return VIDEO_CODEC_H265;
    case 5: return VIDEO_CODEC_H265_V9;
    case 29: return VIDEO_CODEC_MJPEG;
    case 30: return VIDEO_CODEC_MPEG4;
    case 31: return VIDEO_CODEC_MPEG4_ISO;
    default: return 0;
  }
}

inline DWORD ExpectedAudioCodec(uint32_t code) {
  constexpr DWORD kCodecs[] = {AUDIO_CODEC_PCM8, AUDIO_CODEC_G711A, AUDIO_CODEC_G722,
                               AUDIO_CODEC_G726, AUDIO_CODEC_PCM16, AUDIO_CODEC_G711U};
  // Codes past the six-entry table expect 0 instead of reading beyond it.
  return code < 6 ? kCodecs[code] : 0;
}

// Calendar time through the C library, as an independent reference.
inline SYSTEMTIME ExpectedTime(int64_t seconds, uint16_t milliseconds) {
  SYSTEMTIME time{};
  // A negative second count gives the all-zero time, milliseconds included.
  if (seconds < 0) return time;
  const time_t t = time_t(seconds);
  std::tm tm{};
  // gmtime_r yields UTC with years counted from 1900 and months from 0, hence the offsets below;
  // seconds 0 becomes 1970-01-01 00:00:00 with weekday 4.
  gmtime_r(&t, &tm);
  time.wYear = WORD(tm.tm_year + 1900);
  time.wMonth = WORD(tm.tm_mon + 1);
  time.wDayOfWeek = WORD(tm.tm_wday);
  time.wDay = WORD(tm.tm_mday);
  time.wHour = WORD(tm.tm_hour);
  time.wMinute = WORD(tm.tm_min);
  time.wSecond = WORD(tm.tm_sec);
  time.wMilliseconds = milliseconds;
  return time;
}

// Compares the bytes of the whole struct, so the day of week must match as well as the date and
// clock fields.
inline bool SameTime(const SYSTEMTIME &a, const SYSTEMTIME &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every field of a parsed frame against the frame the writer wrote.
inline void ExpectFrame(const ParsedFrame &parsed, const fixtures::v30::WrittenFrame &written) {
  const fixtures::v30::Frame &frame = written.frame;
  const STREAM_FRAME &f = parsed.fields;
  EXPECT_EQ(f.dwSize, sizeof(STREAM_FRAME));
  EXPECT_EQ(f.nHeaderLen, written.headerLength);
  EXPECT_EQ(parsed.payload, frame.payload);
  EXPECT_EQ(f.dwFrameType, ExpectedType(frame.kind));
  // Audio frames take their codec from the audio table and must leave every video field, the time
  // and the OSD count at zero; their reserved bytes are not checked.
  if (frame.kind == 0) {
    EXPECT_EQ(f.dwCodec, ExpectedAudioCodec(frame.codecCode));
    EXPECT_EQ(f.wWidth, 0);
    EXPECT_EQ(f.wHeight, 0);
    EXPECT_EQ(f.llPosition, 0u);
    EXPECT_TRUE(SameTime(f.stTime, SYSTEMTIME{}));
    EXPECT_EQ(f.dwFrameNumber, 0u);
    EXPECT_EQ(f.dwTimeStamp, 0u);
    EXPECT_EQ(f.byFrameRate, 0);
    EXPECT_EQ(f.byOsdCount, 0);
    return;
  }
  EXPECT_EQ(f.dwCodec, ExpectedVideoCodec(frame.codecCode));
  EXPECT_EQ(f.wWidth, frame.width);
  EXPECT_EQ(f.wHeight, frame.height);
  EXPECT_EQ(f.llPosition, written.position);
  // On failure the parsed time is printed, so the mismatch shows in the test output.
  EXPECT_TRUE(SameTime(f.stTime, ExpectedTime(frame.seconds, frame.milliseconds)))
      << f.stTime.wYear << "-" << f.stTime.wMonth << "-" << f.stTime.wDay << " " << f.stTime.wHour << ":"
      << f.stTime.wMinute << ":" << f.stTime.wSecond << "." << f.stTime.wMilliseconds;
  EXPECT_EQ(f.dwFrameNumber, frame.frameNumber);
  EXPECT_EQ(f.dwTimeStamp, frame.timeStamp);
  EXPECT_EQ(f.byFrameRate, frame.frameRate);
  const uint8_t zero[8] = {};
  EXPECT_EQ(std::memcmp(f.abReserved, zero, sizeof f.abReserved), 0);
  EXPECT_EQ(std::memcmp(f.abReserved2, zero, sizeof f.abReserved2), 0);
}

}  // namespace formats_test
