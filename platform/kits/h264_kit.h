/* The H.264 software decoder kit: create, decode frame, delete. Plain C. */
#ifndef PLATFORM_KITS_H264_KIT_H
#define PLATFORM_KITS_H264_KIT_H

#include "platform/kernel/wintypes.h"

#define H264_KIT_FLAG_DEFAULT 0x10u
#define H264_KIT_FLAG_THREADS 0x20u   /* decode with worker threads, several pictures at once */
#define H264_KIT_FLAG_LOW_DELAY 0x40u /* with THREADS: the threads share each picture, none is held back */

#define H264_KIT_DECODE_END 0x1u /* decode flag: the stream has ended, hand out held pictures */

#define H264_KIT_PICTURE 0       /* a picture is in the output record */
#define H264_KIT_NOTHING_MORE (-1) /* nothing more for this frame */
#define H264_KIT_GO_ON 1         /* call again */

typedef struct _H264_KIT_CREATE {
  UINT uReserved0;
  UINT uReserved1;
  UINT uMbWidth;  /* picture width in macroblocks */
  UINT uMbHeight; /* picture height in macroblocks */
  UINT uRefFrames;
  UINT uFlags;
  UINT uThreads; /* worker threads with H264_KIT_FLAG_THREADS; 0: one per processor the process may run on */
  UINT uReserved7;
} H264_KIT_CREATE;

typedef struct _H264_KIT_OUTPUT {
  BYTE *pY;
  BYTE *pU;
  BYTE *pV;
  UINT uWidth; /* coded size */
  UINT uHeight;
  UINT uLumaStride;
  UINT uChromaStride;
  UINT uCropLeft; /* luma samples */
  UINT uCropRight;
  UINT uCropTop;
  UINT uCropBottom;
  UINT uReserved[11];
} H264_KIT_OUTPUT;

typedef void *H264_KIT_HANDLE;

#ifdef __cplusplus
extern "C" {
#endif
/* Null on failure. */
H264_KIT_HANDLE H264KitCreate(const H264_KIT_CREATE *create);
/* Null data with length 0 asks for the next picture the frame gave, without
 * ending the stream; with H264_KIT_DECODE_END in the flags it asks for the
 * pictures worker threads still hold once the stream has ended. */
int H264KitDecodeFrame(H264_KIT_HANDLE handle, const BYTE *data, UINT length, ULONGLONG timeStamp,
                       H264_KIT_OUTPUT *output, UINT flags);
void H264KitDelete(H264_KIT_HANDLE handle);
#ifdef __cplusplus
}
#endif

#endif
