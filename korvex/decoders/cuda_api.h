// The calls and records of the GPU driver and video-decoder libraries that
// CCodecCuda uses, loaded by name at run time. Only the fields the decoder
// sets or reads are named; the rest is reserved.
#pragma once

#include <cstdint>

extern "C" {

// Zero is success; any other value is treated as a failure code.
typedef int CUresult;  // 0 = success
typedef int CUdevice;
typedef struct CUctx_st *CUcontext;
// A 64-bit device address, whatever the width of host pointers.
typedef uint64_t CUdeviceptr;
typedef void *CUvideodecoder;
typedef void *CUvideoparser;
typedef int64_t CUvideotimestamp;

enum : int {
  CUDA_SUCCESS = 0,
  CU_CTX_SCHED_BLOCKING_SYNC = 4,
  cudaVideoCodec_H264 = 4,
  cudaVideoChromaFormat_420 = 1,
  cudaVideoSurfaceFormat_NV12 = 0,
  cudaVideoDeinterlaceMode_Weave = 0,
  // Passed as ulCreationFlags of CUVIDDECODECREATEINFO.
  cudaVideoCreate_PreferCUVID = 4,
};

// What the parser learnt from a sequence header.
struct CUVIDEOFORMAT {
  int codec;
  unsigned int frameRateNumerator;
  unsigned int frameRateDenominator;
  unsigned char progressive_sequence;
  // Padding that keeps coded_width aligned where the library expects it.
  unsigned char reserved0[3];
  unsigned int coded_width;
  unsigned int coded_height;
  // The displayed rectangle inside the coded size.
  int display_left, display_top, display_right, display_bottom;
  int chroma_format;
  unsigned int reserved1[16];
};

// Handed through from the parser to cuvidDecodePicture; CurrPicIdx names the
// surface that receives the picture.
struct CUVIDPICPARAMS {
  // Sizes are given in 16-pixel macroblocks.
  int PicWidthInMbs;
  int FrameHeightInMbs;
  int CurrPicIdx;
  int reserved[61];
};

// One picture ready for display: 24 bytes.
struct CUVIDPARSERDISPINFO {
  // The decode surface to pass to cuvidMapVideoFrame.
  int picture_index;
  int progressive_frame;
  int top_field_first;
  int repeat_first_field;
  CUvideotimestamp timestamp;
};
// Four ints plus the 8-byte timestamp. CCodecCuda queues these records by value in displayQueue_.
static_assert(sizeof(CUVIDPARSERDISPINFO) == 24, "display record");

struct CUVIDPROCPARAMS {
  int progressive_frame;
  int second_field;
  int top_field_first;
  int unpaired_field;
  unsigned int reserved[60];
};

struct CUVIDDECODECREATEINFO {
  // ulWidth and ulHeight give the coded size, and ulTargetWidth and ulTargetHeight give the output
  // size.
  unsigned long ulWidth;  // coded size
  unsigned long ulHeight;
  unsigned long ulNumDecodeSurfaces;
  int CodecType;
  int ChromaFormat;
  unsigned long ulCreationFlags;
  int OutputFormat;
  int DeinterlaceMode;
  unsigned long ulTargetWidth;
  unsigned long ulTargetHeight;
  unsigned long ulNumOutputSurfaces;
  void *vidLock;
  unsigned long reserved[16];
};

typedef int (*PFNVIDSEQUENCECALLBACK)(void *user, CUVIDEOFORMAT *format);
typedef int (*PFNVIDDECODECALLBACK)(void *user, CUVIDPICPARAMS *picture);
typedef int (*PFNVIDDISPLAYCALLBACK)(void *user, CUVIDPARSERDISPINFO *display);

// pUserData is handed back as the first argument of each of the three callbacks, which is how the
// static callbacks reach their decoder.
struct CUVIDPARSERPARAMS {
  int CodecType;
  unsigned int ulMaxNumDecodeSurfaces;
  unsigned int ulClockRate;
  unsigned int ulErrorThreshold;
  // How many pictures the parser holds before it calls pfnDisplayPicture.
  unsigned int ulMaxDisplayDelay;
  unsigned int reserved0[5];
  void *pUserData;
  PFNVIDSEQUENCECALLBACK pfnSequenceCallback;
  PFNVIDDECODECALLBACK pfnDecodePicture;
  PFNVIDDISPLAYCALLBACK pfnDisplayPicture;
  void *reserved1[7];
};

// One chunk of stream handed to cuvidParseVideoData; the parser calls the callbacks during that
// call.
struct CUVIDSOURCEDATAPACKET {
  unsigned long flags;
  unsigned long payload_size;
  const unsigned char *payload;
  CUvideotimestamp timestamp;
};

// These are called through pointers looked up by symbol name, with no header to check them, so
// each signature must match the library's export exactly.
typedef CUresult (*PFN_cuInit)(unsigned int flags);
typedef CUresult (*PFN_cuDeviceGetCount)(int *count);
typedef CUresult (*PFN_cuDeviceGet)(CUdevice *device, int ordinal);
typedef CUresult (*PFN_cuDeviceComputeCapability)(int *major, int *minor, CUdevice device);
typedef CUresult (*PFN_cuDeviceTotalMem_v2)(size_t *bytes, CUdevice device);
typedef CUresult (*PFN_cuDeviceGetName)(char *name, int length, CUdevice device);
typedef CUresult (*PFN_cuCtxCreate_v2)(CUcontext *context, unsigned int flags, CUdevice device);
typedef CUresult (*PFN_cuCtxDestroy_v2)(CUcontext context);
typedef CUresult (*PFN_cuCtxSetCurrent)(CUcontext context);
typedef CUresult (*PFN_cuDriverGetVersion)(int *version);
// Page-locked host memory, freed only by cuMemFreeHost.
typedef CUresult (*PFN_cuMemAllocHost_v2)(void **pointer, size_t bytes);
typedef CUresult (*PFN_cuMemFreeHost)(void *pointer);
// Copies a mapped frame from the device into a host buffer.
typedef CUresult (*PFN_cuMemcpyDtoH_v2)(void *host, CUdeviceptr device, size_t bytes);
typedef CUresult (*PFN_cuvidCreateVideoParser)(CUvideoparser *parser, CUVIDPARSERPARAMS *params);
typedef CUresult (*PFN_cuvidDestroyVideoParser)(CUvideoparser parser);
typedef CUresult (*PFN_cuvidParseVideoData)(CUvideoparser parser, CUVIDSOURCEDATAPACKET *packet);
typedef CUresult (*PFN_cuvidCreateDecoder)(CUvideodecoder *decoder, CUVIDDECODECREATEINFO *info);
typedef CUresult (*PFN_cuvidDestroyDecoder)(CUvideodecoder decoder);
typedef CUresult (*PFN_cuvidDecodePicture)(CUvideodecoder decoder, CUVIDPICPARAMS *picture);
// Gives a device pointer and row pitch for a decoded surface; the mapping is ended with
// cuvidUnmapVideoFrame on that same pointer.
typedef CUresult (*PFN_cuvidMapVideoFrame)(CUvideodecoder decoder, int pictureIndex, CUdeviceptr *device,
                                           unsigned int *pitch, CUVIDPROCPARAMS *params);
typedef CUresult (*PFN_cuvidUnmapVideoFrame)(CUvideodecoder decoder, CUdeviceptr device);

}  // extern "C"
