// Renders the two built-in bitmap fonts of the V10 on-screen lines from
// outline fonts: 110 glyphs each, 8 x 16 and 16 x 32 pixels, 1 bit a pixel,
// rows from the top, the most significant bit the leftmost pixel. Glyphs 0 to
// 95 are ASCII 32 to 127 from a monospaced font; glyphs 96 to 109 are the
// Chinese weekday characters 日 一 二 三 四 五 六, each rendered twice as wide
// and cut into a left and a right half.
//   make-glyph-fonts MONO_FONT CJK_FONT OUT.cpp
// The output is committed (korvex/formats/v10_glyph_fonts.cpp), so that the
// library's bitmaps do not change with the fonts a machine has installed. Its
// head names each font with a fingerprint of the file, so a later run can
// tell whether it rendered from the same fonts.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kAsciiGlyphs = 96;
constexpr int kGlyphs = 110;
const char32_t kWeekdays[7] = {U'日', U'一', U'二', U'三', U'四', U'五', U'六'};

struct Cell {
  int width, height;
  std::vector<unsigned char> bits;  // one byte a pixel while drawing
  Cell(int w, int h) : width(w), height(h), bits(size_t(w) * h, 0) {}
};

// Draws `code` centred in `cell`, scaled to fit its height and width.
bool Draw(FT_Face face, char32_t code, Cell &cell) {
  const FT_UInt index = FT_Get_Char_Index(face, code);
  if (index == 0 && code != U' ') return false;
  // Largest pixel size whose advance and height fit the cell.
  int size = cell.height;
  for (; size > 4; --size) {
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)) != 0) return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return false;
    const long ascent = face->size->metrics.ascender >> 6, descent = -(face->size->metrics.descender >> 6);
    if ((face->glyph->advance.x >> 6) <= cell.width && ascent + descent <= cell.height) break;
  }
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) return false;
  const FT_GlyphSlot slot = face->glyph;
  const long ascent = face->size->metrics.ascender >> 6, descent = -(face->size->metrics.descender >> 6);
  const int baseline = int((cell.height - (ascent + descent)) / 2 + ascent);
  const int left = int((cell.width - (slot->advance.x >> 6)) / 2) + slot->bitmap_left;
  const int top = baseline - slot->bitmap_top;
  for (unsigned row = 0; row < slot->bitmap.rows; ++row) {
    for (unsigned column = 0; column < slot->bitmap.width; ++column) {
      const unsigned char byte = slot->bitmap.buffer[row * unsigned(slot->bitmap.pitch) + column / 8];
      if (((byte >> (7 - column % 8)) & 1) == 0) continue;
      const int x = left + int(column), y = top + int(row);
      if (x >= 0 && x < cell.width && y >= 0 && y < cell.height) cell.bits[size_t(y) * cell.width + x] = 1;
    }
  }
  return true;
}

// Packs columns [from, from + width) of a cell, rows from the top.
void Pack(const Cell &cell, int from, int width, std::vector<unsigned char> &out) {
  for (int y = 0; y < cell.height; ++y)
    for (int byte = 0; byte < width / 8; ++byte) {
      unsigned char value = 0;
      for (int bit = 0; bit < 8; ++bit) value = value << 1 | cell.bits[size_t(y) * cell.width + from + byte * 8 + bit];
      out.push_back(value);
    }
}

bool MakeFont(FT_Face mono, FT_Face cjk, int width, int height, std::vector<unsigned char> &out) {
  for (int glyph = 0; glyph < kAsciiGlyphs; ++glyph) {
    Cell cell(width, height);
    // 127 has no picture: it stays blank.
    if (glyph + 32 != 127 && !Draw(mono, char32_t(glyph + 32), cell)) return false;
    Pack(cell, 0, width, out);
  }
  for (char32_t day : kWeekdays) {
    Cell cell(2 * width, height);
    if (!Draw(cjk, day, cell)) return false;
    Pack(cell, 0, width, out);
    Pack(cell, width, width, out);
  }
  return out.size() == size_t(kGlyphs) * width / 8 * height;
}

// FNV-1a over the whole file: tells one font file from another, nothing more.
bool Fingerprint(const char *path, uint64_t &hash) {
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  hash = 0xcbf29ce484222325u;
  for (int c; (c = std::fgetc(file)) != EOF;) hash = (hash ^ uint64_t(c)) * 0x100000001b3u;
  const bool read = std::ferror(file) == 0;
  std::fclose(file);
  return read;
}

std::string BaseName(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

void WriteTable(FILE *file, const char *name, const std::vector<unsigned char> &bytes) {
  std::fprintf(file, "const BYTE %s[%zu] = {", name, bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(file, "%s0x%02X,", i % 16 == 0 ? "\n    " : " ", bytes[i]);
  std::fprintf(file, "\n};\n\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fputs("usage: make-glyph-fonts MONO_FONT CJK_FONT OUT.cpp\n", stderr);
    return 2;
  }
  FT_Library library;
  FT_Face mono, cjk;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &mono) != 0 ||
      FT_New_Face(library, argv[2], 0, &cjk) != 0) {
    std::fprintf(stderr, "make-glyph-fonts: cannot open %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  std::vector<unsigned char> small, large;
  if (!MakeFont(mono, cjk, 8, 16, small) || !MakeFont(mono, cjk, 16, 32, large)) {
    std::fputs("make-glyph-fonts: a glyph could not be rendered\n", stderr);
    return 1;
  }
  uint64_t monoPrint, cjkPrint;
  if (!Fingerprint(argv[1], monoPrint) || !Fingerprint(argv[2], cjkPrint)) {
    std::fprintf(stderr, "make-glyph-fonts: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  FILE *file = std::fopen(argv[3], "w");
  if (file == nullptr) return 1;
  std::fprintf(file,
               "// The V10 glyph fonts, rendered by make-glyph-fonts (tools/glyphfont); not edited by hand.\n"
               "// Render them again with `cmake --build BUILD --target glyph-fonts`.\n"
               "// Fonts: %s %016" PRIx64 ", %s %016" PRIx64 "\n"
               "#include \"korvex/formats/v10_header.h\"\n\n",
               BaseName(argv[1]).c_str(), monoPrint, BaseName(argv[2]).c_str(), cjkPrint);
  WriteTable(file, "kV10Font8x16", small);
  WriteTable(file, "kV10Font16x32", large);
  const bool written = std::fclose(file) == 0;
  FT_Done_Face(cjk);
  FT_Done_Face(mono);
  FT_Done_FreeType(library);
  return written ? 0 : 1;
}
