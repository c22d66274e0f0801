// Output of finished pictures: the six pixel writers with their colour
// conversion, the matching solid fills of not-coded frames, and raw copies.
#include <cstring>

#include "korvex/decoders/mpeg4/decoder_state.h"
#include "korvex/decoders/mpeg4/vlc_tables.h"

namespace mpeg4 {
namespace {

// One converted pixel; luma is the clamped luma term alone, which the BGRX writer stores in the
// fourth byte.
struct Rgb {
  uint8_t b, g, r, luma;
};

// Converts pixels with a shared chroma sample.
class Converter {
 public:
  // The reference keeps the tables returned by GetTables, so they must outlive every Converter.
  Converter() : t_(GetTables()) {}
  // Green takes a term from both chroma samples, while blue depends only on u and red only on v;
  // the three sums are kept until the next SetChroma.
  void SetChroma(uint8_t u, uint8_t v) {
    ub_ = t_.u_terms[u][0];
    ug_ = t_.u_terms[u][1] + t_.v_terms[v][0];
    vr_ = t_.v_terms[v][1];
  }
  // Table terms carry 6 fraction bits: each channel is the luma term plus that channel's chroma
  // sum, shifted down by 6 and passed through Clamp255.
  Rgb Pixel(uint8_t y) const {
    int l = t_.luma_term[y];
    return Rgb{Clamp255((l + ub_) >> 6), Clamp255((l + ug_) >> 6), Clamp255((l + vr_) >> 6),
               Clamp255(l >> 6)};
  }

 private:
  const Tables &t_;
  int ub_ = 0, ug_ = 0, vr_ = 0;
};

// Packs each pixel pair as Y0 U Y1 V; an odd last pixel is dropped because the loop runs width / 2
// times.
void WriteYuy2(uint8_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v, int width) {
  for (int i = 0; i < width / 2; ++i) {
    out[4 * i] = y[2 * i];
    out[4 * i + 1] = u[i];
    out[4 * i + 2] = y[2 * i + 1];
    out[4 * i + 3] = v[i];
  }
}

// Writes each pixel of the row through `store(out, rgb)`, `bytes` apart.
template <int kBytes, typename Store>
void WriteRgbRow(uint8_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v, int width,
                 Store store) {
  Converter converter;
  // Steps by two because each pixel pair shares one chroma sample; an odd width would also write
  // one pixel past the row.
  for (int i = 0; i < width; i += 2) {
    converter.SetChroma(u[i / 2], v[i / 2]);
    store(out + i * kBytes, converter.Pixel(y[i]));
    store(out + (i + 1) * kBytes, converter.Pixel(y[i + 1]));
  }
}

// Low byte first, whatever the host's byte order.
void Store16(uint8_t *out, int value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

void WriteBgrx(uint8_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v, int width) {
  WriteRgbRow<4>(out, y, u, v, width, [](uint8_t *p, Rgb c) {
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    p[3] = c.luma;
  });
}
void WriteBgr24(uint8_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v, int width) {
  WriteRgbRow<3>(out, y, u, v, width, [](uint8_t *p, Rgb c) {
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  });
}
void WriteRgb565(uint8_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v, int width) {
  WriteRgbRow<2>(out, y, u, v, width, [](uint8_t *p, Rgb c) {
    // 5, 6 and 5 bits: white (255, 255, 255) gives 31 << 11 | 63 << 5 | 31 = 0xFFFF.
    Store16(p, (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3);
  });
}
void WriteRgb555(uint8_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v, int width) {
  WriteRgbRow<2>(out, y, u, v, width, [](uint8_t *p, Rgb c) {
    Store16(p, (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3);
  });
}

// Solid fills repeat one pixel pattern of `kBytes` bytes over every row.
template <int kBytes>
void FillPattern(uint8_t *out, int width, int height, ptrdiff_t pitch, const uint8_t *pattern,
                 int pattern_pixels) {
  // Each copy is kBytes * pattern_pixels bytes, so x advances a whole pattern at a time: 4 bytes
  // (two pixels) for YUY2.
  for (int r = 0; r < height; ++r, out += pitch)
    for (int x = 0; x < width; x += pattern_pixels)
      std::memcpy(out + x * kBytes, pattern, kBytes * pattern_pixels);
}

// Y of c with neutral chroma 128 gives a grey of that level.
void FillYuy2(uint8_t *out, int width, int height, ptrdiff_t pitch, uint8_t c) {
  const uint8_t pattern[4] = {c, 128, c, 128};
  FillPattern<2>(out, width, height, pitch, pattern, 2);
}
void FillBgrx(uint8_t *out, int width, int height, ptrdiff_t pitch, uint8_t c) {
  // Unlike WriteBgrx, which stores luma in the fourth byte, the fill stores 0 there.
  const uint8_t pattern[4] = {c, c, c, 0};
  FillPattern<4>(out, width, height, pitch, pattern, 1);
}
void FillBgr24(uint8_t *out, int width, int height, ptrdiff_t pitch, uint8_t c) {
  const uint8_t pattern[3] = {c, c, c};
  FillPattern<3>(out, width, height, pitch, pattern, 1);
}
void Fill16(uint8_t *out, int width, int height, ptrdiff_t pitch, int value) {
  uint8_t pattern[2];
  Store16(pattern, value);
  FillPattern<2>(out, width, height, pitch, pattern, 1);
}
void FillRgb565(uint8_t *out, int width, int height, ptrdiff_t pitch, uint8_t c) {
  // The 5-bit level is doubled for the 6-bit green field: c = 255 gives v = 31 and 0xF800 | 62 <<
  // 5 | 0x1F = 0xFFDF.
  int v = c >> 3;
  Fill16(out, width, height, pitch, v << 11 | (v << 1) << 5 | v);
}
void FillRgb555(uint8_t *out, int width, int height, ptrdiff_t pitch, uint8_t c) {
  int v = c >> 3;
  Fill16(out, width, height, pitch, v << 10 | v << 5 | v);
}
// Luma rows, then height / 2 chroma rows at the same pitch with width / 2
// neutral bytes at their start and at half the pitch: the I420 planes of a
// tight pitch, and the internal chroma rows at the internal pitch.
void FillPlanar(uint8_t *out, int width, int height, ptrdiff_t pitch, uint8_t c) {
  for (int r = 0; r < height; ++r) std::memset(out + r * pitch, c, width);
  // The chroma rows follow the height luma rows directly, at the same pitch.
  uint8_t *chroma = out + height * pitch;
  for (int r = 0; r < height / 2; ++r) {
    std::memset(chroma + r * pitch, 128, width / 2);
    std::memset(chroma + r * pitch + pitch / 2, 128, width / 2);
  }
}

struct FormatEntry {
  PixelWriter writer;
  SolidFill fill;
  int bytes_per_pixel;
};

// Indexed by format bits 8..10; 0 and 7 are no formats. Planar output (6)
// is written plane by plane rather than row by row.
constexpr int kPlanarIndex = 6;
// SelectOutput rejects entries 0 and 7 through their null fill; entry 6 passes with a null writer,
// so WritePicture must send index 6 to WritePlanar and never call its writer.
const FormatEntry kFormats[8] = {
    {nullptr, nullptr, 0},          {WriteYuy2, FillYuy2, 2},     {WriteBgrx, FillBgrx, 4},
    {WriteBgr24, FillBgr24, 3},     {WriteRgb565, FillRgb565, 2}, {WriteRgb555, FillRgb555, 2},
    {nullptr, FillPlanar, 1},       {nullptr, nullptr, 0},
};

// I420 layout: w = 352, h = 288 and stride 352 put U at 101376 and V a quarter plane (25344 bytes)
// later, each chroma row stride / 2 long; U comes from the left half of each internal chroma row
// and V from the half starting at S / 2.
void WritePlanar(const MPEG4_DEC_STATE *state, const Picture &picture, uint8_t *out) {
  int w = state->width, h = state->height;
  ptrdiff_t stride = state->stride, S = state->S;
  for (int r = 0; r < h; ++r) std::memcpy(out + r * stride, picture.luma + r * S, w);
  uint8_t *u = out + h * stride;
  uint8_t *v = u + h * stride / 4;
  for (int r = 0; r < h / 2; ++r) {
    std::memcpy(u + r * (stride / 2), picture.chroma + r * S, w / 2);
    std::memcpy(v + r * (stride / 2), picture.chroma + r * S + S / 2, w / 2);
  }
}

}  // namespace

// The bytes per pixel must match the table: MPEG4_FORMAT_BGR24 (index 3, 3 bytes) is accepted,
// while index 3 with 2 bytes leaves *format unchanged.
bool SelectOutput(int index, int bytes_per_pixel, OutputFormat *format) {
  if (index < 0 || index > 7 || !kFormats[index].fill ||
      kFormats[index].bytes_per_pixel != bytes_per_pixel)
    return false;
  *format = OutputFormat{index, kFormats[index].writer, kFormats[index].fill, bytes_per_pixel};
  return true;
}

void WritePicture(const MPEG4_DEC_STATE *state, const Picture &picture, uint8_t *destination) {
  if (state->output.index == kPlanarIndex) {
    WritePlanar(state, picture, destination);
    return;
  }
  int h = state->height;
  ptrdiff_t stride = state->stride, S = state->S;
  // A bottom-up buffer starts at its last row and steps back: h = 4 and stride -100 start at
  // offset 300.
  uint8_t *row = destination + (stride < 0 ? -stride * (h - 1) : 0);
  for (int r = 0; r < h; ++r, row += stride) {
    // Each chroma row serves two luma rows.
    const uint8_t *chroma = picture.chroma + (r / 2) * S;
    state->output.writer(row, picture.luma + r * S, chroma, chroma + S / 2, state->width);
  }
}

void CopyRaw(const MPEG4_DEC_STATE *state, const Picture &picture, uint8_t *destination) {
  // The internal pitch S, not the output width, sets the size, matching Mpeg4DecRawSize.
  size_t luma = static_cast<size_t>(state->S) * state->H;
  std::memcpy(destination, picture.luma, luma);
  std::memcpy(destination + luma, picture.chroma, luma / 2);
}

void WriteSolid(MPEG4_DEC_STATE *state, uint8_t *destination, DWORD options, uint8_t luma) {
  if (options & MPEG4_DEC_RAW_OUTPUT) {
    FillPlanar(destination, state->W, state->H, state->S, luma);
    return;
  }
  // Every row of a solid picture is the same, so bottom-up buffers are filled forward from their
  // lowest address with the absolute pitch.
  ptrdiff_t pitch = state->stride < 0 ? -state->stride : state->stride;
  state->output.fill(destination, state->width, state->height, pitch, luma);
}

void FinishPicture(MPEG4_DEC_STATE *state, uint8_t *destination, DWORD options) {
  Picture &current = CurrentPicture(state);
  if (destination) {
    // Raw output takes precedence over MPEG4_DEC_NO_DEBLOCK.
    if (options & MPEG4_DEC_RAW_OUTPUT) {
      CopyRaw(state, current, destination);
    } else if (options & MPEG4_DEC_NO_DEBLOCK) {
      WritePicture(state, current, destination);
    } else {
      // The deblocked result is written out from state->spare.
      Deblock(state, current, state->spare, state->qp);
      WritePicture(state, state->spare, destination);
    }
  }
  // Flips state->reference even when destination is null, so a frame decoded without output still
  // advances the pictures.
  state->reference ^= 1;
}

}  // namespace mpeg4
