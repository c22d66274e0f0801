// H.264 through the H.264 kit and H.265 through the H.265 kit: pictures equal
// FFmpeg's own decode, cropped and sized as the stream says.
#include <gtest/gtest.h>

#include "korvex/decoders/thread_budget.h"
#include "korvex/formats/stream_types.h"
#include "platform/kits/kit_faults.h"
#include "tests/decoders/video_decoding.h"

namespace {

using namespace video_decoding;
using test_streams::Codec;
using test_streams::Picture;

// One decoder setup: the kit codec id given to Create, the stream kind the fixture encoder makes,
// the FFmpeg decoder name for the reference decode, the size the decoder is opened at, and the
// open flags.
struct KitCase {
  DWORD codec;
  Codec stream;
  const char *reference;
  int width, height;
  DWORD flags;
};

class KitCodecs : public testing::TestWithParam<KitCase> {};

TEST_P(KitCodecs, EveryPictureMatchesFfmpeg) {
  const KitCase &c = GetParam();
  const auto frames = test_streams::Encode({c.stream, c.width, c.height, 6, 3});
  const auto reference = test_streams::ReferenceDecode(c.reference, frames);
  // Later checks compare picture lists in order, so the reference must hold exactly one picture
  // per encoded frame.
  ASSERT_EQ(reference.size(), frames.size());
  Vdec decoder = Create(c.codec, DWORD(c.width), DWORD(c.height), c.flags);
  ASSERT_NE(decoder, nullptr);
  std::vector<Decoded> pictures;
  for (const Bytes &frame : frames) {
    Decoded decoded = DecodeFrame(decoder.get(), frame);
    // While frames are fed, a picture may be missing, but only with the 0x8AB40022 result; any
    // other non-zero result ends the test at once.
    if (decoded.result == 0) {
      pictures.push_back(std::move(decoded));
    } else {
      ASSERT_EQ(decoded.result, LONG(0x8AB40022));
    }
  }
  // Frames fed without a picture out: with 6 frames and 4 pictures received, held is 2, and these
  // must all come out of the drain below.
  const size_t held = frames.size() - pictures.size();
  // Flush is called until it fails, and each picture it gives is appended after those from
  // feeding, so the combined list keeps stream order.
  for (Decoded decoded = Flush(decoder.get()); decoded.result == 0; decoded = Flush(decoder.get()))
    pictures.push_back(std::move(decoded));
  // Once drained, a further Flush must keep failing the same way rather than give a picture again.
  EXPECT_EQ(Flush(decoder.get()).result, LONG(0x8AB40022));
  ExpectSamePictures(pictures, reference);
  // The status count covers every frame fed, including those whose picture only came out of the
  // drain.
  EXPECT_EQ(Status(decoder.get()).dwFrames, frames.size());
  // Threads decoding several pictures at once hold some back; one thread, or
  // threads sharing each picture, give every frame's picture at once.
  const bool holds = (c.flags & VDEC_FLAG_MULTI_THREAD) && !(c.flags & VDEC_FLAG_LOW_DELAY) &&
                     BudgetedThreads(UsableProcessors(), 1, DWORD(c.width), DWORD(c.height)) > 1;
  // The expectation is worked out from the flags and the thread budget for this processor count,
  // so whether a multi-threaded case holds pictures can differ from machine to machine.
  EXPECT_EQ(VdecHoldsPictures(decoder.get()), holds ? TRUE : FALSE);
  if (holds) {
    EXPECT_GT(held, 0u);
  } else {
    EXPECT_EQ(held, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, KitCodecs,
    testing::Values(
        // 180 lines are coded as 192: the crop arithmetic runs
        KitCase{VIDEO_CODEC_H264, Codec::H264, "h264", 320, 180, 0},
        KitCase{VIDEO_CODEC_H264, Codec::H264, "h264", 1920, 1080, VDEC_FLAG_MULTI_THREAD},
        KitCase{VIDEO_CODEC_H264, Codec::H264, "h264", 352, 288, VDEC_FLAG_MULTI_THREAD | VDEC_FLAG_LOW_DELAY},
        KitCase{VIDEO_CODEC_H265, Codec::H265, "hevc", 320, 180, 0},
        KitCase{VIDEO_CODEC_H265_V9, Codec::H265, "hevc", 352, 288, VDEC_FLAG_MULTI_THREAD},
        KitCase{VIDEO_CODEC_H265_V9, Codec::H265, "hevc", 352, 288, VDEC_FLAG_MULTI_THREAD | VDEC_FLAG_LOW_DELAY}));

// Concatenates frames into one, as a recorder may store them.
Bytes Join(const std::vector<Bytes> &frames) {
  Bytes joined;
  // Frames are appended in order with nothing between them.
  for (const Bytes &frame : frames) joined.insert(joined.end(), frame.begin(), frame.end());
  return joined;
}

TEST(KitCodecs, AFrameOfTwoPicturesLeavesTheSecond) {
  for (const KitCase &c : {KitCase{VIDEO_CODEC_H264, Codec::H264, "h264", 160, 96, 0},
                           KitCase{VIDEO_CODEC_H265, Codec::H265, "hevc", 160, 96, 0}}) {
    SCOPED_TRACE(c.reference);
    const auto frames = test_streams::Encode({c.stream, c.width, c.height, 2});
    const auto reference = test_streams::ReferenceDecode(c.reference, frames);
    Vdec decoder = Create(c.codec, DWORD(c.width), DWORD(c.height));
    // Both encoded frames go in as one buffer; one call yields one picture, which must equal the
    // second reference picture, not the first.
    const Decoded decoded = DecodeFrame(decoder.get(), Join(frames));
    ASSERT_EQ(decoded.result, 0);
    EXPECT_TRUE(decoded.data == reference[1].yv12);
  }
}

// Threads that hold pictures back lose none of a longer stream whose later
// key frames repeat their parameter sets, and a stream decoded again after
// the end was drained starts afresh.
TEST(KitCodecs, ThreadedKitsDrainEveryPictureAndStartAfreshAfterADrain) {
  for (const KitCase &c : {KitCase{VIDEO_CODEC_H264, Codec::H264, "h264", 176, 144, VDEC_FLAG_MULTI_THREAD},
                           KitCase{VIDEO_CODEC_H265, Codec::H265, "hevc", 176, 144, VDEC_FLAG_MULTI_THREAD}}) {
    SCOPED_TRACE(c.reference);
    const auto frames = test_streams::Encode({c.stream, c.width, c.height, 24, 5});
    const auto reference = test_streams::ReferenceDecode(c.reference, frames);
    Vdec decoder = Create(c.codec, DWORD(c.width), DWORD(c.height), c.flags);
    // The same decoder runs the whole stream twice; the second run must give the reference
    // pictures again, so draining has to leave no state that disturbs a new start.
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "fresh decoder" : "after a drain");
      std::vector<Decoded> pictures;
      for (const Bytes &frame : frames) {
        Decoded decoded = DecodeFrame(decoder.get(), frame);
        // Pictures missing here are not checked against a result code; the drain below must make
        // up the difference for the comparison to pass.
        if (decoded.result == 0) pictures.push_back(std::move(decoded));
      }
      for (Decoded decoded = Flush(decoder.get()); decoded.result == 0; decoded = Flush(decoder.get()))
        pictures.push_back(std::move(decoded));
      ExpectSamePictures(pictures, reference);
    }
  }
}

TEST(KitCodecs, PicturesLargerThanTheOpenSizeAreRefused) {
  for (const KitCase &c : {KitCase{VIDEO_CODEC_H264, Codec::H264, "h264", 320, 180, 0},
                           KitCase{VIDEO_CODEC_H265, Codec::H265, "hevc", 320, 180, 0}}) {
    SCOPED_TRACE(c.reference);
    const auto frames = test_streams::Encode({c.stream, c.width, c.height, 1});
    // The decoder is opened at 160x96 while the stream is coded at 320x180.
    Vdec decoder = Create(c.codec, 160, 96);
    // The buffer holds one 320x180 picture at 12 bits per pixel (86400 bytes) plus 64 guard bytes
    // of 0xEE; dwBufferSize excludes the guard, so a write past the stated size shows up as
    // changed guard bytes.
    Bytes buffer(320 * 180 * 3 / 2 + 64, 0xEE);
    VIDEO_PICTURE picture{};
    picture.dwSize = sizeof(VIDEO_PICTURE);
    picture.pBuffer = buffer.data();
    picture.dwBufferSize = 320 * 180 * 3 / 2;
    EXPECT_EQ(VdecDecode(decoder.get(), frames[0].data(), DWORD(frames[0].size()), &picture), LONG(0x8AB40020));
    EXPECT_TRUE(std::all_of(buffer.end() - 64, buffer.end(), [](BYTE b) { return b == 0xEE; }));
  }
}

TEST(KitCodecs, ShortRemaindersAndGarbageGiveNoPicture) {
  Vdec decoder = Create(VIDEO_CODEC_H265, 160, 96);
  // A four-byte remainder, 300 zero bytes and 300 bytes of one repeated value must each give the
  // 0x8AB40022 result.
  for (const Bytes &frame : {Bytes{0, 0, 1, 2}, Bytes(300, 0x00), Bytes(300, 0xA7)})
    EXPECT_EQ(DecodeFrame(decoder.get(), frame).result, LONG(0x8AB40022));
  Vdec h264 = Create(VIDEO_CODEC_H264, 160, 96);
  EXPECT_EQ(DecodeFrame(h264.get(), Bytes(300, 0xA7)).result, LONG(0x8AB40022));
}

class MisbehavingKits : public testing::Test {
 protected:
  // Clearing the fault after each test keeps a failed case from leaving the kits faulty for later
  // tests.
  void TearDown() override { platform::kits::SetKitFault(platform::kits::KitFault::None); }
};

TEST_F(MisbehavingKits, AreNotFollowedForEver) {
  using platform::kits::KitFault;
  struct Case {
    const char *name;
    DWORD codec;
    Codec stream;
    const char *reference;
    KitFault fault;
    LONG result;
    // The H.265 case taking nothing uses -1, so no picture is compared for it.
    int picture;  // the reference picture delivered
  };
  const Case cases[] = {
      {"H.264 going on without end", VIDEO_CODEC_H264, Codec::H264, "h264", KitFault::EndlessGoOn, 0, 1},
      {"H.264 repeating its picture", VIDEO_CODEC_H264, Codec::H264, "h264", KitFault::EndlessPictures, 0, 1},
      {"H.265 taking nothing", VIDEO_CODEC_H265, Codec::H265, "hevc", KitFault::NoProgress, LONG(0x8AB40022), -1},
      {"H.265 repeating its picture", VIDEO_CODEC_H265, Codec::H265, "hevc", KitFault::EndlessPictures, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto frames = test_streams::Encode({c.stream, 160, 96, 2});
    const auto reference = test_streams::ReferenceDecode(c.reference, frames);
    Vdec decoder = Create(c.codec, 160, 96);
    // No fault is set while the first frame decodes, so only the second frame meets the injected
    // fault.
    platform::kits::SetKitFault(KitFault::None);
    ASSERT_EQ(DecodeFrame(decoder.get(), frames[0]).result, 0);
    platform::kits::SetKitFault(c.fault);
    const Decoded decoded = DecodeFrame(decoder.get(), frames[1]);
    EXPECT_EQ(decoded.result, c.result);
    if (c.picture >= 0) {
      EXPECT_TRUE(decoded.data == reference[size_t(c.picture)].yv12);
    }
  }
}

}  // namespace
