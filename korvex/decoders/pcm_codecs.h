// Sample-by-sample decoders: 16-bit and 8-bit PCM, G.711 A-law and mu-law.
#pragma once

#include "korvex/decoders/base_audio_codec.h"
#include "korvex/formats/stream_types.h"

// Takes 16-bit samples already in output form; DecodeSamples copies length bytes unchanged.
class CCodecPcm16 final : public CBaseAudioCodec {
 public:
  CCodecPcm16() : CBaseAudioCodec(AUDIO_CODEC_PCM16) {}

 protected:
  ULONGLONG OutputBytes(DWORD length) const override { return length; }
  void DecodeSamples(const BYTE *data, DWORD length, BYTE *out) override;
};

// Codecs that turn each input byte into one 16-bit sample.
class CByteSampleCodec : public CBaseAudioCodec {
 public:
  using CBaseAudioCodec::CBaseAudioCodec;

 protected:
  // Twice the input, computed in 64 bits so a length near the DWORD limit cannot wrap.
  ULONGLONG OutputBytes(DWORD length) const override { return 2ull * length; }
  void DecodeSamples(const BYTE *data, DWORD length, BYTE *out) override;
  // Turns one coded byte into a signed 16-bit sample; the base loop stores it low byte first.
  virtual int16_t Expand(BYTE code) const = 0;
};

// The byte is the sample's high byte, so 0x7F becomes 32512 and the low byte is always zero.
class CCodecPcm8 final : public CByteSampleCodec {
 public:
  CCodecPcm8() : CByteSampleCodec(AUDIO_CODEC_PCM8) {}

 protected:
  int16_t Expand(BYTE code) const override;
};

class CCodecG711Alaw final : public CByteSampleCodec {
 public:
  CCodecG711Alaw() : CByteSampleCodec(AUDIO_CODEC_G711A) {}

 protected:
  int16_t Expand(BYTE code) const override;
};

class CodecG711Ulaw final : public CByteSampleCodec {
 public:
  CodecG711Ulaw() : CByteSampleCodec(AUDIO_CODEC_G711U) {}

 protected:
  int16_t Expand(BYTE code) const override;
};
