// The player of files in the Rook whole-file format: the file is read whole
// once at open and handed to its parser, which keeps every frame and
// positions itself anywhere; the key-frame index is complete when Open
// returns. Play, backward play and seeks are those of every file player.
#pragma once

#include "korvex/playmode/file_mode.h"

class CFileModeRook : public CFileMode {
 public:
  LONG Open(const PLAY_CREATE_PARAM *param) override;

 protected:
  void InitAttributes() override;
  LONG ReadFileFrame(PLAY_DECODE_FRAME *frame) override;
  LONG SeekToBytePosition(PLAY_DECODE_FRAME *frame, ULONGLONG position) override;
  LONG LoadGop(ULONGLONG position, ULONGLONG restore) override;

 private:
  // The parser takes a whole image of at most this many bytes.
  static constexpr ULONGLONG kMaxImageSize = 0x10000000;

  LONG ReadWholeFile();
};
