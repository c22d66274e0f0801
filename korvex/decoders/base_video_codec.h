// Every video decoder: the decode contract (size query, buffer too small, no
// picture), colour adjustment and field doubling of each decoded picture, and
// the decoder's statistics. Subclasses wrap one decoder each and supply the
// pictures through DecodeFrame and DrainFrame.
#pragma once

#include <memory>

#include "korvex/decoders/thread_budget.h"
#include "korvex/decoders/vdec.h"
#include "platform/kernel/kernel.h"

// What a subclass wrote into the caller's buffer.
struct DECODED_PICTURE {
  DWORD dwFourCC;
  DWORD dwWidth;
  DWORD dwHeight;
};

class CBaseVideoCodec {
 public:
  CBaseVideoCodec() = default;
  CBaseVideoCodec(const CBaseVideoCodec &) = delete;
  CBaseVideoCodec &operator=(const CBaseVideoCodec &) = delete;
  virtual ~CBaseVideoCodec() = default;  // subclasses close their decoder

  virtual LONG Open(const VDEC_CREATE_PARAM *param);
  virtual void Close();
  virtual LONG Decode(const BYTE *data, DWORD length, VIDEO_PICTURE *picture);
  virtual LONG SetColor(const COLOR_ADJUST *color);
  virtual LONG GetColor(COLOR_ADJUST *color);
  virtual LONG GetStatus(VDEC_STATUS *status);
  // The next picture still inside the decoder once the input has ended.
  virtual LONG Flush(VIDEO_PICTURE *picture);
  // True when a frame's picture may come out of a later call than the one
  // that handed the frame in (or only out of Flush).
  virtual bool HoldsPictures() const { return false; }
  // True when the thread budget would now give the decoder another number of
  // threads than it decodes with: a fresh one fits again.
  bool OutOfBudget() const;

  // Bytes of one output picture at the open size (D1 fields doubled).
  ULONGLONG NeededSize() const;

 protected:
  // Decode one frame into `buffer` (capacity bytes, at least NeededSize()):
  // 0 with `out` filled, VDEC_E_NO_PICTURE, or another failure code. Never
  // writes beyond the capacity.
  virtual LONG DecodeFrame(const BYTE *data, DWORD length, BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) = 0;
  // The next picture held back inside the decoder, once the input has ended.
  virtual LONG DrainFrame(BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) { return VDEC_E_NO_PICTURE; }
  // Packed 4:2:2 output (w x h x 2) instead of planar 4:2:0.
  virtual bool PackedOutput() const { return false; }

  // The threads the decoder gets now, at most `most`: 1 without
  // VDEC_FLAG_MULTI_THREAD, else its share of the budget. Called by Open.
  DWORD BudgetThreads(DWORD most = kMaxDecodeThreads);
  void SetThreadsAndKind(DWORD threads, DWORD kind);
  const VDEC_CREATE_PARAM &Param() const { return param_; }
  // Open height, doubled when the open size is a D1 field size.
  DWORD MaxPictureHeight() const;

 private:
  using FrameSource = LONG (*)(CBaseVideoCodec &codec, const BYTE *data, DWORD length, BYTE *buffer, DWORD capacity,
                               DECODED_PICTURE &out);
  LONG RunContract(const BYTE *data, DWORD length, VIDEO_PICTURE *picture, FrameSource source);
  void RestartTimeBase();
  ULONGLONG ElapsedMicroseconds() const;
  DWORD ThreadsNow() const;
  LONG ApplyColor(BYTE *buffer, const DECODED_PICTURE &picture) const;
  LONG DoubleField(BYTE *buffer, DWORD capacity, DECODED_PICTURE &picture) const;
  void CountPicture(ULONGLONG microseconds);

  VDEC_CREATE_PARAM param_{};
  std::unique_ptr<CDecodeShare> share_;  // with VDEC_FLAG_MULTI_THREAD
  DWORD threadLimit_ = 1;

  // colour: the stored values, the derived values and their fixed-point forms
  DWORD brightness_ = 64, contrast_ = 64, saturation_ = 64, hue_ = 64;
  double brightnessOffset_ = 0, contrastGain_ = 1, saturationGain_ = 1, hueAngle_ = 0;
  bool adjustLuma_ = false;
  int fixedBrightness_ = 0, fixedContrast_ = 1024, fixedCos_ = 1024, fixedSin_ = 0, fixedChromaGain_ = 1024;
  bool adjustChroma_ = false;

  VDEC_STATUS status_{};
  DWORD windowFrames_ = 0;
  ULONGLONG windowTime_ = 0;

  LONGLONG counterFrequency_ = 0;
  double ticksPerMs_ = 0, ticksPerUs_ = 0;
  LONGLONG startCount_ = 0;
};

// True for the field sizes of D1 recorders (720 or 704 by 288 or 240).
bool IsD1FieldSize(DWORD width, DWORD height);
