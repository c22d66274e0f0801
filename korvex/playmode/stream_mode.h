// The player of a live stream pushed by the caller: the stream head picks the
// parser, later bytes arrive through InputData, and play starts at the first
// key frame. Also the home of the state commands the file players inherit.
#pragma once

#include "korvex/playmode/base_play_mode.h"

class CStreamMode : public CBasePlayMode {
 public:
  ~CStreamMode() override;

  LONG Open(const PLAY_CREATE_PARAM *param) override;
  LONG Close() override;
  LONG SetControl(DWORD id, const void *value, DWORD length) override;
  LONG InputData(const void *data, DWORD length) override;
  LONG GetDecodeFrame(DWORD format, PLAY_DECODE_FRAME **out) override;
  LONG Seek(DWORD type, const void *value, DWORD length) override;

  virtual LONG Stop();
  virtual LONG Pause();
  virtual LONG Play();
  virtual LONG StepOneFrame();

 protected:
  void InitAttributes() override;
  void InitModuleParams(const PLAY_CREATE_PARAM *param) override;
  LONG PlayStep(PLAY_DECODE_FRAME *frame) override;
  LONG ReadFrame(PLAY_DECODE_FRAME *frame) override;
  LONG ComputeTiming(PLAY_DECODE_FRAME *frame) override;
  virtual LONG NotifyBufferAlmostEmpty(DWORD queued);
  // Nothing left to pull.
  virtual bool IsPullEnd();
  // The next frame of pull mode, read and decoded (or as parsed, without
  // decoding).
  virtual LONG ReadPulledFrame(PLAY_DECODE_FRAME *frame);
  // After a pull failed: whether another frame may still come.
  virtual bool PullCanRetry() { return !IsPullEnd(); }
  // Runs after a frame of a single step or a pull was counted.
  virtual void AfterCounted(PLAY_DECODE_FRAME *) {}
  // Callbacks are raised with the object lock left, so that a callback that
  // drives the player (a speed change flushes the display) cannot meet the
  // display's own callbacks waiting for that lock.
  void ReportParsedFrame(PLAY_DECODE_FRAME *frame, DWORD queued);
  // Renders a frame asked for (a step, a seek); its picture is shown at once
  // when only the one showing is before it. While the display queue is
  // full, tries again each time the display hands a picture back (for 2 s
  // at most): the busy answer when none comes back.
  LONG RenderWhileBusy(PLAY_DECODE_FRAME *frame);

 private:
  LONG WaitForKeyFrame(PLAY_DECODE_FRAME *frame);
  // Takes the parser's next frame into the record (object lock held); the
  // frames still queued go to *queued.
  LONG TakeParsedFrame(PLAY_DECODE_FRAME *frame, DWORD *queued);
  DWORD QueuedFrames();
  STREAM_CONTROL_STATE ControlState() const;
};
