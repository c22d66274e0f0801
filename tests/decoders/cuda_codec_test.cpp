// H.264 on the GPU path end to end, with stand-in driver and decoder
// libraries in host memory: decoding, the shared speed record, refusals and
// the fall-back to software.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "korvex/decoders/codec_cuda.h"
#include "korvex/formats/stream_types.h"
#include "platform/kernel/sections.h"
#include "platform/kernel/text.h"
#include "tests/decoders/fake_cuda/fake_cuda.h"
#include "tests/decoders/video_decoding.h"

namespace {

using namespace video_decoding;
using test_streams::Codec;

// The fake library's path in the UTF-16 form CudaSetLibraryNames takes; the fixture uses it for
// both the driver and the video decoder library.
const std::u16string kFake = platform::Utf8ToUtf16(FAKE_CUDA_PATH);

// Points the codec at the fake library for one test and checks at the end that nothing the codec
// took from it is left behind.
class CudaCodec : public testing::Test {
 protected:
  void SetUp() override {
    // The prefix carries the process id, so runs in separate processes use their own shared
    // objects; TearDown looks for the record's file under /dev/shm with this prefix.
    prefix_ = "korvex-test-" + std::to_string(getpid()) + "-";
    platform::SetSharedNamePrefix(prefix_);
    // Runs before any decoder is created, so the codec loads the fake in place of the system
    // libraries.
    CudaSetLibraryNames(kFake, kFake);
    // dlopen returns the already loaded object for a path it has loaded, so the control functions
    // found through this handle reach the same copy the codec uses.
    fake_ = dlopen(FAKE_CUDA_PATH, RTLD_NOW);
    ASSERT_NE(fake_, nullptr);
    configure_ = reinterpret_cast<PFN_FakeCudaConfigure>(dlsym(fake_, "FakeCudaConfigure"));
    counters_ = reinterpret_cast<PFN_FakeCudaCounters>(dlsym(fake_, "FakeCudaCounters"));
    // Configuring also zeroes the counters, so each test starts from a working device with nothing
    // counted.
    Configure(FakeCudaWorkingDevice());
  }
  void TearDown() override {
    // every decoder is gone: the GPU objects and the shared record with them
    const FAKE_CUDA_COUNTERS counters = Counters();
    // Each counter goes up on create and down on destroy, so zero means every context, decoder,
    // parser, mapping and host block taken was given back.
    EXPECT_EQ(counters.contextsAlive, 0);
    EXPECT_EQ(counters.decodersAlive, 0);
    EXPECT_EQ(counters.parsersAlive, 0);
    EXPECT_EQ(counters.framesMapped, 0);
    EXPECT_EQ(counters.hostBlocks, 0);
    struct stat status {};
    // stat fails once the record's file is gone, so a decoder still holding the record shows up
    // here.
    EXPECT_NE(stat(("/dev/shm/" + prefix_ + "QVCudaDecodeSpeedFileMapping").c_str(), &status), 0);
    dlclose(fake_);
    // Restores the system library names so later tests do not load the fake.
    CudaSetLibraryNames(u"libcuda.so.1", u"libnvcuvid.so.1");
  }
  // Replaces the whole fake configuration and zeroes its counters.
  void Configure(const FAKE_CUDA_CONFIG &config) { configure_(&config); }
  FAKE_CUDA_COUNTERS Counters() const {
    FAKE_CUDA_COUNTERS counters{};
    counters_(&counters);
    return counters;
  }

  // Per-process prefix set on every shared name.
  std::string prefix_;
  // Handle of the fake library, closed in TearDown.
  void *fake_ = nullptr;
  PFN_FakeCudaConfigure configure_ = nullptr;
  PFN_FakeCudaCounters counters_ = nullptr;
};

// The shared record as another process sees it.
class SharedRecord {
 public:
  // Opens the mapping under the name the codec uses, creating it if no one holds it yet, sized for
  // one CUDA_DECODE_SPEED.
  SharedRecord() {
    section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CUDA_DECODE_SPEED),
                                  u"QVCudaDecodeSpeedFileMapping");
    // Only a view that creates the mapping writes the mutex name; an existing record keeps what
    // its creator wrote.
    if (section_ && GetLastError() != ERROR_ALREADY_EXISTS) fresh_ = true;
    record_ = static_cast<CUDA_DECODE_SPEED *>(MapViewOfFile(section_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    // 46 bytes is the 22-character name plus its terminator, two bytes each.
    if (fresh_) std::memcpy(record_->wszMutexName, u"QVCudaDecodeSpeedMutex", 46);
  }
  // Drops this view only; the record stays while the codec or another process still holds it.
  ~SharedRecord() {
    UnmapViewOfFile(record_);
    CloseHandle(section_);
  }
  // Gives direct access to the shared fields, as in shared->dwUsers.
  CUDA_DECODE_SPEED *operator->() { return record_; }

 private:
  HANDLE section_ = nullptr;
  CUDA_DECODE_SPEED *record_ = nullptr;
  bool fresh_ = false;
};

TEST_F(CudaCodec, DecodesH264IntoNv12LikeFfmpeg) {
  const auto frames = test_streams::Encode({Codec::H264, 320, 240, 8, 4});
  const auto reference = test_streams::ReferenceDecode("h264", frames);
  // All three H.264 variants take the GPU path when the hardware flag is set.
  for (DWORD codec : {VIDEO_CODEC_H264, VIDEO_CODEC_H264_V4, VIDEO_CODEC_H264_V6}) {
    SCOPED_TRACE(codec);
    Vdec decoder = Create(codec, 320, 240, VDEC_FLAG_HARDWARE);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(Status(decoder.get()).dwDecoderKind, VDEC_KIND_CUDA);
    // The GPU decoder reports no software threads.
    EXPECT_EQ(Status(decoder.get()).dwThreads, 0u);
    const auto pictures = DecodeStream(decoder.get(), frames);
    ASSERT_EQ(pictures.size(), reference.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_EQ(pictures[i].fourcc, FOURCC_NV12);
      EXPECT_EQ(pictures[i].width, 320u);
      EXPECT_EQ(pictures[i].height, 240u);
      // GPU output is NV12, so the software reference is converted before the byte comparison.
      EXPECT_TRUE(pictures[i].data == test_streams::Yv12ToNv12(reference[i])) << "picture " << i;
    }
    // dwFrames counts every frame handed in.
    EXPECT_EQ(Status(decoder.get()).dwFrames, frames.size());
  }
}

TEST_F(CudaCodec, ColourAdjustsNv12Pictures) {
  const auto frames = test_streams::Encode({Codec::H264, 160, 96, 1});
  const auto reference = test_streams::ReferenceDecode("h264", frames);
  Vdec decoder = Create(VIDEO_CODEC_H264_V4, 160, 96, VDEC_FLAG_HARDWARE);
  const COLOR_ADJUST color = Color(30, 90, 20, 100);
  ASSERT_EQ(VdecSetColor(decoder.get(), &color), 0);
  const Decoded decoded = DecodeFrame(decoder.get(), frames[0]);
  ASSERT_EQ(decoded.result, 0);
  // The colour adjustment is applied to the NV12 picture itself, checked against the formula on
  // the converted reference.
  EXPECT_TRUE(decoded.data == ColorFormula(color).ApplyNv12(test_streams::Yv12ToNv12(reference[0]), 160, 96));
}

TEST_F(CudaCodec, FullHdIsDecodedWith1088CodedLines) {
  const auto frames = test_streams::Encode({Codec::H264, 1920, 1080, 1});
  Vdec decoder = Create(VIDEO_CODEC_H264, 1920, 1080, VDEC_FLAG_HARDWARE);
  ASSERT_EQ(Status(decoder.get()).dwDecoderKind, VDEC_KIND_CUDA);
  // 1080 lines are coded in whole 16-line macroblocks, 68 of them or 1088 lines, which the fake
  // records from the decoder's create info.
  EXPECT_EQ(Counters().codedHeight, 1088u);
  const Decoded decoded = DecodeFrame(decoder.get(), frames[0]);
  ASSERT_EQ(decoded.result, 0);
  // The delivered picture is cropped back to the displayed 1080 lines.
  EXPECT_EQ(decoded.height, 1080u);
  EXPECT_TRUE(decoded.data == test_streams::Yv12ToNv12(test_streams::ReferenceDecode("h264", frames)[0]));
}

TEST_F(CudaCodec, D1FieldsAreDoubledInNv12) {
  const auto frames = test_streams::Encode({Codec::H264, 704, 288, 1});
  const auto reference = test_streams::ReferenceDecode("h264", frames);
  Vdec decoder = Create(VIDEO_CODEC_H264_V4, 704, 288, VDEC_FLAG_HARDWARE);
  ASSERT_EQ(Status(decoder.get()).dwDecoderKind, VDEC_KIND_CUDA);
  const Decoded decoded = DecodeFrame(decoder.get(), frames[0]);
  ASSERT_EQ(decoded.result, 0);
  EXPECT_EQ(decoded.fourcc, FOURCC_NV12);
  // 288 lines in, 576 out: each line of the picture is given twice.
  EXPECT_EQ(decoded.height, 576u);
  EXPECT_TRUE(decoded.data == DoubledNv12(test_streams::Yv12ToNv12(reference[0]), 704, 288));
}

TEST_F(CudaCodec, RefusalsFallBackToSoftwareSilently) {
  struct Case {
    const char *name;
    FAKE_CUDA_CONFIG config;
    DWORD width, height;
  };
  // Each configuration is the working device with one field changed.
  FAKE_CUDA_CONFIG old = FakeCudaWorkingDevice(), noInit = old, noDevice = old, weak = old, small = old;
  // Well below the 11040 the working device reports.
  old.driverVersion = 4000;
  noInit.initResult = 100;
  noDevice.deviceCount = 0;
  weak.computeMajor = 1;
  weak.computeMinor = 0;
  // 64 MiB, against 4 GiB on the working device.
  small.totalMemory = 64 << 20;
  // "too large" keeps the working device, so 2560 × 1440 is refused on size alone.
  const Case cases[] = {
      {"too large", FakeCudaWorkingDevice(), 2560, 1440}, {"old driver", old, 320, 240},
      {"init refused", noInit, 320, 240},                 {"no device", noDevice, 320, 240},
      {"capability 1.0", weak, 320, 240},                 {"64 MiB", small, 320, 240},
  };
  // The record is made here, before any decoder, and given three users from elsewhere.
  SharedRecord shared;
  shared->dwUsers = 3;  // decoders of other processes
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Configure(c.config);
    Vdec h264 = Create(VIDEO_CODEC_H264, c.width, c.height, VDEC_FLAG_HARDWARE);
    ASSERT_NE(h264, nullptr);
    // Plain H.264 falls back to the HISILICON software decoder and the V5 variant to FFmpeg, and
    // neither create fails.
    EXPECT_EQ(Status(h264.get()).dwDecoderKind, VDEC_KIND_HISILICON);
    Vdec variant = Create(VIDEO_CODEC_H264_V5, c.width, c.height, VDEC_FLAG_HARDWARE);
    EXPECT_EQ(Status(variant.get()).dwDecoderKind, VDEC_KIND_FFMPEG);
    // a decoder that never counted itself in does not count itself out
    EXPECT_EQ(shared->dwUsers, 3u);
  }
}

TEST_F(CudaCodec, MissingLibrariesFallBackToSoftware) {
  CudaSetLibraryNames(u"/nonexistent/libcuda.so.1", kFake);
  Vdec decoder = Create(VIDEO_CODEC_H264_V4, 320, 240, VDEC_FLAG_HARDWARE);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(Status(decoder.get()).dwDecoderKind, VDEC_KIND_FFMPEG);
}

TEST_F(CudaCodec, LoadedGpuRefusesNewDecoders) {
  struct Case {
    DWORD sharedSpeed;
    DWORD kind;
  };
  // Shared speeds of 45 and 89 make a new decoder refuse the GPU; 0, 90 and 120 let it open.
  for (const Case &c : {Case{45, VDEC_KIND_FFMPEG}, Case{89, VDEC_KIND_FFMPEG}, Case{0, VDEC_KIND_CUDA},
                        Case{90, VDEC_KIND_CUDA}, Case{120, VDEC_KIND_CUDA}}) {
    SCOPED_TRACE(c.sharedSpeed);
    // A view of its own each round, destroyed after the decoder at the end of the round.
    SharedRecord shared;
    shared->dwSpeed = c.sharedSpeed;
    Vdec decoder = Create(VIDEO_CODEC_H264_V4, 320, 240, VDEC_FLAG_HARDWARE);
    EXPECT_EQ(Status(decoder.get()).dwDecoderKind, c.kind);
    // a refusing decoder leaves the users' count as it found it
    EXPECT_EQ(shared->dwUsers, c.kind == VDEC_KIND_CUDA ? 1u : 0u);
  }
}

TEST_F(CudaCodec, DecodersShareTheirSpeedAndCountAsUsers) {
  const auto frames = test_streams::Encode({Codec::H264, 160, 96, 6});
  SharedRecord shared;
  Vdec first = Create(VIDEO_CODEC_H264_V4, 160, 96, VDEC_FLAG_HARDWARE);
  Vdec second = Create(VIDEO_CODEC_H264_V4, 160, 96, VDEC_FLAG_HARDWARE);
  EXPECT_EQ(shared->dwUsers, 2u);
  // No speed is shared before any picture is decoded.
  EXPECT_EQ(shared->dwSpeed, 0u);
  DecodeStream(first.get(), frames);
  const DWORD speed = Status(first.get()).dwDecodeSpeed;
  ASSERT_GT(speed, 0u);
  EXPECT_EQ(shared->dwSpeed, speed) << "the first measured speed is shared as it is";
  // Dropping one decoder takes one user off the count.
  second.reset();
  EXPECT_EQ(shared->dwUsers, 1u);
}

TEST_F(CudaCodec, UsersAreCountedAcrossProcesses) {
  SharedRecord shared;
  Vdec decoder = Create(VIDEO_CODEC_H264_V4, 160, 96, VDEC_FLAG_HARDWARE);
  ASSERT_EQ(shared->dwUsers, 1u);
  // toChild carries the go-ahead to release; toParent carries the child's report and then its
  // acknowledgement.
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t child = fork();
  if (child == 0) {
    // another process with a decoder of its own
    Vdec other = Create(VIDEO_CODEC_H264_V4, 160, 96, VDEC_FLAG_HARDWARE);
    // 'y' only when the child's decoder opened on the GPU path.
    const char opened = other && Status(other.get()).dwDecoderKind == VDEC_KIND_CUDA ? 'y' : 'n';
    write(toParent[1], &opened, 1);
    char go;
    // Blocks until the parent has checked the count of two.
    read(toChild[0], &go, 1);
    other.reset();
    write(toParent[1], &go, 1);
    // _exit leaves without running the destructors of the parent's decoder and record copied into
    // the child, so the child cannot count the parent's decoder out.
    _exit(0);
  }
  char reply = 0;
  // Blocks until the child has its decoder.
  ASSERT_EQ(read(toParent[0], &reply, 1), 1);
  EXPECT_EQ(reply, 'y');
  EXPECT_EQ(shared->dwUsers, 2u);
  // Any byte releases the child.
  write(toChild[1], &reply, 1);
  // The second byte arrives only after the child's decoder is gone.
  ASSERT_EQ(read(toParent[0], &reply, 1), 1);
  EXPECT_EQ(shared->dwUsers, 1u);
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

TEST_F(CudaCodec, ASecondPictureOfAFrameComesWithTheNextCall) {
  const auto frames = test_streams::Encode({Codec::H264, 160, 96, 3});
  const auto reference = test_streams::ReferenceDecode("h264", frames);
  // Two frames in one buffer, so the decoder gets two pictures from one call.
  Bytes joined = frames[0];
  joined.insert(joined.end(), frames[1].begin(), frames[1].end());
  Vdec decoder = Create(VIDEO_CODEC_H264_V4, 160, 96, VDEC_FLAG_HARDWARE);
  // Only the first of the two pictures comes back from this call.
  const Decoded first = DecodeFrame(decoder.get(), joined);
  ASSERT_EQ(first.result, 0);
  EXPECT_TRUE(first.data == test_streams::Yv12ToNv12(reference[0]));
  // This call returns the picture held from the joined buffer; the picture of frames[2] stays
  // behind.
  const Decoded second = DecodeFrame(decoder.get(), frames[2]);
  ASSERT_EQ(second.result, 0);
  EXPECT_TRUE(second.data == test_streams::Yv12ToNv12(reference[1]));
  // The flush gives up the picture still held.
  const Decoded last = Flush(decoder.get());
  ASSERT_EQ(last.result, 0);
  EXPECT_TRUE(last.data == test_streams::Yv12ToNv12(reference[2]));
  // Nothing is left, so a further flush returns an error result instead of a picture.
  EXPECT_EQ(Flush(decoder.get()).result, LONG(0x8AB40022));
}

TEST_F(CudaCodec, AStreamOfAnotherCodedSizeIsDecodedInSoftware) {
  // 180 lines are coded as 192; the GPU decoder was made for 180
  const auto frames = test_streams::Encode({Codec::H264, 320, 180, 5});
  const auto reference = test_streams::ReferenceDecode("h264", frames);
  // Opened for 180 lines, the GPU path is taken; the stream's coded size then differs from it.
  Vdec decoder = Create(VIDEO_CODEC_H264, 320, 180, VDEC_FLAG_HARDWARE);
  ASSERT_EQ(Status(decoder.get()).dwDecoderKind, VDEC_KIND_CUDA);
  const COLOR_ADJUST color = Color(70, 64, 64, 64);
  // The colour set on the GPU decoder is expected on the software pictures too.
  ASSERT_EQ(VdecSetColor(decoder.get(), &color), 0);
  const auto pictures = DecodeStream(decoder.get(), frames);
  // The codec refuses the fake's sequence callback for the new size, and that refusal moves it to
  // software.
  EXPECT_GE(Counters().sequencesRefused, 1);
  EXPECT_EQ(Status(decoder.get()).dwDecoderKind, VDEC_KIND_HISILICON);
  ASSERT_EQ(pictures.size(), reference.size()) << "no picture is lost to the switch";
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(pictures[i].fourcc, FOURCC_YV12);
    // After the switch pictures are YV12 and compared with the colour formula applied to the plain
    // reference.
    EXPECT_TRUE(pictures[i].data == ColorFormula(color).ApplyYv12(reference[i].yv12, 320, 180)) << i;
  }
  EXPECT_EQ(Counters().decodersAlive, 0) << "the GPU decoder is freed at the switch";
}

}  // namespace
