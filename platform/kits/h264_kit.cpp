/*
 * Puts the plain C H.264 kit on a KitDecoder, whose pointer is the handle itself. Create turns the
 * create flags into a thread count and a threading mode. Each decode call cuts the frame into
 * pictures with H264PictureLength and sends them one by one, then copies the next, drained or last
 * picture into the output record, reading the test fault on every call. Delete frees the decoder.
 */
#include "platform/kits/h264_kit.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/kits/kit_decoder.h"
#include "platform/kits/kit_faults.h"

using platform::kits::KitDecoder;
using platform::kits::KitFault;

namespace {

// Without H264_KIT_FLAG_THREADS this is one thread; with it, uThreads, or one per processor in the
// process affinity mask when uThreads is 0.
int WorkerThreads(const H264_KIT_CREATE &create) {
  return (create.uFlags & H264_KIT_FLAG_THREADS) ? platform::kits::KitThreads(create.uThreads) : 1;
}

}  // namespace

H264_KIT_HANDLE H264KitCreate(const H264_KIT_CREATE *create) {
  if (create == nullptr || create->uMbWidth == 0 || create->uMbHeight == 0) return nullptr;
  // LOW_DELAY picks slice threading, which holds no picture back; with a single thread, neither
  // mode holds any.
  const auto threading = (create->uFlags & H264_KIT_FLAG_LOW_DELAY) ? platform::kits::KitThreading::Slices
                                                                    : platform::kits::KitThreading::Pictures;
  return KitDecoder::Create("h264", WorkerThreads(*create), threading);
}

int H264KitDecodeFrame(H264_KIT_HANDLE handle, const BYTE *data, UINT length, ULONGLONG, H264_KIT_OUTPUT *output,
                       UINT flags) {
  auto *kit = static_cast<KitDecoder *>(handle);
  if (kit == nullptr || output == nullptr) return H264_KIT_NOTHING_MORE;
  // A frame may hold several pictures: each goes to the decoder on its own.
  bool refused = false;
  for (size_t position = 0; data != nullptr && position < length;) {
    // Each picture counts as at least one byte, so the loop always moves on; for example, 1000
    // bytes whose first picture is 600 bytes long are sent as 600, then 400.
    const size_t picture = std::max<size_t>(platform::kits::H264PictureLength(data + position, length - position), 1);
    // A refused picture changes only an empty result, which becomes GO_ON instead of NOTHING_MORE.
    refused |= !kit->Send(data + position, UINT(picture));
    position += picture;
  }
  const KitFault fault = platform::kits::CurrentKitFault();
  if (data == nullptr && fault == KitFault::EndlessGoOn) return H264_KIT_GO_ON;
  const AVFrame *frame = data == nullptr && fault == KitFault::EndlessPictures ? kit->Last()
                         : data == nullptr && (flags & H264_KIT_DECODE_END) ? kit->Drain()
                                                                             : kit->Next();
  if (frame == nullptr) return refused ? H264_KIT_GO_ON : H264_KIT_NOTHING_MORE;
  // Zeroed first so the reserved words read 0.
  std::memset(output, 0, sizeof(*output));
  output->pY = frame->data[0];
  output->pU = frame->data[1];
  output->pV = frame->data[2];
  output->uWidth = UINT(frame->width);
  output->uHeight = UINT(frame->height);
  output->uLumaStride = UINT(frame->linesize[0]);
  output->uChromaStride = UINT(frame->linesize[1]);
  // These are reported, not applied, because KitDecoder opens FFmpeg with apply_cropping 0.
  output->uCropLeft = UINT(frame->crop_left);
  output->uCropRight = UINT(frame->crop_right);
  output->uCropTop = UINT(frame->crop_top);
  output->uCropBottom = UINT(frame->crop_bottom);
  return H264_KIT_PICTURE;
}

void H264KitDelete(H264_KIT_HANDLE handle) { delete static_cast<KitDecoder *>(handle); }
