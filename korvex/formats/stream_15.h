// The Stream15 recorder format: a 64-byte head with the picture parameters,
// then "00dc" video and "00db" audio chunks; time stamps come from the frame
// numbers and the head's frame rate.
#pragma once

#include "korvex/formats/base_stream.h"

class CStream15 : public CBaseStream {
 public:
  LONG Open(const BYTE *data, DWORD length) override;

 protected:
  BOOL IsVideoFrame(const BYTE *data, DWORD length) override;
  STREAM_FRAME *ParseVideoFrame(const BYTE *data, DWORD length, ULONGLONG position) override;
  BOOL IsAudioFrame(const BYTE *data, DWORD length) override;
  STREAM_FRAME *ParseAudioFrame(const BYTE *data, DWORD length) override;
  DWORD SkipNonFrameBytes(const BYTE *data, DWORD length) override;
  DWORD UndecidedLength(const BYTE *data, DWORD length) override;

 private:
  static constexpr ULONGLONG kNoFrameNumber = ~0ULL;

  BYTE m_head[STREAM_HEAD_BYTES] = {};  // with the default frame rate filled in
  // The first video frame number ever parsed; kept across Reset, so time
  // stamps keep counting from it.
  ULONGLONG m_firstFrameNumber = kNoFrameNumber;
};
