// The V10 recorder formats (four variants): "00dc" video and "00db" audio
// chunks with bit-field headers, calendar times field by field, and up to
// eight on-screen lines drawn from glyph codes or given as texts.
#pragma once

#include "korvex/formats/base_stream.h"
#include "korvex/formats/v10_header.h"

class CStreamV10 : public CBaseStream {
 public:
  ~CStreamV10() override;
  LONG Open(const BYTE *data, DWORD length) override;
  LONG Close() override;
  LONG Reset() override;

 protected:
  BOOL IsVideoFrame(const BYTE *data, DWORD length) override;
  STREAM_FRAME *ParseVideoFrame(const BYTE *data, DWORD length, ULONGLONG position) override;
  BOOL IsAudioFrame(const BYTE *data, DWORD length) override;
  STREAM_FRAME *ParseAudioFrame(const BYTE *data, DWORD length) override;
  DWORD SkipNonFrameBytes(const BYTE *data, DWORD length) override;
  DWORD UndecidedLength(const BYTE *data, DWORD length) override;

 private:
  // How many bytes from `data` the video or audio chunk test needs: the
  // chunk and the 8 bytes after it, or its header while that is incomplete;
  // 0 when no such chunk can start there. The video test reads the header
  // into the candidate, the audio test into the audio header.
  ULONGLONG VideoNeeded(const BYTE *data, DWORD length);
  ULONGLONG AudioNeeded(const BYTE *data, DWORD length);
  void FreeHeaders();
  DWORD VideoCodecOf(const V10_VIDEO_HEADER &header) const;
  void UpdateOsd(const STREAM_FRAME &frame);
  void AppendTextLine(const V10_OSD_LINE &line);
  void AppendTimeItem(const V10_OSD_LINE &line0, const SYSTEMTIME &time);

  DWORD m_variant = 0;
  // The header the last recognition read, taken over by ParseVideoFrame, so
  // a chunk that is not accepted leaves the kept header as it was.
  V10_VIDEO_HEADER *m_pCandidate = nullptr;
  V10_VIDEO_HEADER *m_pVideoHeader = nullptr;  // kept lines: the last accepted header with lines
  V10_AUDIO_HEADER *m_pAudioHeader = nullptr;
  WORD m_wLineCount = 0;
};
