// A GPU driver and video decoder in host memory: the parser decodes H.264
// with the software decoder kit and raises the sequence, decode and display
// callbacks as the real parser does; surfaces are NV12 with a padded pitch.
#include "tests/decoders/fake_cuda/fake_cuda.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "korvex/decoders/cuda_api.h"
#include "platform/kits/kit_decoder.h"

// Exports with C names and default visibility, so dlsym and the codec's loader find them by their
// plain names.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Held while the configuration is replaced and while counters change or are read.
std::mutex g_lock;
// Until a test configures it, the fake behaves as the working device.
FAKE_CUDA_CONFIG g_config = FakeCudaWorkingDevice();
FAKE_CUDA_COUNTERS g_counters{};
// The context made current on this thread; calls that need one fail while it is null.
thread_local CUcontext t_current = nullptr;

// A context only records the device it was made for.
struct FakeContext {
  int device;
};

// Keeps its create info, the padded row pitch of its surfaces and one host buffer per decode
// surface.
struct FakeDecoder {
  CUVIDDECODECREATEINFO info;
  unsigned int pitch;
  std::vector<std::vector<unsigned char>> surfaces;
};

// Keeps the parser parameters with their callbacks, the software decoder kit that does the
// decoding, the size last accepted by the sequence callback and the next surface index.
struct FakeParser {
  CUVIDPARSERPARAMS params;
  platform::kits::KitDecoder *kit;
  // Zero until a sequence is accepted, so the first picture raises the sequence callback.
  int acceptedWidth = 0, acceptedHeight = 0;
  int nextSurface = 0;
  const AVFrame *pending = nullptr;  // the picture cuvidDecodePicture writes
};

FakeParser *g_decodingParser = nullptr;  // set while a decode callback runs

// Adds delta to the counter the member pointer selects, under the lock.
void Count(int FAKE_CUDA_COUNTERS::*counter, int delta) {
  std::lock_guard guard(g_lock);
  g_counters.*counter += delta;
}

}  // namespace

// Because the counters are zeroed here, a test that reconfigures part-way only sees what happened
// after that call.
FAKE_EXPORT void FakeCudaConfigure(const FAKE_CUDA_CONFIG *config) {
  std::lock_guard guard(g_lock);
  g_config = *config;
  g_counters = FAKE_CUDA_COUNTERS{};
}

FAKE_EXPORT void FakeCudaCounters(FAKE_CUDA_COUNTERS *counters) {
  std::lock_guard guard(g_lock);
  *counters = g_counters;
}

// ---- driver ----

FAKE_EXPORT CUresult cuInit(unsigned int) { return g_config.initResult; }
FAKE_EXPORT CUresult cuDriverGetVersion(int *version) {
  *version = g_config.driverVersion;
  return CUDA_SUCCESS;
}
FAKE_EXPORT CUresult cuDeviceGetCount(int *count) {
  *count = g_config.deviceCount;
  return CUDA_SUCCESS;
}
FAKE_EXPORT CUresult cuDeviceGet(CUdevice *device, int ordinal) {
  // 101 answers any ordinal at or past the configured count, e.g. ordinal 0 with deviceCount 0.
  if (ordinal >= g_config.deviceCount) return 101;  // invalid device
  *device = ordinal;
  return CUDA_SUCCESS;
}
FAKE_EXPORT CUresult cuDeviceComputeCapability(int *major, int *minor, CUdevice) {
  *major = g_config.computeMajor;
  *minor = g_config.computeMinor;
  return CUDA_SUCCESS;
}
FAKE_EXPORT CUresult cuDeviceTotalMem_v2(size_t *bytes, CUdevice) {
  *bytes = g_config.totalMemory;
  return CUDA_SUCCESS;
}
FAKE_EXPORT CUresult cuDeviceGetName(char *name, int length, CUdevice) {
  std::strncpy(name, "host memory device", size_t(length));
  return CUDA_SUCCESS;
}
// The new context becomes current on the calling thread.
FAKE_EXPORT CUresult cuCtxCreate_v2(CUcontext *context, unsigned int, CUdevice device) {
  *context = reinterpret_cast<CUcontext>(new FakeContext{device});
  t_current = *context;
  Count(&FAKE_CUDA_COUNTERS::contextsAlive, +1);
  return CUDA_SUCCESS;
}
FAKE_EXPORT CUresult cuCtxDestroy_v2(CUcontext context) {
  delete reinterpret_cast<FakeContext *>(context);
  Count(&FAKE_CUDA_COUNTERS::contextsAlive, -1);
  return CUDA_SUCCESS;
}
FAKE_EXPORT CUresult cuCtxSetCurrent(CUcontext context) {
  t_current = context;
  return CUDA_SUCCESS;
}
// Each call counts one block, taken off again in cuMemFreeHost.
FAKE_EXPORT CUresult cuMemAllocHost_v2(void **pointer, size_t bytes) {
  *pointer = std::malloc(bytes);
  Count(&FAKE_CUDA_COUNTERS::hostBlocks, +1);
  return *pointer ? CUDA_SUCCESS : 2;
}
FAKE_EXPORT CUresult cuMemFreeHost(void *pointer) {
  std::free(pointer);
  Count(&FAKE_CUDA_COUNTERS::hostBlocks, -1);
  return CUDA_SUCCESS;
}
// Device pointers here are host addresses handed out by cuvidMapVideoFrame, so the copy is a plain
// memcpy; it still needs a current context on this thread.
FAKE_EXPORT CUresult cuMemcpyDtoH_v2(void *host, CUdeviceptr device, size_t bytes) {
  if (t_current == nullptr) return 201;  // no current context
  std::memcpy(host, reinterpret_cast<const void *>(device), bytes);
  return CUDA_SUCCESS;
}

// ---- video decoder ----

FAKE_EXPORT CUresult cuvidCreateDecoder(CUvideodecoder *decoder, CUVIDDECODECREATEINFO *info) {
  // Only H.264 decoding to NV12 with a current context is accepted; anything else returns 1.
  if (t_current == nullptr || info->CodecType != cudaVideoCodec_H264 ||
      info->OutputFormat != cudaVideoSurfaceFormat_NV12)
    return 1;
  // The pitch is the target width rounded up to a multiple of 256: 320 gives 512, 1920 gives 2048.
  auto *fake = new FakeDecoder{*info, unsigned((info->ulTargetWidth + 255) & ~255ul), {}};
  // Each surface holds the luma rows and half as many interleaved chroma rows: 256 × 96 × 3 / 2 =
  // 36864 bytes for a 160 × 96 target.
  fake->surfaces.resize(info->ulNumDecodeSurfaces,
                        std::vector<unsigned char>(size_t(fake->pitch) * info->ulTargetHeight * 3 / 2));
  *decoder = fake;
  std::lock_guard guard(g_lock);
  ++g_counters.decodersAlive;
  // The coded size, not the target size, is recorded; the 1088-line test reads it.
  g_counters.codedWidth = info->ulWidth;
  g_counters.codedHeight = info->ulHeight;
  return CUDA_SUCCESS;
}

// The surfaces go with the decoder.
FAKE_EXPORT CUresult cuvidDestroyDecoder(CUvideodecoder decoder) {
  delete static_cast<FakeDecoder *>(decoder);
  Count(&FAKE_CUDA_COUNTERS::decodersAlive, -1);
  return CUDA_SUCCESS;
}

// Writes the parser's pending picture into the surface as NV12.
FAKE_EXPORT CUresult cuvidDecodePicture(CUvideodecoder decoder, CUVIDPICPARAMS *picture) {
  auto *fake = static_cast<FakeDecoder *>(decoder);
  // Works only from inside a decode callback, where Deliver has set the parser and its pending
  // frame, and only for a surface index the decoder has.
  if (g_decodingParser == nullptr || picture->CurrPicIdx < 0 || size_t(picture->CurrPicIdx) >= fake->surfaces.size())
    return 1;
  const AVFrame *frame = g_decodingParser->pending;
  // A picture larger than the target size is refused rather than written past the surface.
  if (unsigned(frame->width) > fake->info.ulTargetWidth || unsigned(frame->height) > fake->info.ulTargetHeight)
    return 1;
  unsigned char *surface = fake->surfaces[size_t(picture->CurrPicIdx)].data();
  const size_t pitch = fake->pitch;
  // Luma is copied row by row because the kit's line size and the surface pitch differ.
  for (int y = 0; y < frame->height; ++y)
    std::memcpy(surface + y * pitch, frame->data[0] + y * frame->linesize[0], size_t(frame->width));
  // The chroma rows start after ulTargetHeight luma rows, even when the picture has fewer lines.
  unsigned char *uv = surface + pitch * fake->info.ulTargetHeight;
  for (int y = 0; y < frame->height / 2; ++y)
    for (int x = 0; x < frame->width / 2; ++x) {
      // U goes to the even byte and V to the odd one: chroma column 3 lands in bytes 6 and 7 of
      // its row.
      uv[y * pitch + 2 * x] = frame->data[1][y * frame->linesize[1] + x];
      uv[y * pitch + 2 * x + 1] = frame->data[2][y * frame->linesize[2] + x];
    }
  return CUDA_SUCCESS;
}

// Mapping hands out the surface's host address as the device pointer, with the padded pitch.
FAKE_EXPORT CUresult cuvidMapVideoFrame(CUvideodecoder decoder, int index, CUdeviceptr *device, unsigned int *pitch,
                                        CUVIDPROCPARAMS *) {
  auto *fake = static_cast<FakeDecoder *>(decoder);
  if (t_current == nullptr || index < 0 || size_t(index) >= fake->surfaces.size()) return 1;
  *device = reinterpret_cast<CUdeviceptr>(fake->surfaces[size_t(index)].data());
  *pitch = fake->pitch;
  // Counted so TearDown can check that every mapped frame was unmapped.
  Count(&FAKE_CUDA_COUNTERS::framesMapped, +1);
  return CUDA_SUCCESS;
}

FAKE_EXPORT CUresult cuvidUnmapVideoFrame(CUvideodecoder, CUdeviceptr) {
  Count(&FAKE_CUDA_COUNTERS::framesMapped, -1);
  return CUDA_SUCCESS;
}

FAKE_EXPORT CUresult cuvidCreateVideoParser(CUvideoparser *parser, CUVIDPARSERPARAMS *params) {
  // The software decoder kit does the actual H.264 decoding, with one thread and slice threading.
  auto *kit = platform::kits::KitDecoder::Create("h264", 1, platform::kits::KitThreading::Slices);
  if (kit == nullptr || params->CodecType != cudaVideoCodec_H264) return 1;
  *parser = new FakeParser{*params, kit};
  Count(&FAKE_CUDA_COUNTERS::parsersAlive, +1);
  return CUDA_SUCCESS;
}

FAKE_EXPORT CUresult cuvidDestroyVideoParser(CUvideoparser parser) {
  auto *fake = static_cast<FakeParser *>(parser);
  // The kit goes with the parser.
  delete fake->kit;
  delete fake;
  Count(&FAKE_CUDA_COUNTERS::parsersAlive, -1);
  return CUDA_SUCCESS;
}

namespace {

// One decoded picture through the three callbacks.
void Deliver(FakeParser &parser, const AVFrame *frame) {
  const CUVIDPARSERPARAMS &params = parser.params;
  // The sequence callback is raised only when the picture's size differs from the last accepted
  // one, as it does for the first picture.
  if (frame->width != parser.acceptedWidth || frame->height != parser.acceptedHeight) {
    CUVIDEOFORMAT format{};
    format.codec = cudaVideoCodec_H264;
    format.coded_width = unsigned(frame->width);  // the kit reports the coded size
    format.coded_height = unsigned(frame->height);
    format.chroma_format = cudaVideoChromaFormat_420;
    format.progressive_sequence = 1;
    // A zero answer refuses the sequence: the picture is dropped and the accepted size stays, so
    // the next picture of this size asks again.
    if (!params.pfnSequenceCallback(params.pUserData, &format)) {
      Count(&FAKE_CUDA_COUNTERS::sequencesRefused, +1);
      return;
    }
    parser.acceptedWidth = frame->width;
    parser.acceptedHeight = frame->height;
  }
  CUVIDPICPARAMS picture{};
  // Sizes go to the decoder in 16-pixel macroblocks.
  picture.PicWidthInMbs = frame->width / 16;
  picture.FrameHeightInMbs = frame->height / 16;
  picture.CurrPicIdx = parser.nextSurface;
  // Surfaces are used round robin: with ulMaxNumDecodeSurfaces 4 the indexes run 0, 1, 2, 3, 0.
  parser.nextSurface = (parser.nextSurface + 1) % int(params.ulMaxNumDecodeSurfaces);
  parser.pending = frame;
  // cuvidDecodePicture, called from inside this callback, finds the frame through
  // g_decodingParser; clearing it afterwards makes calls outside a callback fail.
  g_decodingParser = &parser;
  const int decoded = params.pfnDecodePicture(params.pUserData, &picture);
  g_decodingParser = nullptr;
  // A picture the callback did not decode is not displayed.
  if (!decoded) return;
  // The surface just written, as a progressive frame with no field order or repeat and timestamp
  // zero.
  CUVIDPARSERDISPINFO display{picture.CurrPicIdx, 1, 0, 0, 0};
  params.pfnDisplayPicture(params.pUserData, &display);
  Count(&FAKE_CUDA_COUNTERS::picturesDisplayed, +1);
}

}  // namespace

// Cuts the packet into pictures, feeds them to the kit one at a time and, after each, delivers
// every frame the kit has ready.
FAKE_EXPORT CUresult cuvidParseVideoData(CUvideoparser parser, CUVIDSOURCEDATAPACKET *packet) {
  auto *fake = static_cast<FakeParser *>(parser);
  const auto *data = packet->payload;
  const size_t size = packet->payload_size;
  for (size_t position = 0; position < size;) {
    // At least one byte per step, so a zero length cannot stall the loop.
    const size_t picture = std::max<size_t>(platform::kits::H264PictureLength(data + position, size - position), 1);
    fake->kit->Send(data + position, unsigned(picture));
    position += picture;
    while (const AVFrame *frame = fake->kit->Next()) Deliver(*fake, frame);
  }
  return CUDA_SUCCESS;
}
