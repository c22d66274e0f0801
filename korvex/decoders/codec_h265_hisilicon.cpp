/*
 * Drives the H.265 decoder kit. Open sizes the kit to the open width and height and picks its
 * threading from the thread budget and the low-delay flag. DecodeFrame splits the input into
 * access units, and FeedUnit calls the kit on each one until its bytes are taken, copying any
 * picture out as YV12. DrainFrame calls the kit with an empty input record to take out one picture
 * it still holds. The kit allocates through the C heap by these callbacks, and its log output is
 * dropped.
 */
#include "korvex/decoders/codec_h265_hisilicon.h"

#include <algorithm>
#include <cstdlib>

#include "korvex/decoders/h265_access_units.h"
#include "korvex/decoders/picture_copy.h"

LONG volatile g_lH265Instances = 0;

namespace {

// A unit the kit keeps answering for without taking its bytes is left after
// this many calls.
constexpr int kMaxCallsPerUnit = 64;
// Remainders this short hold no NAL unit worth feeding.
constexpr size_t kMinUnitBytes = 5;

// The kit passes an id first; it is ignored and each block comes from malloc.
void *KitMalloc(UINT, UINT size) { return std::malloc(size); }
void KitFree(UINT, void *block) { std::free(block); }
void KitLog(UINT, UINT, const char *) {}

}  // namespace

LONG CCodecH265Hisilicon::Open(const VDEC_CREATE_PARAM *param) {
  CBaseVideoCodec::Open(param);
  const DWORD threads = BudgetThreads();
  SetThreadsAndKind(threads, VDEC_KIND_HISILICON);
  IHW265D_VERSION version{};
  IHW265D_GetVersion(&version);
  IHW265D_CREATE create{};
  create.uInstance = instance_;
  create.iMaxWidth = param->dwWidth;
  create.iMaxHeight = param->dwHeight;
  create.iMaxRefNum = 4;
  const bool lowDelay = (param->dwFlags & VDEC_FLAG_LOW_DELAY) != 0;
  // One thread means no kit threads, low delay means slice threads, and otherwise picture threads
  // are used; only picture threads hold pictures back (holds_ below).
  create.eThreadType = threads == 1 ? IHW265D_THREADS_NONE : lowDelay ? IHW265D_THREADS_SLICES : IHW265D_THREADS_PICTURES;
  create.uThreadNum = threads;
  create.eOutputOrder = 1;
  create.MallocFxn = KitMalloc;
  create.FreeFxn = KitFree;
  create.LogFxn = KitLog;
  if (IHW265D_Create(&kit_, &create) != 0) {
    kit_ = nullptr;
    return VDEC_E_CREATE;
  }
  holds_ = create.eThreadType == IHW265D_THREADS_PICTURES;
  return 0;
}

void CCodecH265Hisilicon::Close() {
  if (kit_) IHW265D_Delete(kit_);
  kit_ = nullptr;
  CBaseVideoCodec::Close();
}

bool CCodecH265Hisilicon::TakePicture(const IHW265D_OUTPUT &output, BYTE *buffer, DWORD capacity,
                                      DECODED_PICTURE &out) {
  const size_t w = output.uWidth, h = output.uHeight;
  // w*h*3/2 is the YV12 size; for example 1920x1080 needs 3,110,400 bytes. A picture that does not
  // fit is skipped rather than reported as an error.
  if (w == 0 || h == 0 || w * h * 3 / 2 > capacity) return false;  // skipped
  CopyToYv12(buffer, output.pY, output.pU, output.pV, output.uLumaStride, output.uChromaStride, w, h);
  out = {FOURCC_YV12, DWORD(w), DWORD(h)};
  return true;
}

bool CCodecH265Hisilicon::FeedUnit(const BYTE *unit, size_t length, BYTE *buffer, DWORD capacity,
                                   DECODED_PICTURE &out) {
  IHW265D_INPUT input{unit, UINT(length), {}};
  bool copied = false;
  for (int call = 0; call < kMaxCallsPerUnit; ++call) {
    IHW265D_OUTPUT output{};
    const int result = IHW265D_Decode(kit_, &input, &output);
    if (result != IHW265D_OK && result != IHW265D_NEED_MORE) break;
    if (output.eStatus != IHW265D_PICTURE_OUT && output.eStatus != IHW265D_NO_PICTURE) break;
    // Each picture overwrites the buffer and `out`, so after several the last one that fitted
    // remains.
    if (output.eStatus == IHW265D_PICTURE_OUT) copied |= TakePicture(output, buffer, capacity, out);
    // Clamped so that a kit reporting more bytes than it was given cannot move the pointer past
    // the unit.
    const UINT consumed = std::min(output.uBytesConsumed, input.uLength);
    input.pStream += consumed;
    input.uLength -= consumed;
    // Stops once the unit is used up, or when the kit took nothing and gave no picture. A picture
    // with nothing consumed means the kit is called again, since it may have more to hand out;
    // kMaxCallsPerUnit bounds this.
    if (input.uLength == 0 || (consumed == 0 && output.eStatus != IHW265D_PICTURE_OUT)) break;
  }
  return copied;
}

LONG CCodecH265Hisilicon::DecodeFrame(const BYTE *data, DWORD length, BYTE *buffer, DWORD capacity,
                                      DECODED_PICTURE &out) {
  bool copied = false;
  size_t position = 0;
  // Trailing bytes shorter than kMinUnitBytes are not fed.
  while (length - position >= kMinUnitBytes) {
    // A unit length of 0 is raised to 1, so the position always moves forward.
    const size_t unit = std::max<size_t>(H265AccessUnitLength(data + position, length - position), 1);
    copied |= FeedUnit(data + position, unit, buffer, capacity, out);
    position += unit;
  }
  return copied ? 0 : VDEC_E_NO_PICTURE;
}

LONG CCodecH265Hisilicon::DrainFrame(BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) {
  // A zeroed input record asks the kit for a picture it is still holding, one per call.
  IHW265D_INPUT input{};
  IHW265D_OUTPUT output{};
  if (IHW265D_Decode(kit_, &input, &output) != IHW265D_OK || output.eStatus != IHW265D_PICTURE_OUT)
    return VDEC_E_NO_PICTURE;
  return TakePicture(output, buffer, capacity, out) ? 0 : VDEC_E_NO_PICTURE;
}
