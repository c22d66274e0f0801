// The GDI layer: contexts, fonts, text, fills and DIB bits, read back as
// pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "tests/support/guarded_bytes.h"

namespace {

// A memory context with a black bitmap selected, the way text is rendered
// off-screen.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    HDC desktop = GetDC(GetDesktopWindow());
    dc_ = CreateCompatibleDC(desktop);
    ReleaseDC(GetDesktopWindow(), desktop);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    previous_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }

  // Top-down 24-bit rows (width is kept a multiple of 4 in these tests).
  std::vector<uint8_t> Pixels() const {
    BITMAPINFO info = {};
    // A negative height asks for rows top-down. Each row is width*3 bytes, which needs no padding
    // when width is a multiple of 4. For example, 200 pixels give 600-byte rows, so pixel (x, y)
    // starts at (y*width + x)*3, stored as blue, green, red.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint8_t> bits(size_t(width_) * height_ * 3);
    // GetDIBits returns the number of rows it copied, so any count other than height_ means the
    // read failed.
    EXPECT_EQ(GetDIBits(dc_, bitmap_, 0, height_, bits.data(), &info, DIB_RGB_COLORS), height_);
    return bits;
  }

  // Bounds of the pixels that are not black; all zero when there are none.
  struct Ink {
    // right and bottom are exclusive: a single lit pixel at (3, 5) gives left 3, right 4, top 5,
    // bottom 6, and a Width and Height of 1. brightest is the highest red value seen.
    int left = 0, top = 0, right = 0, bottom = 0, brightest = 0;
    // grey stays true only while every lit pixel has equal blue, green and red. partial turns true
    // once a lit pixel is dimmer in red than the brightest one before it in scan order.
    bool grey = true, partial = false;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
  };
  // Scans every row over columns fromX up to but not including toX. A negative toX means the full
  // width.
  Ink FindInk(int fromX = 0, int toX = -1) const {
    const std::vector<uint8_t> bits = Pixels();
    Ink ink;
    // Starting left and top at the far edges lets std::min pull them in to the first lit pixel.
    ink.left = width_, ink.top = height_;
    for (int y = 0; y < height_; ++y) {
      for (int x = fromX; x < (toX < 0 ? width_ : toX); ++x) {
        const uint8_t *p = &bits[(size_t(y) * width_ + x) * 3];
        // Only pure black counts as empty; any channel above zero is ink.
        if (!p[0] && !p[1] && !p[2]) continue;
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x + 1);
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y + 1);
        // Only the red byte feeds brightest and partial; grey then checks that the other two bytes
        // match it.
        ink.brightest = std::max<int>(ink.brightest, p[2]);
        ink.grey = ink.grey && p[0] == p[1] && p[1] == p[2];
        ink.partial = ink.partial || p[2] < ink.brightest;
      }
    }
    // right is still 0 only when no pixel was lit. The reset replaces the edge values left in left
    // and top with zeros.
    if (ink.right == 0) ink = Ink{};
    return ink;
  }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
};

// A negative height asks for that character height in the usual LOGFONT sense. The face name is
// cut to LF_FACESIZE - 1 characters, so the zeroed last slot stays as its terminator.
LOGFONTW Font(int height, LONG weight = FW_BOLD, const std::u16string &face = u"") {
  LOGFONTW font = {};
  font.lfHeight = height;
  font.lfWeight = weight;
  font.lfCharSet = DEFAULT_CHARSET;
  face.copy(font.lfFaceName, LF_FACESIZE - 1);
  return font;
}

// Enumeration callback. It copies the face name of the first font offered into the string passed
// through parameter, then returns 0 to stop after that one font.
int TakeFace(const LOGFONTW *font, const TEXTMETRICW *, DWORD, LPARAM parameter) {
  *reinterpret_cast<std::u16string *>(parameter) = font->lfFaceName;
  return 0;
}

std::u16string ResolveArial() {
  HDC desktop = GetDC(GetDesktopWindow());
  LOGFONTW wanted = Font(0, 0, u"Arial");
  std::u16string face;
  // EnumFontFamiliesExW returns the callback's last result, so 0 shows that a matching font was
  // offered. If none is offered, face stays as constructed and callers assert on it.
  EXPECT_EQ(EnumFontFamiliesExW(desktop, &wanted, TakeFace, reinterpret_cast<LPARAM>(&face), 0), 0);
  ReleaseDC(GetDesktopWindow(), desktop);
  return face;
}

TEST(Gdi, DesktopContextReportsItsDepth) {
  HDC desktop = GetDC(GetDesktopWindow());
  ASSERT_NE(desktop, nullptr);
  // A desktop context reports 32 bits per pixel in one plane, and a memory context made from it
  // inherits that depth.
  EXPECT_EQ(GetDeviceCaps(desktop, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(desktop, PLANES), 1);
  HDC memory = CreateCompatibleDC(desktop);
  EXPECT_EQ(GetDeviceCaps(memory, BITSPIXEL), 32);
  EXPECT_EQ(ReleaseDC(GetDesktopWindow(), memory), 0) << "a memory context is deleted, not released";
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_EQ(ReleaseDC(GetDesktopWindow(), desktop), 1);

  // The depth the desktop reports follows SetDesktopBitsPerPixel, and a depth of 0 leaves no
  // desktop context at all. 32 is put back at the end so later tests see the default.
  platform::SetDesktopBitsPerPixel(8);
  desktop = GetDC(GetDesktopWindow());
  EXPECT_EQ(GetDeviceCaps(desktop, BITSPIXEL), 8);
  ReleaseDC(GetDesktopWindow(), desktop);
  platform::SetDesktopBitsPerPixel(0);
  EXPECT_EQ(GetDC(GetDesktopWindow()), nullptr);
  platform::SetDesktopBitsPerPixel(32);
}

TEST(Gdi, ContextModes) {
  Canvas canvas(8, 8);
  // Each setter returns the previous value, so the first call of each pair shows a new context's
  // defaults: MM_TEXT, OPAQUE, TA_LEFT | TA_TOP and black text.
  EXPECT_EQ(SetMapMode(canvas.dc(), MM_TEXT), MM_TEXT);
  // A mode value other than MM_TEXT, here 2, is refused with 0.
  EXPECT_EQ(SetMapMode(canvas.dc(), 2), 0);
  EXPECT_EQ(SetBkMode(canvas.dc(), TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(canvas.dc(), OPAQUE), TRANSPARENT);
  EXPECT_EQ(SetTextAlign(canvas.dc(), TA_RIGHT | TA_BOTTOM), TA_LEFT | TA_TOP);
  EXPECT_EQ(SetTextAlign(canvas.dc(), 0), TA_RIGHT | TA_BOTTOM);
  EXPECT_EQ(SetTextColor(canvas.dc(), RGB(1, 2, 3)), RGB(0, 0, 0));
  EXPECT_EQ(SetTextColor(canvas.dc(), 0), RGB(1, 2, 3));
}

TEST(Gdi, SelectedObjectsOutliveDeletionAttempts) {
  // A memory context made without a reference device. Selecting into it hands back the stock
  // objects it started with.
  HDC dc = CreateCompatibleDC(nullptr);
  const LOGFONTW wanted = Font(-20);
  HFONT font = CreateFontIndirectW(&wanted);
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
  HGDIOBJ stockFont = SelectObject(dc, font);
  HGDIOBJ stockBrush = SelectObject(dc, brush);
  ASSERT_NE(stockFont, nullptr);
  ASSERT_NE(stockBrush, nullptr);
  // Putting the stock brush back returns our brush, which can then be deleted, while the font
  // stays selected.
  EXPECT_EQ(SelectObject(dc, stockBrush), brush);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(font)) << "still selected";

  LOGFONTW read = {};
  // GetObjectW fills a LOGFONTW only when the buffer holds all of it; two bytes short gives 0.
  EXPECT_EQ(GetObjectW(font, sizeof(LOGFONTW), &read), int(sizeof(LOGFONTW)));
  EXPECT_EQ(read.lfHeight, -20);
  EXPECT_EQ(read.lfWeight, FW_BOLD);
  EXPECT_EQ(GetObjectW(font, sizeof(LOGFONTW) - 2, &read), 0);

  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(font)) << "the context that held it is gone";
}

TEST(Gdi, ArialResolvesToAnInstalledFontThatDrawsText) {
  const std::u16string face = ResolveArial();
  ASSERT_FALSE(face.empty());
  Canvas canvas(200, 40);
  const LOGFONTW wanted = Font(-20, FW_BOLD, face);
  HFONT font = CreateFontIndirectW(&wanted);
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  SIZE size = {};
  EXPECT_TRUE(GetTextExtentPoint32W(canvas.dc(), u"Channel 01", 10, &size));
  // Ten characters at a 20-pixel bold height must measure over 60 pixels, more than 6 each.
  EXPECT_GT(size.cx, 60);
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
}

TEST(Gdi, GreyAntiAliasedTextInsideItsExtent) {
  struct Case {
    const char *what;
    std::u16string text;
    int em;
  };
  // The cases cover digits and punctuation, ideographs, and heights from 14 to 48 pixels, each
  // drawn in grey 200 on black.
  const Case cases[] = {
      {"Latin", u"2026-12-12 14:30:59", 20},
      {"Chinese", u"通道1 星期六", 20},
      {"small Latin", u"CAM 1", 14},
      {"large Latin", u"Entrance", 48},
  };
  for (const Case &c : cases) {
    // A new canvas per case keeps ink from earlier cases out of FindInk.
    Canvas canvas(640, 80);
    const LOGFONTW wanted = Font(-c.em, FW_BOLD, ResolveArial());
    HFONT font = CreateFontIndirectW(&wanted);
    HGDIOBJ old = SelectObject(canvas.dc(), font);
    // A transparent background leaves the canvas black outside the glyphs, so all ink found comes
    // from the glyph shapes.
    SetBkMode(canvas.dc(), TRANSPARENT);
    SetTextColor(canvas.dc(), RGB(200, 200, 200));
    SIZE size = {};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), c.text.data(), int(c.text.size()), &size)) << c.what;
    // Drawing at (1, 1) rather than the origin lets the checks below show that no ink lands left
    // of or above the drawing point.
    ASSERT_TRUE(TextOutW(canvas.dc(), 1, 1, c.text.data(), int(c.text.size()))) << c.what;
    const Canvas::Ink ink = canvas.FindInk();

    EXPECT_GE(size.cy, c.em) << c.what;
    EXPECT_LE(size.cy, c.em * 2) << c.what;
    EXPECT_GE(ink.left, 1) << c.what;
    EXPECT_GE(ink.top, 1) << c.what;
    // The right edge may pass the measured extent by one pixel, and the ink must span over three
    // quarters of it. An extent of 200 allows ink up to column 202 and needs more than 150 lit
    // columns.
    EXPECT_LE(ink.right, 1 + size.cx + 1) << c.what;
    EXPECT_LE(ink.bottom, 1 + size.cy) << c.what;
    EXPECT_GT(ink.Width(), size.cx * 3 / 4) << c.what;
    EXPECT_GT(ink.Height(), c.em / 2) << c.what;
    // The text colour's red byte is 200, so only pixels the glyphs cover fully reach it.
    EXPECT_EQ(ink.brightest, 200) << c.what << ": fully covered pixels take the text colour";
    EXPECT_TRUE(ink.grey) << c.what << ": grey, not sub-pixel, anti-aliasing";
    EXPECT_TRUE(ink.partial) << c.what << ": edges are anti-aliased";
    SelectObject(canvas.dc(), old);
    DeleteObject(font);
  }
}

TEST(Gdi, ChineseCharactersEachGetInk) {
  Canvas canvas(320, 40);
  const LOGFONTW wanted = Font(-24, FW_BOLD, ResolveArial());
  HFONT font = CreateFontIndirectW(&wanted);
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  SetTextColor(canvas.dc(), RGB(255, 255, 255));
  SetBkMode(canvas.dc(), TRANSPARENT);
  const std::u16string text = u"星期日通道";
  SIZE one = {}, all = {};
  GetTextExtentPoint32W(canvas.dc(), text.data(), 1, &one);
  GetTextExtentPoint32W(canvas.dc(), text.data(), int(text.size()), &all);
  // At a 24-pixel height a single ideograph measures at least 20 pixels. Five of them should
  // measure five times one, within 5 pixels.
  EXPECT_GE(one.cx, 20) << "an ideograph is about one em wide";
  EXPECT_NEAR(all.cx, one.cx * 5, 5);
  TextOutW(canvas.dc(), 0, 0, text.data(), int(text.size()));
  // Each character gets its own column slice. With one.cx of 24, character 2 owns columns 48 to 71
  // and must light more than 12 of them.
  for (int i = 0; i < 5; ++i) EXPECT_GT(canvas.FindInk(i * one.cx, (i + 1) * one.cx).Width(), one.cx / 2) << i;
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
}

TEST(Gdi, HeightAndWeightChangeTheExtent) {
  Canvas canvas(8, 8);
  // Each call makes, selects, measures and deletes its own font. It reselects the previous object
  // first, so the delete is not refused.
  auto extent = [&](int height, LONG weight) {
    const LOGFONTW wanted = Font(height, weight, ResolveArial());
    HFONT font = CreateFontIndirectW(&wanted);
    HGDIOBJ old = SelectObject(canvas.dc(), font);
    SIZE size = {};
    GetTextExtentPoint32W(canvas.dc(), u"Mirror 0123", 11, &size);
    SelectObject(canvas.dc(), old);
    DeleteObject(font);
    return size;
  };
  const SIZE small = extent(-14, FW_BOLD), large = extent(-42, FW_BOLD), normal = extent(-42, FW_NORMAL);
  // 42 is three times 14, so both width and height should scale by about 3, within 0.4.
  EXPECT_NEAR(double(large.cx) / small.cx, 3.0, 0.4);
  EXPECT_NEAR(double(large.cy) / small.cy, 3.0, 0.4);
  EXPECT_GT(large.cx, normal.cx) << "bold is wider";
}

TEST(Gdi, TextAlignmentAndOpaqueBackground) {
  const LOGFONTW wanted = Font(-20, FW_BOLD, ResolveArial());
  struct Case {
    UINT align;
    bool inkLeftOfX, inkRightOfX, inkAboveY;
  };
  // Each case states which sides of the drawing point (100, 40) get ink. TA_RIGHT puts the text
  // left of x, TA_CENTER puts it on both sides, and TA_BOTTOM or TA_BASELINE put the glyphs above
  // y.
  for (const Case &c : {Case{TA_LEFT | TA_TOP, false, true, false}, Case{TA_RIGHT | TA_TOP, true, false, false},
                        Case{TA_CENTER | TA_TOP, true, true, false}, Case{TA_LEFT | TA_BOTTOM, false, true, true},
                        Case{TA_LEFT | TA_BASELINE, false, true, true}}) {
    Canvas canvas(200, 80);
    HFONT font = CreateFontIndirectW(&wanted);
    HGDIOBJ old = SelectObject(canvas.dc(), font);
    SetBkMode(canvas.dc(), TRANSPARENT);
    SetTextColor(canvas.dc(), RGB(255, 255, 255));
    SetTextAlign(canvas.dc(), c.align);
    TextOutW(canvas.dc(), 100, 40, u"HHHH", 4);
    const Canvas::Ink ink = canvas.FindInk();
    EXPECT_EQ(ink.left < 100, c.inkLeftOfX) << c.align;
    // Right-aligned text may still light column 100, giving right 101, so only ink past that
    // counts as right of x.
    EXPECT_EQ(ink.right > 101, c.inkRightOfX) << c.align;
    EXPECT_EQ(ink.top < 40, c.inkAboveY) << c.align;
    SelectObject(canvas.dc(), old);
    DeleteObject(font);
  }

  // No font is selected and the mode stays OPAQUE. The dark blue background is filled while the
  // black glyphs add nothing, so the box FindInk finds must equal the extent exactly, starting at
  // (10, 10).
  Canvas canvas(200, 80);
  SetBkColor(canvas.dc(), RGB(0, 0, 90));
  SetTextColor(canvas.dc(), RGB(0, 0, 0));
  SIZE size = {};
  GetTextExtentPoint32W(canvas.dc(), u"ab", 2, &size);
  TextOutW(canvas.dc(), 10, 10, u"ab", 2);
  const Canvas::Ink box = canvas.FindInk();
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.top, 10);
  EXPECT_EQ(box.Width(), size.cx);
  EXPECT_EQ(box.Height(), size.cy);
}

TEST(Gdi, FillRectAndDibRows) {
  Canvas canvas(5, 3);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // Right and bottom are exclusive, so this fills columns 1 and 2 of rows 1 and 2.
  const RECT rect = {1, 1, 3, 3};
  EXPECT_EQ(FillRect(canvas.dc(), &rect, red), 1);
  // A zero-width rectangle still returns 1 but paints nothing; column 4 stays black in the checks
  // below.
  const RECT empty = {4, 0, 4, 3};
  EXPECT_EQ(FillRect(canvas.dc(), &empty, red), 1);
  DeleteObject(red);

  struct Case {
    int bitCount;
    bool topDown;
  };
  // The same bitmap is read as 24-bit top-down, 24-bit bottom-up and 32-bit top-down.
  for (const Case &c : {Case{24, true}, Case{24, false}, Case{32, true}}) {
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 5, c.topDown ? -3 : 3, 1, WORD(c.bitCount), BI_RGB, 0, 0, 0, 0, 0};
    // 5 pixels of 3 bytes are 15, padded to 16; 5 pixels of 4 bytes are 20, already aligned.
    const size_t stride = c.bitCount == 24 ? 16 : 20;  // rows padded to 4 bytes
    // Prefilling with 0xCC makes any byte the read skipped fail the zero checks.
    std::vector<uint8_t> bits(stride * 3, 0xCC);
    ASSERT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 0, 3, bits.data(), &info, DIB_RGB_COLORS), 3);
    for (int row = 0; row < 3; ++row) {
      // Bottom-up rows arrive last row first, so row 0 is y 2. In the 24-bit bottom-up case, bytes
      // 3 to 5 of row 0 hold (1, 2), which is inside the fill and has red 255.
      const int y = c.topDown ? row : 2 - row;
      for (int x = 0; x < 5; ++x) {
        const uint8_t *p = &bits[row * stride + x * (c.bitCount / 8)];
        const bool inside = x >= 1 && x < 3 && y >= 1;
        EXPECT_EQ(p[2], inside ? 255 : 0) << x << "," << y;
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[0], 0);
      }
    }
  }
  BITMAPINFO wrong = {};
  wrong.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -3, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint8_t> bits(64);
  // A header width of 4 against the 5-pixel bitmap is refused with 0 rows.
  EXPECT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 0, 3, bits.data(), &wrong, DIB_RGB_COLORS), 0) << "width";
  HDC desktop = GetDC(GetDesktopWindow());
  HBRUSH brush = CreateSolidBrush(0);
  // Even a valid brush and rectangle fail on the desktop context, which returns 0 here.
  EXPECT_EQ(FillRect(desktop, &rect, brush), 0) << "the desktop context has no pixels here";
  DeleteObject(brush);
  ReleaseDC(GetDesktopWindow(), desktop);
}

// Cairo over pixels of ours that end where their last row does (rows of
// exactly the width, the last ending at a protected page): fills, lines,
// text and a stretched bitmap up to the last pixel stay inside.
TEST(Gdi, ImageContextsDrawUpToTheLastPixelOfRowsThatEndThere) {
  // The sizes include odd widths and a 3 by 7 image smaller than the 9 by 9 corner drawn below.
  for (const auto &[width, height] : {std::pair{97, 61}, std::pair{100, 80}, std::pair{3, 7}, std::pair{1920, 1080}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The pitch is exactly width*4 with no padding, so the last pixel's bytes end the buffer.
    const int pitch = width * 4;
    testing_support::GuardedBytes bits(size_t(pitch) * height);
    HDC dc = platform::CreateImageDC(bits.data(), width, height, pitch);
    ASSERT_NE(dc, nullptr) << size;
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    const RECT whole = {0, 0, width, height};
    EXPECT_EQ(FillRect(dc, &whole, white), 1) << size;
    DeleteObject(white);
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, red);
    EXPECT_TRUE(MoveToEx(dc, 0, height - 1, nullptr));
    // LineTo stops short of its end point, so this line runs along the last row up to the last
    // column.
    EXPECT_TRUE(LineTo(dc, width, height - 1));
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    // With NULL_BRUSH only the outline is drawn, and its right and bottom sides, 5 pixels past the
    // image, must be clipped.
    EXPECT_TRUE(Rectangle(dc, width / 2, height / 2, width + 5, height + 5));
    SetBkMode(dc, TRANSPARENT);
    // Starting 4 pixels from the right and 6 from the bottom puts the glyphs across both edges.
    EXPECT_TRUE(TextOutW(dc, width - 4, height - 6, u"Wg", 2));
    // The positive height means the 3 by 3 source is stored bottom-up. Its 9-byte rows are padded
    // to 12, which is why the array holds 12*3 bytes.
    const BITMAPINFOHEADER header = {sizeof(BITMAPINFOHEADER), 3, 3, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const uint8_t blue[12 * 3] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0,
                                  255, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0};
    // The corner is at most 9 by 9, clamped to the image. For 3 by 7 it is 3 wide and 7 tall,
    // covering the whole image.
    const RECT corner = {width - std::min(width, 9), height - std::min(height, 9), width, height};
    EXPECT_TRUE(platform::StretchDib24(dc, corner, &header, blue, RECT{0, 0, 3, 3})) << size;
    SelectObject(dc, oldPen);
    DeleteObject(red);
    platform::DeleteImageDC(dc);
    EXPECT_EQ(bits.data()[0], 255) << size << ": the first pixel is white";  // B of (0, 0)
    // The last 4 bytes are the bottom-right pixel, with its blue byte first.
    const uint8_t *last = bits.end() - 4;
    EXPECT_EQ(last[0], 255) << size << ": the last pixel is blue";
    EXPECT_EQ(last[2], 0) << size;
  }
}

}  // namespace
