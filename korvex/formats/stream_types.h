/* Records and constants the stream parsers share with every engine module
 * that handles parsed frames. Plain C; the layouts are the 32-bit ones when
 * compiled for a 32-bit target (asserted below). On a 64-bit build pointer
 * fields are 8 bytes wide and the records grow accordingly. */
#ifndef KORVEX_FORMATS_STREAM_TYPES_H
#define KORVEX_FORMATS_STREAM_TYPES_H

#include "platform/kernel/wintypes.h"

/* ---- result codes of the stream-parser module ---- */
#define DEMUX_E_FAIL ((LONG)0x8AB10001u)
#define DEMUX_E_UNSUPPORTED ((LONG)0x8AB10002u)
#define DEMUX_E_BAD_VALUE ((LONG)0x8AB10010u)
#define DEMUX_E_BAD_OBJECT ((LONG)0x8AB10011u)
#define DEMUX_E_NULL ((LONG)0x8AB10012u)
#define DEMUX_E_SIZE ((LONG)0x8AB10013u)
#define DEMUX_E_NO_FRAME ((LONG)0x8AB10020u)
#define DEMUX_E_QUEUE_FULL ((LONG)0x8AB10021u)
#define DEMUX_E_NO_MEMORY ((LONG)0x8AB10022u)

/* ---- stream formats (STREAM_INFO.dwVersion) ---- */
#define STREAM_VERSION_THREE 30u
#define STREAM_VERSION_TWO 20u
#define STREAM_VERSION_ROOK 2u
#define STREAM_VERSION_15 1u
#define STREAM_VERSION_ONE 10u
#define STREAM_VERSION_RZ 8000u

/* ---- frame types (STREAM_FRAME.dwFrameType); 0 is a video frame of a type
 * the format does not define, 2 to 5 are video frames ---- */
#define FRAME_TYPE_AUDIO 1u
#define FRAME_TYPE_I 2u
#define FRAME_TYPE_P 3u
#define FRAME_TYPE_B 4u
#define FRAME_TYPE_E 5u

/* ---- video codec ids ---- */
#define VIDEO_CODEC_MPEG4 1u     /* frame-header variant */
#define VIDEO_CODEC_MPEG4_ISO 2u /* ISO start codes */
#define VIDEO_CODEC_H264 3u
#define VIDEO_CODEC_H264_V4 4u
#define VIDEO_CODEC_H264_V5 5u
#define VIDEO_CODEC_H264_V6 6u
#define VIDEO_CODEC_MJPEG 7u
#define VIDEO_CODEC_H265 8u
#define VIDEO_CODEC_H265_V9 9u

/* ---- audio codec ids ---- */
#define AUDIO_CODEC_PCM16 1u
#define AUDIO_CODEC_PCM8 2u
#define AUDIO_CODEC_G711A 3u
#define AUDIO_CODEC_G722 4u
#define AUDIO_CODEC_G726 5u /* no decoder exists for it */
#define AUDIO_CODEC_G711U 6u

/* ---- on-screen item types (OSD_ITEM.dwType) ---- */
#define OSD_ITEM_TEXT 1u
#define OSD_ITEM_BITMAP 2u
#define OSD_ITEM_RECT 3u

#define OSD_TEXT_CHARS 128     /* room of szText, terminating zero included */
#define OSD_PAYLOAD_BYTES 2816 /* room of a bitmap's bits */
#define STREAM_HEAD_BYTES 64

/* A chunk of stream bytes handed to the module. */
typedef struct _STREAM_INPUT {
  DWORD dwSize; /* sizeof(STREAM_INPUT) */
  DWORD dwLength;
  const BYTE *pData;
  DWORD dwReserved;
} STREAM_INPUT;

/* What a parser recognised. */
typedef struct _STREAM_INFO {
  DWORD dwSize; /* 80 */
  DWORD dwVersion;
  BYTE abReserved[8];
  CHAR szHead[STREAM_HEAD_BYTES]; /* the format's head, zero-padded */
} STREAM_INFO;

/* One on-screen item of a video frame; every item is one pool block. */
typedef struct _OSD_ITEM {
  DWORD dwType;
  WORD wX;
  WORD wY;
  WORD wWidth;  /* bitmap, rectangle; 0 for text */
  WORD wHeight; /* bitmap, rectangle; 0 for text */
  BYTE abReserved[4];
  /* payload by type; unused bytes zero */
  union {
    WCHAR szText[OSD_TEXT_CHARS]; /* UTF-16, zero-terminated */
    BYTE abBits[OSD_PAYLOAD_BYTES]; /* 1 bit a pixel, rows from the top, MSB leftmost */
    struct {
      DWORD dwMosaic;  /* 1 pixelate, 0 fill with abColor, else draw nothing */
      BYTE abColor[3]; /* red, green, blue */
    };
  };
} OSD_ITEM;

/* One parsed frame. The fields from dwCodec to pOsdItems are the player's
 * frame description and are copied as one run of bytes; on a 64-bit build
 * dwCodec is kept 8-byte aligned so that run has the same internal layout as
 * a record that starts with dwCodec. */
typedef struct _STREAM_FRAME {
  DWORD dwSize; /* sizeof(STREAM_FRAME) */
  DWORD nHeaderLen;
  BYTE *pBuffer; /* one pool block: header, then payload */
  DWORD nPayloadLen;
  BYTE *pPayload; /* pBuffer + nHeaderLen, or a block of its own */
  BYTE abReserved[8];
  DWORD dwFrameType;
#if UINTPTR_MAX > 0xFFFFFFFFu
  DWORD dwAlign64;
#endif
  DWORD dwCodec;
  WORD wWidth;
  WORD wHeight;
  ULONGLONG llPosition;
  SYSTEMTIME stTime;
  DWORD dwFrameNumber;
  DWORD dwTimeStamp;
  BYTE abReserved2[2];
  BYTE byFrameRate;
  BYTE byOsdCount;
  OSD_ITEM *pOsdItems; /* byOsdCount items in one pool block, or null */
} STREAM_FRAME;

/* The parser's statistics. */
typedef struct _DEMUX_STATUS {
  DWORD dwSize; /* 48 in a copy handed out */
  DWORD dwAudioFrames;
  DWORD dwVideoI;
  DWORD dwVideoP;
  DWORD dwVideoB;
  DWORD dwVideoE;
  DWORD dwSpanTime; /* ms of video: gaps between time stamps, each capped at 1100 */
  BYTE abReserved[4];
  ULONGLONG llParseTime; /* microseconds spent in InputData */
  BYTE abReserved2[8];
} DEMUX_STATUS;

#ifdef __cplusplus
#define KORVEX_STREAM_ASSERT static_assert
#else
#define KORVEX_STREAM_ASSERT _Static_assert
#endif

KORVEX_STREAM_ASSERT(sizeof(STREAM_INFO) == 80, "STREAM_INFO layout");
KORVEX_STREAM_ASSERT(sizeof(OSD_ITEM) == 2832, "OSD_ITEM layout");
KORVEX_STREAM_ASSERT(sizeof(DEMUX_STATUS) == 48, "DEMUX_STATUS layout");
KORVEX_STREAM_ASSERT(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
KORVEX_STREAM_ASSERT(sizeof(STREAM_INPUT) == 16, "STREAM_INPUT layout");
KORVEX_STREAM_ASSERT(sizeof(STREAM_FRAME) == 80, "STREAM_FRAME layout");
KORVEX_STREAM_ASSERT(offsetof(STREAM_FRAME, dwCodec) == 32, "STREAM_FRAME layout");
KORVEX_STREAM_ASSERT(offsetof(STREAM_FRAME, llPosition) == 40, "STREAM_FRAME layout");
KORVEX_STREAM_ASSERT(offsetof(STREAM_FRAME, pOsdItems) == 76, "STREAM_FRAME layout");
#else
KORVEX_STREAM_ASSERT(offsetof(STREAM_FRAME, dwCodec) % 8 == 0, "STREAM_FRAME frame description alignment");
#endif
#undef KORVEX_STREAM_ASSERT

#endif
