/*
 * Decodes G.722 code pairs into 16-bit little-endian samples with state that persists from Open to
 * Close. DecodeSamples splits each 3-byte group into four code pairs. DecodePair runs the lower
 * and higher band decoders, which dequantise the code with the band's step size, adapt the log
 * step size and update the pole-zero predictor in Adapt. It then pushes the two band outputs
 * through the receive QMF to produce two samples. DecodeSamples dereferences state_, so Open must
 * come first.
 */
#include "korvex/decoders/g722_codec.h"

#include <algorithm>

namespace {

constexpr int kQm4[16] = {0,    -20456, -12896, -8968, -6288, -4240, -2584, -1200,
                          20456, 12896,  8968,   6288,  4240,  2584,  1200,  0};
constexpr int kRl42[16] = {0, 7, 6, 5, 4, 3, 2, 1, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr int kWl[8] = {-60, -30, 58, 172, 334, 538, 1198, 3042};
constexpr int kQm2[4] = {-7408, -1616, 7408, 1616};
constexpr int kRh2[4] = {2, 1, 2, 1};
constexpr int kWh[3] = {0, -214, 798};
constexpr int kIlb[32] = {2048, 2093, 2139, 2186, 2233, 2282, 2332, 2383, 2435, 2489, 2543,
                          2599, 2656, 2714, 2774, 2834, 2896, 2960, 3025, 3091, 3158, 3228,
                          3298, 3371, 3444, 3520, 3597, 3676, 3756, 3838, 3922, 4008};
constexpr int kQmf[12] = {3, -11, 12, 32, -210, 951, 3876, -805, 362, -156, 53, -11};

int Saturate(int value) { return std::clamp(value, -32768, 32767); }
// Returning -1 or 0 means comparing two Sign results asks whether both values are negative or both
// are not; zero counts as non-negative.
int Sign(int value) { return value < 0 ? -1 : 0; }  // the standard's "value >> 15"

// Log step size to step size; `bias` is 8 for the lower band, 10 for the higher.
int StepSize(int nb, int bias) {
  // Bits 6..10 of nb pick the mantissa and nb >> 11 sets the shift. Example: nb = 0 with bias 8
  // gives 2048 >> 8 = 8, and 8 << 2 = 32.
  const int mantissa = kIlb[(nb >> 6) & 31];
  const int shift = bias - (nb >> 11);
  return (shift < 0 ? mantissa << -shift : mantissa >> shift) << 2;
}

// Adapts a band's pole-zero predictor to the quantised difference d.
void Adapt(G722_BAND &band, int d) {
  band.d[0] = int16_t(d);
  band.r[0] = int16_t(Saturate(band.s + d));
  band.p[0] = int16_t(Saturate(band.sz + d));

  // second pole coefficient
  int wd1 = Saturate(band.a[1] * 4);
  int wd2 = Sign(band.p[0]) == Sign(band.p[1]) ? -wd1 : wd1;
  wd2 = std::min(wd2, 32767);
  int wd3 = (Sign(band.p[0]) == Sign(band.p[2]) ? 128 : -128) + (wd2 >> 7) + ((band.a[2] * 32512) >> 15);
  const int a2 = std::clamp(wd3, -12288, 12288);

  // first pole coefficient
  wd1 = Sign(band.p[0]) == Sign(band.p[1]) ? 192 : -192;
  int a1 = Saturate(wd1 + ((band.a[1] * 32640) >> 15));
  const int limit = Saturate(15360 - a2);
  a1 = std::clamp(a1, -limit, limit);

  // zero coefficients
  int bp[7];
  // When d is 0 the zero coefficients get no step and only decay by 32640/32768.
  const int step = d == 0 ? 0 : 128;
  for (int i = 1; i < 7; ++i) {
    const int sign = Sign(band.d[i]) == Sign(d) ? step : -step;
    bp[i] = Saturate(sign + ((band.b[i] * 32640) >> 15));
  }

  // delays
  for (int i = 6; i > 0; --i) {
    band.d[i] = band.d[i - 1];
    band.b[i] = int16_t(bp[i]);
  }
  for (int i = 2; i > 0; --i) {
    band.r[i] = band.r[i - 1];
    band.p[i] = band.p[i - 1];
  }
  band.a[1] = int16_t(a1);
  band.a[2] = int16_t(a2);

  // new estimate: pole part from the reconstructed signal, zero part from the differences
  wd1 = (band.a[1] * Saturate(band.r[1] + band.r[1])) >> 15;
  wd2 = (band.a[2] * Saturate(band.r[2] + band.r[2])) >> 15;
  band.sp = int16_t(Saturate(wd1 + wd2));
  int sz = 0;
  for (int i = 6; i > 0; --i) sz += (band.b[i] * Saturate(band.d[i] + band.d[i])) >> 15;
  band.sz = int16_t(Saturate(sz));
  band.s = int16_t(Saturate(band.sp + band.sz));
}

int DecodeLow(G722_BAND &band, int code) {
  // The difference uses the step size from before this code's adaptation; det is updated only
  // afterwards.
  const int d = (band.det * kQm4[code]) >> 15;
  const int r = std::clamp(band.s + d, -16384, 16383);
  // The log step size leaks by 127/128 per code, then moves by the code's adaptation term within
  // its range.
  band.nb = int16_t(std::clamp(((band.nb * 127) >> 7) + kWl[kRl42[code]], 0, 18432));
  band.det = int16_t(StepSize(band.nb, 8));
  Adapt(band, d);
  return r;
}

int DecodeHigh(G722_BAND &band, int code) {
  const int d = (band.det * kQm2[code]) >> 15;
  const int r = std::clamp(band.s + d, -16384, 16383);
  band.nb = int16_t(std::clamp(((band.nb * 127) >> 7) + kWh[kRh2[code]], 0, 22528));
  band.det = int16_t(StepSize(band.nb, 10));
  Adapt(band, d);
  return r;
}

// The low byte is written first.
void PutSample(BYTE *&out, int value) {
  const uint16_t sample = uint16_t(std::clamp(value, -16384, 16383));
  *out++ = BYTE(sample & 0xFF);
  *out++ = BYTE(sample >> 8);
}

// One code pair through both band decoders and the receive QMF: two samples.
void DecodePair(G722_STATE &state, int low, int high, BYTE *&out) {
  const int rlow = DecodeLow(state.band[0], low);
  const int rhigh = DecodeHigh(state.band[1], high);
  // The delay line moves two places per pair; the newest sum and difference enter at the end.
  std::copy(state.x + 2, state.x + 24, state.x);
  state.x[22] = int16_t(rlow + rhigh);
  state.x[23] = int16_t(rlow - rhigh);
  int even = 0, odd = 0;
  for (int i = 0; i < 12; ++i) {
    even += state.x[2 * i] * kQmf[i];
    odd += state.x[2 * i + 1] * kQmf[11 - i];
  }
  PutSample(out, odd >> 11);
  PutSample(out, even >> 11);
}

}  // namespace

LONG CCodecG722::Open() {
  state_ = std::make_unique<G722_STATE>();
  // Both values equal StepSize(0, bias) for each band's bias, matching the value-initialised nb of
  // 0.
  state_->band[0].det = 32;
  state_->band[1].det = 8;
  return CBaseAudioCodec::Open();
}

void CCodecG722::Close() {
  state_.reset();
  CBaseAudioCodec::Close();
}

void CCodecG722::DecodeSamples(const BYTE *data, DWORD length, BYTE *out) {
  // Any bytes left over after the last full group of three are not read.
  for (DWORD i = 0; i + 3 <= length; i += 3) {
    const BYTE b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    DecodePair(*state_, (b0 >> 2) & 0x0F, b0 & 0x03, out);
    DecodePair(*state_, b1 & 0x0F, (b0 >> 6) & 0x03, out);
    // This pair's 4-bit lower code takes its low two bits from the top of b1 and its high two bits
    // from the bottom of b2.
    DecodePair(*state_, ((b1 >> 6) & 0x03) | ((b2 & 0x03) << 2), (b1 >> 4) & 0x03, out);
    DecodePair(*state_, (b2 >> 4) & 0x0F, (b2 >> 2) & 0x03, out);
  }
}
