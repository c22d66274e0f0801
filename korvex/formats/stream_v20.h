// The V20 recorder format: 20-byte frame headers behind one of two sync
// words, on-screen text and time blocks in the header, and a time display
// worded by the UI language.
#pragma once

#include "korvex/formats/base_stream.h"

class CStreamV20 : public CBaseStream {
 public:
  LONG Open(const BYTE *data, DWORD length) override;
  LONG Reset() override;

 protected:
  BOOL IsVideoFrame(const BYTE *data, DWORD length) override;
  STREAM_FRAME *ParseVideoFrame(const BYTE *data, DWORD length, ULONGLONG position) override;
  BOOL IsAudioFrame(const BYTE *data, DWORD length) override;
  STREAM_FRAME *ParseAudioFrame(const BYTE *data, DWORD length) override;
  DWORD SkipNonFrameBytes(const BYTE *data, DWORD length) override;
  DWORD UndecidedLength(const BYTE *data, DWORD length) override;

 private:
  static constexpr size_t kNoTimeItem = size_t(-1);

  // Updates the on-screen list from a video frame's header blocks.
  void ParseOsdBlocks(const BYTE *header, bool keyFrame, const SYSTEMTIME &time);
  void ReadOsdBlock(const BYTE *block, DWORD length, const SYSTEMTIME &time, bool &madeTimeItem);
  void RenderTime(const SYSTEMTIME &time, OSD_ITEM &item) const;
  DWORD NextFrameType(bool keyFrame, DWORD kind);

  size_t m_timeItem = kNoTimeItem;  // index of the time display in the on-screen list
  BYTE m_timeBlock[8] = {};         // the last shown time block
  DWORD m_timeBlockLength = 0;
  bool m_ePending = false;          // kind 5: the next non-key frame is an E frame
};
