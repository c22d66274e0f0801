/* The H.265 software decoder kit: version, create, decode, delete. Plain C. */
#ifndef PLATFORM_KITS_H265_KIT_H
#define PLATFORM_KITS_H265_KIT_H

#include "platform/kernel/wintypes.h"

#define IHW265D_OK 0
#define IHW265D_NEED_MORE 1 /* result: go on */
#define IHW265D_FAILED (-1)

#define IHW265D_THREADS_NONE 0     /* create record's eThreadType */
#define IHW265D_THREADS_PICTURES 1
#define IHW265D_THREADS_SLICES 2

#define IHW265D_PICTURE_OUT 0 /* output status: a picture */
#define IHW265D_NO_PICTURE 1  /* output status: none yet */

typedef void *(*IHW265D_MALLOC)(UINT instance, UINT size);
typedef void (*IHW265D_FREE)(UINT instance, void *block);
typedef void (*IHW265D_LOG)(UINT instance, UINT level, const char *message);

typedef struct _IHW265D_VERSION {
  BYTE abVersion[80];
} IHW265D_VERSION;

typedef struct _IHW265D_CREATE {
  UINT uInstance;
  UINT iMaxWidth;
  UINT iMaxHeight;
  UINT iMaxRefNum;
  UINT eThreadType; /* IHW265D_THREADS_: PICTURES decodes several pictures at
                       once and holds some back, SLICES shares each picture */
  UINT eOutputOrder;
  UINT uThreadNum; /* threads of a threaded eThreadType; 0: one per processor the process may run on */
  IHW265D_MALLOC MallocFxn;
  IHW265D_FREE FreeFxn;
  IHW265D_LOG LogFxn;
} IHW265D_CREATE;

typedef struct _IHW265D_INPUT {
  const BYTE *pStream; /* one access unit; length 0 ends the stream and asks for a held picture */
  UINT uLength;
  UINT uReserved[4];
} IHW265D_INPUT;

typedef struct _IHW265D_OUTPUT {
  UINT uReserved0;
  UINT uBytesConsumed;
  UINT uReserved2[3];
  UINT eStatus;
  UINT uWidth;
  UINT uHeight;
  UINT uLumaStride;
  UINT uChromaStride;
  BYTE *pY;
  BYTE *pU;
  BYTE *pV;
  UINT uReserved13[29];
} IHW265D_OUTPUT;

typedef void *IHW265D_HANDLE;

#ifdef __cplusplus
extern "C" {
#endif
int IHW265D_GetVersion(IHW265D_VERSION *version);
int IHW265D_Create(IHW265D_HANDLE *handle, const IHW265D_CREATE *create);
int IHW265D_Decode(IHW265D_HANDLE handle, const IHW265D_INPUT *input, IHW265D_OUTPUT *output);
void IHW265D_Delete(IHW265D_HANDLE handle);
#ifdef __cplusplus
}
#endif

#endif
