/*
 * Drives the H.264 decoder kit. Open sizes it in 16-pixel macroblocks and enables kit threads when
 * the budget gives more than one. DecodeFrame hands a frame to the kit and then keeps calling with
 * no data to collect the pictures it yields. TakePicture crops each one and copies it as YV12.
 * DrainFrame calls with the end flag for one held picture.
 */
#include "korvex/decoders/codec_hisilicon.h"

#include "korvex/decoders/picture_copy.h"

namespace {

// A kit that keeps answering "go on" without a picture, or keeps handing out
// pictures, is not followed for ever.
constexpr int kMaxIdleCalls = 2;
constexpr int kMaxPicturesPerFrame = 64;

}  // namespace

LONG CCodecHisilicon::Open(const VDEC_CREATE_PARAM *param) {
  CBaseVideoCodec::Open(param);
  const DWORD threads = BudgetThreads();
  H264_KIT_CREATE create{};
  // Rounded up to whole macroblocks: 1920 gives 120 and 1080 gives (1080+15)/16 = 68.
  create.uMbWidth = (param->dwWidth + 15) / 16;
  create.uMbHeight = (param->dwHeight + 15) / 16;
  create.uRefFrames = 2;
  const bool lowDelay = (param->dwFlags & VDEC_FLAG_LOW_DELAY) != 0;
  create.uFlags = H264_KIT_FLAG_DEFAULT;
  if (threads > 1) {
    create.uFlags |= H264_KIT_FLAG_THREADS | (lowDelay ? H264_KIT_FLAG_LOW_DELAY : 0);
    create.uThreads = threads;
  }
  kit_ = H264KitCreate(&create);
  if (kit_ == nullptr) return VDEC_E_CREATE;
  holds_ = threads > 1 && !lowDelay;
  SetThreadsAndKind(threads, VDEC_KIND_HISILICON);
  return 0;
}

void CCodecHisilicon::Close() {
  if (kit_) H264KitDelete(kit_);
  kit_ = nullptr;
  CBaseVideoCodec::Close();
}

bool CCodecHisilicon::TakePicture(const H264_KIT_OUTPUT &output, BYTE *buffer, DECODED_PICTURE &out) const {
  // The crop sums are computed in 64 bits so large crop values cannot wrap before the comparison.
  const ULONGLONG cropX = ULONGLONG(output.uCropLeft) + output.uCropRight;
  const ULONGLONG cropY = ULONGLONG(output.uCropTop) + output.uCropBottom;
  if (cropX >= output.uWidth || cropY >= output.uHeight) return false;
  const DWORD w = DWORD(output.uWidth - cropX), h = DWORD(output.uHeight - cropY);
  // The buffer is sized to the open width and the maximum picture height, which is why the
  // capacity argument goes unused here.
  if (w > Param().dwWidth || h > MaxPictureHeight()) return false;
  const BYTE *y = output.pY + size_t(output.uCropTop) * output.uLumaStride + output.uCropLeft;
  // Chroma planes are half size in both directions, so the crop offsets are halved too.
  const size_t chromaOffset = size_t(output.uCropTop / 2) * output.uChromaStride + output.uCropLeft / 2;
  CopyToYv12(buffer, y, output.pU + chromaOffset, output.pV + chromaOffset, output.uLumaStride, output.uChromaStride,
             w, h);
  out = {FOURCC_YV12, w, h};
  return true;
}

LONG CCodecHisilicon::DecodeFrame(const BYTE *data, DWORD length, BYTE *buffer, DWORD, DECODED_PICTURE &out) {
  H264_KIT_OUTPUT output{};
  int answer = H264KitDecodeFrame(kit_, data, length, 0, &output, 0);
  bool delivered = false;
  int idle = 0, pictures = 0;
  while (true) {
    if (answer == H264_KIT_PICTURE) {
      // Each picture overwrites the buffer, so only the last one remains. A picture that does not
      // fit fails the whole frame, even after earlier pictures were delivered.
      if (!TakePicture(output, buffer, out)) return VDEC_E_BUFFER_TOO_SMALL;
      delivered = true;
      idle = 0;
      if (++pictures >= kMaxPicturesPerFrame) break;
    } else if (answer == H264_KIT_NOTHING_MORE || ++idle > kMaxIdleCalls) {
      break;
    }
    answer = H264KitDecodeFrame(kit_, nullptr, 0, 0, &output, 0);
  }
  return delivered ? 0 : VDEC_E_NO_PICTURE;
}

LONG CCodecHisilicon::DrainFrame(BYTE *buffer, DWORD, DECODED_PICTURE &out) {
  H264_KIT_OUTPUT output{};
  if (H264KitDecodeFrame(kit_, nullptr, 0, 0, &output, H264_KIT_DECODE_END) != H264_KIT_PICTURE)
    return VDEC_E_NO_PICTURE;
  return TakePicture(output, buffer, out) ? 0 : VDEC_E_BUFFER_TOO_SMALL;
}
