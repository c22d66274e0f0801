/*
 * Decodes audio into 16-bit samples: 16-bit PCM is copied as is, and the byte codecs expand each
 * input byte through Expand into one little-endian sample, doubling the size.
 */
#include "korvex/decoders/pcm_codecs.h"

#include <cstring>

void CCodecPcm16::DecodeSamples(const BYTE *data, DWORD length, BYTE *out) { std::memcpy(out, data, length); }

void CByteSampleCodec::DecodeSamples(const BYTE *data, DWORD length, BYTE *out) {
  for (DWORD i = 0; i < length; ++i) {
    const uint16_t sample = uint16_t(Expand(data[i]));
    out[2 * i] = BYTE(sample & 0xFF);  // little-endian output
    out[2 * i + 1] = BYTE(sample >> 8);
  }
}

// The byte is the high byte of the sample: 0x80 is the most negative value.
int16_t CCodecPcm8::Expand(BYTE code) const { return int16_t(uint16_t(code) << 8); }

int16_t CCodecG711Alaw::Expand(BYTE code) const {
  const int value = code ^ 0x55;
  const int mantissa = value & 0x0F;
  const int segment = (value >> 4) & 0x07;
  // E.g. code 0xD5 gives value 0x80, segment 0, magnitude 8, and +8.
  const int magnitude = segment == 0 ? mantissa * 16 + 8 : (mantissa * 16 + 264) << (segment - 1);
  return int16_t((value & 0x80) ? magnitude : -magnitude);
}

int16_t CodecG711Ulaw::Expand(BYTE code) const {
  const int value = BYTE(~code);
  const int mantissa = value & 0x0F;
  const int segment = (value >> 4) & 0x07;
  // E.g. code 0xFF gives magnitude 0; code 0x00 gives segment 7, mantissa 15, magnitude 32124,
  // negative.
  const int magnitude = ((mantissa * 8 + 132) << segment) - 132;
  return int16_t((value & 0x80) ? -magnitude : magnitude);
}
