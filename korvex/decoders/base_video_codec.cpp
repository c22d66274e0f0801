/*
 * Runs each decode or flush through one contract. It answers a size query or a too-small buffer,
 * lets the subclass write a picture into the caller's buffer, then adjusts its colour and doubles
 * a D1 field to a full frame in place. Colour settings are stored as 0..127 values with 64 as
 * neutral. From them come offsets, gains and a hue angle, kept as fixed-point factors where 1024
 * stands for 1.0. Each picture's decode time feeds the status, including a decode speed averaged
 * over windows of frames.
 */
#include "korvex/decoders/base_video_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool IsD1FieldSize(DWORD width, DWORD height) {
  return (width == 720 || width == 704) && (height == 288 || height == 240);
}

// Resets the colour to neutral (64), clears the statistics and creates the thread share only when
// VDEC_FLAG_MULTI_THREAD is set.
LONG CBaseVideoCodec::Open(const VDEC_CREATE_PARAM *param) {
  param_ = *param;
  share_.reset();
  if (param->dwFlags & VDEC_FLAG_MULTI_THREAD) share_ = std::make_unique<CDecodeShare>();
  threadLimit_ = 1;
  brightness_ = contrast_ = saturation_ = hue_ = 64;
  adjustLuma_ = adjustChroma_ = false;
  status_ = VDEC_STATUS{};
  status_.dwSize = sizeof(VDEC_STATUS);
  status_.dwThreads = 1;
  windowFrames_ = 0;
  windowTime_ = 0;
  return 0;
}

void CBaseVideoCodec::Close() {
  param_ = VDEC_CREATE_PARAM{};
  share_.reset();
  brightness_ = contrast_ = saturation_ = hue_ = 64;
  adjustLuma_ = adjustChroma_ = false;
  status_ = VDEC_STATUS{};
}

DWORD CBaseVideoCodec::BudgetThreads(DWORD most) {
  // A limit of 0 still allows 1 thread.
  threadLimit_ = std::max<DWORD>(most, 1);
  return ThreadsNow();
}

DWORD CBaseVideoCodec::ThreadsNow() const {
  // Without a share the answer is always 1. With one, the share's count for this picture size is
  // capped by the limit.
  return share_ ? std::min(share_->Threads(param_.dwWidth, MaxPictureHeight()), threadLimit_) : 1;
}

bool CBaseVideoCodec::OutOfBudget() const { return share_ && ThreadsNow() != status_.dwThreads; }

void CBaseVideoCodec::SetThreadsAndKind(DWORD threads, DWORD kind) {
  status_.dwThreads = threads;
  status_.dwDecoderKind = kind;
}

DWORD CBaseVideoCodec::MaxPictureHeight() const {
  // Example: opened at 720x288, pictures may be 576 rows high once doubled.
  return IsD1FieldSize(param_.dwWidth, param_.dwHeight) ? param_.dwHeight * 2 : param_.dwHeight;
}

ULONGLONG CBaseVideoCodec::NeededSize() const {
  // Example: 720x288 gives 720 x 576 = 414720 pixels, so 622080 bytes planar, or 829440 bytes
  // packed.
  const ULONGLONG pixels = ULONGLONG(param_.dwWidth) * MaxPictureHeight();
  return PackedOutput() ? pixels * 2 : pixels * 3 / 2;
}

LONG CBaseVideoCodec::Decode(const BYTE *data, DWORD length, VIDEO_PICTURE *picture) {
  return RunContract(data, length, picture, [](CBaseVideoCodec &codec, const BYTE *data, DWORD length, BYTE *buffer,
                                                DWORD capacity, DECODED_PICTURE &out) {
    return codec.DecodeFrame(data, length, buffer, capacity, out);
  });
}

LONG CBaseVideoCodec::Flush(VIDEO_PICTURE *picture) {
  return RunContract(nullptr, 0, picture,
                     [](CBaseVideoCodec &codec, const BYTE *, DWORD, BYTE *buffer, DWORD capacity,
                        DECODED_PICTURE &out) { return codec.DrainFrame(buffer, capacity, out); });
}

LONG CBaseVideoCodec::RunContract(const BYTE *data, DWORD length, VIDEO_PICTURE *picture, FrameSource source) {
  const ULONGLONG needed = NeededSize();
  if (needed > 0xFFFFFFFFu) return VDEC_E_BAD_VALUE;
  // A null or zero-sized buffer is a size query: it returns 0 with the needed size and decodes
  // nothing.
  if (picture->pBuffer == nullptr || picture->dwBufferSize == 0) {
    picture->dwBufferSize = DWORD(needed);
    return 0;
  }
  if (picture->dwBufferSize < needed) {
    picture->dwBufferSize = DWORD(needed);
    return VDEC_E_BUFFER_TOO_SMALL;
  }
  // The time base restarts on every call, so the elapsed time covers this one decode.
  RestartTimeBase();
  if (share_) share_->Decoding();
  DECODED_PICTURE decoded{};
  LONG result = source(*this, data, length, picture->pBuffer, picture->dwBufferSize, decoded);
  if (result < 0) return result;
  // The buffer was sized from the open size, so a larger decoded picture is refused before any
  // adjustment touches it.
  if (decoded.dwWidth > param_.dwWidth || decoded.dwHeight > MaxPictureHeight()) return VDEC_E_BUFFER_TOO_SMALL;
  // Colour is applied before doubling, so the interpolated rows come from rows already adjusted.
  if ((result = ApplyColor(picture->pBuffer, decoded)) < 0) return result;
  if ((result = DoubleField(picture->pBuffer, picture->dwBufferSize, decoded)) < 0) return result;
  picture->dwFourCC = decoded.dwFourCC;
  picture->dwWidth = decoded.dwWidth;
  picture->dwHeight = decoded.dwHeight;
  // Reports the needed size, not the bytes this picture used.
  picture->dwBufferSize = DWORD(needed);
  CountPicture(ElapsedMicroseconds());
  return 0;
}

// ---- time base and statistics ----

void CBaseVideoCodec::RestartTimeBase() {
  // The frequency is read again each time, together with the start count.
  LARGE_INTEGER value;
  QueryPerformanceFrequency(&value);
  counterFrequency_ = value.QuadPart;
  ticksPerMs_ = double(counterFrequency_) / 1000.0;
  ticksPerUs_ = double(counterFrequency_) / 1000000.0;
  QueryPerformanceCounter(&value);
  startCount_ = value.QuadPart;
}

ULONGLONG CBaseVideoCodec::ElapsedMicroseconds() const {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return ULONGLONG(double(now.QuadPart - startCount_) / ticksPerUs_);
}

void CBaseVideoCodec::CountPicture(ULONGLONG microseconds) {
  // The speed is frames per second over the window, rounded. Example: 4 frames in 40000
  // microseconds give 100.
  ++status_.dwFrames;
  status_.qwDecodeTime += microseconds;
  ++windowFrames_;
  windowTime_ += microseconds;
  if (windowFrames_ < 4 || windowTime_ == 0) return;
  const DWORD speed = DWORD(double(windowFrames_) * 1000000.0 / double(windowTime_) + 0.5);
  if (status_.dwDecodeSpeed == 0) {
    status_.dwDecodeSpeed = speed;
  } else if (windowFrames_ % 32 == 0) {
    // After the first value, every 32nd window frame halves the gap. Example: 100 and a window of
    // 80 give 90, and the window starts over.
    status_.dwDecodeSpeed = DWORD((ULONGLONG(status_.dwDecodeSpeed) + speed) >> 1);
    windowFrames_ = 0;
    windowTime_ = 0;
  }
}

LONG CBaseVideoCodec::GetStatus(VDEC_STATUS *status) {
  *status = status_;
  return 0;
}

// ---- colour ----

namespace {

// A value's derived gain: 1 at 64, linear on either side.
double Gain(DWORD value) {
  // Below 64 the gain is value/64, so 0 gives 0 and 32 gives 0.5. Above 64, 127 gives 126 x
  // 0.01587, about 2.
  if (value == 64) return 1.0;
  return value < 64 ? value * 0.015625 : (value - 1.0) * 0.01587;
}

}  // namespace

LONG CBaseVideoCodec::SetColor(const COLOR_ADJUST *color) {
  brightness_ = std::min<DWORD>(color->dwBrightness, 127);
  contrast_ = std::min<DWORD>(color->dwContrast, 127);
  saturation_ = std::min<DWORD>(color->dwSaturation, 127);
  hue_ = std::min<DWORD>(color->dwHue, 127);

  // The offset runs from -100 at 0 to about +100 at 127.
  if (brightness_ == 64)
    brightnessOffset_ = 0;
  else
    brightnessOffset_ = brightness_ < 64 ? brightness_ * 1.5625 - 100 : brightness_ * 1.5873 - 101.587;
  contrastGain_ = Gain(contrast_);
  saturationGain_ = Gain(saturation_);
  // The angle runs from about -pi at 0 to about +pi at 127.
  if (hue_ == 64)
    hueAngle_ = 0;
  else
    hueAngle_ = hue_ < 64 ? hue_ * 0.04909 - 3.14159 : hue_ * 0.04987 - 3.19146;

  adjustLuma_ = brightness_ != 64 || contrast_ != 64;
  adjustChroma_ = contrast_ != 64 || saturation_ != 64 || hue_ != 64;

  // These fixed-point factors use 1024 as 1.0; ApplyColor works only with them.
  fixedBrightness_ = int(brightnessOffset_);
  fixedContrast_ = int(1024 * contrastGain_);
  fixedCos_ = int(1024 * std::cos(hueAngle_));
  fixedSin_ = int(1024 * std::sin(hueAngle_));
  fixedChromaGain_ = int(1024 * saturationGain_ * contrastGain_);
  return 0;
}

LONG CBaseVideoCodec::GetColor(COLOR_ADJUST *color) {
  color->dwBrightness = brightness_;
  color->dwContrast = contrast_;
  color->dwSaturation = saturation_;
  color->dwHue = hue_;
  return 0;
}

LONG CBaseVideoCodec::ApplyColor(BYTE *buffer, const DECODED_PICTURE &picture) const {
  // Neutral settings leave the buffer untouched, even for formats this function would refuse.
  if (!adjustLuma_ && !adjustChroma_) return 0;
  const size_t w = picture.dwWidth, h = picture.dwHeight;
  const size_t lumaBytes = w * h, chromaSamples = (w / 2) * (h / 2);

  // Contrast scales the distance from black level 16. Example: gain 2 (2048) and Y 116 give 100 x
  // 2 + 16 = 216, then the result is clamped to 16..235.
  auto luma = [this](BYTE &y) { y = BYTE(std::clamp((y - 16) * fixedContrast_ / 1024 + fixedBrightness_ + 16, 16, 235)); };
  auto chroma = [this](BYTE &u, BYTE &v) {
    const LONGLONG cu = u - 128, cv = v - 128;
    // Both factors are scaled by 1024, so the product is divided by 1024 x 1024 to return to
    // sample units. The hue rotates the (U, V) pair around 128.
    const LONGLONG nu = (fixedCos_ * cu + fixedSin_ * cv) * fixedChromaGain_ / 1048576 + 128;
    const LONGLONG nv = (fixedCos_ * cv - fixedSin_ * cu) * fixedChromaGain_ / 1048576 + 128;
    u = BYTE(std::clamp<LONGLONG>(nu, 16, 240));
    v = BYTE(std::clamp<LONGLONG>(nv, 16, 240));
  };

  // NV12 follows the Y plane with interleaved U,V pairs. YV12 follows it with a V plane and then a
  // U plane, each a quarter of the luma size. YUY2 packs two pixels into four bytes.
  switch (picture.dwFourCC) {
    case FOURCC_NV12:
      if (adjustLuma_) std::for_each(buffer, buffer + lumaBytes, luma);
      if (adjustChroma_)
        for (size_t i = 0; i < chromaSamples; ++i) chroma(buffer[lumaBytes + 2 * i], buffer[lumaBytes + 2 * i + 1]);
      return 0;
    case FOURCC_YV12:
      if (adjustLuma_) std::for_each(buffer, buffer + lumaBytes, luma);
      if (adjustChroma_) {
        BYTE *v = buffer + lumaBytes, *u = v + chromaSamples;
        for (size_t i = 0; i < chromaSamples; ++i) chroma(u[i], v[i]);
      }
      return 0;
    case FOURCC_YUY2:
      // Each row holds w/2 groups of four bytes.
      for (size_t i = 0; i < h * (w / 2); ++i) {
        BYTE *group = buffer + 4 * i;  // Y0 U Y1 V
        if (adjustLuma_) {
          luma(group[0]);
          luma(group[2]);
        }
        if (adjustChroma_) chroma(group[1], group[3]);
      }
      return 0;
    default:
      return VDEC_E_UNSUPPORTED;
  }
}

// ---- field doubling ----

namespace {

struct PlaneMove {
  // Each move describes one plane, read from its field position and spread to its doubled
  // position.
  size_t source;  // offset of the field plane
  size_t target;  // offset of the doubled plane
  size_t rowBytes;
  size_t rows;  // rows of the field plane
};

// Spreads a plane's rows to the even rows of twice as many, last row first so
// that no unread row is overwritten, then fills each odd row with the mean of
// its neighbours (the last with a copy of the row above).
void DoublePlane(BYTE *buffer, const PlaneMove &plane) {
  BYTE *target = buffer + plane.target;
  const BYTE *source = buffer + plane.source;
  // The target never starts before the source, so copying the last row first keeps every unread
  // source row intact.
  for (size_t k = plane.rows; k-- > 0;) std::memmove(target + 2 * k * plane.rowBytes, source + k * plane.rowBytes, plane.rowBytes);
  for (size_t k = 0; k < plane.rows; ++k) {
    BYTE *odd = target + (2 * k + 1) * plane.rowBytes;
    const BYTE *above = odd - plane.rowBytes;
    if (k + 1 == plane.rows) {
      std::memcpy(odd, above, plane.rowBytes);
      continue;
    }
    const BYTE *below = odd + plane.rowBytes;
    for (size_t i = 0; i < plane.rowBytes; ++i) odd[i] = BYTE((above[i] + below[i]) >> 1);
  }
}

}  // namespace

LONG CBaseVideoCodec::DoubleField(BYTE *buffer, DWORD capacity, DECODED_PICTURE &picture) const {
  if (!IsD1FieldSize(picture.dwWidth, picture.dwHeight)) return 0;
  // The planes are found by the picture as decoded; its own size decides.
  const size_t w = picture.dwWidth, h = picture.dwHeight;
  // Example: 720x288 NV12 has luma 207360 and chroma 51840, so the doubled frame needs 414720 +
  // 207360 = 622080 bytes, the same as NeededSize.
  const size_t luma = w * h, chroma = (w / 2) * (h / 2);
  PlaneMove moves[3];
  size_t count = 0, doubledBytes = 0;
  switch (picture.dwFourCC) {
    case FOURCC_NV12:
      // Chroma moves first, because the doubled luma plane (0..2 x luma) covers the chroma's
      // source at luma.
      moves[count++] = {luma, 2 * luma, w, h / 2};
      moves[count++] = {0, 0, w, h};
      doubledBytes = 2 * luma + 2 * chroma * 2;
      break;
    case FOURCC_YV12:
      // In YV12 the later plane (U) moves before V, and both move before luma, so no plane is
      // overwritten before it has moved.
      moves[count++] = {luma + chroma, 2 * luma + 2 * chroma, w / 2, h / 2};
      moves[count++] = {luma, 2 * luma, w / 2, h / 2};
      moves[count++] = {0, 0, w, h};
      doubledBytes = 2 * luma + 4 * chroma;
      break;
    case FOURCC_YUY2:
      moves[count++] = {0, 0, 2 * w, h};
      doubledBytes = 4 * luma;
      break;
    default:
      return VDEC_E_UNSUPPORTED;
  }
  // Nothing moves unless the whole doubled picture fits, so a refusal leaves the field as decoded.
  if (doubledBytes > capacity) return VDEC_E_BUFFER_TOO_SMALL;
  for (size_t i = 0; i < count; ++i) DoublePlane(buffer, moves[i]);
  // The doubled height is what RunContract reports to the caller.
  picture.dwHeight = DWORD(h * 2);
  return 0;
}
