// H.264 on the graphics processor through the GPU driver and its video
// decoder, both loaded by name at run time. Every process shares the
// measured decode speed through a named shared-memory record; a loaded GPU
// refuses new decoders and the factory falls back to software.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "korvex/decoders/base_video_codec.h"
#include "korvex/decoders/cuda_api.h"

// The record shared by every process, 528 bytes.
struct CUDA_DECODE_SPEED {
  DWORD dwSpeed;  // frames per second; 0 = none measured yet
  WCHAR wszMutexName[260];
  DWORD dwUsers;  // open decoders in all processes
};
static_assert(sizeof(CUDA_DECODE_SPEED) == 528, "CUDA_DECODE_SPEED layout");

extern LONG volatile g_lCudaInstances;

class CCodecCuda final : public CBaseVideoCodec {
 public:
  CCodecCuda();
  ~CCodecCuda() override;

  LONG Open(const VDEC_CREATE_PARAM *param) override;
  void Close() override;
  LONG Decode(const BYTE *data, DWORD length, VIDEO_PICTURE *picture) override;
  LONG SetColor(const COLOR_ADJUST *color) override;
  LONG GetStatus(VDEC_STATUS *status) override;
  LONG Flush(VIDEO_PICTURE *picture) override;

 protected:
  LONG DecodeFrame(const BYTE *data, DWORD length, BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) override;
  LONG DrainFrame(BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) override;

 private:
  static int OnSequence(void *user, CUVIDEOFORMAT *format);
  static int OnDecode(void *user, CUVIDPICPARAMS *picture);
  static int OnDisplay(void *user, CUVIDPARSERDISPINFO *display);

  LONG OpenSharedRecord();
  void CloseSharedRecord();
  // Takes the oldest queued picture and copies it into `buffer` when given.
  bool MapAndCopy(const CUVIDPARSERDISPINFO &display, BYTE *buffer, DWORD capacity);
  LONG DeliverQueued(BYTE *buffer, DWORD capacity, DECODED_PICTURE &out);
  void ShareSpeed();
  // Frees the GPU decoder, its buffers and the shared record.
  void ReleaseGpu();
  // Software decoding for the rest of a stream the GPU decoder cannot take.
  LONG SwitchToSoftware();

  CUvideodecoder decoder_ = nullptr;
  CUvideoparser parser_ = nullptr;
  DWORD codedWidth_ = 0, codedHeight_ = 0;
  void *hostBuffer_ = nullptr;
  size_t hostBufferSize_ = 0;
  std::deque<CUVIDPARSERDISPINFO> displayQueue_;
  CUDA_DECODE_SPEED *shared_ = nullptr;
  HANDLE section_ = nullptr;
  bool countedInShared_ = false;
  HANDLE mutex_ = nullptr;
  bool sizeMismatch_ = false;
  std::unique_ptr<CBaseVideoCodec> software_;
};

// The names the GPU libraries are loaded by (the system's, unless a test
// points them at stand-ins); takes effect when no decoder exists.
void CudaSetLibraryNames(const std::u16string &driver, const std::u16string &decoder);
