// Decoded pictures leave the player in the format a caller asks for: the
// decode callback and pull mode get a converted copy, the display keeps the
// decoded picture.
#include "korvex/render/convert_types.h"
#include "tests/playmode/player_support.h"

namespace {

using namespace playmode_test;

// Exposes the conversion and decode-callback steps of the render path.
class ConvertProbe : public CStreamMode {
 public:
  using CStreamMode::ConvertToOutputFormat;
  using CStreamMode::NotifyDecode;
};

// A 16×8 I420 picture has a 128-byte luma plane and two 32-byte chroma planes, 192 bytes in all.
constexpr LONG kWidth = 16, kHeight = 8;

// A video frame whose I420 picture (a pool block) is one flat colour.
struct DecodedFrame {
  // Kept in place for as long as it is used, because frame.pFrame points at this object's own
  // parsed member.
  STREAM_FRAME parsed{};
  PLAY_DECODE_FRAME frame{};
  DecodedFrame(BYTE y, BYTE u, BYTE v, LONG width = kWidth, LONG height = kHeight) {
    parsed.dwSize = sizeof(parsed);
    parsed.dwFrameType = FRAME_TYPE_I;
    parsed.dwCodec = VIDEO_CODEC_H264;
    // The chroma planes are half width and half height, so each is lumaSize / 4. For 16×8 that
    // gives luma 128, U 32 and V 32, so size is 192. Width and height must be even for these sizes
    // to match the picture.
    const DWORD lumaSize = width * height, size = lumaSize * 3 / 2;
    auto *buffer = static_cast<BYTE *>(BufferPoolAlloc(size));
    std::memset(buffer, y, lumaSize);
    std::memset(buffer + lumaSize, u, lumaSize / 4);
    std::memset(buffer + lumaSize + lumaSize / 4, v, lumaSize / 4);
    frame.pFrame = &parsed;
    frame.stPicture = VIDEO_PICTURE{sizeof(VIDEO_PICTURE), FOURCC_I420, width, height, buffer, size, 0, 0};
  }
  // Frees the picture block with the size it was allocated with. A conversion that hands back this
  // same buffer must not be freed a second time by the test.
  ~DecodedFrame() { BufferPoolFree(frame.stPicture.pBuffer, frame.stPicture.dwBufferSize); }
};

TEST(Convert, PicturesAreConvertedOnlyWhenAnotherFormatIsAsked) {
  Player<ConvertProbe> player = OpenStream<ConvertProbe>(Recording().bytes);
  ASSERT_TRUE(player);
  DecodedFrame red(81, 90, 240);  // BT.601 red
  VIDEO_PICTURE out{};
  // Both 0 and I420 mean the decoded format. No copy is made, so out shares the frame's buffer and
  // is not freed here.
  for (DWORD same : {0u, DWORD(FOURCC_I420)}) {
    ASSERT_EQ(player->ConvertToOutputFormat(&out, &red.frame, same), 0);
    EXPECT_EQ(out.pBuffer, red.frame.stPicture.pBuffer);
    EXPECT_EQ(out.dwFourCC, FOURCC_I420);
  }
  // BGR24 gives a new pool block of 16 × 8 × 3 = 384 bytes, which the test frees itself. Byte 0 is
  // blue and byte 2 is red.
  ASSERT_EQ(player->ConvertToOutputFormat(&out, &red.frame, PIXEL_FORMAT_BGR24), 0);
  ASSERT_NE(out.pBuffer, red.frame.stPicture.pBuffer);
  EXPECT_EQ(out.dwFourCC, PIXEL_FORMAT_BGR24);
  ASSERT_EQ(out.dwBufferSize, DWORD(kWidth * kHeight * 3));
  EXPECT_LT(out.pBuffer[0], 20);   // blue
  EXPECT_LT(out.pBuffer[1], 20);   // green
  EXPECT_GT(out.pBuffer[2], 230);  // red
  BufferPoolFree(out.pBuffer, out.dwBufferSize);
  CONVERT_STATUS status{};
  DWORD length = sizeof(status);
  ASSERT_EQ(player->GetAttribute(PLAY_ATTR_CONVERT_STATUS, &status, &length), 0);
  EXPECT_EQ(status.dwSize, 24u);
  // One conversion so far, counted by the status.
  EXPECT_EQ(status.dwConversions, 1u);
  // Another target makes a new converter.
  ASSERT_EQ(player->ConvertToOutputFormat(&out, &red.frame, PIXEL_FORMAT_RGB24), 0);
  // In RGB24, red is byte 0.
  EXPECT_GT(out.pBuffer[0], 230);
  BufferPoolFree(out.pBuffer, out.dwBufferSize);
  ASSERT_EQ(player->GetAttribute(PLAY_ATTR_CONVERT_STATUS, &status, &length), 0);
  // Still 1 and not 2: the count starts again with the new converter.
  EXPECT_EQ(status.dwConversions, 1u);

  PLAY_DECODE_FRAME empty{};
  empty.pFrame = &red.parsed;
  // A decode frame without a picture buffer is refused before any conversion.
  EXPECT_EQ(player->ConvertToOutputFormat(&out, &empty, PIXEL_FORMAT_BGR24), PLAY_E_NULL_POINTER);
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, 0), 0);
  VIDEO_PICTURE untouched{};
  untouched.dwFourCC = 0x1234;
  // With every enable flag cleared, the call returns 0 and writes nothing, so the 0x1234 marker
  // survives.
  EXPECT_EQ(player->ConvertToOutputFormat(&untouched, &red.frame, PIXEL_FORMAT_BGR24), 0);
  EXPECT_EQ(untouched.dwFourCC, 0x1234u);
}

// Widths libswscale converts in whole steps and not: every pixel of the
// copy the caller gets has the picture's colour, up to the last.
TEST(Convert, EveryPixelOfTheCopyIsConverted) {
  Player<ConvertProbe> player = OpenStream<ConvertProbe>(Recording().bytes);
  ASSERT_TRUE(player);
  struct Case {
    DWORD format;
    int bytesPerPixel, red;  // where red sits in a pixel
  };
  for (LONG width : {16, 100, 720, 1920}) {
    DecodedFrame red(81, 90, 240, width, 64);
    for (const Case &c : {Case{PIXEL_FORMAT_BGR24, 3, 2}, Case{PIXEL_FORMAT_RGB24, 3, 0}, Case{PIXEL_FORMAT_BGRA, 4, 2}}) {
      VIDEO_PICTURE out{};
      ASSERT_EQ(player->ConvertToOutputFormat(&out, &red.frame, c.format), 0);
      // The copy is tightly packed, width × 64 × bytes per pixel. For width 100 in BGRA that is
      // 100 × 64 × 4 = 25600.
      ASSERT_EQ(out.dwBufferSize, DWORD(width * 64 * c.bytesPerPixel));
      int pale = 0;
      // Counts pixels whose red byte is under 230. A single unconverted pixel at the end of a row
      // makes the count nonzero.
      for (DWORD at = 0; at < out.dwBufferSize; at += c.bytesPerPixel) pale += out.pBuffer[at + c.red] < 230;
      EXPECT_EQ(pale, 0) << "width " << width << " format " << c.format;
      BufferPoolFree(out.pBuffer, out.dwBufferSize);
    }
  }
}

struct DecodeSeen {
  DWORD fourcc = 0;
  BYTE firstBytes[3] = {};
  int calls = 0;
  static void OnDecode(PLAY_HANDLE, const PLAY_DECODE_FRAME *frame, void *context) {
    auto *self = static_cast<DecodeSeen *>(context);
    ++self->calls;
    self->fourcc = frame->stPicture.dwFourCC;
    // Copies the first pixel's bytes while the callback runs.
    std::memcpy(self->firstBytes, frame->stPicture.pBuffer, 3);
  }
};

TEST(Convert, DecodeCallbackSeesTheAskedFormatWhileTheFrameKeepsItsPicture) {
  Player<ConvertProbe> player = OpenStream<ConvertProbe>(Recording().bytes);
  ASSERT_TRUE(player);
  DecodedFrame red(81, 90, 240);
  // A copy of the decoded picture's descriptor, compared after the callback.
  const VIDEO_PICTURE decoded = red.frame.stPicture;
  EXPECT_EQ(player->NotifyDecode(&red.frame), 0);  // nothing registered
  DecodeSeen seen;
  const PLAY_CALLBACK_DESC desc = Callback(&DecodeSeen::OnDecode, &seen, PIXEL_FORMAT_BGR24);
  ASSERT_EQ(player->RegisterCallback(PLAY_CALLBACK_DECODE, &desc, sizeof(desc)), 0);
  EXPECT_EQ(player->NotifyDecode(&red.frame), 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.fourcc, PIXEL_FORMAT_BGR24);
  // In BGR24 the third byte is red, so the callback saw the converted copy.
  EXPECT_GT(seen.firstBytes[2], 230);
  // Pointer, size, fourcc and dimensions are all unchanged. The conversion went to a separate
  // copy.
  EXPECT_EQ(std::memcmp(&red.frame.stPicture, &decoded, sizeof(decoded)), 0);
}

}  // namespace
