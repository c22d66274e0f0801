// The V30 recorder format: recognition, frame parsing with the recorder's
// on-screen items (texts, a running time display, rectangles), and the packer
// that writes frames back as V30.
#pragma once

#include "korvex/formats/base_stream.h"

class CStreamV30 : public CBaseStream {
 public:
  LONG Open(const BYTE *data, DWORD length) override;
  LONG Reset() override;

 protected:
  BOOL IsVideoFrame(const BYTE *data, DWORD length) override;
  STREAM_FRAME *ParseVideoFrame(const BYTE *data, DWORD length, ULONGLONG position) override;
  BOOL IsAudioFrame(const BYTE *data, DWORD length) override;
  STREAM_FRAME *ParseAudioFrame(const BYTE *data, DWORD length) override;
  LONG PackAudioFrame(const STREAM_FRAME *frame, BYTE **header, DWORD *size) override;
  LONG PackVideoFrame(const STREAM_FRAME *frame, BYTE **header, DWORD *size) override;
  DWORD SkipNonFrameBytes(const BYTE *data, DWORD length) override;
  DWORD UndecidedLength(const BYTE *data, DWORD length) override;
  DWORD MaxFrameLength() const override;

 private:
  static constexpr size_t kNoTimeItem = size_t(-1);

  // Updates the on-screen list from a video frame's extension blocks.
  void ParseOsdBlocks(const BYTE *header, const STREAM_FRAME &frame);
  void ReadOsdBlock(const BYTE *block, DWORD length, const SYSTEMTIME &time, bool &madeTimeItem);

  size_t m_timeItem = kNoTimeItem;  // index of the time display in the on-screen list
  BYTE m_timeBlock[16] = {};        // the last time block read
};
