// Drives the stream-parser module as the player does: create on the first
// bytes, feed chunks, drain the queue; parsed frames are copied out so tests
// can compare them after the frames went back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvex/formats/demux.h"

namespace formats_test {

struct ParserDeleter {
  void operator()(CBaseStream *parser) const { delete parser; }
};
using Parser = std::unique_ptr<CBaseStream, ParserDeleter>;

struct ParsedFrame {
  STREAM_FRAME fields{};  // pointers cleared
  std::vector<uint8_t> header;
  std::vector<uint8_t> payload;
  std::vector<OSD_ITEM> osd;
};

inline STREAM_INPUT Input(const uint8_t *data, size_t length) {
  return STREAM_INPUT{sizeof(STREAM_INPUT), DWORD(length), data, 0};
}

// A parser for `bytes` (probed on their first 64 KiB at most), or null.
inline Parser Create(const std::vector<uint8_t> &bytes, LONG *result = nullptr) {
  STREAM_INPUT probe = Input(bytes.data(), std::min<size_t>(bytes.size(), 65536));
  CBaseStream *parser = nullptr;
  const LONG answer = DemuxCreate(&probe, &parser);
  if (result != nullptr) *result = answer;
  return Parser(answer >= 0 ? parser : nullptr);
}

// The STREAM_INFO of the parser made for `bytes`; dwSize 0 when none is.
inline STREAM_INFO InfoOf(const std::vector<uint8_t> &bytes) {
  STREAM_INFO info{};
  Parser parser = Create(bytes);
  info.dwSize = sizeof info;
  if (!parser || DemuxGetProperty(parser.get(), &info) != 0) info.dwSize = 0;
  return info;
}

inline std::u16string TextOf(const OSD_ITEM &item) { return std::u16string(item.szText); }

inline ParsedFrame CopyOut(const STREAM_FRAME &frame) {
  ParsedFrame parsed;
  parsed.fields = frame;
  parsed.fields.pBuffer = nullptr;
  parsed.fields.pPayload = nullptr;
  parsed.fields.pOsdItems = nullptr;
  if (frame.pBuffer != nullptr) parsed.header.assign(frame.pBuffer, frame.pBuffer + frame.nHeaderLen);
  // Header and payload share one block, except in whole-file formats whose
  // frames have no header.
  if (frame.pBuffer != nullptr || frame.nHeaderLen != 0) {
    EXPECT_EQ(frame.pPayload, frame.pBuffer + frame.nHeaderLen);
  }
  parsed.payload.assign(frame.pPayload, frame.pPayload + frame.nPayloadLen);
  if (frame.byOsdCount > 0) {
    EXPECT_NE(frame.pOsdItems, nullptr);
    if (frame.pOsdItems != nullptr) parsed.osd.assign(frame.pOsdItems, frame.pOsdItems + frame.byOsdCount);
  } else {
    EXPECT_EQ(frame.pOsdItems, nullptr);
  }
  return parsed;
}

// The frame fields two parses of the same bytes must agree on (the pointers
// aside).
inline void ExpectSameFrame(const STREAM_FRAME &a, const STREAM_FRAME &b) {
  EXPECT_EQ(a.dwSize, b.dwSize);
  EXPECT_EQ(a.nHeaderLen, b.nHeaderLen);
  EXPECT_EQ(a.nPayloadLen, b.nPayloadLen);
  EXPECT_EQ(a.dwFrameType, b.dwFrameType);
  EXPECT_EQ(a.dwCodec, b.dwCodec);
  EXPECT_EQ(a.wWidth, b.wWidth);
  EXPECT_EQ(a.wHeight, b.wHeight);
  EXPECT_EQ(a.llPosition, b.llPosition);
  EXPECT_EQ(std::memcmp(&a.stTime, &b.stTime, sizeof a.stTime), 0);
  EXPECT_EQ(a.dwFrameNumber, b.dwFrameNumber);
  EXPECT_EQ(a.dwTimeStamp, b.dwTimeStamp);
  EXPECT_EQ(a.byFrameRate, b.byFrameRate);
}

// Takes every queued frame out, copies it and releases it.
inline void Drain(CBaseStream *parser, std::vector<ParsedFrame> &out) {
  STREAM_FRAME *frame = nullptr;
  while (DemuxGetFrame(parser, &frame) == 0) {
    out.push_back(CopyOut(*frame));
    EXPECT_EQ(DemuxReleaseFrame(parser, frame), 0);
  }
}

// Feeds `bytes` in pieces whose sizes follow `pieces` over and over,
// draining after every piece.
inline std::vector<ParsedFrame> FeedAll(CBaseStream *parser, const std::vector<uint8_t> &bytes,
                                        const std::vector<size_t> &pieces) {
  std::vector<ParsedFrame> frames;
  size_t turn = 0;
  for (size_t at = 0; at < bytes.size();) {
    const size_t piece = std::min(pieces[turn++ % pieces.size()], bytes.size() - at);
    STREAM_INPUT input = Input(bytes.data() + at, piece);
    EXPECT_EQ(DemuxInputData(parser, &input), 0);
    Drain(parser, frames);
    at += piece;
  }
  return frames;
}

// Feeds `bytes` in pieces of `piece` bytes, draining after every piece.
inline std::vector<ParsedFrame> FeedAll(CBaseStream *parser, const std::vector<uint8_t> &bytes, size_t piece) {
  return FeedAll(parser, bytes, std::vector<size_t>{piece});
}

inline std::vector<ParsedFrame> ParseAll(const std::vector<uint8_t> &bytes, size_t piece = 1 << 20) {
  Parser parser = Create(bytes);
  EXPECT_NE(parser, nullptr);
  if (!parser) return {};
  return FeedAll(parser.get(), bytes, piece);
}

}  // namespace formats_test
