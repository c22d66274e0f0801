/* Records, constants and result codes of the player object, shared with the
 * exported interface. Plain C over wintypes.h; the 32-bit layouts are
 * asserted when compiled for a 32-bit target. */
#ifndef KORVEX_PLAYMODE_PLAY_TYPES_H
#define KORVEX_PLAYMODE_PLAY_TYPES_H

#include "korvex/decoders/adec_types.h"
#include "korvex/decoders/vdec_types.h"
#include "korvex/formats/stream_types.h"
#include "platform/kernel/wintypes.h"

/* ---- result codes ---- */
#define PLAY_E_FAIL ((LONG)0x8AB50001u)
#define PLAY_E_UNSUPPORTED ((LONG)0x8AB50002u)
#define PLAY_E_OTHER_FORMAT ((LONG)0x8AB50003u)
#define PLAY_E_INVALID_ARG ((LONG)0x8AB50010u)
#define PLAY_E_INVALID_HANDLE ((LONG)0x8AB50011u)
#define PLAY_E_NULL_POINTER ((LONG)0x8AB50012u)
#define PLAY_E_BAD_SIZE ((LONG)0x8AB50013u)
#define PLAY_E_BAD_FORMAT ((LONG)0x8AB50014u)
#define PLAY_E_BUFFER_TOO_SMALL ((LONG)0x8AB50020u)
#define PLAY_E_OPEN_FAILED ((LONG)0x8AB50021u)
#define PLAY_E_NO_MEMORY ((LONG)0x8AB50022u)
#define PLAY_E_END ((LONG)0x8AB50023u)
#define PLAY_E_INPUT_FULL ((LONG)0x8AB50024u)
#define PLAY_E_BUSY ((LONG)0x8AB50025u)
#define PLAY_E_INDEX_NOT_READY ((LONG)0x8AB50026u)
#define PLAY_E_NO_FRAME ((LONG)0x8AB50027u)
#define PLAY_E_DISK_FULL ((LONG)0x8AB50028u)
/* Closing a player from inside one of its own callbacks: the close would wait
 * for the very callback that asks for it. */
#define PLAY_E_IN_CALLBACK ((LONG)0x8AB50029u)

/* ---- modes, states, commands, seeks, buffering ---- */
#define PLAY_MODE_FILE 1u
#define PLAY_MODE_STREAM 2u

#define PLAY_STATE_STOP 0u
#define PLAY_STATE_PAUSE 1u
#define PLAY_STATE_PLAY 2u
#define PLAY_STATE_BUSY 3u

#define PLAY_COMMAND_STOP 1u
#define PLAY_COMMAND_PAUSE 2u
#define PLAY_COMMAND_PLAY 3u
#define PLAY_COMMAND_PLAY_BACKWARD 4u

#define PLAY_SEEK_BY_RATIO 1u
#define PLAY_SEEK_BY_TIME 2u
#define PLAY_SEEK_BY_INDEX 3u

#define BUFFER_MODE_NONE 0u
#define BUFFER_MODE_STREAM 10u
#define BUFFER_MODE_BALANCED 20u
#define BUFFER_MODE_FLUENCY 30u

/* ---- enable flags ---- */
#define PLAY_FLAG_VIDEO_DECODE 0x1u
#define PLAY_FLAG_MULTI_DECODE 0x2u
#define PLAY_FLAG_HARDWARE_DECODE 0x4u
#define PLAY_FLAG_QUALITY_DECODE 0x8u
#define PLAY_FLAG_CONTINUOUS_DECODE 0x10u
#define PLAY_FLAG_DISPLAY 0x100u
#define PLAY_FLAG_PRESENT_IMMEDIATE 0x200u
#define PLAY_FLAG_DISPLAY_D3D9 0x400u
#define PLAY_FLAG_DISPLAY_DDRAW7 0x800u
#define PLAY_FLAG_AUDIO_DECODE 0x1000u
#define PLAY_FLAG_SOUND_PLAY 0x2000u
#define PLAY_FLAG_SOUND_PRIORITY 0x4000u
#define PLAY_FLAG_DISPLAY_DRAWDIB 0x10000u
#define PLAY_FLAG_PULL_MODE 0x10000000u
#define PLAY_FLAG_DEFAULT 0x3113u

/* ---- controls ---- */
#define PLAY_CONTROL_ENABLE_FLAGS 1u
#define PLAY_CONTROL_PLAY_STATE 2u
#define PLAY_CONTROL_SPEED 3u
#define PLAY_CONTROL_VOLUME 4u
#define PLAY_CONTROL_VIDEO_COLOR 5u
#define PLAY_CONTROL_CPU_LIMIT 6u
#define PLAY_CONTROL_STREAM_MODE 7u
#define PLAY_CONTROL_RESET_BUFFER 8u

/* ---- attributes ---- */
#define PLAY_ATTR_MODE 1u
#define PLAY_ATTR_STREAM_MODE 2u
#define PLAY_ATTR_ENABLE_FLAGS 3u
#define PLAY_ATTR_STATE 4u
#define PLAY_ATTR_PLAY_BACKWARD 5u
#define PLAY_ATTR_SPEED 6u
#define PLAY_ATTR_VOLUME 7u
#define PLAY_ATTR_VIDEO_COLOR 8u
#define PLAY_ATTR_CPU_LIMIT 9u
#define PLAY_ATTR_FILE_INDEX_COMPLETED 10u
#define PLAY_ATTR_FILE_ENDED 11u
#define PLAY_ATTR_STREAM_BUFFERING 12u
#define PLAY_ATTR_PICTURE_WIDTH 13u
#define PLAY_ATTR_PICTURE_HEIGHT 14u
#define PLAY_ATTR_BUFFERED_FRAME_COUNT 15u
#define PLAY_ATTR_FILE_SIZE 16u
#define PLAY_ATTR_PLAY_DATA_SIZE 17u
#define PLAY_ATTR_FILE_DURATION 18u
#define PLAY_ATTR_PLAY_DURATION 19u
#define PLAY_ATTR_FILE_VIDEO_FRAME_COUNT 20u
#define PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX 21u
#define PLAY_ATTR_KEY_FRAME_DISTANCE 22u
#define PLAY_ATTR_KEY_FRAME_INTERVAL 23u
#define PLAY_ATTR_VIDEO_FRAME_RATE 24u
#define PLAY_ATTR_VIDEO_BITRATE 25u
#define PLAY_ATTR_AUDIO_FRAME_RATE 26u
#define PLAY_ATTR_AUDIO_BITRATE 27u
#define PLAY_ATTR_DEMUX_PROPERTY 28u
#define PLAY_ATTR_DEMUX_STATUS 29u
#define PLAY_ATTR_VDEC_STATUS 30u
#define PLAY_ATTR_OSD_STATUS 31u
#define PLAY_ATTR_DISPLAY_STATUS 32u
#define PLAY_ATTR_ADEC_STATUS 33u
#define PLAY_ATTR_SOUND_STATUS 34u
#define PLAY_ATTR_CONVERT_STATUS 35u
#define PLAY_ATTR_COUNT 35u

/* ---- callbacks ---- */
#define PLAY_CALLBACK_FILE_INDEX_COMPLETED 1u
#define PLAY_CALLBACK_FILE_ENDED 2u
#define PLAY_CALLBACK_BUFFER_ALMOST_EMPTY 3u
#define PLAY_CALLBACK_STREAM_PARSE 4u
#define PLAY_CALLBACK_DECODE 5u
#define PLAY_CALLBACK_DC_RENDER 6u
#define PLAY_CALLBACK_COUNT 6u
#define PLAY_BUFFER_THRESHOLD_MAX 150u

typedef void *PLAY_HANDLE;

/* The caller's create record, read only while the player is created. */
typedef struct _PLAY_CREATE_PARAM {
  DWORD dwSize; /* sizeof(PLAY_CREATE_PARAM) */
  DWORD dwExtensionSize;
  const BYTE *pSoundDevice; /* 16-byte device identifier, or null */
  DWORD dwReserved[2];
  DWORD dwMode;
  const void *pSource; /* file: UTF-16 path; stream: the stream head */
  DWORD dwSourceParam; /* stream: head length; file: non-zero = no index */
} PLAY_CREATE_PARAM;

typedef void (*PFN_PLAY_CALLBACK)(void);
struct DC_DRAW_INFO;
struct _PLAY_DECODE_FRAME;
typedef void (*PFN_PLAY_NOTIFY)(PLAY_HANDLE handle, void *context);
typedef void (*PFN_PLAY_BUFFER)(PLAY_HANDLE handle, DWORD queued, void *context);
typedef void (*PFN_PLAY_PARSE)(PLAY_HANDLE handle, const STREAM_FRAME *frame, void *context);
typedef void (*PFN_PLAY_DECODE)(PLAY_HANDLE handle, const struct _PLAY_DECODE_FRAME *frame, void *context);
typedef void (*PFN_PLAY_DC_RENDER)(PLAY_HANDLE handle, const struct DC_DRAW_INFO *info, void *context);

/* Copied by the player at registration; a null callback disables the slot. */
typedef struct _PLAY_CALLBACK_DESC {
  PFN_PLAY_CALLBACK pfnCallback; /* of the signature the id selects */
  void *pContext;
  DWORD dwParam; /* threshold (id 3) or output pixel format (id 5) */
  DWORD dwReserved;
} PLAY_CALLBACK_DESC;

/* The description part of a parsed frame, copied byte for byte from
 * STREAM_FRAME.dwCodec on. Holds a frame when dwCodec is 1..9. */
typedef struct _FRAME_DESC {
  DWORD dwCodec;
  WORD wWidth;
  WORD wHeight;
  ULONGLONG llPosition;
  SYSTEMTIME stTime;
  DWORD dwFrameNumber;
  DWORD dwTimeStamp;
  BYTE abReserved[2];
  BYTE byFrameRate;
  BYTE byOsdCount;
  OSD_ITEM *pOsdItems;
} FRAME_DESC;

/* One frame on its way through the player; handed to callers in pull mode
 * and to the decode callback. */
typedef struct _PLAY_DECODE_FRAME {
  DWORD dwDuration; /* ms, 0 until computed */
  DWORD dwInterval; /* presentation interval in microseconds, 0 until computed */
  DWORD dwPaced;    /* 1 when the buffering control changed the interval */
  BYTE abReserved[8];
  STREAM_FRAME *pFrame; /* lent by the parser until the record is released */
  union {
    VIDEO_PICTURE stPicture; /* video: buffer from the buffer pool */
    AUDIO_PCM stPcm;         /* audio: buffer from the buffer pool */
    BYTE abOutput[sizeof(VIDEO_PICTURE) > sizeof(AUDIO_PCM) ? sizeof(VIDEO_PICTURE) : sizeof(AUDIO_PCM)];
  };
} PLAY_DECODE_FRAME;

#ifdef __cplusplus
#define KORVEX_PLAY_ASSERT static_assert
#else
#define KORVEX_PLAY_ASSERT _Static_assert
#endif
#if UINTPTR_MAX == 0xFFFFFFFFu
KORVEX_PLAY_ASSERT(sizeof(PLAY_CREATE_PARAM) == 32, "PLAY_CREATE_PARAM layout");
KORVEX_PLAY_ASSERT(sizeof(PLAY_CALLBACK_DESC) == 16, "PLAY_CALLBACK_DESC layout");
KORVEX_PLAY_ASSERT(sizeof(FRAME_DESC) == 48, "FRAME_DESC layout");
KORVEX_PLAY_ASSERT(sizeof(PLAY_DECODE_FRAME) == 56, "PLAY_DECODE_FRAME layout");
#endif
#undef KORVEX_PLAY_ASSERT

#endif
