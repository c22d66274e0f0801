// Creation, memory layout and the exported calls, which dispatch through the
// entry words stored before every state.
#include "korvex/decoders/mpeg4/mpeg4_decoder.h"

#include <cpuid.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "korvex/decoders/mpeg4/decoder_state.h"
#include "korvex/decoders/mpeg4/variants.h"

using mpeg4::Entry;
using mpeg4::Picture;
using mpeg4::Variant;

namespace {

// The state is aligned to 128 at least 128 bytes into the block, which leaves room for the 32-byte
// entry words in front of it.
constexpr size_t kStateAlign = 128;
constexpr size_t kEntryBytes = 32;
constexpr int kMaxDimension = 4080;
// This matches the frame-header length mask, so every accepted declared length fits the swap copy.
constexpr size_t kSwapBytes = 0x3FFFC;
// The above-row guards are non-zero, so intra prediction never treats the row above the picture as
// intra. kGuardSide is a predicted entry with a zero vector.
constexpr uint16_t kGuardAboveEven = 0x91C1, kGuardAboveOdd = 0x7F2F, kGuardSide = 0x100;

// This is read once per Mpeg4DecCreate, so a change affects only states created after it.
std::atomic<int> g_build{MPEG4_BUILD_AUTO};

// CPUID leaf 1, EDX bit 25 is the SSE feature flag.
bool ProcessorHasSse() {
  unsigned a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 25));
}

size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

struct Layout {
  int W, H, S, mbw, mbh;
  size_t luma_plane, chroma_plane, info, records, columns, swap;
  size_t total;
};

// Sizes must be even and within 2..4080. For example, 350 x 240 gives W 352, S 384 and 22 x 15
// macroblocks. Planes have 16 luma or 8 chroma border rows above and below. Three pictures exist,
// the info grid has one guard row and two guard columns, and 2 * 128 bytes are slack for
// alignment.
bool ComputeLayout(DWORD width, DWORD height, Variant variant, Layout *l) {
  if (width < 2 || height < 2 || width > kMaxDimension || height > kMaxDimension ||
      (width & 1) || (height & 1))
    return false;
  l->W = static_cast<int>(AlignUp(width, 16));
  l->H = static_cast<int>(AlignUp(height, 16));
  l->S = l->W + 32;
  l->mbw = l->W / 16;
  l->mbh = l->H / 16;
  l->luma_plane = AlignUp(static_cast<size_t>(l->H + 32) * l->S, 64);
  l->chroma_plane = AlignUp(static_cast<size_t>(l->H / 2 + 16) * l->S, 64);
  l->info = AlignUp(static_cast<size_t>(l->mbw + 2) * (l->mbh + 1) * sizeof(uint16_t), 64);
  l->records = AlignUp(static_cast<size_t>(l->mbw) * 6 * 16 * sizeof(int16_t), 64);
  l->columns = AlignUp(static_cast<size_t>(l->W) * 32, 64);
  l->swap = variant == Variant::FrameHeader ? AlignUp(kSwapBytes, 64) : 0;
  l->total = kStateAlign * 2 + AlignUp(sizeof(MPEG4_DEC_STATE), 64) +
             3 * (l->luma_plane + l->chroma_plane) + l->info + 2 * l->records + l->columns +
             l->swap;
  return true;
}

Entry *EntryOf(const MPEG4_DEC_STATE *state) {
  return reinterpret_cast<Entry *>(reinterpret_cast<uintptr_t>(state) - kEntryBytes);
}

// Bits 8..10 select the format and bits 0..2 give the bytes per pixel. Format 6 needs a positive
// stride. An unusable choice resets the index to 0, which disables output, but the stride is kept
// either way.
void SetOutput(MPEG4_DEC_STATE *state, LONG stride, DWORD format) {
  mpeg4::OutputFormat chosen{};
  int index = static_cast<int>((format >> 8) & 7);
  bool usable = mpeg4::SelectOutput(index, static_cast<int>(format & 7), &chosen) &&
                !(index == 6 && stride <= 0);
  state->output = usable ? chosen : mpeg4::OutputFormat{};
  state->stride = stride;
}

// Deblocks with the quantiser of the last decoded picture; before the first
// one there is none, and the picture is written as given.
void OutputPicture(MPEG4_DEC_STATE *state, const BYTE *picture, BYTE *destination,
                   DWORD options) {
  // The caller's picture holds H luma rows of pitch S followed by the chroma rows, the size
  // Mpeg4DecRawSize reports. Deblocking writes into `spare`.
  if (!picture || !destination || state->output.index == 0) return;
  const Picture in{const_cast<uint8_t *>(picture),
                   const_cast<uint8_t *>(picture) + static_cast<size_t>(state->H) * state->S};
  if ((options & MPEG4_DEC_NO_DEBLOCK) || state->qp == 0) {
    mpeg4::WritePicture(state, in, destination);
    return;
  }
  mpeg4::Deblock(state, in, state->spare, state->qp);
  mpeg4::WritePicture(state, state->spare, destination);
}

// Caller-supplied memory is not freed: `allocation` is null then.
void Destroy(MPEG4_DEC_STATE *state) { std::free(state->allocation); }

// Both builds of the frame-header decoder share one code path; the state's
// `sse` flag switches on the SSE build's header checks and vector clamping.
constexpr Entry kFrameHeader = {SetOutput, mpeg4::DecodeFrameHeaderFrame, OutputPicture, Destroy};
constexpr Entry kStartCode = {SetOutput, mpeg4::DecodeStartCodeFrame, OutputPicture, Destroy};

// Caller memory must hold Mpeg4DecMemorySize bytes. All three pictures start flat (luma 16, chroma
// 128, borders included), so prediction before any intra picture reads a uniform picture. The
// entry words are written last.
MPEG4_DEC_STATE *Create(DWORD width, DWORD height, void *memory, Variant variant, bool sse) {
  Layout l;
  if (!ComputeLayout(width, height, variant, &l)) return nullptr;
  void *block = memory ? memory : std::calloc(1, l.total);
  if (!block) return nullptr;
  uint8_t *base = static_cast<uint8_t *>(block);
  auto *state = reinterpret_cast<MPEG4_DEC_STATE *>(
      AlignUp(reinterpret_cast<uintptr_t>(base) + kStateAlign, kStateAlign));
  std::memset(static_cast<void *>(state), 0, sizeof(*state));
  uint8_t *next = reinterpret_cast<uint8_t *>(state) + AlignUp(sizeof(MPEG4_DEC_STATE), 64);
  auto take = [&next](size_t bytes) {
    uint8_t *p = next;
    next += bytes;
    return p;
  };

  state->allocation = memory ? nullptr : block;
  state->variant = variant;
  state->sse = sse;
  state->width = static_cast<int>(width);
  state->height = static_cast<int>(height);
  state->W = l.W;
  state->H = l.H;
  state->S = l.S;
  state->mbw = l.mbw;
  state->mbh = l.mbh;
  Picture *pictures[3] = {&state->pictures[0], &state->pictures[1], &state->spare};
  for (Picture *p : pictures) {
    p->luma = take(l.luma_plane) + 16 * l.S + 16;
    p->chroma = take(l.chroma_plane) + 8 * l.S + 8;
    std::memset(p->luma - 16 * l.S - 16, 16, l.luma_plane);
    std::memset(p->chroma - 8 * l.S - 8, 128, l.chroma_plane);
  }
  state->info_pitch = l.mbw + 2;
  auto *info = reinterpret_cast<uint16_t *>(take(l.info));
  for (int i = 0; i < state->info_pitch; ++i) info[i] = (i & 1) ? kGuardAboveOdd : kGuardAboveEven;
  for (int r = 1; r <= l.mbh; ++r) {
    info[r * state->info_pitch] = kGuardSide;
    info[r * state->info_pitch + l.mbw + 1] = kGuardSide;
  }
  // `info` points past the guard row and left guard column, so index -1 and -info_pitch reach
  // guards at the edges.
  state->info = info + state->info_pitch + 1;
  state->records[0] = reinterpret_cast<int16_t *>(take(l.records));
  state->records[1] = reinterpret_cast<int16_t *>(take(l.records));
  state->deblock_columns = take(l.columns);
  state->swap = l.swap ? take(l.swap) : nullptr;

  *EntryOf(state) = variant == Variant::StartCode ? kStartCode : kFrameHeader;
  return state;
}

}  // namespace

void Mpeg4DecSelectBuild(MPEG4_DEC_BUILD build) { g_build = build; }

// The frame-header layout includes the swap buffer, so this size also covers a start-code state.
size_t Mpeg4DecMemorySize(DWORD width, DWORD height) {
  Layout l;
  return ComputeLayout(width, height, Variant::FrameHeader, &l) ? l.total : 0;
}

MPEG4_DEC_STATE *Mpeg4DecCreate(DWORD width, DWORD height, void *memory) {
  int build = g_build;
  // Any build value other than SSE, or AUTO on a processor with SSE, gives the plain build.
  bool sse = build == MPEG4_BUILD_SSE || (build == MPEG4_BUILD_AUTO && ProcessorHasSse());
  return Create(width, height, memory, Variant::FrameHeader, sse);
}

MPEG4_DEC_STATE *Mpeg4IsoDecCreate(DWORD width, DWORD height, void *memory) {
  // The start-code variant never uses the SSE flag.
  return Create(width, height, memory, Variant::StartCode, false);
}

void Mpeg4DecSetOutput(MPEG4_DEC_STATE *state, LONG stride, DWORD format) {
  EntryOf(state)->set_output(state, stride, format);
}

DWORD Mpeg4DecDecode(MPEG4_DEC_STATE *state, const BYTE *frame, DWORD length, BYTE *destination,
                     DWORD options) {
  return EntryOf(state)->decode(state, frame, length, destination, options);
}

void Mpeg4DecOutputPicture(MPEG4_DEC_STATE *state, const BYTE *picture, BYTE *destination,
                           DWORD options) {
  EntryOf(state)->output_picture(state, picture, destination, options);
}

// For example, S 384 and H 240 give 138240 bytes.
size_t Mpeg4DecRawSize(const MPEG4_DEC_STATE *state) {
  return static_cast<size_t>(state->S) * state->H * 3 / 2;
}

void Mpeg4DecDestroy(MPEG4_DEC_STATE *state) {
  // A null state is ignored.
  if (state) EntryOf(state)->destroy(state);
}
