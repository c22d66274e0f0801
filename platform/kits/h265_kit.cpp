/*
 * Puts the H.265 kit's C interface on a KitDecoder. Create takes an instance record from the
 * caller's MallocFxn, builds the decoder and constructs the record in that block. Delete deletes
 * the decoder and hands the block back through the saved FreeFxn. Decode sends each access unit
 * whole, or drains on length 0, and reports the visible picture by moving the plane pointers past
 * the crops. The test fault read on each call can make it report nothing or repeat the last
 * picture.
 */
#include "platform/kits/h265_kit.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/kits/kit_decoder.h"
#include "platform/kits/kit_faults.h"

using platform::kits::KitDecoder;
using platform::kits::KitFault;

namespace {

// The kit's instance record lives in memory from the caller's allocator.
struct H265Instance {
  UINT instance;
  IHW265D_FREE free;
  KitDecoder *decoder;
};

}  // namespace

int IHW265D_GetVersion(IHW265D_VERSION *version) {
  if (version == nullptr) return IHW265D_FAILED;
  std::memset(version, 0, sizeof(*version));
  // At most 79 bytes are copied after the memset, so the string stays terminated.
  std::strncpy(reinterpret_cast<char *>(version->abVersion), "H.265 decoder kit 1.0", sizeof(version->abVersion) - 1);
  return IHW265D_OK;
}

int IHW265D_Create(IHW265D_HANDLE *handle, const IHW265D_CREATE *create) {
  if (handle == nullptr || create == nullptr || !create->MallocFxn || !create->FreeFxn) return IHW265D_FAILED;
  if (create->iMaxWidth == 0 || create->iMaxHeight == 0) return IHW265D_FAILED;
  *handle = nullptr;
  void *block = create->MallocFxn(create->uInstance, sizeof(H265Instance));
  if (block == nullptr) return IHW265D_FAILED;
  // Any other eThreadType, IHW265D_THREADS_NONE included, runs one thread, which never holds
  // pictures back.
  int threads = 1;
  if (create->eThreadType == IHW265D_THREADS_PICTURES || create->eThreadType == IHW265D_THREADS_SLICES)
    threads = platform::kits::KitThreads(create->uThreadNum);
  const auto threading = create->eThreadType == IHW265D_THREADS_SLICES ? platform::kits::KitThreading::Slices
                                                                       : platform::kits::KitThreading::Pictures;
  KitDecoder *decoder = KitDecoder::Create("hevc", threads, threading);
  // The record block goes back to the caller's allocator before failing, and *handle stays null.
  if (decoder == nullptr) {
    create->FreeFxn(create->uInstance, block);
    return IHW265D_FAILED;
  }
  *handle = new (block) H265Instance{create->uInstance, create->FreeFxn, decoder};
  return IHW265D_OK;
}

// Takes the whole access unit; reports a picture when one is ready.
int IHW265D_Decode(IHW265D_HANDLE handle, const IHW265D_INPUT *input, IHW265D_OUTPUT *output) {
  auto *instance = static_cast<H265Instance *>(handle);
  if (instance == nullptr || input == nullptr || output == nullptr) return IHW265D_FAILED;
  const KitFault fault = platform::kits::CurrentKitFault();
  if (fault == KitFault::NoProgress) {
    output->eStatus = IHW265D_NO_PICTURE;
    return IHW265D_OK;
  }
  const AVFrame *frame = instance->decoder->Last();
  // Under EndlessPictures, once a picture has gone out it is reported again without sending input
  // or setting uBytesConsumed.
  if (fault != KitFault::EndlessPictures || frame == nullptr) {
    if (input->uLength == 0) {
      // Length 0 drains: with picture threads, the end of stream is sent once and the held
      // pictures come out one per call.
      frame = instance->decoder->Drain();
    } else {
      if (input->pStream == nullptr || !instance->decoder->Send(input->pStream, input->uLength))
        return IHW265D_FAILED;
      // Set only when the unit was accepted; the whole access unit counts as consumed.
      output->uBytesConsumed = input->uLength;
      frame = instance->decoder->Next();
    }
  }
  if (frame == nullptr) {
    output->eStatus = IHW265D_NO_PICTURE;
    return IHW265D_OK;
  }
  output->eStatus = IHW265D_PICTURE_OUT;
  // The visible picture: the kit applies the stream's crops itself.
  const UINT left = UINT(frame->crop_left), top = UINT(frame->crop_top);
  // Example: a coded 1920x1088 picture with crop_bottom 8 reports 1920x1080.
  output->uWidth = UINT(frame->width) - left - UINT(frame->crop_right);
  output->uHeight = UINT(frame->height) - top - UINT(frame->crop_bottom);
  output->uLumaStride = UINT(frame->linesize[0]);
  output->uChromaStride = UINT(frame->linesize[1]);
  output->pY = frame->data[0] + size_t(top) * frame->linesize[0] + left;
  // Chroma planes are half size in 4:2:0, so the crops halve: top 8 and left 4 move U and V down 4
  // rows and right 2 samples.
  output->pU = frame->data[1] + size_t(top / 2) * frame->linesize[1] + left / 2;
  output->pV = frame->data[2] + size_t(top / 2) * frame->linesize[2] + left / 2;
  return IHW265D_OK;
}

void IHW265D_Delete(IHW265D_HANDLE handle) {
  auto *instance = static_cast<H265Instance *>(handle);
  if (instance == nullptr) return;
  delete instance->decoder;
  // Number and free are copied out before the destructor runs, because the block itself is what
  // gets freed.
  const UINT number = instance->instance;
  IHW265D_FREE free = instance->free;
  instance->~H265Instance();
  free(number, instance);
}
