// The OSD module: rectangles, mosaics, glyph bitmaps and texts drawn into
// pictures of every drawable FourCC, read back sample by sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "korvex/render/osd.h"
#include "tests/render/picture_samples.h"

using namespace render_test;

namespace {

// The six FourCCs the OSD draws into. YVYU and IYU2 are refused, as DrawChecksInOrder shows.
constexpr DWORD kOsdFourCCs[] = {FOURCC_I420, FOURCC_YV12, FOURCC_NV12, FOURCC_NV21, FOURCC_YUY2, FOURCC_UYVY};
// Every test picture starts in this colour. Draws are detected against it or against the saved
// copy of the bytes.
constexpr Yuv kBackground = {60, 100, 150};

// Builds the four characters of a FourCC, lowest byte first, for failure messages.
std::string Name(DWORD f) { return {char(f), char(f >> 8), char(f >> 16), char(f >> 24)}; }

struct Picture {
  Picture(DWORD fourcc, int width, int height) : fourcc(fourcc), width(width), height(height) {
    bytes.resize(PictureBytes(fourcc, width, height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) WriteYuv(fourcc, bytes.data(), width, height, x, y, kBackground);
    // Saved after the fill, so WasAt and Changed compare against the untouched background.
    original = bytes;
  }
  // The record points into bytes, so a fresh one is built for every draw rather than kept across
  // changes to the vector.
  VIDEO_PICTURE Record() {
    return {sizeof(VIDEO_PICTURE), fourcc, width, height, bytes.data(), DWORD(bytes.size()), 40000, 0};
  }
  Yuv At(int x, int y) const { return ReadYuv(fourcc, bytes.data(), width, height, x, y); }
  Yuv WasAt(int x, int y) const { return ReadYuv(fourcc, original.data(), width, height, x, y); }
  // Compares luma only, so a pixel whose chroma alone changed does not count.
  bool Changed(int x, int y) const { return At(x, y).y != WasAt(x, y).y; }

  // Bounds of the pixels whose luma changed.
  struct Box {
    int left, top, right, bottom, count;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
  };
  Box ChangedBox() const {
    // The box starts inverted so the first changed pixel sets every edge. With no change, count
    // stays 0 and Width() and Height() are negative.
    Box box = {width, height, 0, 0, 0};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (Changed(x, y)) {
          box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                 std::max(box.bottom, y + 1), box.count + 1};
        }
    return box;
  }
  // Luma in row order, width x height values, so whole pictures of different FourCCs can be
  // compared.
  std::vector<uint8_t> Luma() const {
    std::vector<uint8_t> luma;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) luma.push_back(At(x, y).y);
    return luma;
  }

  DWORD fourcc;
  int width, height;
  std::vector<uint8_t> bytes, original;
};

OSD_ITEM Text(WORD x, WORD y, const std::u16string &text) {
  OSD_ITEM item = {};
  item.dwType = OSD_ITEM_TEXT;
  item.wX = x, item.wY = y;
  // At most OSD_TEXT_CHARS - 1 characters are copied. The zeroed item supplies the terminator.
  text.copy(item.szText, OSD_TEXT_CHARS - 1);
  return item;
}

// Mosaic 0 fills with the given RGB. The tests pass other mosaic values (1, 2, 7) for pixelated
// rectangles, where the colour goes unused.
OSD_ITEM Rect(WORD x, WORD y, WORD w, WORD h, DWORD mosaic, BYTE r = 0, BYTE g = 0, BYTE b = 0) {
  OSD_ITEM item = {};
  item.dwType = OSD_ITEM_RECT;
  item.wX = x, item.wY = y, item.wWidth = w, item.wHeight = h;
  item.dwMosaic = mosaic;
  item.abColor[0] = r, item.abColor[1] = g, item.abColor[2] = b;
  return item;
}

// A bitmap of w x h pixels with the square of bit columns c0..c1-1 and rows
// r0..r1-1 set.
OSD_ITEM Bitmap(WORD x, WORD y, WORD w, WORD h, int c0, int c1, int r0, int r1) {
  OSD_ITEM item = {};
  item.dwType = OSD_ITEM_BITMAP;
  item.wX = x, item.wY = y, item.wWidth = w, item.wHeight = h;
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1; ++c) item.abBits[r * (w / 8) + c / 8] |= 0x80 >> (c % 8);
  return item;
}

struct OsdDeleter {
  void operator()(COsdObject *osd) const { delete osd; }
};
using Osd = std::unique_ptr<COsdObject, OsdDeleter>;

// The result is checked with EXPECT, so a failed create is reported but the test goes on with a
// null object.
Osd MakeOsd(DWORD flags = 0, BYTE textLevel = 0, BYTE outlineLevel = 0, WORD cellW = 0, WORD cellH = 0,
            HFONT font = nullptr) {
  OSD_CREATE_PARAM param = {sizeof(OSD_CREATE_PARAM), flags, font, textLevel, outlineLevel, cellW, cellH, {}};
  COsdObject *osd = nullptr;
  EXPECT_EQ(OsdCreate(&param, &osd), 0);
  return Osd(osd);
}

LONG Draw(COsdObject *osd, Picture &picture, const std::vector<OSD_ITEM> &items) {
  VIDEO_PICTURE record = picture.Record();
  return OsdDraw(osd, &record, items.data(), DWORD(items.size()));
}

TEST(Osd, CreateChecks) {
  COsdObject *osd = nullptr;
  // Checks run in order: null parameter, null output, a wrong record size, then the text level.
  // With the text-level flag, 7 is refused and 8 accepted, and a refused create leaves the output
  // null.
  OSD_CREATE_PARAM param = {sizeof(OSD_CREATE_PARAM), 0, nullptr, 0, 0, 0, 0, {}};
  EXPECT_EQ(OsdCreate(nullptr, &osd), OSD_E_NULL_POINTER);
  EXPECT_EQ(OsdCreate(&param, nullptr), OSD_E_NULL_POINTER);
  param.dwSize = 20;
  EXPECT_EQ(OsdCreate(&param, &osd), OSD_E_RECORD_SIZE);
  param = {sizeof(OSD_CREATE_PARAM), OSD_FLAG_TEXT_LEVEL, nullptr, 7, 0, 0, 0, {}};
  EXPECT_EQ(OsdCreate(&param, &osd), OSD_E_TEXT_LEVEL);
  EXPECT_EQ(osd, nullptr);
  param.byTextLevel = 8;
  ASSERT_EQ(OsdCreate(&param, &osd), 0);
  delete osd;

  param = {sizeof(OSD_CREATE_PARAM), 0, nullptr, 0, 0, 0, 0, {}};
  // A desktop depth of 8 bits is refused as a screen-depth error, and 0 as a general failure. The
  // depth is set back to 32 for the tests that follow.
  platform::SetDesktopBitsPerPixel(8);
  EXPECT_EQ(OsdCreate(&param, &osd), OSD_E_SCREEN_DEPTH);
  platform::SetDesktopBitsPerPixel(0);
  EXPECT_EQ(OsdCreate(&param, &osd), OSD_E_FAILURE);
  platform::SetDesktopBitsPerPixel(32);
}

TEST(Osd, DrawChecksInOrder) {
  Osd osd = MakeOsd();
  Picture picture(FOURCC_I420, 64, 32);
  const OSD_ITEM item = Rect(0, 0, 8, 8, 0, 255, 255, 255);
  struct Case {
    const char *what;
    COsdObject *osd;
    const OSD_ITEM *items;
    DWORD count;
    VIDEO_PICTURE picture;
    LONG code;
  };
  VIDEO_PICTURE good = picture.Record();
  auto with = [&](auto change) {
    VIDEO_PICTURE changed = good;
    change(changed);
    return changed;
  };
  // Each case also breaks a check listed later, yet expects the earlier error, which pins the
  // checking order. "no items" has a zero record size but still gets NO_ITEMS, and "YVYU" has
  // width 0 but gets the FourCC error.
  const Case cases[] = {
      {"null osd", nullptr, nullptr, 0, good, OSD_E_INVALID_OBJECT},
      {"null items", osd.get(), nullptr, 0, good, OSD_E_NULL_POINTER},
      {"no items", osd.get(), &item, 0, with([](auto &p) { p.dwSize = 0; }), OSD_E_NO_ITEMS},
      {"record size", osd.get(), &item, 1, with([](auto &p) { p.dwSize = 28; }), OSD_E_RECORD_SIZE},
      {"YVYU", osd.get(), &item, 1, with([](auto &p) { p.dwFourCC = FOURCC_YVYU; p.dwWidth = 0; }), OSD_E_FOURCC},
      {"IYU2", osd.get(), &item, 1, with([](auto &p) { p.dwFourCC = FOURCC_IYU2; }), OSD_E_FOURCC},
      {"width 0", osd.get(), &item, 1, with([](auto &p) { p.dwWidth = 0; p.pBuffer = nullptr; }), OSD_E_PICTURE_SIZE},
      {"negative height", osd.get(), &item, 1, with([](auto &p) { p.dwHeight = -2; }), OSD_E_PICTURE_SIZE},
      {"null buffer", osd.get(), &item, 1, with([](auto &p) { p.pBuffer = nullptr; }), OSD_E_NULL_POINTER},
      {"buffer one byte short", osd.get(), &item, 1, with([](auto &p) { p.dwBufferSize = 64 * 32 * 3 / 2 - 1; }),
       OSD_E_BUFFER_TOO_SMALL},
      // 65536 x 65536 x 1.5 bytes wraps to 0 in 32 bits.
      {"size past 32 bits", osd.get(), &item, 1, with([](auto &p) { p.dwWidth = p.dwHeight = 65536; }),
       OSD_E_BUFFER_TOO_SMALL},
      {"packed buffer one byte short", osd.get(), &item, 1,
       with([](auto &p) { p.dwFourCC = FOURCC_UYVY; p.dwBufferSize = 64 * 32 * 2 - 1; }), OSD_E_BUFFER_TOO_SMALL},
  };
  // Every case draws from a copy of its record, so no case can change another's input.
  for (const Case &c : cases) {
    VIDEO_PICTURE record = c.picture;
    EXPECT_EQ(OsdDraw(c.osd, &record, c.items, c.count), c.code) << c.what;
  }
  // Refused calls must not write a single byte.
  EXPECT_EQ(picture.bytes, picture.original) << "nothing drawn by refused calls";

  OSD_STATUS status = {};
  status.dwSize = sizeof(OSD_STATUS);
  ASSERT_EQ(OsdGetStatus(osd.get(), &status), 0);
  // Refused draws add nothing to the item count.
  EXPECT_EQ(status.dwItemsDrawn, 0u);
}

TEST(Osd, StatusCountsSuccessfulDraws) {
  Osd osd = MakeOsd();
  Picture picture(FOURCC_NV12, 64, 32);
  // Solid and mosaic rectangles and a bitmap make three items. The second call adds a text and a
  // mosaic, giving the total of 5 checked below.
  ASSERT_EQ(Draw(osd.get(), picture, {Rect(0, 0, 4, 4, 0), Rect(8, 0, 4, 4, 1), Bitmap(0, 8, 8, 2, 0, 8, 0, 2)}), 0);
  ASSERT_EQ(Draw(osd.get(), picture, {Text(0, 0, u"A"), Rect(0, 0, 4, 4, 7)}), 0);
  OSD_STATUS status = {};
  EXPECT_EQ(OsdGetStatus(nullptr, &status), OSD_E_INVALID_OBJECT);
  EXPECT_EQ(OsdGetStatus(osd.get(), nullptr), OSD_E_NULL_POINTER);
  // A status record whose size field is still 0 is refused before anything is written.
  EXPECT_EQ(OsdGetStatus(osd.get(), &status), OSD_E_RECORD_SIZE);
  status.dwSize = sizeof(OSD_STATUS);
  ASSERT_EQ(OsdGetStatus(osd.get(), &status), 0);
  EXPECT_EQ(status.dwSize, 24u);
  EXPECT_EQ(status.dwItemsDrawn, 5u);
  EXPECT_LT(status.qwDrawTime, 10'000'000u);
}

TEST(Osd, SolidRectanglesAreAlignedAndColoured) {
  struct Case {
    OSD_ITEM item;
    Yuv colour;
    int left, top, right, bottom;  // the filled area
  };
  // Rectangles are aligned down to even x and y, with width and height rounded up to even. (3, 5,
  // 10, 6) fills 2..12 by 4..10, and (40, 13, 9, 7) fills 40..50 by 12..20. The Yuv is the colour
  // each RGB must become.
  const Case cases[] = {
      {Rect(3, 5, 10, 6, 0, 255, 255, 255), {237, 128, 128}, 2, 4, 12, 10},
      {Rect(20, 2, 8, 4, 0, 255, 0, 0), {81, 91, 239}, 20, 2, 28, 6},
      {Rect(40, 13, 9, 7, 0, 0, 0, 0), {16, 128, 128}, 40, 12, 50, 20},
      // Clipped at the picture's edges.
      {Rect(58, 26, 20, 20, 0, 0, 0, 255), {41, 239, 111}, 58, 26, 64, 32},
  };
  for (DWORD fourcc : kOsdFourCCs) {
    for (const Case &c : cases) {
      Osd osd = MakeOsd();
      Picture picture(fourcc, 64, 32);
      // Two extra items must change nothing: a mosaic over the flat background, and a rectangle
      // starting at x = 70, past the 64-pixel width. So every pixel outside the case's area still
      // equals kBackground.
      ASSERT_EQ(Draw(osd.get(), picture, {c.item, Rect(0, 20, 16, 8, 2, 255, 255, 255), Rect(70, 0, 8, 8, 0)}), 0);
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
          const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
          const Yuv want = inside ? c.colour : kBackground, got = picture.At(x, y);
          ASSERT_EQ(got.y, want.y) << Name(fourcc) << " " << x << "," << y;
          ASSERT_EQ(got.u, want.u) << Name(fourcc) << " " << x << "," << y;
          ASSERT_EQ(got.v, want.v) << Name(fourcc) << " " << x << "," << y;
        }
      }
    }
  }
}

TEST(Osd, MosaicCellsTakeTheirTopLeftSample) {
  struct Case {
    DWORD flags;
    WORD cellW, cellH;
    int expectW, expectH;
  };
  for (DWORD fourcc : kOsdFourCCs) {
    // Cells default to 16 x 16. Requested sizes are rounded up to even with a minimum of 2, so 5 x
    // 3 becomes 6 x 4 and 0 x 1 becomes 2 x 2.
    for (const Case &c : {Case{0, 0, 0, 16, 16}, Case{OSD_FLAG_MOSAIC_SIZE, 5, 3, 6, 4}, Case{OSD_FLAG_MOSAIC_SIZE, 0, 1, 2, 2}}) {
      Osd osd = MakeOsd(c.flags, 0, 0, c.cellW, c.cellH);
      Picture picture(fourcc, 128, 64);
      // A picture where every chroma sample and luma pair differ.
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
          WriteYuv(fourcc, picture.bytes.data(), 128, 64, x, y,
                   {16 + x + y, 16 + (x / 2 * 3 + y / 2) % 200, 16 + (x / 2 + y / 2 * 5) % 200});
      // Saved again, because the pattern replaced the background written by the constructor.
      picture.original = picture.bytes;
      ASSERT_EQ(Draw(osd.get(), picture, {Rect(0, 0, 100, 40, 1)}), 0);
      // Only whole cells are drawn. With 6 x 4 cells the 100 x 40 rectangle holds 16 x 10 cells,
      // so columns from 96 on keep their original values.
      const int cellsX = 100 / c.expectW, cellsY = 40 / c.expectH;
      for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; ++x) {
          const std::string at = Name(fourcc) + " cell " + std::to_string(c.expectW) + " at " + std::to_string(x) +
                                 "," + std::to_string(y);
          const Yuv got = picture.At(x, y);
          if (x >= cellsX * c.expectW || y >= cellsY * c.expectH) {
            const Yuv was = picture.WasAt(x, y);
            ASSERT_TRUE(got.y == was.y && got.u == was.u && got.v == was.v) << at << " changed";
            continue;
          }
          const int left = x / c.expectW * c.expectW, top = y / c.expectH * c.expectH;
          Yuv want = picture.WasAt(left, top);
          // For the packed 4:2:2 formats, a cell's luma is the average of the top-left pair of
          // samples, shifted right by one.
          if (fourcc == FOURCC_YUY2 || fourcc == FOURCC_UYVY) want.y = (want.y + picture.WasAt(left + 1, top).y) >> 1;
          ASSERT_TRUE(got.y == want.y && got.u == want.u && got.v == want.v) << at;
        }
      }
    }
  }
}

TEST(Osd, BitmapGlyphsWithOutline) {
  struct Case {
    DWORD flags;
    BYTE textLevel, outlineLevel;
    int glyph, outline;  // luma written, 0 for none
  };
  // The default levels give 235 for glyphs and 16 for the outline, and levels 128 and 64 give 126
  // and 71. NO_FILL leaves glyph pixels untouched but keeps the outline, and NO_OUTLINE drops the
  // ring.
  const Case cases[] = {
      {0, 0, 0, 235, 16},
      {OSD_FLAG_TEXT_LEVEL | OSD_FLAG_OUTLINE_LEVEL, 128, 64, 126, 71},
      {OSD_FLAG_NO_FILL, 0, 0, 0, 16},
      {OSD_FLAG_NO_OUTLINE, 0, 0, 235, 0},
  };
  for (DWORD fourcc : kOsdFourCCs) {
    for (const Case &c : cases) {
      Osd osd = MakeOsd(c.flags, c.textLevel, c.outlineLevel);
      Picture picture(fourcc, 64, 32);
      // Bits 2..5 of rows 1..4 of a 16 x 8 bitmap at (20, 10): the rendered
      // image puts bit (c, r) at picture (20 + c + 1, 10 + r + 1).
      ASSERT_EQ(Draw(osd.get(), picture, {Bitmap(20, 10, 16, 8, 2, 6, 1, 5), Bitmap(64, 0, 16, 8, 0, 16, 0, 8)}), 0);
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
          const bool glyph = x >= 23 && x < 27 && y >= 12 && y < 16;
          // The ring is the one-pixel border around the 4 x 4 glyph: 22..27 by 11..16.
          const bool ring = !glyph && x >= 22 && x < 28 && y >= 11 && y < 17;
          const int want = glyph && c.glyph ? c.glyph : ring && c.outline ? c.outline : kBackground.y;
          ASSERT_EQ(picture.At(x, y).y, want) << Name(fourcc) << " " << x << "," << y << " flags " << c.flags;
          if (picture.Changed(x, y)) {
            // Glyph and outline pixels both get neutral chroma.
            ASSERT_EQ(picture.At(x, y).u, 128);
          }
        }
      }
    }
  }
}

TEST(Osd, BitmapCacheRendersOnlyOnChange) {
  Osd osd = MakeOsd();
  Picture picture(FOURCC_I420, 352, 288);
  std::vector<OSD_ITEM> items = {Bitmap(8, 8, 32, 16, 0, 8, 0, 8), Text(100, 100, u"CAM 01"),
                                 Bitmap(8, 40, 32, 16, 8, 16, 0, 8)};
  struct Step {
    const char *what;
    std::function<void()> change;
    DWORD renders;  // new renders this step
  };
  // Three items render on the first draw, and unchanged items render nothing. A changed bit, a
  // changed caption or a new position each re-render just that item, so position is part of what
  // the cache compares.
  const Step steps[] = {
      {"first picture", [] {}, 3},
      {"same items", [] {}, 0},
      {"one bit of the second bitmap", [&] { items[2].abBits[5] ^= 0x01; }, 1},
      {"first bitmap moved", [&] { items[0].wX = 12; }, 1},
      {"caption changed", [&] { items[1].szText[5] = u'2'; }, 1},
      {"caption and bitmaps again", [] {}, 0},
  };
  DWORD renders = 0;
  for (const Step &step : steps) {
    step.change();
    ASSERT_EQ(Draw(osd.get(), picture, items), 0) << step.what;
    // GetRenderCount is cumulative, so each step checks the difference from the previous count.
    EXPECT_EQ(osd->GetRenderCount() - renders, step.renders) << step.what;
    renders = osd->GetRenderCount();
  }
  Picture larger(FOURCC_I420, 704, 576);
  ASSERT_EQ(Draw(osd.get(), larger, items), 0);
  // A new picture size renders all three items again.
  EXPECT_EQ(osd->GetRenderCount() - renders, 3u) << "another picture size";
}

TEST(Osd, BitmapReadsOnlyTheRowsItsPayloadHolds) {
  // 23 pixels make rows of 2 whole bytes; 1408 rows fill the payload. The
  // item is alone on the heap, so reading past it would be caught.
  auto item = std::make_unique<OSD_ITEM>(Bitmap(0, 0, 16, 8, 0, 16, 0, 8));
  item->wWidth = 23;
  item->wHeight = 1408;
  std::fill(std::begin(item->abBits), std::end(item->abBits), 0xFF);
  Osd osd = MakeOsd();
  Picture picture(FOURCC_I420, 64, 64);
  VIDEO_PICTURE record = picture.Record();
  ASSERT_EQ(OsdDraw(osd.get(), &record, item.get(), 1), 0);
  // The second draw of the same item must come from the cache, leaving the count at 1.
  ASSERT_EQ(OsdDraw(osd.get(), &record, item.get(), 1), 0);
  EXPECT_EQ(osd->GetRenderCount(), 1u);
  // 16 bit columns drawn one pixel in: columns 1..16 are glyph, 17 outline.
  EXPECT_EQ(picture.At(16, 20).y, 235);
  EXPECT_EQ(picture.At(17, 20).y, 16);
  EXPECT_EQ(picture.At(18, 20).y, kBackground.y);
}

TEST(Osd, BitmapBeyondThePictureDrawsNothing) {
  Osd osd = MakeOsd();
  Picture picture(FOURCC_YUY2, 64, 32);
  // One bitmap starts at the right edge and one below the bottom of the 64 x 32 picture. Neither
  // may change a byte.
  EXPECT_EQ(Draw(osd.get(), picture, {Bitmap(64, 4, 16, 4, 0, 16, 0, 4), Bitmap(4, 40, 16, 4, 0, 16, 0, 4)}), 0);
  EXPECT_EQ(picture.bytes, picture.original);
}

// Font em height by picture width, and where a caption's text lands.
struct TextCase {
  const char *what;
  DWORD fourcc;
  int width, height;
  OSD_ITEM item;
  int em;
};

void CheckText(COsdObject *osd, const TextCase &c) {
  Picture picture(c.fourcc, c.width, c.height);
  ASSERT_EQ(Draw(osd, picture, {c.item}), 0) << c.what;
  const Picture::Box box = picture.ChangedBox();
  // Draws one caption and finds the box of changed luma. Fully covered pixels must reach 235 and
  // some outline pixels must be 16.
  ASSERT_GT(box.count, 0) << c.what;
  int brightest = 0, outline = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      if (!picture.Changed(x, y)) continue;
      brightest = std::max<int>(brightest, picture.At(x, y).y);
      outline += picture.At(x, y).y == 16;
    }
  EXPECT_EQ(brightest, 235) << c.what << ": fully covered text pixels";
  EXPECT_GT(outline, 0) << c.what << ": outline pixels";
  // The ink is about one em tall (descenders and accents aside) and starts
  // at the item's position, aligned down to 4 x 2.
  EXPECT_GE(box.Height(), c.em * 6 / 10) << c.what;
  EXPECT_LE(box.Height(), c.em * 3 / 2) << c.what;
  // The left edge is checked only when the caption does not reach the right edge, since captions
  // there are moved inside. For wX 30 and em 36 it must lie between 28 and 39.
  if (c.item.wX + box.Width() < c.width) {
    EXPECT_GE(box.left, (c.item.wX & ~3)) << c.what;
    EXPECT_LE(box.left, c.item.wX + c.em / 4) << c.what;
  }
  // Only the top is checked against the position aligned down to even, since the bottom is bounded
  // by the height check.
  EXPECT_GE(box.top, c.item.wY & ~1) << c.what;
  // Chroma is either untouched or neutral: outlines change luma only.
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const Yuv got = picture.At(x, y);
      if (got.u != kBackground.u) {
        ASSERT_TRUE(got.u == 128 && got.v == 128) << c.what << " " << x << "," << y;
      }
    }
}

TEST(Osd, TextsInEveryFourCCAndSize) {
  const std::u16string date = u"2026-12-12 14:30:59";
  const std::u16string chinese = u"通道01 星期六";
  std::vector<TextCase> cases;
  for (DWORD fourcc : kOsdFourCCs) {
    // The em grows with picture width: 160 gives 14, 352 gives 20, 704 gives 36 and 1920 gives 48.
    // One OSD object serves every case, so its cache sees changing picture sizes.
    cases.push_back({"Latin 352", fourcc, 352, 288, Text(16, 16, date), 20});
    cases.push_back({"Chinese 352", fourcc, 352, 288, Text(16, 240, chinese), 20});
  }
  cases.push_back({"Latin 1920", FOURCC_I420, 1920, 1080, Text(40, 40, date), 48});
  cases.push_back({"Chinese 1920", FOURCC_NV12, 1920, 1080, Text(1000, 1000, chinese), 48});
  cases.push_back({"Latin 160", FOURCC_YUY2, 160, 120, Text(2, 2, u"CAM 1"), 14});
  cases.push_back({"Latin 704", FOURCC_UYVY, 704, 576, Text(30, 30, date), 36});
  Osd osd = MakeOsd();
  for (const TextCase &c : cases) CheckText(osd.get(), c);
}

TEST(Osd, TextLumaIsTheSameInEveryFourCC) {
  std::vector<uint8_t> first;
  // A new object per FourCC still must give identical luma, so text rendering cannot depend on the
  // chroma layout.
  for (DWORD fourcc : kOsdFourCCs) {
    Osd osd = MakeOsd();
    Picture picture(fourcc, 352, 288);
    ASSERT_EQ(Draw(osd.get(), picture, {Text(17, 33, u"通道 5 Lobby"), Text(0, 200, u"2026-01-01 00:00:00")}), 0);
    if (first.empty())
      first = picture.Luma();
    else
      EXPECT_EQ(picture.Luma(), first) << Name(fourcc);
  }
}

TEST(Osd, TextsAtTheEdgesMoveInside) {
  Osd osd = MakeOsd();
  struct Case {
    const char *what;
    int width, height;
    WORD x, y;
  };
  // Positions near the right edge, the bottom edge and both at once. The caption must stay inside
  // the picture, end within 8 pixels of any edge it starts within 20 pixels of, and be over 40
  // pixels wide, so it is moved whole rather than clipped.
  for (const Case &c : {Case{"x 700 of 704", 704, 576, 700, 100}, Case{"y 570 of 576", 704, 576, 100, 570},
                        Case{"corner", 352, 288, 350, 287}}) {
    Picture picture(FOURCC_I420, c.width, c.height);
    ASSERT_EQ(Draw(osd.get(), picture, {Text(c.x, c.y, u"Gate 7, gpqy")}), 0) << c.what;
    const Picture::Box box = picture.ChangedBox();
    ASSERT_GT(box.count, 0) << c.what;
    EXPECT_LE(box.right, c.width) << c.what;
    EXPECT_LE(box.bottom, c.height) << c.what;
    if (c.x > c.width - 20) {
      EXPECT_GE(box.right, c.width - 8) << c.what << ": ends at the right edge";
    }
    if (c.y > c.height - 20) {
      EXPECT_GE(box.bottom, c.height - 8) << c.what << ": ends at the bottom edge";
    }
    EXPECT_GT(box.Width(), 40) << c.what << ": the whole caption, not a clipped piece";
  }
}

TEST(Osd, TimeCaptionsReRenderEachSecond) {
  Osd osd = MakeOsd();
  std::vector<std::vector<uint8_t>> lumas;
  // The time changes between the first and second draws but not between the second and third. The
  // channel caption never changes.
  for (const char16_t *time : {u"2026-12-12 14:30:58", u"2026-12-12 14:30:59", u"2026-12-12 14:30:59"}) {
    Picture picture(FOURCC_NV21, 704, 576);
    const DWORD before = osd->GetRenderCount();
    ASSERT_EQ(Draw(osd.get(), picture, {Text(24, 24, time), Text(24, 520, u"通道01")}), 0);
    lumas.push_back(picture.Luma());
    if (lumas.size() == 3) {
      EXPECT_EQ(osd->GetRenderCount(), before) << "unchanged time: cached";
    }
    if (lumas.size() == 2) {
      EXPECT_EQ(osd->GetRenderCount(), before + 1) << "new second: the time only";
    }
  }
  EXPECT_NE(lumas[0], lumas[1]);
  EXPECT_EQ(lumas[1], lumas[2]);
}

TEST(Osd, TextFlagsAndLevels) {
  const OSD_ITEM item = Text(16, 16, u"Exit 12");
  // Collects the changed pixels as (x, y x 1000 + luma), so sorting and comparing the pairs covers
  // position and value together.
  auto changed = [&](Osd osd) {
    Picture picture(FOURCC_I420, 352, 288);
    EXPECT_EQ(Draw(osd.get(), picture, {item}), 0);
    std::vector<std::pair<int, int>> pixels;
    for (int y = 0; y < 288; ++y)
      for (int x = 0; x < 352; ++x)
        if (picture.Changed(x, y)) pixels.push_back({x, y * 1000 + picture.At(x, y).y});
    return std::make_pair(pixels, picture);
  };
  // Levels: fully covered text (111 x 128) / 128 + 16 = 127; outlines
  // (111 x 200) / 128 + 16 = 189.
  auto [levels, levelPicture] = changed(MakeOsd(OSD_FLAG_TEXT_LEVEL | OSD_FLAG_OUTLINE_LEVEL, 128, 200));
  int brightest = 0, outlines = 0;
  for (auto [x, yl] : levels) {
    // 189 is the outline value here, so every other changed luma counts toward the brightest text
    // pixel.
    if (yl % 1000 != 189) brightest = std::max(brightest, yl % 1000);
    outlines += yl % 1000 == 189;
  }
  EXPECT_EQ(brightest, 127);
  EXPECT_GT(outlines, 0);

  // The same text is drawn three ways: fill and outline, fill only, and outline only. All
  // outline-only pixels must be 189.
  auto [all, allPicture] = changed(MakeOsd(OSD_FLAG_OUTLINE_LEVEL, 0, 200));
  auto [fillOnly, fillPicture] = changed(MakeOsd(OSD_FLAG_OUTLINE_LEVEL | OSD_FLAG_NO_OUTLINE, 0, 200));
  auto [outlineOnly, outlinePicture] = changed(MakeOsd(OSD_FLAG_OUTLINE_LEVEL | OSD_FLAG_NO_FILL, 0, 200));
  ASSERT_FALSE(fillOnly.empty());
  ASSERT_FALSE(outlineOnly.empty());
  for (auto [x, yl] : outlineOnly) EXPECT_EQ(yl % 1000, 189);
  std::vector<std::pair<int, int>> both = fillOnly;
  both.insert(both.end(), outlineOnly.begin(), outlineOnly.end());
  // Both lists are sorted by row then column, so the fill-only plus outline-only pixels must equal
  // the full draw exactly.
  std::sort(both.begin(), both.end(), [](auto a, auto b) { return std::make_pair(a.second / 1000, a.first) < std::make_pair(b.second / 1000, b.first); });
  std::sort(all.begin(), all.end(), [](auto a, auto b) { return std::make_pair(a.second / 1000, a.first) < std::make_pair(b.second / 1000, b.first); });
  EXPECT_EQ(both, all) << "fill and outline split the pixels of a full draw";
}

TEST(Osd, CallerFontKeepsItsHeight) {
  LOGFONTW wanted = {};
  wanted.lfHeight = -40;
  wanted.lfWeight = FW_BOLD;
  HFONT font = CreateFontIndirectW(&wanted);
  Osd osd = MakeOsd(OSD_FLAG_FONT, 0, 0, 0, 0, font);
  DeleteObject(font);  // its LOGFONTW was read at creation
  // The caller's 40-pixel font keeps em 40 at every width, unlike the default font, which scales
  // with picture width. The pictures are 160 x 80, 352 x 176 and 1920 x 960.
  for (int width : {160, 352, 1920}) CheckText(osd.get(), {"caller font", FOURCC_I420, width, width / 2, Text(4, 4, u"Hall"), 40});
}

TEST(Osd, LaterPassesDrawOverEarlierOnes) {
  Osd osd = MakeOsd();
  Picture picture(FOURCC_YV12, 352, 288);
  // Listed text first, rectangle last: the rectangle still lies underneath.
  ASSERT_EQ(Draw(osd.get(), picture,
                 {Text(40, 40, u"ABC"), Bitmap(200, 40, 8, 4, 0, 8, 0, 4), Rect(0, 0, 352, 100, 0, 255, 255, 255)}),
            0);
  int text = 0, glyph = 0, fill = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 352; ++x) {
      const int luma = picture.At(x, y).y;
      // 237 is the white fill, 16 the text outline left of x = 150, and 235 the bitmap glyph at x
      // 200 and beyond.
      fill += luma == 237;
      text += luma == 16 && x < 150;
      glyph += luma == 235 && x >= 200;
    }
  EXPECT_GT(fill, 300 * 90);
  EXPECT_GT(text, 0) << "text outlines over the rectangle";
  // The 8 x 4 bitmap gives exactly 32 glyph pixels on top of the fill.
  EXPECT_EQ(glyph, 32) << "bitmap glyph over the rectangle";
}

TEST(Osd, OddPictureSizesStayInsideTheirBuffers) {
  for (DWORD fourcc : kOsdFourCCs) {
    Osd osd = MakeOsd();
    const int width = 33, height = 17;
    // Exactly the bytes the picture's size asks for, alone on the heap.
    const size_t bytes = size_t(width) * height * GetOsdBitsPerPixel(fourcc) / 8;
    auto buffer = std::make_unique<BYTE[]>(bytes);
    VIDEO_PICTURE record = {sizeof(VIDEO_PICTURE), fourcc, width, height, buffer.get(), DWORD(bytes), 0, 0};
    // Each item reaches past the 33 x 17 picture: the rectangle to 40 x 28, the mosaic to 40 x 40,
    // the bitmap to 40 x 18, and the text starts near the right edge. Every draw must still
    // succeed.
    const OSD_ITEM items[] = {Rect(20, 8, 20, 20, 0, 255, 0, 0), Rect(0, 0, 40, 40, 1),
                              Bitmap(24, 10, 16, 8, 0, 16, 0, 8), Text(30, 15, u"W")};
    EXPECT_EQ(OsdDraw(osd.get(), &record, items, 4), 0) << Name(fourcc);
  }
}

}  // namespace
