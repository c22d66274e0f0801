/* The library's public interface: every exported function and the records
 * they take. Plain C; the records keep their 32-bit layouts, asserted when
 * compiled for a 32-bit target. Results are 32-bit codes: zero or positive
 * is success, negative is failure. */
#ifndef KORVEX_API_KORVEX_H
#define KORVEX_API_KORVEX_H

#ifndef __cplusplus
#include <assert.h> /* static_assert of the record headers below */
#endif

#include "korvex/playmode/play_types.h"
#include "korvex/render/convert_types.h" /* CONVERT_STATUS, attribute 35 */
#include "korvex/render/display_records.h"
#include "korvex/render/osd_records.h" /* OSD_STATUS, attribute 31 */
#include "korvex/render/sound_types.h"
#include "platform/gdi/bitmap_header.h"
#include "platform/kernel/wintypes.h"

#ifdef __cplusplus
#define KORVEX_API extern "C" __attribute__((visibility("default")))
#else
#define KORVEX_API __attribute__((visibility("default")))
#endif

/* ---- version ---- */
#define PLAY_INTERFACE_VERSION 0x00030001u /* major 3, minor 1 */
#define PLAY_BUILD_DATE 0x0E0407DEu        /* 16-bit year, 8-bit month, 8-bit day */

/* ---- threads: what a call may wait for ----
 * Every function may be called from any thread. A player decodes on its play
 * loop (a thread of the library's pool), and for a seek, a step or a pull on
 * the thread that asks; it holds its object lock while it decodes a picture.
 * Its pictures are drawn into its windows under the lock of its display.
 * With each function is said what it may wait for:
 *
 *   [at once]    takes no lock that decoding or drawing holds, and waits for
 *                no other thread: it answers while the player decodes.
 *   [picture]    takes the player's object lock: while a picture is being
 *                decoded (on backward play, while a group's last pictures
 *                come out of the decoder; in a seek, also while the group
 *                of its target is read from the file) it waits for that.
 *   [drawing]    takes the display's lock: it waits while a picture is drawn
 *                into the player's windows, the DC render callback included;
 *                never for decoding.
 *   [play loop]  waits for the play loop to end its step, and for a play
 *                command, seek or pull of another thread; a seek, step or
 *                pull then reads and decodes on the calling thread (a seek
 *                from the key frame before its target). From inside a
 *                callback that the play loop raised, or the DC render
 *                callback, a play command or seek answers at once instead
 *                and is carried out after the callback has returned.
 *   [close]      waits for the calls under way on the handle, then for the
 *                play loop, the index builder and the display to stop.
 *   [files]      reads or writes files on the calling thread.
 *
 * Only the [at once] calls suit a thread that must keep answering (a
 * program's window thread); the others belong on a thread of the program's
 * own, such as a worker per player. */

/* ---- the core object functions ---- */
/* The largest extension area (PLAY_CREATE_PARAM.dwExtensionSize, in bytes) a
 * player is created with; Play_CreateW answers PLAY_E_INVALID_ARG above it.
 * The export families use a few dozen bytes. */
#define PLAY_EXTENSION_SIZE_MAX 0x10000u
/* [files] for a file player: the start of the file is read and parsed, its
 * key-frame index is built in the background. [at once] for a stream. */
KORVEX_API LONG Play_CreateW(PLAY_HANDLE *out, const PLAY_CREATE_PARAM *param);
/* [close]. Players still open when the process exits (or the library is
 * unloaded) are released then, before the exit handlers that the program
 * registered before its first player was made; from then on Play_CreateW
 * answers PLAY_E_FAIL. */
KORVEX_API LONG Play_Release(PLAY_HANDLE handle);
/* [at once], the three of them. */
KORVEX_API LONG Play_GetExtension(PLAY_HANDLE handle, void **out);
/* Each successful lock needs exactly one unlock; a locked handle cannot
 * finish closing. An unlock without a lock answers PLAY_E_FAIL. */
KORVEX_API LONG Play_LockExtension(PLAY_HANDLE handle, void **out);
KORVEX_API LONG Play_UnlockExtension(PLAY_HANDLE handle);
/* PLAY_CONTROL_PLAY_STATE: [play loop], every command (a play waits for a
 * command or seek under way). Every other control: [picture]. */
KORVEX_API LONG Play_SetControl(PLAY_HANDLE handle, DWORD id, const void *value, DWORD length);
/* [at once], but the module statuses: those of the parser, the decoders, the
 * on-screen display, the sound and the pixel conversion are [picture], the
 * display's is [drawing]. */
KORVEX_API LONG Play_GetAttribute(PLAY_HANDLE handle, DWORD id, void *value, DWORD *length);
/* [picture]: the display is made (the first time) under the object lock, then
 * the viewport goes to it [drawing]. A viewport added while a picture is
 * current (paused, or no new input) is drawn with it at once by the
 * display's refresh timer, not at the next picture. */
KORVEX_API LONG Play_AddViewport(PLAY_HANDLE handle, const VIEWPORT_INFO *viewport);
/* [drawing], these two and Play_SnapPicture. */
KORVEX_API LONG Play_RemoveViewport(PLAY_HANDLE handle, DWORD id);
KORVEX_API LONG Play_GetViewport(PLAY_HANDLE handle, VIEWPORT_INFO *viewports, DWORD *count);
KORVEX_API LONG Play_SnapPicture(PLAY_HANDLE handle, VIDEO_PICTURE *picture);
/* [at once]: a full input queue answers PLAY_E_INPUT_FULL. */
KORVEX_API LONG Play_InputData(PLAY_HANDLE handle, const void *data, DWORD length);
/* [play loop]; Play_FreeDecodeFrame [picture]. */
KORVEX_API LONG Play_GetDecodeFrame(PLAY_HANDLE handle, DWORD format, PLAY_DECODE_FRAME **out);
KORVEX_API LONG Play_FreeDecodeFrame(PLAY_HANDLE handle, PLAY_DECODE_FRAME *frame);
/* [play loop]. */
KORVEX_API LONG Play_Seek(PLAY_HANDLE handle, DWORD type, const void *value, DWORD length);
/* [at once]; a running callback may still finish after its registration
 * was cleared. A file-index-completed callback registered once the index
 * is complete is called at once, on the registering thread. */
KORVEX_API LONG Play_RegisterCallbackFunction(PLAY_HANDLE handle, DWORD id, const PLAY_CALLBACK_DESC *desc,
                                              DWORD length);
/* [files]. Joins two or more recordings, in the order given, into one new
 * V30 file: video frames renumbered from 0 and re-timed at each input's frame
 * interval. The output may not be one of the inputs (the same file under any
 * name); null paths are refused; a failure of any input is reported. */
KORVEX_API LONG Play_MergeFileW(const WCHAR *output, const WCHAR *const *inputs, DWORD count);
/* [at once]. Writes the interface version and the build date into
 * version[0] and [1]. */
KORVEX_API LONG Play_GetVersion(DWORD version[2]);

/* ---- the QV_PLAY2_ family ----
 * Every name but QV_PLAY2_ResetBuffer is also exported as K_PLAY2_<name>, the
 * same entry under a second name. */
#define KORVEX_PLAY2(name, params) \
  KORVEX_API LONG QV_PLAY2_##name params; \
  KORVEX_API LONG K_PLAY2_##name params;

/* Open and close; the handles take a 24-byte extension for the callbacks.
 * OpenStream [at once]; Close [close]. */
KORVEX_PLAY2(OpenStream, (PLAY_HANDLE * out, const void *head, DWORD headLength))
KORVEX_PLAY2(Close, (PLAY_HANDLE handle))

/* Controls. Play, Pause, Stop and PlayBackward: [play loop]. The others
 * (ResetBuffer too): [picture]. */
KORVEX_PLAY2(SetEnableFlag, (PLAY_HANDLE handle, DWORD flags))
KORVEX_PLAY2(Play, (PLAY_HANDLE handle))
KORVEX_PLAY2(Pause, (PLAY_HANDLE handle))
KORVEX_PLAY2(Stop, (PLAY_HANDLE handle))
KORVEX_PLAY2(PlayBackward, (PLAY_HANDLE handle))
KORVEX_PLAY2(SetSpeed, (PLAY_HANDLE handle, float speed))
KORVEX_PLAY2(SetVolume, (PLAY_HANDLE handle, DWORD volume))
KORVEX_PLAY2(SetVideoColor, (PLAY_HANDLE handle, const COLOR_ADJUST *colour))
KORVEX_PLAY2(SetCpuLimit, (PLAY_HANDLE handle, DWORD limit))
KORVEX_PLAY2(SetStreamMode, (PLAY_HANDLE handle, DWORD mode))
KORVEX_API LONG QV_PLAY2_ResetBuffer(PLAY_HANDLE handle);

/* Attributes: [at once]. */
KORVEX_PLAY2(GetMode, (PLAY_HANDLE handle, DWORD *mode))
KORVEX_PLAY2(GetStreamMode, (PLAY_HANDLE handle, DWORD *mode))
KORVEX_PLAY2(GetEnableFlag, (PLAY_HANDLE handle, DWORD *flags))
KORVEX_PLAY2(GetState, (PLAY_HANDLE handle, DWORD *state))
KORVEX_PLAY2(IsPlayBackward, (PLAY_HANDLE handle, DWORD *backward))
KORVEX_PLAY2(GetSpeed, (PLAY_HANDLE handle, float *speed))
KORVEX_PLAY2(GetVolume, (PLAY_HANDLE handle, DWORD *volume))
KORVEX_PLAY2(GetVideoColor, (PLAY_HANDLE handle, COLOR_ADJUST *colour))
KORVEX_PLAY2(GetCpuLimit, (PLAY_HANDLE handle, DWORD *limit))
KORVEX_PLAY2(IsStreamBuffering, (PLAY_HANDLE handle, DWORD *buffering))
KORVEX_PLAY2(GetPictureSize, (PLAY_HANDLE handle, DWORD *width, DWORD *height))
KORVEX_PLAY2(GetBufferedFrameCount, (PLAY_HANDLE handle, DWORD *count))

/* Stream input: [at once] (a full queue answers PLAY_E_INPUT_FULL). */
KORVEX_PLAY2(InputData, (PLAY_HANDLE handle, const void *data, DWORD length))

/* ---- the QV_PLAY2_ family's records ---- */

typedef void (*PFN_PLAY2_NOTIFY)(PLAY_HANDLE handle, void *user);
typedef void (*PFN_PLAY2_BUFFER)(PLAY_HANDLE handle, DWORD queuedFrames, void *user);
struct _PLAY2_FRAME_INFO;
typedef void (*PFN_PLAY2_FRAME)(PLAY_HANDLE handle, struct _PLAY2_FRAME_INFO *frame, void *user);
typedef void (*PFN_PLAY2_DC_RENDER)(PLAY_HANDLE handle, HDC dc, const VIEWPORT_INFO *viewport, void *user);

/* The per-handle extension area of this family: the caller's callbacks in the
 * order of the engine's callback identifiers. */
typedef struct _PLAY2_EXTENSION {
  PFN_PLAY2_NOTIFY pfnIndexCompleted;
  PFN_PLAY2_NOTIFY pfnFileEnded;
  PFN_PLAY2_BUFFER pfnBufferAlmostEmpty;
  PFN_PLAY2_FRAME pfnStreamParse;
  PFN_PLAY2_FRAME pfnDecode;
  PFN_PLAY2_DC_RENDER pfnDcRender;
} PLAY2_EXTENSION;

/* One frame as this family describes it; in callbacks valid only during the
 * call. */
typedef struct _PLAY2_FRAME_INFO {
  PLAY_DECODE_FRAME *pDecodeFrame; /* pull mode only; null in callbacks */
  BYTE abReserved[8];
  DWORD dwFrameType;
  DWORD nHeaderLen;
  BYTE *pBuffer;
  DWORD nPayloadLen;
  BYTE *pPayload;
  union {
    struct {
      WORD wChannels;
      WORD wBitsPerSample;
      DWORD dwSampleRate;
      BYTE *pPcm;
      DWORD dwPcmLen;
    } audio;
    struct {
      DWORD dwWidth;
      DWORD dwHeight;
      ULONGLONG llPosition;
      SYSTEMTIME stTime;
      DWORD dwFrameNumber;
      DWORD dwTimeStamp; /* ms */
      DWORD dwFourCC;
      BYTE *pPicture;
      DWORD dwPictureLen;
    } video;
    BYTE abArea[64];
  };
} PLAY2_FRAME_INFO;

/* A memory snapshot: a top-down 24-bit bitmap (blue, green, red) and its
 * header. pBuffer null asks for the size only. */
typedef struct _PLAY2_SNAPSHOT_BUFFER {
  DWORD dwSize; /* sizeof(PLAY2_SNAPSHOT_BUFFER) by convention; not checked */
  DWORD dwBufferSize; /* in: capacity of pBuffer; out: the size needed */
  BYTE *pBuffer;
  DWORD dwReserved;
  BITMAPINFOHEADER stBmpHeader;
} PLAY2_SNAPSHOT_BUFFER;

/* ---- the rest of the QV_PLAY2_ family (after its records) ---- */

/* Opens a recording file; the key-frame index is built in the background.
 * [files]. */
KORVEX_PLAY2(OpenFileW, (PLAY_HANDLE * out, const WCHAR *path))
KORVEX_PLAY2(OpenFileA, (PLAY_HANDLE * out, const char *path))

/* Attributes of files, rates and the modules' statistics: [at once], but the
 * statuses of the parser, the decoders and the sound are [picture] and the
 * display's is [drawing]. */
KORVEX_PLAY2(IsFileIndexCompleted, (PLAY_HANDLE handle, DWORD *completed))
KORVEX_PLAY2(IsFileEnded, (PLAY_HANDLE handle, DWORD *ended))
KORVEX_PLAY2(GetFileSize, (PLAY_HANDLE handle, ULONGLONG *bytes))
KORVEX_PLAY2(GetPlayDataSize, (PLAY_HANDLE handle, ULONGLONG *bytes))
KORVEX_PLAY2(GetFileDuration, (PLAY_HANDLE handle, DWORD *milliseconds))
KORVEX_PLAY2(GetPlayDuration, (PLAY_HANDLE handle, DWORD *milliseconds))
KORVEX_PLAY2(GetFileVideoFrameCount, (PLAY_HANDLE handle, DWORD *count))
KORVEX_PLAY2(GetPlayVideoFrameIndex, (PLAY_HANDLE handle, DWORD *index))
KORVEX_PLAY2(GetKeyFrameDistance, (PLAY_HANDLE handle, DWORD *frames))
KORVEX_PLAY2(GetKeyFrameInterval, (PLAY_HANDLE handle, DWORD *milliseconds))
KORVEX_PLAY2(GetVideoFrameRate, (PLAY_HANDLE handle, float *rate))
KORVEX_PLAY2(GetVideoBitrate, (PLAY_HANDLE handle, float *rate))
KORVEX_PLAY2(GetAudioFrameRate, (PLAY_HANDLE handle, float *rate))
KORVEX_PLAY2(GetAudioBitrate, (PLAY_HANDLE handle, float *rate))
KORVEX_PLAY2(GetDemuxProperty, (PLAY_HANDLE handle, STREAM_INFO *info))
KORVEX_PLAY2(GetDemuxStatus, (PLAY_HANDLE handle, DEMUX_STATUS *status))
KORVEX_PLAY2(GetVdecStatus, (PLAY_HANDLE handle, VDEC_STATUS *status))
KORVEX_PLAY2(GetDisplayStatus, (PLAY_HANDLE handle, DISPLAY_STATUS *status))
KORVEX_PLAY2(GetAdecStatus, (PLAY_HANDLE handle, ADEC_STATUS *status))
KORVEX_PLAY2(GetSoundStatus, (PLAY_HANDLE handle, SOUND_STATUS *status))

/* Viewports: windows the pictures are shown in. AddViewport [picture] (see
 * Play_AddViewport); RemoveViewport and GetViewport [drawing]. */
KORVEX_PLAY2(AddViewport, (PLAY_HANDLE handle, const VIEWPORT_INFO *viewport))
KORVEX_PLAY2(RemoveViewport, (PLAY_HANDLE handle, DWORD id))
KORVEX_PLAY2(GetViewport, (PLAY_HANDLE handle, VIEWPORT_INFO *viewports, DWORD *count))

/* Pull mode: each frame handed out is given back with FreeDecodeFrame. The
 * record is cleared before it is filled; when the enable flags cannot be read
 * after a video frame was taken, the frame is given back and the record left
 * cleared, so nothing is held. GetDecodeFrame [play loop]; FreeDecodeFrame
 * [picture]. */
KORVEX_PLAY2(GetDecodeFrame, (PLAY_HANDLE handle, DWORD format, PLAY2_FRAME_INFO *frame))
KORVEX_PLAY2(FreeDecodeFrame, (PLAY_HANDLE handle, PLAY2_FRAME_INFO *frame))

/* Seeks; the next and previous index pause first. The picture sought or
 * stepped to is shown at once, not after the rest of the time of the one
 * showing (pictures of play still queued before it come first). [play
 * loop]. */
KORVEX_PLAY2(SeekByRatio, (PLAY_HANDLE handle, float ratio))
KORVEX_PLAY2(SeekByTime, (PLAY_HANDLE handle, DWORD milliseconds))
KORVEX_PLAY2(SeekByIndex, (PLAY_HANDLE handle, DWORD index))
KORVEX_PLAY2(SeekNextIndex, (PLAY_HANDLE handle))
KORVEX_PLAY2(SeekPreviousIndex, (PLAY_HANDLE handle))

/* Callbacks; a null function clears one. A registration that is refused
 * leaves the previous function and user value in place. Closing a handle
 * from inside one of its own callbacks answers PLAY_E_IN_CALLBACK. A play
 * command or seek made from inside a callback that the play loop raised, or
 * from inside the DC render callback, answers at once and is carried out, in
 * the order made, as soon as the callback has returned. The registrations
 * are [at once] (see Play_RegisterCallbackFunction). */
KORVEX_PLAY2(RegisterFileIndexCompletedCallback, (PLAY_HANDLE handle, PFN_PLAY2_NOTIFY callback, void *user))
KORVEX_PLAY2(RegisterFileEndedCallback, (PLAY_HANDLE handle, PFN_PLAY2_NOTIFY callback, void *user))
KORVEX_PLAY2(RegisterBufferAlmostEmptyCallback,
             (PLAY_HANDLE handle, DWORD threshold, PFN_PLAY2_BUFFER callback, void *user))
KORVEX_PLAY2(RegisterStreamParseCallback, (PLAY_HANDLE handle, PFN_PLAY2_FRAME callback, void *user))
KORVEX_PLAY2(RegisterDecodeCallback, (PLAY_HANDLE handle, DWORD format, PFN_PLAY2_FRAME callback, void *user))
KORVEX_PLAY2(RegisterDcRenderCallback, (PLAY_HANDLE handle, PFN_PLAY2_DC_RENDER callback, void *user))

/* Snapshots of the picture currently shown: a top-down 24-bit bitmap in the
 * caller's memory, a 24-bit BMP file, a JPEG file. The JPEG encoder keeps its
 * default settings: the quality argument is accepted and has no effect.
 * [drawing] to take the picture; it is converted, and the file written
 * [files], on the calling thread. */
KORVEX_PLAY2(SnapshotToMemory, (PLAY_HANDLE handle, PLAY2_SNAPSHOT_BUFFER *snapshot))
KORVEX_PLAY2(SnapshotToBmpFileW, (PLAY_HANDLE handle, const WCHAR *path))
KORVEX_PLAY2(SnapshotToBmpFileA, (PLAY_HANDLE handle, const char *path))
KORVEX_PLAY2(SnapshotToJpegFileW, (PLAY_HANDLE handle, const WCHAR *path, DWORD quality))
KORVEX_PLAY2(SnapshotToJpegFileA, (PLAY_HANDLE handle, const char *path, DWORD quality))

/* Joins recordings, in the order given, into one new V30 file. [files]. */
KORVEX_PLAY2(MergeFileW, (const WCHAR *output, const WCHAR *const *inputs, DWORD count))
KORVEX_PLAY2(MergeFileA, (const char *output, const char *const *inputs, DWORD count))

static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PLAY2_EXTENSION) == 24, "PLAY2_EXTENSION layout");
static_assert(sizeof(PLAY2_FRAME_INFO) == 96, "PLAY2_FRAME_INFO layout");
static_assert(sizeof(PLAY2_SNAPSHOT_BUFFER) == 56, "PLAY2_SNAPSHOT_BUFFER layout");
#endif

/* ---- the port registry and the QV_PLAY_ family ----
 * A player named by a port number instead of a handle. Ports 0 to 0xFFFF;
 * the Ex opens hand out the lowest free number from 0x8000 on. Results are
 * BOOL (TRUE on success) or the value asked for, 0 for a port that is not
 * open; no last error is kept. Each function waits as the core functions it
 * is made of (see "threads" above), as said with each group. */
typedef DWORD PLAY_PORT;
#define PLAY_PORT_FIRST_HANDED_OUT 0x8000u
#define PLAY_PORT_LAST 0xFFFFu

/* Window messages of every family reach the X11 window (an HWND is its X
 * window id) as ClientMessage events of type "_PLATFORM_POSTED_MESSAGE",
 * format 32: data.l[0] the message, data.l[1] and data.l[2] the low and high
 * 32 bits of wParam, data.l[3] and data.l[4] those of lParam. */

/* Posted to the window of QV_PLAY_SetMsgWnd: wParam 0, lParam the port. */
#define WM_FILE_INDEX_COMPLETED 1178u

/* Type codes of decoded data; a picture of another format is typed by its
 * FourCC or pixel-format number itself. As a requested format 0x601 means
 * I420 and 0x102 YUY2. */
#define LEGACY_TYPE_YUY2 0x102u
#define LEGACY_TYPE_I420 0x601u
#define LEGACY_TYPE_AUDIO 0x602u

/* Kinds of parsed frames reported to the parse callback. */
#define LEGACY_PARSE_AUDIO 0x1000u
#define LEGACY_PARSE_AUDIO_G722 0x1001u
#define LEGACY_PARSE_AUDIO_G726 0x1002u
#define LEGACY_PARSE_AUDIO_PCM8 0x1003u
#define LEGACY_PARSE_AUDIO_G711U 0x1004u
#define LEGACY_PARSE_VIDEO_I 0x2000u
#define LEGACY_PARSE_VIDEO_P 0x2001u
#define LEGACY_PARSE_VIDEO_B 0x2002u
#define LEGACY_PARSE_VIDEO_E 0x2003u

/* Records handed to the callbacks live only during the call. */
typedef struct _PLAY_LEGACY_FRAME_INFO {
  LONG nWidth;
  LONG nHeight;
  LONG nStamp; /* played time, ms */
  LONG nType;  /* LEGACY_TYPE_ code */
  LONG nFrameRate;
} PLAY_LEGACY_FRAME_INFO;

typedef struct _PLAY_LEGACY_TIME {
  WORD wYear;
  WORD wMonth;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
  WORD wDayOfWeek;
} PLAY_LEGACY_TIME;

typedef struct _PLAY_LEGACY_PARSE_INFO {
  DWORD dwFrameNumber; /* video; 0 for audio */
  WORD wKind;          /* LEGACY_PARSE_ code */
  WORD wReserved;
  WORD wWidth;
  WORD wHeight;
  DWORD dwTimeStamp;
  SYSTEMTIME stTime;
  BYTE abReserved[24];
  ULONGLONG llPosition;
  DWORD nHeaderLen;
  BYTE *pBuffer;
  DWORD nPayloadLen;
  BYTE *pPayload;
  BYTE abReserved2[32];
} PLAY_LEGACY_PARSE_INFO;

/* The caller's record of QV_PLAY_DecodeOneFrame. */
typedef struct _PLAY_DECODE_OUTPUT {
  DWORD dwType; /* LEGACY_TYPE_ code */
  DWORD dwSize; /* in: capacity of pBuffer; out: bytes written or needed */
  BYTE *pBuffer;
  DWORD dwWidth;
  DWORD dwHeight;
  DWORD dwTimeStamp;     /* ms; video */
  DWORD dwSampleRate;    /* audio */
  DWORD dwBitsPerSample; /* audio */
} PLAY_DECODE_OUTPUT;

typedef void (*PFN_LEGACY_INDEX)(LONG port, void *user);
typedef void (*PFN_LEGACY_DRAW)(LONG port, struct HDC__ *dc, void *user);
typedef void (*PFN_LEGACY_DECODE)(LONG port, BYTE *data, DWORD length, PLAY_LEGACY_FRAME_INFO *info, void *user,
                                  PLAY_LEGACY_TIME *time /* null for audio */);
typedef void (*PFN_LEGACY_DISPLAY)(LONG port, BYTE *data, DWORD length, DWORD width, DWORD height, DWORD stamp,
                                   DWORD type, DWORD reserved);
typedef void (*PFN_LEGACY_SNAPSHOT)(LONG port, DWORD length, BYTE *data, DWORD width, DWORD height, DWORD type);
typedef void (*PFN_LEGACY_PARSE)(LONG port, PLAY_LEGACY_PARSE_INFO *info, void *user);
typedef void (*PFN_LEGACY_SOURCE_BUFFER)(LONG port, DWORD queuedFrames, void *user, DWORD reserved);

/* Opening and closing. A port of 0x8000 or more given to OpenFile or
 * OpenStream is filed under exactly that number (FALSE when it is taken).
 * The file opens [files], the stream opens [at once], the closes [close]. */
KORVEX_API BOOL QV_PLAY_OpenFileW(PLAY_PORT port, const WCHAR *path);
KORVEX_API BOOL QV_PLAY_OpenFile(PLAY_PORT port, const char *path);
KORVEX_API BOOL QV_PLAY_OpenFileA(PLAY_PORT port, const char *path);
KORVEX_API PLAY_PORT QV_PLAY_OpenFileExW(const WCHAR *path);
KORVEX_API PLAY_PORT QV_PLAY_OpenFileEx(const char *path);
KORVEX_API PLAY_PORT QV_PLAY_OpenFileExA(const char *path);
KORVEX_API BOOL QV_PLAY_OpenStream(PLAY_PORT port, const void *head, DWORD headLength, DWORD reserved);
KORVEX_API PLAY_PORT QV_PLAY_OpenStreamEx(const void *head, DWORD headLength, DWORD reserved);
KORVEX_API BOOL QV_PLAY_CloseFile(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_CloseStream(PLAY_PORT port);

/* Play control. Play (which gives the player its window first), Pause,
 * Stop, PlayBack, the single frames and the seeks (SetCurrentFrameNum,
 * SetPlayedTime*, SetPlayTime, SetPlayPos): [play loop]. The speeds, volume,
 * colour, stream mode, CPU limit and ResetSourceBuffer: [picture]. The
 * inputs: [at once]. */
KORVEX_API BOOL QV_PLAY_Play(PLAY_PORT port, HWND window);
KORVEX_API BOOL QV_PLAY_Pause(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_Stop(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_PlayBack(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_Fast(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_Slow(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_SetPlaySpeed(PLAY_PORT port, LONG speed, DWORD slow);
KORVEX_API BOOL QV_PLAY_OneByOne(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_PlayBySingleFrame(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_OneByOneBack(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_PlayBySingleFrameBack(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_SetCurrentFrameNum(PLAY_PORT port, DWORD frame);
KORVEX_API BOOL QV_PLAY_SetPlayedTime(PLAY_PORT port, DWORD ms);
KORVEX_API BOOL QV_PLAY_SetPlayTime(PLAY_PORT port, DWORD ms);
KORVEX_API BOOL QV_PLAY_SetPlayedTimeEx(PLAY_PORT port, DWORD ms);
KORVEX_API BOOL QV_PLAY_SetPlayPos(PLAY_PORT port, float ratio);
/* Volume 0..0xFFFF; larger values count as 0xFFFF. */
KORVEX_API BOOL QV_PLAY_SetVolume(PLAY_PORT port, DWORD volume);
KORVEX_API BOOL QV_PLAY_SetVideoColor(PLAY_PORT port, LONG brightness, LONG contrast, LONG saturation, LONG hue,
                                      DWORD reserved);
KORVEX_API BOOL QV_PLAY_SetStreamMode(PLAY_PORT port, DWORD mode);
KORVEX_API BOOL QV_PLAY_SetCPULimitEx(PLAY_PORT port, DWORD limit);
KORVEX_API BOOL QV_PLAY_ResetSourceBuffer(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_InputData(PLAY_PORT port, const void *data, DWORD length, DWORD reserved);
KORVEX_API BOOL QV_PLAY_InputAudioData(PLAY_PORT port, const void *data, DWORD length);
KORVEX_API BOOL QV_PLAY_InputVideoData(PLAY_PORT port, const void *data, DWORD length);

/* Enable flags: [picture]. */
KORVEX_API BOOL QV_PLAY_OpenSound(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_PlaySound(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_CloseSound(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_SetParseOnly(PLAY_PORT port, DWORD parseOnly);
KORVEX_API BOOL QV_PLAY_SetPlayOption(PLAY_PORT port, DWORD render, DWORD sound);
KORVEX_API BOOL QV_PLAY_SetDecodeMode(PLAY_PORT port, DWORD mode);

/* Values read: [at once]. */
KORVEX_API DWORD QV_PLAY_GetFileTimeMilliSec(PLAY_PORT port);
KORVEX_API DWORD QV_PLAY_GetFileTime(PLAY_PORT port);
KORVEX_API DWORD QV_PLAY_GetFileTotalFrames(PLAY_PORT port);
KORVEX_API DWORD QV_PLAY_GetFileFrames(PLAY_PORT port);
KORVEX_API DWORD QV_PLAY_GetCurrentFrameNum(PLAY_PORT port);
KORVEX_API DWORD QV_PLAY_GetCurrFrameNum(PLAY_PORT port);
KORVEX_API DWORD QV_PLAY_GetPlayedFrames(PLAY_PORT port);
KORVEX_API DWORD QV_PLAY_GetPlayedFrameNum(PLAY_PORT port);
KORVEX_API DWORD QV_PLAY_GetCurrentFrameTime(PLAY_PORT port);
KORVEX_API DWORD QV_PLAY_GetPlayedTimeEx(PLAY_PORT port);
KORVEX_API DWORD QV_PLAY_GetPlayTime(PLAY_PORT port);
KORVEX_API DWORD QV_PLAY_GetCurrentFrameRate(PLAY_PORT port);
KORVEX_API DWORD QV_PLAY_GetCurrFrameRate(PLAY_PORT port);
KORVEX_API float QV_PLAY_GetPlayPos(PLAY_PORT port);
KORVEX_API float QV_PLAY_GetAverageBPS(PLAY_PORT port);
KORVEX_API float QV_PLAY_GetDynamicBPS(PLAY_PORT port);
KORVEX_API DWORD QV_PLAY_GetVolume(PLAY_PORT port);
KORVEX_API DWORD QV_PLAY_GetStreamMode(PLAY_PORT port, DWORD reserved);
KORVEX_API DWORD QV_PLAY_GetDecodeMode(PLAY_PORT port);
KORVEX_API BOOL QV_PLAY_GetPictureSize(PLAY_PORT port, LONG *width, LONG *height);
KORVEX_API BOOL QV_PLAY_GetVideoColor(PLAY_PORT port, LONG *brightness, LONG *contrast, LONG *saturation, LONG *hue,
                                      DWORD reserved);
KORVEX_API BOOL QV_PLAY_GetCPULimitEx(PLAY_PORT port, DWORD *limit);
/* The 64-byte head of the recording; *size below 64 asks for the size (set
 * to 64, or to 0 for a format without such a head). */
KORVEX_API BOOL QV_PLAY_GetFileHead(PLAY_PORT port, BYTE *buffer, DWORD *size);

/* Viewports: region 0..3; enable 0 removes the region's viewport. [picture]
 * to add one, [drawing] to remove one. */
KORVEX_API BOOL QV_PLAY_SetDisplayRegion(PLAY_PORT port, DWORD region, const RECT *source, HWND window, DWORD enable);

/* Snapshots of the picture shown, as 24-bit BMP files: [drawing], then
 * [files]. */
KORVEX_API BOOL QV_PLAY_SnapshotW(PLAY_PORT port, const WCHAR *path);
KORVEX_API BOOL QV_PLAY_SnapShot(PLAY_PORT port, const char *path);
KORVEX_API BOOL QV_PLAY_SnapshotA(PLAY_PORT port, const char *path);

/* Callbacks and window messages. Each setter replaces the port's earlier
 * setting; the decode, display and snapshot callbacks share one engine
 * callback whose output format the display and snapshot setters reset to
 * "as decoded". The setters are [at once]. */
KORVEX_API BOOL QV_PLAY_SetFileEndMsg(PLAY_PORT port, HWND window, UINT message /* 0x400 or more */);
KORVEX_API BOOL QV_PLAY_SetMsgWnd(PLAY_PORT port, HWND window);
KORVEX_API BOOL QV_PLAY_SetIndexInfoCallBack(PLAY_PORT port, PFN_LEGACY_INDEX callback, void *user);
KORVEX_API BOOL QV_PLAY_RegisterDrawDCFun(PLAY_PORT port, PFN_LEGACY_DRAW callback, void *user);
KORVEX_API BOOL QV_PLAY_SetDecCallBack(PLAY_PORT port, PFN_LEGACY_DECODE callback, DWORD format);
KORVEX_API BOOL QV_PLAY_SetDecCallBackEx(PLAY_PORT port, PFN_LEGACY_DECODE callback, void *user, DWORD reserved,
                                         DWORD format);
KORVEX_API BOOL QV_PLAY_SetDisplayCallBack(PLAY_PORT port, PFN_LEGACY_DISPLAY callback);
KORVEX_API BOOL QV_PLAY_SetSnapShotCallBack(PLAY_PORT port, PFN_LEGACY_SNAPSHOT callback);
KORVEX_API BOOL QV_PLAY_SetParseCallBackEx(PLAY_PORT port, PFN_LEGACY_PARSE callback, void *user);
KORVEX_API BOOL QV_PLAY_SetSourceBufferCB(PLAY_PORT port, DWORD threshold /* 0..150 */,
                                          PFN_LEGACY_SOURCE_BUFFER callback, void *user, DWORD reserved);
/* Stream players only: mode 1 or 2 drops a source-buffer callback. */
KORVEX_API BOOL QV_PLAY_SetStreamOpenMode(PLAY_PORT port, DWORD mode);
/* Pull decoding: feeds a stream player (data may be null), then hands out the
 * next decoded frame. *count receives the frames still waiting. A buffer
 * that is null or too small answers FALSE with the size needed in dwSize;
 * the frame is kept for the next call. [play loop]. */
KORVEX_API BOOL QV_PLAY_DecodeOneFrame(PLAY_PORT port, const void *data, DWORD length, DWORD format,
                                       PLAY_DECODE_OUTPUT *output, DWORD *count);

/* Kept for older callers; they do nothing. */
KORVEX_API LONG QV_PLAY_GetLastError(PLAY_PORT port);            /* 0 */
KORVEX_API LONG QV_PLAY_GetSourceBufferRemain(PLAY_PORT port);   /* 0 */
KORVEX_API LONG QV_PLAY_RefreshPlay(PLAY_PORT port);             /* 0 */
KORVEX_API LONG QV_PLAY_SetCPULimit(PLAY_PORT port);             /* 0 */
KORVEX_API LONG QV_PLAY_GetCPULimit(PLAY_PORT port);             /* 0 */
KORVEX_API LONG QV_PLAY_GetColorKey(PLAY_PORT port);             /* 0 */
KORVEX_API LONG QV_PLAY_GetPicQuality(PLAY_PORT port, DWORD a);  /* 0 */
KORVEX_API LONG QV_PLAY_SetPicQuality(PLAY_PORT port, DWORD a);  /* 0 */
KORVEX_API LONG QV_PLAY_GetIndexInfo(PLAY_PORT port, DWORD a, DWORD b); /* 0 */
KORVEX_API LONG QV_PLAY_SetOverlayMode(PLAY_PORT port, DWORD a, DWORD b); /* 0 */
KORVEX_API LONG QV_PLAY_SetParseCallBack(PLAY_PORT port, DWORD a, DWORD b, DWORD c); /* 0 */
KORVEX_API LONG QV_PLAY_ConvertToBMPFile(const void *a, DWORD b, DWORD c, DWORD d, DWORD e, DWORD f,
                                         const char *g); /* 0 */
KORVEX_API LONG QV_PLAY_ConvertToBMPFileEx(const void *a, DWORD b, DWORD c, DWORD d, DWORD e, DWORD f, DWORD g,
                                           DWORD h, const char *i); /* 0 */
KORVEX_API LONG QV_PLAY_GetStreamOpenMode(PLAY_PORT port);  /* -1 */
KORVEX_API LONG QV_PLAY_InitDDraw(HWND window);             /* 1 */
KORVEX_API LONG QV_PLAY_ResetSourceBufFlag(PLAY_PORT port); /* 1 */
KORVEX_API LONG QV_PLAY_RealeseDDraw(void);                 /* 1 */
KORVEX_API void QV_PLAY_EnableIndexThread(DWORD enable);

/* ---- the QV_PlayM4_ family ----
 * A second face of the port family, with names and argument lists of its
 * own. It hands out no port numbers: callers choose 0..0x7FFF. Each function
 * waits as its namesake of the port family (OneByOne as a single frame,
 * SetColor as SetVideoColor, CatchPic as a snapshot, PlaySoundShare and
 * StopSoundShare as the enable flags). */
KORVEX_API BOOL QV_PlayM4_OpenFile(PLAY_PORT port, const char *path);
KORVEX_API BOOL QV_PlayM4_OpenStream(PLAY_PORT port, const void *head, DWORD headLength, DWORD bufferSize);
KORVEX_API BOOL QV_PlayM4_CloseFile(PLAY_PORT port);
KORVEX_API BOOL QV_PlayM4_CloseStream(PLAY_PORT port);
KORVEX_API BOOL QV_PlayM4_SetStreamOpenMode(PLAY_PORT port, DWORD mode);
KORVEX_API BOOL QV_PlayM4_Play(PLAY_PORT port, HWND window);
/* Non-zero pauses; zero resumes at speed 1. */
KORVEX_API BOOL QV_PlayM4_Pause(PLAY_PORT port, DWORD pause);
KORVEX_API BOOL QV_PlayM4_Stop(PLAY_PORT port);
KORVEX_API BOOL QV_PlayM4_Fast(PLAY_PORT port);
KORVEX_API BOOL QV_PlayM4_Slow(PLAY_PORT port);
KORVEX_API BOOL QV_PlayM4_OneByOne(PLAY_PORT port);
KORVEX_API BOOL QV_PlayM4_SetPlayPos(PLAY_PORT port, float ratio);
KORVEX_API float QV_PlayM4_GetPlayPos(PLAY_PORT port);
/* Wait up to about 15 s for the key-frame index of a file (then [at once]). */
KORVEX_API DWORD QV_PlayM4_GetFileTime(PLAY_PORT port);
KORVEX_API DWORD QV_PlayM4_GetFileTotalFrames(PLAY_PORT port);
KORVEX_API DWORD QV_PlayM4_GetPlayedTime(PLAY_PORT port);
KORVEX_API DWORD QV_PlayM4_GetPlayedFrames(PLAY_PORT port);
KORVEX_API DWORD QV_PlayM4_GetCurrentFrameRate(PLAY_PORT port);
KORVEX_API DWORD QV_PlayM4_GetFileHeadLength(void);
KORVEX_API BOOL QV_PlayM4_SetColor(PLAY_PORT port, DWORD region, LONG brightness, LONG contrast, LONG saturation,
                                   LONG hue);
KORVEX_API BOOL QV_PlayM4_GetColor(PLAY_PORT port, DWORD region, LONG *brightness, LONG *contrast, LONG *saturation,
                                   LONG *hue);
KORVEX_API BOOL QV_PlayM4_SetDisplayRegion(PLAY_PORT port, DWORD region, const RECT *source, HWND window,
                                           DWORD enable);
KORVEX_API BOOL QV_PlayM4_GetPictureSize(PLAY_PORT port, LONG *width, LONG *height);
KORVEX_API BOOL QV_PlayM4_SetVolume(PLAY_PORT port, DWORD volume);
KORVEX_API DWORD QV_PlayM4_GetVolume(PLAY_PORT port);
KORVEX_API BOOL QV_PlayM4_PlaySoundShare(PLAY_PORT port);
KORVEX_API BOOL QV_PlayM4_StopSoundShare(PLAY_PORT port);
KORVEX_API LONG QV_PlayM4_StopSound(void); /* 0 */
KORVEX_API BOOL QV_PlayM4_ResetSourceBuffer(PLAY_PORT port);
KORVEX_API BOOL QV_PlayM4_InputData(PLAY_PORT port, const void *data, DWORD length);
KORVEX_API BOOL QV_PlayM4_RigisterDrawFun(PLAY_PORT port, PFN_LEGACY_DRAW callback, void *user);
KORVEX_API BOOL QV_PlayM4_SetFileEndMsg(PLAY_PORT port, HWND window, UINT message);
KORVEX_API BOOL QV_PlayM4_CatchPic(PLAY_PORT port, const char *path);
/* Kept for older callers; they do nothing and answer 0. */
KORVEX_API LONG QV_PlayM4_GetPort(LONG *port);
KORVEX_API LONG QV_PlayM4_FreePort(PLAY_PORT port);
KORVEX_API LONG QV_PlayM4_GetColorKey(PLAY_PORT port);
KORVEX_API LONG QV_PlayM4_GetLastError(PLAY_PORT port);
KORVEX_API LONG QV_PlayM4_GetSourceBufferRemain(PLAY_PORT port);
KORVEX_API LONG QV_PlayM4_PlaySound(PLAY_PORT port);
KORVEX_API LONG QV_PlayM4_RefreshPlay(PLAY_PORT port);
KORVEX_API LONG QV_PlayM4_GetPictureQuality(PLAY_PORT port, DWORD a);
KORVEX_API LONG QV_PlayM4_RefreshPlayEx(PLAY_PORT port, DWORD a);
KORVEX_API LONG QV_PlayM4_SetPicQuality(PLAY_PORT port, DWORD a);

/* ---- the instance family ----
 * 128 instances, each showing one live stream through port i of the port
 * family. Handles are ids 1..128 (instance number + 1); 0 and larger values
 * name no instance. Stop and ReleaseInstance close the port [close];
 * InsertBuffer is [at once] but for the first, which opens the port and
 * plays it into the window of Start [play loop]; StartAudio, StopAudio and
 * SetAudioVolume are [picture], CaptureBmpFile a snapshot; the rest [at
 * once]. Start and InsertBuffer wait for an InsertBuffer of the same
 * instance under way. */
typedef DWORD PLAY_INSTANCE;
#define INSTANCE_COUNT 128u
#define INSTANCE_NONE 0xFFFFFFFFu
#define INST_E_FAIL (-1)
#define INST_E_BAD_INSTANCE (-11)
#define INST_E_INPUT (-12)
/* Type codes the instance decode callback receives. */
#define INST_TYPE_YUY2 1u
#define INST_TYPE_I420 3u
#define INST_TYPE_AUDIO 100u
/* Decode selections of SetDecCBStream. */
#define INST_DECODE_VIDEO 1u
#define INST_DECODE_AUDIO 2u
#define INST_DECODE_BOTH 3u

typedef void (*PFN_INSTANCE_DECODE)(PLAY_INSTANCE instance, BYTE *data, DWORD length, PLAY_LEGACY_FRAME_INFO *info,
                                    void *user, PLAY_LEGACY_TIME *time /* null for audio */);

KORVEX_API PLAY_INSTANCE GetInstance(void);
KORVEX_API LONG ReleaseInstance(PLAY_INSTANCE instance);
KORVEX_API LONG Start(PLAY_INSTANCE instance, HWND window, DWORD reserved);
KORVEX_API LONG Stop(PLAY_INSTANCE instance);
/* The first buffer (64 bytes or more) is both the stream head and data. */
KORVEX_API LONG InsertBuffer(PLAY_INSTANCE instance, const BYTE *data, DWORD length);
KORVEX_API LONG StartAudio(PLAY_INSTANCE instance);
KORVEX_API LONG StopAudio(PLAY_INSTANCE instance);
KORVEX_API LONG SetAudioVolume(PLAY_INSTANCE instance, LONG volume /* 0..100 */);
KORVEX_API LONG GetAudioVolume(PLAY_INSTANCE instance, LONG *volume);
KORVEX_API LONG RefreshImage(PLAY_INSTANCE instance);
KORVEX_API LONG CaptureBmpFile(PLAY_INSTANCE instance, const char *path);
KORVEX_API LONG GetFrameRate(PLAY_INSTANCE instance, LONG *rate);
KORVEX_API LONG GetBitRate(PLAY_INSTANCE instance, LONG *rate);
KORVEX_API LONG GetTotalFrames(PLAY_INSTANCE instance, LONG *frames);
KORVEX_API LONG SetDecCBStream(PLAY_INSTANCE instance, DWORD selection);
/* One callback for all instances: the last one set wins. */
KORVEX_API LONG SetDecCallBack(PLAY_INSTANCE instance, PFN_INSTANCE_DECODE callback, void *user);
KORVEX_API LONG GetDecoderError(void);

static_assert(sizeof(PLAY_LEGACY_FRAME_INFO) == 20, "PLAY_LEGACY_FRAME_INFO layout");
static_assert(sizeof(PLAY_LEGACY_TIME) == 16, "PLAY_LEGACY_TIME layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PLAY_LEGACY_PARSE_INFO) == 112, "PLAY_LEGACY_PARSE_INFO layout");
static_assert(sizeof(PLAY_DECODE_OUTPUT) == 32, "PLAY_DECODE_OUTPUT layout");
#endif
/* ---- the RZ_ family ----
 * A handle face over the core for callers of an older playing interface:
 * results are 0 or the small negative RZ_E_ numbers, times are seconds and
 * speeds are powers of two. Its handles are core PLAY_HANDLEs with a 96-byte
 * extension (RZ_EXTENSION). Paths are in the system code page. The opens are
 * [files] (a stream's [at once]), the closes [close]; Play, Stop, Pause,
 * SetPlayTime and the single frames [play loop]; PlaySound, StopSound,
 * SetVolume, SetSpeed and SetDecodeCallBack [picture]; the recordings and
 * the snapshot [files] (the snapshot [drawing] first); InputData, the reads
 * and the other setters [at once]. */
#define RZ_OK 0
#define RZ_E_BAD_ARG (-1) /* a null pointer, or a handle that is not open */
#define RZ_E_UNKNOWN_FUNCTION (-3)
#define RZ_E_FILE_FORMAT (-4)
#define RZ_E_STREAM_FORMAT (-7)
#define RZ_E_INPUT_FULL (-8)
#define RZ_E_CREATE_FILE (-9)
#define RZ_E_FAIL (-10)

#define RZ_VERSION 0x30006

/* Notice types of RZ_SetMessage. */
#define RZ_MSG_FILE_END 1u
#define RZ_MSG_SNAPSHOT 2u
#define RZ_MSG_RECORD_FULL 3u

/* A recording whose file has reached this many bytes posts the record-full
 * notice after every further frame; writing goes on. */
#define RZ_RECORD_FULL_BYTES 0x7FF00000u

/* RZ_DECODE_INFO.dwType */
#define RZ_FRAME_YV12 3u
#define RZ_FRAME_UYVY 4u
#define RZ_FRAME_I420 5u
#define RZ_FRAME_YUY2 6u
#define RZ_FRAME_AUDIO 7u
#define RZ_FRAME_BGR24 8u
#define RZ_FRAME_NV12 100u

/* A frame handed to the decode callback. Audio frames carry only dwType. */
typedef struct _RZ_DECODE_INFO {
  DWORD dwWidth;
  DWORD dwHeight;
  DWORD dwTimeStamp; /* ms, as the stream gave it */
  DWORD dwType;
  DWORD dwFrameRate; /* frames a second, 25 while none is measured */
} RZ_DECODE_INFO;

/* The decoded picture or PCM and its description; lent for the call only. */
typedef void (*PFN_RZ_DECODE)(PLAY_HANDLE handle, const BYTE *data, DWORD length, const RZ_DECODE_INFO *info,
                              void *user);
/* Called after the picture is drawn into a window, with its device context. */
typedef void (*PFN_RZ_DRAW)(PLAY_HANDLE handle, struct HDC__ *dc, void *user);

/* A window message the family posts: uMessage to hWnd with wParam and lParam
 * (the handle). */
typedef struct _RZ_NOTICE {
  HWND hWnd;
  UINT uMessage;
  WPARAM wParam;
  LPARAM lParam;
} RZ_NOTICE;

/* The per-handle extension area of this family. */
typedef struct _RZ_EXTENSION {
  HANDLE hRecordFile; /* the running recording's file, or 0 */
  RZ_NOTICE stFileEnd; /* wParam 0 */
  BYTE abReserved1[12];
  RZ_NOTICE stSnapshot; /* wParam: the address of the last snapshot's path */
  BYTE abReserved2[12];
  RZ_NOTICE stRecordFull; /* wParam 0 */
  BYTE abReserved3[12];
  PFN_RZ_DECODE pfnDecode;
  PFN_RZ_DRAW pfnDraw;
} RZ_EXTENSION;

KORVEX_API LONG RZ_GetVersion(LONG *version);
/* Whether the family offers `name` (without its RZ_ prefix, in any case):
 * *known 1 and RZ_OK, or *known 0 and RZ_E_UNKNOWN_FUNCTION. */
KORVEX_API LONG RZ_QueryFunction(const char *name, LONG *known);

KORVEX_API LONG RZ_OpenFile(const char *path, PLAY_HANDLE *out);
KORVEX_API LONG RZ_OpenStream(const void *head, DWORD headLength, DWORD flag, PLAY_HANDLE *out);
/* Stop a running recording, then close the handle. RZ_E_BAD_ARG for a handle
 * that is not open; RZ_E_FAIL from inside one of the handle's callbacks. */
KORVEX_API LONG RZ_CloseFile(PLAY_HANDLE handle);
KORVEX_API LONG RZ_CloseStream(PLAY_HANDLE handle);
KORVEX_API LONG RZ_InputData(PLAY_HANDLE handle, const void *data, DWORD length);

KORVEX_API LONG RZ_PlaySound(PLAY_HANDLE handle);
KORVEX_API LONG RZ_StopSound(PLAY_HANDLE handle);
KORVEX_API LONG RZ_SetVolume(PLAY_HANDLE handle, DWORD volume);
/* Plays into the whole client area of `window`; a null window takes the
 * picture out of the window it was played into. */
KORVEX_API LONG RZ_Play(PLAY_HANDLE handle, HWND window);
KORVEX_API LONG RZ_Stop(PLAY_HANDLE handle);
KORVEX_API LONG RZ_Pause(PLAY_HANDLE handle, DWORD unused);
KORVEX_API LONG RZ_SetPlayTime(PLAY_HANDLE handle, LONG seconds);
/* The time played in microseconds. Past what 31 bits hold (about 35.8
 * minutes) it stores 0x7FFFFFFF and answers RZ_E_FAIL. */
KORVEX_API LONG RZ_GetPlayTime(PLAY_HANDLE handle, LONG *microseconds);
KORVEX_API LONG RZ_GetFileTime(PLAY_HANDLE handle, LONG *seconds);
/* Speed 2 to the power n (clamped to 1/64..64). */
KORVEX_API LONG RZ_SetSpeed(PLAY_HANDLE handle, LONG n);
KORVEX_API LONG RZ_GetSpeed(PLAY_HANDLE handle, LONG *n);
KORVEX_API LONG RZ_OneByOne(PLAY_HANDLE handle);
KORVEX_API LONG RZ_OneByOneBack(PLAY_HANDLE handle);

/* Records the stream as the player takes it from its parser: the source's
 * 64-byte head (none for a Rook source), then every frame's header and
 * payload. A recording already running is stopped first. RZ_E_CREATE_FILE
 * when the file cannot be created or its head cannot be written. A write
 * that fails ends the writing and posts the record-full notice once. */
KORVEX_API LONG RZ_StartRecord(PLAY_HANDLE handle, const char *path);
/* Waits for a frame being written and closes the file. RZ_E_FAIL when a
 * write of the recording failed (the file holds the frames before it). */
KORVEX_API LONG RZ_StopRecord(PLAY_HANDLE handle);
/* A 24-bit BMP of the shown picture; the file is made before the picture is
 * taken. RZ_E_FAIL when there is no picture or a write fails. The snapshot
 * notice carries the address of a copy of the path that stays valid while
 * the library is loaded. */
KORVEX_API LONG RZ_Snapshot(PLAY_HANDLE handle, const char *path);
KORVEX_API LONG RZ_GetPictureSize(PLAY_HANDLE handle, LONG *width, LONG *height);

/* Sets the window and message of a notice (RZ_MSG_); RZ_E_FAIL for another
 * type. */
KORVEX_API LONG RZ_SetMessage(PLAY_HANDLE handle, DWORD type, HWND window, UINT message);
/* Decoded frames as decoded; a handle without a window then decodes without
 * showing. A null callback stops the calls. */
KORVEX_API LONG RZ_SetDecodeCallBack(PLAY_HANDLE handle, PFN_RZ_DECODE callback, void *user);
KORVEX_API LONG RZ_SetDrawCallBack(PLAY_HANDLE handle, PFN_RZ_DRAW callback, void *user);

/* Kept for callers of the older interface; they do nothing and answer 0. */
KORVEX_API LONG RZ_Free(void);
KORVEX_API LONG RZ_Initial(DWORD reserved);
KORVEX_API LONG RZ_Refresh(PLAY_HANDLE handle);

static_assert(sizeof(RZ_DECODE_INFO) == 20, "RZ_DECODE_INFO layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(RZ_NOTICE) == 16, "RZ_NOTICE layout");
static_assert(sizeof(RZ_EXTENSION) == 96, "RZ_EXTENSION layout");
#endif

#endif
