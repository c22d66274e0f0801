// Snapshot pictures as files: BMP bytes read back and compared with the
// picture, JPEG images decoded again by libavcodec, and the codes of the
// failure paths (converter limits, uncreatable files, a full disk).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "korvex/api/korvex.h"
#include "korvex/api/snapshot_writer.h"
#include "korvex/foundation/buffer_pool.h"
#include "korvex/render/convert_types.h"
#include "platform/kernel/text.h"
#include "tests/render/picture_samples.h"

namespace {

namespace fs = std::filesystem;
using render_test::Colour;

// Quarters of red, green, blue and grey, so that a swapped plane or a flipped
// picture shows.
Colour Quarters(int x, int y, int width, int height) {
  // Integer halves decide the quarter: for a 64 by 48 picture, x 32 and up is the right half and y
  // 24 and up the bottom half, so (1,1) is red, (1,46) blue and (63,47) grey.
  const bool right = x >= width / 2, bottom = y >= height / 2;
  return bottom ? (right ? render_test::kGrey : render_test::kBlue) : (right ? render_test::kGreen : render_test::kRed);
}

// The picture holds a pointer into this object's own byte vector, so a copy of a TestPicture would
// still point at the original's bytes; each test builds one in place and uses it there.
struct TestPicture {
  std::vector<uint8_t> bytes;
  VIDEO_PICTURE picture{};
  TestPicture(DWORD fourcc, int width, int height)
      : bytes(render_test::MakePicture(fourcc, width, height,
                                       [&](int x, int y) { return Quarters(x, y, width, height); })) {
    // This runs after bytes is filled, since bytes is declared first, so the data pointer and byte
    // count describe the finished sample picture.
    picture = {sizeof(VIDEO_PICTURE), fourcc, width, height, bytes.data(), static_cast<DWORD>(bytes.size()), 0, 0};
  }
};

// If the file cannot be opened the stream buffer yields nothing at once, so a missing file reads
// as an empty vector.
std::vector<uint8_t> ReadAll(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a little-endian 32-bit field; the top byte is widened first so that shifting it by 24
// cannot land in the sign bit of an int.
uint32_t U32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

class SnapshotWriter : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test runs from sharing a folder.
    dir_ = fs::temp_directory_path() / ("korvex-snapshot-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Owner permissions are added back before removal; the locked folder can still be removed
    // because nothing is created inside it.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  // The writers take UTF-16 paths, so each file name is joined to the folder and converted.
  std::u16string Path(const std::string &name) const { return platform::Utf8ToUtf16((dir_ / name).string()); }

  fs::path dir_;
  BufferPoolUser pool_;  // snapshots are taken while a player keeps the pool
};

// Rows are 3 bytes a pixel padded to a multiple of 4: 704 * 3 = 2112 needs no padding, while 350 *
// 3 = 1050 rounds up to 1052, and a zero width gives zero bytes.
TEST_F(SnapshotWriter, BitmapSizeAndHeaderDescribeTopDownRowsOfWholeWords) {
  EXPECT_EQ(SnapshotBitmapSize(704, 576), 704u * 576u * 3u);
  EXPECT_EQ(SnapshotBitmapSize(350, 288), 1052u * 288u);  // rows padded to 4 bytes
  EXPECT_EQ(SnapshotBitmapSize(0, 288), 0u);
  const BITMAPINFOHEADER h = SnapshotBitmapHeader(704, 576);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 704);
  // A negative height is the BMP sign for rows stored from the top down.
  EXPECT_EQ(h.biHeight, -576);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biCompression, BI_RGB);
  // Zero is allowed here for uncompressed BI_RGB data.
  EXPECT_EQ(h.biSizeImage, 0u);
}

TEST_F(SnapshotWriter, BmpFileHoldsTheHeadersAndThePictureFromTheTopRowDown) {
  // Each source layout goes through the same conversion, so a plane swapped in any one of them
  // would move the colours read below.
  for (DWORD fourcc : {FOURCC_YV12, FOURCC_YUY2, FOURCC_I420}) {
    TestPicture source(fourcc, 64, 48);
    std::vector<uint8_t> pixels(SnapshotBitmapSize(64, 48));
    ASSERT_EQ(ConvertSnapshot(source.picture, PIXEL_FORMAT_BGR24, pixels.data(), DWORD(pixels.size())), 0);
    const std::u16string path = Path("shot.bmp");
    ASSERT_EQ(WriteBmpFile(path.c_str(), SnapshotBitmapHeader(64, 48), pixels.data()), 0);

    const std::vector<uint8_t> file = ReadAll(dir_ / "shot.bmp");
    // 54 is the 14-byte file header plus the 40-byte info header; 64 * 3 = 192 is already a
    // multiple of 4, so the pixels add exactly 64 * 48 * 3 = 9216 bytes.
    ASSERT_EQ(file.size(), 54u + 64 * 48 * 3);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // Offsets 2, 10, 14 and 22 hold the file size, the pixel offset, the info header size and the
    // signed height.
    EXPECT_EQ(U32(file, 2), file.size());
    EXPECT_EQ(U32(file, 10), 54u);
    EXPECT_EQ(U32(file, 14), 40u);
    EXPECT_EQ(int32_t(U32(file, 22)), -48);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), pixels);
    // Top-left red, bottom-right grey: blue, green, red order.
    const render_test::Rgb topLeft = render_test::ReadRgb(PIXEL_FORMAT_BGR24, file.data() + 54, 64, 1, 1);
    EXPECT_GT(topLeft.r, 200);
    EXPECT_LT(topLeft.b, 40);
    // Row 46 of 48 in the first column lies in the bottom-left quarter, which Quarters paints
    // blue.
    const render_test::Rgb bottomLeft = render_test::ReadRgb(PIXEL_FORMAT_BGR24, file.data() + 54, 64, 1, 46);
    EXPECT_GT(bottomLeft.b, 200);
    EXPECT_LT(bottomLeft.r, 40);
  }
}

// Decodes a JPEG file with libavcodec and returns its luma rows.
std::vector<uint8_t> DecodeJpegLuma(const std::vector<uint8_t> &jpeg, int *width, int *height) {
  // Feeds the whole file as one packet and takes one frame; on any failure the vector comes back
  // empty and width and height keep their callers' zeros, so the size checks fail rather than the
  // indexing.
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext *context = avcodec_alloc_context3(codec);
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  std::vector<uint8_t> luma;
  if (avcodec_open2(context, codec, nullptr) == 0 && av_new_packet(packet, int(jpeg.size())) == 0) {
    std::copy(jpeg.begin(), jpeg.end(), packet->data);
    if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0) {
      *width = frame->width;
      *height = frame->height;
      // Only width bytes are copied from each row, because linesize may include padding past the
      // visible pixels.
      for (int row = 0; row < frame->height; ++row)
        luma.insert(luma.end(), frame->data[0] + row * frame->linesize[0],
                    frame->data[0] + row * frame->linesize[0] + frame->width);
    }
  }
  // The frame, packet and context are freed on every path, whether or not decoding succeeded.
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return luma;
}

TEST_F(SnapshotWriter, JpegFileDecodesBackToThePicture) {
  struct Case {
    DWORD fourcc;
    int width, height;
  };
  // 350 wide is no BGR24 picture, but YV12 only needs an even width.
  for (const Case &c : {Case{FOURCC_YV12, 64, 48}, Case{FOURCC_YUY2, 64, 48}, Case{FOURCC_YV12, 350, 288}}) {
    TestPicture source(c.fourcc, c.width, c.height);
    const std::u16string path = Path("shot.jpg");
    // Streaming the width names the failing case, since two cases share a layout.
    ASSERT_EQ(WriteJpegFile(path.c_str(), source.picture), 0) << c.width;
    const std::vector<uint8_t> jpeg = ReadAll(dir_ / "shot.jpg");
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);  // start of image
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);  // end of image, nothing after it
    int width = 0, height = 0;
    const std::vector<uint8_t> luma = DecodeJpegLuma(jpeg, &width, &height);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, c.height);
    // Full-range JPEG luma of the quarters' limited-range samples, away from
    // the edges where blocks blur.
    const int samples[][3] = {{c.width / 4, c.height / 4, render_test::kRed.yuv.y},
                              {3 * c.width / 4, 3 * c.height / 4, render_test::kGrey.yuv.y},
                              {c.width / 4, 3 * c.height / 4, render_test::kBlue.yuv.y}};
    // The luma is packed row by row at the decoded width, so a sample at (x, y) is at y * width +
    // x; for 350 by 288 the points are (87,72), (262,216) and (87,216).
    for (const auto &s : samples) EXPECT_NEAR(luma[size_t(s[1]) * width + s[0]], s[2], 6) << s[0] << "," << s[1];
  }
}

TEST_F(SnapshotWriter, FailuresAnswerTheirCodes) {
  TestPicture odd(FOURCC_YV12, 350, 288);
  std::vector<uint8_t> pixels(SnapshotBitmapSize(350, 288));
  // The 350-wide YV12 picture has room in pixels (1052 * 288 bytes) yet is still refused, so the
  // width code is not a size failure.
  EXPECT_EQ(ConvertSnapshot(odd.picture, PIXEL_FORMAT_BGR24, pixels.data(), DWORD(pixels.size())), CONVERT_E_WIDTH);

  TestPicture source(FOURCC_YV12, 64, 48);
  // One byte short of the 9216 needed is enough to refuse the conversion.
  EXPECT_EQ(ConvertSnapshot(source.picture, PIXEL_FORMAT_BGR24, pixels.data(), 64 * 48 * 3 - 1),
            CONVERT_E_BUFFER_TOO_SMALL);
  VIDEO_PICTURE unknown = source.picture;
  unknown.dwFourCC = MAKE_FOURCC('X', 'X', 'X', 'X');
  EXPECT_EQ(ConvertSnapshot(unknown, PIXEL_FORMAT_BGR24, pixels.data(), DWORD(pixels.size())), CONVERT_E_FORMAT);
  // The JPEG writer reports the converter's format code unchanged.
  EXPECT_EQ(WriteJpegFile(Path("unknown.jpg").c_str(), unknown), CONVERT_E_FORMAT);

  ASSERT_EQ(ConvertSnapshot(source.picture, PIXEL_FORMAT_BGR24, pixels.data(), DWORD(pixels.size())), 0);
  const BITMAPINFOHEADER header = SnapshotBitmapHeader(64, 48);
  const std::u16string full = platform::Utf8ToUtf16("/dev/full");
  // On Linux /dev/full opens but every write fails with no space left, which the writers answer as
  // a full disk.
  EXPECT_EQ(WriteBmpFile(full.c_str(), header, pixels.data()), PLAY_E_DISK_FULL);
  EXPECT_EQ(WriteJpegFile(full.c_str(), source.picture), PLAY_E_DISK_FULL);

  // A folder the user cannot write into: nothing is created.
  fs::create_directories(dir_ / "locked");
  // Read and search only: files already there could be read, but none can be created.
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  // Root passes permission checks, so the locked-folder results only hold for other users.
  if (::geteuid() != 0) {
    EXPECT_EQ(WriteBmpFile(Path("locked/shot.bmp").c_str(), header, pixels.data()), PLAY_E_OPEN_FAILED);
    EXPECT_EQ(WriteJpegFile(Path("locked/shot.jpg").c_str(), source.picture), PLAY_E_OPEN_FAILED);
    EXPECT_FALSE(fs::exists(dir_ / "locked/shot.bmp"));
  }
  // A missing folder is not created along the way.
  EXPECT_EQ(WriteBmpFile(Path("missing/shot.bmp").c_str(), header, pixels.data()), PLAY_E_OPEN_FAILED);
}

}  // namespace
