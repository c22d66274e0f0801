// G.722 sub-band ADPCM at 48 kbit/s: every 3 bytes carry four pairs of a
// 4-bit lower-band and a 2-bit higher-band code, 8 output samples at 16 kHz.
#pragma once

#include <memory>

#include "korvex/decoders/base_audio_codec.h"
#include "korvex/formats/stream_types.h"

// The decoder's state block: both bands' adaptive predictors and the receive
// QMF delay line, 160 bytes of 16-bit values.
struct G722_BAND {
  int16_t s, sp, sz;  // signal estimate and its pole and zero parts
  int16_t nb;         // log step size
  int16_t det;        // step size
  int16_t r[3];       // reconstructed signal, now and the two before
  int16_t p[3];       // partial reconstructions, likewise
  int16_t a[3];       // pole coefficients (index 0 unused)
  int16_t d[7];       // quantised differences, now and the six before
  int16_t b[7];       // zero coefficients (index 0 unused)
};

struct G722_STATE {
  G722_BAND band[2];  // 0 lower, 1 higher
  int16_t x[24];      // receive QMF delay line
};
static_assert(sizeof(G722_STATE) == 160, "G.722 state block");

class CCodecG722 final : public CBaseAudioCodec {
 public:
  CCodecG722() : CBaseAudioCodec(AUDIO_CODEC_G722) {}
  ~CCodecG722() override { Close(); }

  LONG Open() override;
  void Close() override;

 protected:
  LONG CheckLength(DWORD length) const override { return length % 3 ? ADEC_E_BAD_LENGTH : 0; }
  ULONGLONG OutputBytes(DWORD length) const override { return 16ull * length / 3; }
  // Two samples per code pair at 8000 pairs a second.
  DWORD SampleRate() const override { return 16000; }
  void DecodeSamples(const BYTE *data, DWORD length, BYTE *out) override;

 private:
  std::unique_ptr<G722_STATE> state_;
};
