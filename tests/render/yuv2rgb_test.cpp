// The YUV-to-BGR24 converter: known colour values, both paths honouring the
// output pitch and direction, refusals, and the fault guard.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "korvex/render/yuv2rgb.h"
#include "tests/render/picture_samples.h"
#include "tests/support/guarded_bytes.h"

using namespace render_test;
using testing_support::GuardedBytes;

namespace {

constexpr Yuv kBlackYuv = {16, 128, 128};
constexpr Yuv kWhiteYuv = {235, 128, 128};

std::string FourCCName(DWORD f) { return {char(f), char(f >> 8), char(f >> 16), char(f >> 24)}; }

std::vector<uint8_t> UniformPicture(DWORD fourcc, int w, int h, Yuv sample) {
  std::vector<uint8_t> picture(PictureBytes(fourcc, w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) WriteYuv(fourcc, picture.data(), w, h, x, y, sample);
  return picture;
}

CONVERT_SETTING Setting(DWORD fourcc, int w, int h, std::vector<uint8_t> &yuv, std::vector<uint8_t> &rgb, BOOL topDown,
                        DWORD pitch) {
  return {fourcc, DWORD(w), DWORD(h), yuv.data(), DWORD(yuv.size()), rgb.data(), DWORD(rgb.size()), topDown, pitch};
}

TEST(Yuv2Rgb, KnownValuesAndMatrixChoice) {
  struct Case {
    const char *what;
    int w, h;
    Yuv in;
    Rgb out;
  };
  const Case cases[] = {
      {"black", 2, 2, kBlackYuv, {0, 0, 0}},
      {"white truncates", 2, 2, kWhiteYuv, {254, 254, 254}},
      {"full luma clamps", 2, 2, {255, 128, 128}, {255, 255, 255}},
      {"red BT.601", 2, 2, {81, 90, 240}, {254, 0, 0}},
      {"red BT.709 at 1280x720", 1280, 720, {81, 90, 240}, {255, 24, 0}},
      {"red BT.601 at 1280x719", 1280, 719, {81, 90, 240}, {254, 0, 0}},
      {"red BT.601 at 1278x720", 1278, 720, {81, 90, 240}, {254, 0, 0}},
  };
  for (DWORD fourcc : {FOURCC_IYU2, FOURCC_YVYU}) {
    for (const Case &c : cases) {
      std::vector<uint8_t> yuv = UniformPicture(fourcc, c.w, c.h, c.in);
      std::vector<uint8_t> rgb(size_t(c.w) * c.h * 3);
      CONVERT_SETTING s = Setting(fourcc, c.w, c.h, yuv, rgb, TRUE, c.w * 3);
      ASSERT_TRUE(g_Yuv2Rgb.Convert(&s)) << c.what;
      for (size_t at : {size_t{0}, rgb.size() - 3}) {
        EXPECT_EQ(rgb[at + 2], c.out.r) << FourCCName(fourcc) << " " << c.what;
        EXPECT_EQ(rgb[at + 1], c.out.g) << FourCCName(fourcc) << " " << c.what;
        EXPECT_EQ(rgb[at + 0], c.out.b) << FourCCName(fourcc) << " " << c.what;
      }
    }
  }
}

TEST(Yuv2Rgb, WidthsNotAMultipleOfFourNeverTakeTheLibswscalePath) {
  // libswscale converts with BT.601 whatever the size; the integer path
  // switches to BT.709 at 1280x720, where red's green turns from 0 to 24.
  struct Case {
    DWORD fourcc;
    int w;
    int green;
  };
  for (const Case &c : {Case{FOURCC_I420, 1280, 0}, Case{FOURCC_YUY2, 1280, 0}, Case{FOURCC_I420, 1282, 24},
                        Case{FOURCC_YUY2, 1282, 24}}) {
    std::vector<uint8_t> yuv = UniformPicture(c.fourcc, c.w, 720, {81, 90, 240});
    std::vector<uint8_t> rgb(size_t(c.w) * 720 * 3);
    CONVERT_SETTING s = Setting(c.fourcc, c.w, 720, yuv, rgb, TRUE, c.w * 3);
    ASSERT_TRUE(g_Yuv2Rgb.Convert(&s));
    EXPECT_NEAR(rgb[1], c.green, 2) << FourCCName(c.fourcc) << " width " << c.w;
  }
}

// Column blocks in red, blue, white and black over a band of rows, then a
// band of black rows: a picture whose row order, column order and chroma
// placement all show.
struct Stripes {
  int blockWidth, blockHeight;
  int margin;  // pixels next to a block edge that are not checked (libswscale blends chroma there)

  bool Coloured(int x, int y) const { return y / blockHeight % 2 == 0 && x / blockWidth % 4 != 3; }
  int Block(int x) const { return x / blockWidth % 4; }
  Yuv In(int x, int y) const {
    constexpr Yuv kColours[] = {{81, 90, 240}, {41, 240, 110}, kWhiteYuv};
    return Coloured(x, y) ? kColours[Block(x)] : kBlackYuv;
  }
  Rgb Out(int x, int y) const {
    constexpr Rgb kColours[] = {{254, 0, 0}, {0, 0, 254}, {254, 254, 254}};
    return Coloured(x, y) ? kColours[Block(x)] : Rgb{0, 0, 0};
  }
  bool Checked(int x, int y) const {
    const int bx = x % blockWidth, by = y % blockHeight;
    return bx >= margin && bx < blockWidth - margin && by >= margin / 2 && by < blockHeight - margin / 2;
  }
};

// Converts the stripes top-down and bottom-up into rows `padding` bytes
// longer than the pixels and checks the pixels and that the padding stays
// untouched. The picture and the output are exactly their size, each ending
// at a page the process may not touch.
void CheckStripes(DWORD fourcc, int w, int h, const Stripes &stripes, int tolerance, int padding = 5) {
  std::vector<uint8_t> picture(PictureBytes(fourcc, w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) WriteYuv(fourcc, picture.data(), w, h, x, y, stripes.In(x, y));
  const GuardedBytes yuv(picture.data(), picture.size());
  for (BOOL topDown : {TRUE, FALSE}) {
    const DWORD pitch = w * 3 + padding;
    GuardedBytes rgb(size_t(pitch) * h);
    std::memset(rgb.data(), 0xA5, rgb.size());
    CONVERT_SETTING s = {fourcc, DWORD(w), DWORD(h), yuv.data(), DWORD(yuv.size()), rgb.data(), DWORD(rgb.size()),
                         topDown, pitch};
    const std::string what = FourCCName(fourcc) + (topDown ? " top-down" : " bottom-up");
    ASSERT_TRUE(g_Yuv2Rgb.Convert(&s)) << what;
    for (int y = 0; y < h; ++y) {
      const uint8_t *row = rgb.data() + (topDown ? y : h - 1 - y) * pitch;
      for (int x = 0; x < w; ++x) {
        if (!stripes.Checked(x, y)) continue;
        const Rgb want = stripes.Out(x, y);
        const uint8_t *px = row + x * 3;
        const std::string at = what + " at " + std::to_string(x) + "," + std::to_string(y);
        EXPECT_NEAR(px[2], want.r, tolerance) << at;
        EXPECT_NEAR(px[1], want.g, tolerance) << at;
        EXPECT_NEAR(px[0], want.b, tolerance) << at;
      }
      for (int pad = w * 3; pad < int(pitch); ++pad) EXPECT_EQ(row[pad], 0xA5) << what << " padding";
    }
  }
}

TEST(Yuv2Rgb, OwnPathLaysOutEveryFormat) {
  // Width 6 is not a multiple of 4, so even the formats libswscale reads go
  // through the integer path and must give its exact values everywhere.
  for (DWORD fourcc : {FOURCC_IYU2, FOURCC_YUY2, FOURCC_YVYU, FOURCC_UYVY, FOURCC_I420, FOURCC_YV12, FOURCC_NV12,
                       FOURCC_NV21})
    CheckStripes(fourcc, 6, 4, Stripes{2, 2, 0}, 0);
}

TEST(Yuv2Rgb, FastPathHonoursPitchAndDirection) {
  for (DWORD fourcc : {FOURCC_I420, FOURCC_YV12, FOURCC_NV12, FOURCC_NV21, FOURCC_YUY2, FOURCC_UYVY})
    CheckStripes(fourcc, 32, 8, Stripes{8, 4, 2}, 4);
}

TEST(Yuv2Rgb, FastPathFillsRowsOfNoWholeLibswscaleStepUpToTheLastByte) {
  // Widths of whole steps and not, rows without padding and with.
  for (DWORD fourcc : {FOURCC_I420, FOURCC_YV12, FOURCC_NV12, FOURCC_NV21, FOURCC_YUY2, FOURCC_UYVY})
    for (int width : {100, 36, 720})
      for (int padding : {0, 5}) CheckStripes(fourcc, width, 8, Stripes{8, 4, 2}, 4, padding);
}

TEST(Yuv2Rgb, PlayersConvertingAtOnceGetTheirOwnPictures) {
  // Several DrawDib back-ends share the converter; each alternates picture
  // sizes so the cached libswscale context keeps being replaced.
  std::vector<std::thread> players;
  std::atomic<int> wrong{0};
  for (int player = 0; player < 4; ++player) {
    players.emplace_back([player, &wrong] {
      const int w = 16 + 8 * player, h = 8;
      const Yuv grey = {126, 128, 128};
      std::vector<uint8_t> yuv = UniformPicture(FOURCC_NV12, w, h, grey);
      for (int round = 0; round < 50; ++round) {
        std::vector<uint8_t> rgb(size_t(w) * h * 3, 0);
        CONVERT_SETTING s = Setting(FOURCC_NV12, w, h, yuv, rgb, round % 2, w * 3);
        if (!g_Yuv2Rgb.Convert(&s)) wrong++;
        for (uint8_t value : rgb)
          if (value < 124 || value > 132) wrong++;
      }
    });
  }
  for (std::thread &player : players) player.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Yuv2Rgb, RefusesWhatItCannotConvert) {
  struct Case {
    const char *what;
    DWORD fourcc;
    int w, h;
    long yuvShort, rgbShort;
    DWORD pitchShort;
  };
  const Case cases[] = {
      {"odd-width YUY2", FOURCC_YUY2, 5, 2, 0, 0, 0},
      {"odd-height I420", FOURCC_I420, 8, 3, 0, 0, 0},
      {"odd-width NV12", FOURCC_NV12, 7, 4, 0, 0, 0},
      {"unknown FourCC", MAKE_FOURCC('A', 'B', 'C', 'D'), 8, 4, 0, 0, 0},
      {"zero width", FOURCC_IYU2, 0, 4, 0, 0, 0},
      {"own path, source one byte short", FOURCC_I420, 6, 4, 1, 0, 0},
      {"own path, output one byte short", FOURCC_YVYU, 6, 4, 0, 1, 0},
      {"own path, pitch below a row", FOURCC_IYU2, 6, 4, 0, 0, 1},
      {"fast path, source one byte short", FOURCC_NV21, 16, 4, 1, 0, 0},
      {"fast path, output one byte short", FOURCC_UYVY, 16, 4, 0, 1, 0},
      {"fast path, pitch below a row", FOURCC_I420, 16, 4, 0, 0, 1},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> yuv(PictureBytes(c.fourcc, c.w, c.h) + 64, 128);
    std::vector<uint8_t> rgb(size_t(c.w) * c.h * 3 + 64, 0xA5);
    CONVERT_SETTING s = Setting(c.fourcc, c.w, c.h, yuv, rgb, TRUE, c.w * 3 - c.pitchShort);
    s.dwYuvSize = PictureBytes(c.fourcc, c.w, c.h) - c.yuvShort;
    s.dwRgbSize = c.w * c.h * 3 - c.rgbShort;
    EXPECT_FALSE(g_Yuv2Rgb.Convert(&s)) << c.what;
    EXPECT_EQ(rgb, std::vector<uint8_t>(rgb.size(), 0xA5)) << c.what << " wrote";
  }
  std::vector<uint8_t> yuv(64), rgb(64);
  CONVERT_SETTING s = Setting(FOURCC_IYU2, 2, 2, yuv, rgb, TRUE, 6);
  EXPECT_FALSE(g_Yuv2Rgb.Convert(nullptr));
  CONVERT_SETTING noSource = s;
  noSource.pYuv = nullptr;
  EXPECT_FALSE(g_Yuv2Rgb.Convert(&noSource));
  CONVERT_SETTING noOutput = s;
  noOutput.pRgb24 = nullptr;
  EXPECT_FALSE(g_Yuv2Rgb.Convert(&noOutput));
}

// A source whose pages cannot be read.
class UnreadableSource {
 public:
  explicit UnreadableSource(size_t bytes) : bytes_(bytes) {
    data_ = static_cast<uint8_t *>(mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  }
  ~UnreadableSource() { munmap(data_, bytes_); }
  uint8_t *data() const { return data_; }

 private:
  size_t bytes_;
  uint8_t *data_;
};

TEST(Yuv2Rgb, AccessViolationFailsTheCallWithItsDiagnostic) {
  UnreadableSource unreadable(1 << 16);
  ASSERT_NE(unreadable.data(), MAP_FAILED);
  for (DWORD fourcc : {FOURCC_IYU2, FOURCC_I420}) {
    std::vector<uint8_t> rgb(16 * 4 * 3, 0);
    CONVERT_SETTING s = {fourcc, 16, 4, unreadable.data(), 16 * 4 * 3, rgb.data(), DWORD(rgb.size()), FALSE, 48};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g_Yuv2Rgb.Convert(&s)) << FourCCName(fourcc);
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("EXCEPTION_ACCESS_VIOLATION occurs in CYuv2Rgb::Convert!\n"), std::string::npos) << trace;
    const std::string fields = "CONVERT_SETTING::dwFourCC=0x" + [&] {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", fourcc);
      return std::string(hex);
    }() + ", wWidth=16, wHeight=4, pYuv=0x";
    EXPECT_NE(trace.find(fields), std::string::npos) << trace;
    EXPECT_NE(trace.find(", bTopDown=0, dwPicth=48\n"), std::string::npos) << trace;
  }
  // The converter works on after a fault.
  CheckStripes(FOURCC_I420, 32, 8, Stripes{8, 4, 2}, 4);
}

// Converts once (so the guard is in place), then reads an unreadable page.
void ConvertThenFault() {
  std::vector<uint8_t> yuv(12, 128), rgb(12);
  CONVERT_SETTING s = Setting(FOURCC_IYU2, 2, 2, yuv, rgb, TRUE, 6);
  g_Yuv2Rgb.Convert(&s);
  UnreadableSource unreadable(4096);
  std::printf("%d\n", *reinterpret_cast<volatile int *>(unreadable.data()));
}

TEST(Yuv2RgbDeathTest, FaultsOutsideTheGuardAreNotSwallowed) { EXPECT_DEATH(ConvertThenFault(), ""); }

}  // namespace
