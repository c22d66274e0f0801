// The RZ stream format: H.264 and G.711 A-law frames behind a header that
// starts with 00 00 01 B3; key frames carry the picture size.
#pragma once

#include "korvex/formats/base_stream.h"

class CStreamRZ : public CBaseStream {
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
  // The picture size of the latest key frame (0 x 0 before the first one);
  // kept across Reset.
  WORD m_wWidth = 0;
  WORD m_wHeight = 0;
};
