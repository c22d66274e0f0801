// The own MPEG-4 video decoder of the recorders' two MPEG-4 framings: frames
// with a 32-bit frame-header word of the recorders' own (Mpeg4DecCreate) and
// elementary-stream frames with start codes (Mpeg4IsoDecCreate). One opaque
// state per stream; the same set-output, decode and destroy calls serve both.
#pragma once

#include "platform/kernel/wintypes.h"

struct MPEG4_DEC_STATE;

// Decode options.
constexpr DWORD MPEG4_DEC_NO_DEBLOCK = 0x1;  // write the picture as decoded
constexpr DWORD MPEG4_DEC_RAW_OUTPUT = 0x2;  // copy the internal planes unconverted

// Output format codes (index in bits 8..10, bytes per pixel in bits 0..2).
constexpr DWORD MPEG4_FORMAT_YUY2 = 0x102;
constexpr DWORD MPEG4_FORMAT_BGRX = 0x204;
constexpr DWORD MPEG4_FORMAT_BGR24 = 0x303;
constexpr DWORD MPEG4_FORMAT_RGB565 = 0x402;
constexpr DWORD MPEG4_FORMAT_RGB555 = 0x502;
constexpr DWORD MPEG4_FORMAT_I420 = 0x601;

// Which implementation Mpeg4DecCreate builds: by the processor (SSE present),
// or forced for tests. The SSE build refuses frames with wrong header markers
// and clamps out-of-range motion vectors instead of zeroing them.
enum MPEG4_DEC_BUILD { MPEG4_BUILD_AUTO = 0, MPEG4_BUILD_PORTABLE = 1, MPEG4_BUILD_SSE = 2 };
void Mpeg4DecSelectBuild(MPEG4_DEC_BUILD build);

// Bytes a caller-supplied memory block needs for a decoder of this size
// (0 for an unsupported size). Width and height must be even, 2..4080.
size_t Mpeg4DecMemorySize(DWORD width, DWORD height);

// Null when the size is unsupported or memory cannot be had. With memory
// null the decoder allocates and frees its own block.
MPEG4_DEC_STATE *Mpeg4DecCreate(DWORD width, DWORD height, void *memory);
MPEG4_DEC_STATE *Mpeg4IsoDecCreate(DWORD width, DWORD height, void *memory);

// Stride in bytes of the destination rows (negative: bottom-up buffer).
// Formats other than the six above, a byte count that does not match the
// format, or planar output with a negative stride leave no output format.
void Mpeg4DecSetOutput(MPEG4_DEC_STATE *state, LONG stride, DWORD format);

// Decodes one frame of `length` bytes. With a destination the picture is
// written in the output format at the open width and height (never more), or
// with MPEG4_DEC_RAW_OUTPUT as the internal planes (Mpeg4DecRawSize bytes).
// Returns 0 when no picture was produced (nothing is written then), else a
// non-zero count of the variant: the frame length, 8 for a solid picture,
// or the number of bytes the start-code frame used, plus one.
DWORD Mpeg4DecDecode(MPEG4_DEC_STATE *state, const BYTE *frame, DWORD length, BYTE *destination,
                     DWORD options);

// Deblocks a picture in the internal layout (luma S x H at picture, chroma
// after it) and writes it in the output format; nothing when destination is
// null.
void Mpeg4DecOutputPicture(MPEG4_DEC_STATE *state, const BYTE *picture, BYTE *destination,
                           DWORD options);

// Bytes of a raw output: the internal pitch S times H luma rows and H/2
// chroma rows.
size_t Mpeg4DecRawSize(const MPEG4_DEC_STATE *state);

void Mpeg4DecDestroy(MPEG4_DEC_STATE *state);
