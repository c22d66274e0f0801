// The QV_PLAY_ and QV_PlayM4_ families as an outside program uses them:
// port numbers, controls, values, snapshots, callbacks and pull decoding on
// stream ports fed with fixture recordings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tests/api/port_client_support.h"

namespace {

using api_test::Recording;
using port_test::Events;
using port_test::MessageWindow;
using port_test::OpenStreamPort;
using port_test::WaitUntil;

// The fixture recording: 12 video frames of 176 x 144, each followed by a
// sound frame.
constexpr DWORD kWidth = 176, kHeight = 144;

// Closes the ports a test opened, whatever it asserted.
class Ports : public testing::Test {
 protected:
  // Every recorded port is closed, and the result is ignored. Tests that close ports themselves
  // trim or clear opened_ first.
  void TearDown() override {
    for (PLAY_PORT port : opened_) QV_PLAY_CloseFile(port);
  }
  // The port is recorded before the open, so it is closed in TearDown even when the open fails.
  bool Open(PLAY_PORT port, bool feed = true) {
    opened_.push_back(port);
    return OpenStreamPort(port, Recording(), feed);
  }
  std::vector<PLAY_PORT> opened_;
};

TEST_F(Ports, APortIsFiledOnceUnderTheNumberAsked) {
  ASSERT_TRUE(Open(5, false));
  // A second open on a number that is in use is refused.
  EXPECT_FALSE(QV_PLAY_OpenStream(5, Recording().data(), 1024, 0)) << "port 5 is taken";
  EXPECT_EQ(QV_PLAY_GetStreamMode(5, 0), BUFFER_MODE_NONE);

  // A number from the handed-out range is filed under exactly that number.
  ASSERT_TRUE(Open(0x8005, false));
  EXPECT_FALSE(QV_PLAY_OpenStream(0x8005, Recording().data(), 1024, 0));
  // Opening 0x8005 by number takes only 0x8005. Nothing is filed under the start of the range.
  EXPECT_FALSE(QV_PLAY_CloseStream(0x8000)) << "nothing was filed under 0x8000";
  // OpenStreamEx hands out the lowest free number from 0x8000: first 0x8000, then 0x8001. The
  // 0x8005 taken by hand does not shift it.
  EXPECT_EQ(QV_PLAY_OpenStreamEx(Recording().data(), 1024, 0), 0x8000u);
  opened_.push_back(0x8000);
  EXPECT_EQ(QV_PLAY_OpenStreamEx(Recording().data(), 1024, 0), 0x8001u);
  opened_.push_back(0x8001);
  EXPECT_TRUE(QV_PLAY_CloseStream(0x8000));
  EXPECT_EQ(QV_PLAY_OpenStreamEx(Recording().data(), 1024, 0), 0x8000u) << "a closed number is free again";

  // Numbers from 0x10000 upward are refused.
  EXPECT_FALSE(QV_PLAY_OpenStream(0x10000, Recording().data(), 1024, 0));
  EXPECT_FALSE(QV_PLAY_OpenStream(0xFFFFFFFFu, Recording().data(), 1024, 0));
  // Both families refuse a head shorter than 64 bytes. OpenStreamEx reports the failure as 0.
  EXPECT_FALSE(QV_PLAY_OpenStream(6, Recording().data(), 63, 0)) << "head too short";
  EXPECT_EQ(QV_PLAY_OpenStreamEx(Recording().data(), 63, 0), 0u);
  // Port 6 was never opened, so closing it fails.
  EXPECT_FALSE(QV_PLAY_CloseFile(6));
  // The M4 family closes the port opened through the first family. A second close, in either
  // family, then fails.
  EXPECT_TRUE(QV_PlayM4_CloseStream(5));
  EXPECT_FALSE(QV_PlayM4_CloseFile(5));
}

TEST(PortFamily, EveryFunctionOnAPortThatIsNotOpenAnswersFalseOrZero) {
  const PLAY_PORT port = 77;
  LONG a = 0, b = 0, c = 0, d = 0;
  DWORD size = 64, count = 9;
  BYTE byte = 0;
  PLAY_DECODE_OUTPUT output{};
  // The calls in the braced list run from left to right, and each answer's index names the call in
  // the failure message.
  const BOOL answers[] = {
      QV_PLAY_Play(port, nullptr), QV_PLAY_Pause(port), QV_PLAY_Stop(port), QV_PLAY_PlayBack(port),
      QV_PLAY_Fast(port), QV_PLAY_Slow(port), QV_PLAY_SetPlaySpeed(port, 2, 0), QV_PLAY_OneByOne(port),
      QV_PLAY_OneByOneBack(port), QV_PLAY_SetCurrentFrameNum(port, 1), QV_PLAY_SetPlayedTime(port, 1),
      QV_PLAY_SetPlayPos(port, 0.5f), QV_PLAY_SetVolume(port, 100), QV_PLAY_SetVideoColor(port, 1, 2, 3, 4, 0),
      QV_PLAY_SetStreamMode(port, 10), QV_PLAY_ResetSourceBuffer(port), QV_PLAY_InputData(port, &byte, 1, 0),
      QV_PLAY_OpenSound(port), QV_PLAY_CloseSound(port), QV_PLAY_SetParseOnly(port, 1),
      QV_PLAY_SetPlayOption(port, 1, 1), QV_PLAY_SetDecodeMode(port, 1), QV_PLAY_GetPictureSize(port, &a, &b),
      QV_PLAY_GetVideoColor(port, &a, &b, &c, &d, 0), QV_PLAY_GetFileHead(port, &byte, &size),
      QV_PLAY_SetDisplayRegion(port, 0, nullptr, nullptr, 0), QV_PLAY_SnapshotW(port, u"/tmp/x.bmp"),
      QV_PLAY_SetMsgWnd(port, nullptr), QV_PLAY_SetIndexInfoCallBack(port, nullptr, nullptr),
      QV_PLAY_SetDecCallBack(port, nullptr, 0), QV_PLAY_SetStreamOpenMode(port, 1),
      QV_PLAY_DecodeOneFrame(port, nullptr, 0, LEGACY_TYPE_I420, &output, &count), QV_PlayM4_Pause(port, 0),
      QV_PlayM4_SetColor(port, 0, 1, 2, 3, 4)};
  // The element count is taken from sizeof, so calls added to the list are checked without any
  // other change.
  for (size_t i = 0; i < sizeof(answers) / sizeof(answers[0]); ++i) EXPECT_EQ(answers[i], FALSE) << "call " << i;
  const DWORD values[] = {QV_PLAY_GetFileTimeMilliSec(port), QV_PLAY_GetFileTime(port),
                          QV_PLAY_GetFileTotalFrames(port),  QV_PLAY_GetCurrentFrameNum(port),
                          QV_PLAY_GetPlayedFrames(port),     QV_PLAY_GetPlayTime(port),
                          QV_PLAY_GetCurrentFrameRate(port), QV_PLAY_GetVolume(port),
                          QV_PLAY_GetStreamMode(port, 0),    QV_PlayM4_GetVolume(port)};
  for (DWORD value : values) EXPECT_EQ(value, 0u);
  // GetDecodeMode answers 1, not 0, even for a port that is not open.
  EXPECT_EQ(QV_PLAY_GetDecodeMode(port), 1u);
  EXPECT_EQ(QV_PLAY_GetPlayPos(port), 0.0f);
  EXPECT_EQ(QV_PLAY_GetAverageBPS(port), 0.0f);
}

TEST(PortFamily, CompatibilityStubsAnswerTheirFixedValues) {
  // GetPort answers 0 and leaves the port variable untouched.
  LONG port = 1234;
  EXPECT_EQ(QV_PlayM4_GetPort(&port), 0);
  EXPECT_EQ(port, 1234);
  EXPECT_EQ(QV_PLAY_GetLastError(3), 0);
  EXPECT_EQ(QV_PlayM4_GetLastError(3), 0);
  EXPECT_EQ(QV_PLAY_GetStreamOpenMode(3), -1);
  EXPECT_EQ(QV_PLAY_InitDDraw(nullptr), 1);
  EXPECT_EQ(QV_PLAY_RealeseDDraw(), 1);
  EXPECT_EQ(QV_PlayM4_GetFileHeadLength(), 64u);
  EXPECT_EQ(QV_PlayM4_StopSound(), 0);
}

TEST_F(Ports, VolumeColourAndPictureSizeReadBack) {
  ASSERT_TRUE(Open(1));
  ASSERT_TRUE(QV_PLAY_SetVolume(1, 0x1234));
  EXPECT_EQ(QV_PLAY_GetVolume(1), 0x1234u);
  // 0x10000 is clamped to 0xFFFF, not cut to its low 16 bits, which would be 0.
  ASSERT_TRUE(QV_PlayM4_SetVolume(1, 0x10000)) << "above 0xFFFF is the loudest, not silence";
  EXPECT_EQ(QV_PlayM4_GetVolume(1), 0xFFFFu);

  // The region argument of the second family changes nothing.
  LONG b = 0, c = 0, s = 0, h = 0;
  // The colour is set with region 1 and read with region 0, and the values still match.
  ASSERT_TRUE(QV_PlayM4_SetColor(1, 1, 70, 60, 50, 40));
  ASSERT_TRUE(QV_PlayM4_GetColor(1, 0, &b, &c, &s, &h));
  EXPECT_EQ((std::vector<LONG>{b, c, s, h}), (std::vector<LONG>{70, 60, 50, 40}));
  ASSERT_TRUE(QV_PLAY_SetVideoColor(1, 64, 64, 64, 64, 0));
  ASSERT_TRUE(QV_PLAY_GetVideoColor(1, &b, &c, &s, &h, 0));
  EXPECT_EQ(b, 64);
  // A null output pointer makes the whole read fail.
  EXPECT_FALSE(QV_PLAY_GetVideoColor(1, &b, nullptr, &s, &h, 0));

  ASSERT_TRUE(QV_PLAY_Play(1, nullptr)) << "no window: plays without a viewport";
  LONG width = -1, height = -1;
  // The picture size is known only after the first frame is decoded, so it is polled.
  ASSERT_TRUE(WaitUntil([&] { return QV_PLAY_GetPictureSize(1, &width, &height) && width > 0; }));
  EXPECT_EQ(width, LONG(kWidth));
  EXPECT_EQ(height, LONG(kHeight));
  // The M4 call also refuses a null height pointer.
  EXPECT_FALSE(QV_PlayM4_GetPictureSize(1, &width, nullptr));
  EXPECT_TRUE(QV_PLAY_Pause(1));
  EXPECT_TRUE(QV_PlayM4_Pause(1, 0));
  EXPECT_TRUE(QV_PLAY_Stop(1));
}

TEST_F(Ports, TheSecondFamilyPlaysAStreamToTheEnd) {
  if (!MessageWindow::DisplayNamed()) GTEST_SKIP() << "no X display";
  MessageWindow window;
  ASSERT_TRUE(window.Available());
  const std::vector<uint8_t> &bytes = port_test::LongRecording();
  // The port is recorded before the open, so TearDown closes it if an assertion stops the test.
  opened_.push_back(8);
  // The head is 64 bytes, and the last argument is 1 << 20.
  ASSERT_TRUE(QV_PlayM4_OpenStream(8, bytes.data(), 64, 1 << 20));
  EXPECT_FALSE(QV_PlayM4_OpenStream(8, bytes.data(), 64, 1 << 20));
  ASSERT_TRUE(QV_PlayM4_InputData(8, bytes.data(), DWORD(bytes.size())));
  ASSERT_TRUE(QV_PlayM4_Play(8, window.Handle()));
  ASSERT_TRUE(QV_PlayM4_PlaySoundShare(8));
  // The wait is for all 60 frames of the long recording. The failure message shows how many frames
  // were played.
  ASSERT_TRUE(WaitUntil([] { return QV_PlayM4_GetPlayedFrames(8) == 60; })) << QV_PlayM4_GetPlayedFrames(8);
  EXPECT_GE(QV_PlayM4_GetPlayedTime(8), 2000u);
  EXPECT_GT(QV_PlayM4_GetCurrentFrameRate(8), 0u);
  EXPECT_GT(QV_PLAY_GetAverageBPS(8), 0.0f);
  // The port is reset, stopped and closed in turn, each through the second family.
  EXPECT_TRUE(QV_PlayM4_ResetSourceBuffer(8));
  EXPECT_TRUE(QV_PlayM4_Stop(8));
  EXPECT_TRUE(QV_PlayM4_CloseStream(8));
  // The port is already closed. Clearing opened_ keeps TearDown from closing it again.
  opened_.clear();
}

TEST_F(Ports, FileHeadIsAskedForItsSizeThenCopied) {
  ASSERT_TRUE(Open(2, false));
  DWORD size = 10;
  // A null buffer asks for the size: the 10 passed in is replaced by 64, and the call succeeds.
  ASSERT_TRUE(QV_PLAY_GetFileHead(2, nullptr, &size));
  EXPECT_EQ(size, 64u);
  // Once the size says 64, a null buffer is refused.
  EXPECT_FALSE(QV_PLAY_GetFileHead(2, nullptr, &size)) << "a size of 64 needs a buffer";
  BYTE head[64] = {};
  ASSERT_TRUE(QV_PLAY_GetFileHead(2, head, &size));
  EXPECT_EQ(size, 64u);
  // The copied head equals the first 64 bytes of the recording given at open.
  EXPECT_EQ(std::memcmp(head, Recording().data(), 64), 0);
  EXPECT_FALSE(QV_PLAY_GetFileHead(2, head, nullptr));
}

TEST_F(Ports, SetupChecksOfCallbacksAndRegions) {
  // The port is opened before the display check, so it is still recorded, and closed, when the
  // test is skipped.
  ASSERT_TRUE(Open(3, false));
  if (!MessageWindow::DisplayNamed()) GTEST_SKIP() << "no X display";
  MessageWindow window;
  ASSERT_TRUE(window.Available());
  // Message numbers below 0x400 are refused, and so is a null window.
  EXPECT_FALSE(QV_PLAY_SetFileEndMsg(3, window.Handle(), 0x3FF)) << "below WM_USER";
  EXPECT_FALSE(QV_PLAY_SetFileEndMsg(3, nullptr, 0x400));
  EXPECT_TRUE(QV_PlayM4_SetFileEndMsg(3, window.Handle(), 0x400));
  // Region 4 with a window is refused, while removing region 2 with no window succeeds.
  EXPECT_FALSE(QV_PLAY_SetDisplayRegion(3, 4, nullptr, window.Handle(), 1));
  EXPECT_TRUE(QV_PLAY_SetDisplayRegion(3, 2, nullptr, nullptr, 0)) << "removing a region never shown";
  EXPECT_TRUE(QV_PlayM4_SetDisplayRegion(3, 1, nullptr, window.Handle(), 1));
  // Stream open modes 0 and 1 are accepted, and 2 and 3 are refused, in both families.
  EXPECT_TRUE(QV_PLAY_SetStreamOpenMode(3, 1));
  EXPECT_TRUE(QV_PlayM4_SetStreamOpenMode(3, 0));
  EXPECT_FALSE(QV_PLAY_SetStreamOpenMode(3, 3));
  EXPECT_FALSE(QV_PlayM4_SetStreamOpenMode(3, 2));
  EXPECT_FALSE(QV_PLAY_SetSourceBufferCB(3, 151, nullptr, nullptr, 0)) << "threshold above 150";
}

// ---- snapshots ----

long FileSize(const std::string &path) {
  // Returns -1 when the file cannot be opened, so a missing snapshot fails the size checks.
  FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  return size;
}

TEST_F(Ports, SnapshotsOfTheShownPictureAreBmpFiles) {
  if (!MessageWindow::DisplayNamed()) GTEST_SKIP() << "no X display";
  MessageWindow window;
  ASSERT_TRUE(window.Available());
  ASSERT_TRUE(Open(4));
  // Named after the process: other test runs may share the folder.
  const std::string dir = testing::TempDir() + "korvex-" + std::to_string(getpid());
  const std::string ansi = dir + "-port_snapshot_a.bmp", m4 = dir + "-port_snapshot_m4.bmp";
  // Before play nothing has been shown, so the snapshot fails.
  EXPECT_FALSE(QV_PLAY_SnapShot(4, ansi.c_str())) << "nothing shown yet";
  ASSERT_TRUE(QV_PLAY_Play(4, window.Handle()));
  // The first snapshot is retried until a picture has been shown.
  ASSERT_TRUE(WaitUntil([&] { return QV_PLAY_SnapShot(4, ansi.c_str()) != FALSE; }));
  // The file holds 54 bytes of BMP headers and 176 x 144 x 3 = 76032 bytes of pixels, 76086 in
  // all. Rows of 528 bytes are already a multiple of 4, so no row padding is added.
  EXPECT_EQ(FileSize(ansi), long(54 + kWidth * kHeight * 3));
  ASSERT_TRUE(QV_PlayM4_CatchPic(4, m4.c_str()));
  EXPECT_EQ(FileSize(m4), long(54 + kWidth * kHeight * 3));
  // A path in a folder that does not exist makes the snapshot fail.
  EXPECT_FALSE(QV_PLAY_SnapshotA(4, "/nonexistent-dir/x.bmp"));
  std::remove(ansi.c_str());
  std::remove(m4.c_str());
}

// ---- callbacks ----

struct Seen {
  // Callbacks change the fields below only inside events.Update. sizesRight and nullTimeForAudio
  // start true and are ANDed, so one wrong call leaves them false.
  Events events;
  int video = 0, audio = 0;
  std::vector<DWORD> kinds;
  std::vector<DWORD> types;
  bool nullTimeForAudio = true;
  bool sizesRight = true;
};

TEST_F(Ports, ParseCallbackReportsEachFrameWithItsKind) {
  struct Case {
    fixtures::AudioCodec codec;
    DWORD kind;
  };
  // Both G711A and PCM16 are reported as plain audio, while G711U and PCM8 have kinds of their
  // own.
  const Case cases[] = {{fixtures::AudioCodec::kG711A, LEGACY_PARSE_AUDIO},
                        {fixtures::AudioCodec::kPcm16, LEGACY_PARSE_AUDIO},
                        {fixtures::AudioCodec::kG711U, LEGACY_PARSE_AUDIO_G711U},
                        {fixtures::AudioCodec::kPcm8, LEGACY_PARSE_AUDIO_PCM8}};
  // Each case opens a fresh port, numbered 10 to 13.
  PLAY_PORT port = 10;
  for (const Case &c : cases) {
    Seen seen;
    const std::vector<uint8_t> &bytes = port_test::RecordingWithAudio(c.codec);
    // The port is pushed before the open and popped only after its own close succeeds.
    opened_.push_back(port);
    ASSERT_TRUE(OpenStreamPort(port, bytes, false));
    ASSERT_TRUE(QV_PLAY_SetParseCallBackEx(
        port,
        [](LONG, PLAY_LEGACY_PARSE_INFO *info, void *user) {
          auto *s = static_cast<Seen *>(user);
          s->events.Update([&] {
            s->kinds.push_back(info->wKind);
            // Every kind from LEGACY_PARSE_VIDEO_I upward is counted as video, and everything
            // below it as audio.
            if (info->wKind >= LEGACY_PARSE_VIDEO_I) {
              ++s->video;
              s->sizesRight = s->sizesRight && info->wWidth == kWidth && info->wHeight == kHeight;
            } else {
              ++s->audio;
            }
          });
        },
        &seen));
    ASSERT_TRUE(QV_PLAY_InputData(port, bytes.data(), DWORD(bytes.size()), 0));
    ASSERT_TRUE(QV_PLAY_Play(port, nullptr));
    // The fixture has 12 video frames, each followed by a sound frame, so both counts reach 12.
    ASSERT_TRUE(seen.events.WaitFor([&] { return seen.video == 12 && seen.audio == 12; }))
        << "video " << seen.video << " audio " << seen.audio;
    EXPECT_TRUE(seen.sizesRight);
    EXPECT_EQ(seen.kinds.front(), LEGACY_PARSE_VIDEO_I);
    EXPECT_EQ(seen.kinds[1], c.kind);
    EXPECT_EQ(seen.kinds[2], LEGACY_PARSE_VIDEO_P);
    EXPECT_TRUE(QV_PLAY_CloseFile(port));
    opened_.pop_back();
    ++port;
  }
}

// Audio must come with a null time. Video must have data, the fixture size, a length of at least
// 176 x 144 x 3 / 2 = 38016 and a time in the year 2014.
void RecordDecoded(LONG, BYTE *data, DWORD length, PLAY_LEGACY_FRAME_INFO *info, void *user, PLAY_LEGACY_TIME *time) {
  auto *s = static_cast<Seen *>(user);
  s->events.Update([&] {
    s->types.push_back(DWORD(info->nType));
    if (DWORD(info->nType) == LEGACY_TYPE_AUDIO) {
      ++s->audio;
      s->nullTimeForAudio = s->nullTimeForAudio && time == nullptr;
    } else {
      ++s->video;
      s->sizesRight = s->sizesRight && data != nullptr && info->nWidth == LONG(kWidth) &&
                      info->nHeight == LONG(kHeight) && length >= kWidth * kHeight * 3 / 2 && time != nullptr &&
                      time->wYear == 2014;
    }
  });
}

TEST_F(Ports, DecodeCallbackReceivesPicturesInTheFormatAskedAndSound) {
  Seen seen;
  ASSERT_TRUE(Open(20, false));
  ASSERT_TRUE(QV_PLAY_SetDecCallBackEx(20, RecordDecoded, &seen, 0, LEGACY_TYPE_YUY2));
  ASSERT_TRUE(QV_PLAY_InputData(20, Recording().data(), DWORD(Recording().size()), 0));
  ASSERT_TRUE(QV_PLAY_Play(20, nullptr));
  ASSERT_TRUE(seen.events.WaitFor([&] { return seen.video == 12 && seen.audio == 12; }))
      << "video " << seen.video << " audio " << seen.audio;
  EXPECT_TRUE(seen.nullTimeForAudio);
  EXPECT_TRUE(seen.sizesRight);
  // Every picture must be converted to YUY2 as asked, and everything else must be audio.
  for (DWORD type : seen.types) EXPECT_TRUE(type == LEGACY_TYPE_YUY2 || type == LEGACY_TYPE_AUDIO) << type;
}

TEST_F(Ports, DisplayAndSnapshotCallbacksShareTheDecodeCallbackAsDecoded) {
  // The Seen objects are static so that the capture-less lambdas, which must convert to function
  // pointers, can reach them.
  static Seen display, snapshot, decode;
  ASSERT_TRUE(Open(21, false));
  ASSERT_TRUE(QV_PLAY_SetDecCallBackEx(21, RecordDecoded, &decode, 0, LEGACY_TYPE_YUY2));
  ASSERT_TRUE(QV_PLAY_SetDisplayCallBack(21, [](LONG port, BYTE *, DWORD, DWORD width, DWORD, DWORD, DWORD type,
                                                 DWORD) {
    display.events.Update([&] {
      ++display.video;
      display.types.push_back(type);
      display.sizesRight = display.sizesRight && port == 21 && width == kWidth;
    });
  }));
  ASSERT_TRUE(QV_PLAY_SetSnapShotCallBack(21, [](LONG, DWORD length, BYTE *, DWORD, DWORD height, DWORD) {
    snapshot.events.Update([&] {
      ++snapshot.video;
      snapshot.sizesRight = snapshot.sizesRight && height == kHeight && length > 0;
    });
  }));
  ASSERT_TRUE(QV_PLAY_InputData(21, Recording().data(), DWORD(Recording().size()), 0));
  ASSERT_TRUE(QV_PLAY_Play(21, nullptr));
  // The display, snapshot and decode callbacks each see all 12 pictures.
  ASSERT_TRUE(display.events.WaitFor([&] { return display.video == 12; })) << display.video;
  ASSERT_TRUE(snapshot.events.WaitFor([&] { return snapshot.video == 12; })) << snapshot.video;
  ASSERT_TRUE(decode.events.WaitFor([&] { return decode.video == 12; })) << decode.video;
  EXPECT_TRUE(display.sizesRight);
  EXPECT_TRUE(snapshot.sizesRight);
  // The later setters asked for pictures as decoded: no YUY2 conversion.
  for (DWORD type : decode.types) EXPECT_NE(type, LEGACY_TYPE_YUY2);
  // The first picture has the same type in the display and decode callbacks.
  EXPECT_EQ(display.types.front(), decode.types.front());
}

TEST_F(Ports, DroppingTheDecodeCallbackKeepsTheDisplayCallback) {
  static Seen display;
  ASSERT_TRUE(Open(27, false));
  ASSERT_TRUE(QV_PLAY_SetDisplayCallBack(
      27, [](LONG, BYTE *, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD) { display.events.Update([] { ++display.video; }); }));
  // Passing a null decode callback removes only that callback. The display callback must still see
  // all 12 pictures.
  ASSERT_TRUE(QV_PLAY_SetDecCallBackEx(27, nullptr, nullptr, 0, LEGACY_TYPE_YUY2));
  ASSERT_TRUE(QV_PLAY_InputData(27, Recording().data(), DWORD(Recording().size()), 0));
  ASSERT_TRUE(QV_PLAY_Play(27, nullptr));
  ASSERT_TRUE(display.events.WaitFor([&] { return display.video == 12; })) << display.video;
}

TEST_F(Ports, ADrawCallbackDrawsIntoTheWindowOfThePort) {
  if (!MessageWindow::DisplayNamed()) GTEST_SKIP() << "no X display";
  MessageWindow window;
  ASSERT_TRUE(window.Available());
  static Seen drawn;
  ASSERT_TRUE(Open(22, false));
  // The check asks for this port's number, a non-null DC and the user pointer that was passed in.
  ASSERT_TRUE(QV_PlayM4_RigisterDrawFun(
      22,
      [](LONG port, HDC__ *dc, void *user) {
        drawn.events.Update([&] {
          ++drawn.video;
          drawn.sizesRight = drawn.sizesRight && port == 22 && dc != nullptr && user == &drawn;
        });
      },
      &drawn));
  ASSERT_TRUE(QV_PLAY_InputData(22, Recording().data(), DWORD(Recording().size()), 0));
  ASSERT_TRUE(QV_PlayM4_Play(22, window.Handle()));
  ASSERT_TRUE(drawn.events.WaitFor([&] { return drawn.video > 0; }));
  EXPECT_TRUE(drawn.sizesRight);
}

TEST_F(Ports, ASourceBufferCallbackHearsOfTheEmptyingQueueAndSurvivesARefusedSetting) {
  static Seen low;
  ASSERT_TRUE(Open(23, false));
  // A threshold of 150 is accepted.
  ASSERT_TRUE(QV_PLAY_SetSourceBufferCB(
      23, 150, [](LONG port, DWORD, void *user, DWORD reserved) {
        low.events.Update([&] {
          ++low.video;
          low.sizesRight = low.sizesRight && port == 23 && user == &low && reserved == 0;
        });
      },
      &low, 0));
  static std::atomic<int> refusedCalls{0};
  // The refused callback is never installed, so refusedCalls stays 0 through the whole play.
  EXPECT_FALSE(QV_PLAY_SetSourceBufferCB(
      23, 151, [](LONG, DWORD, void *, DWORD) { ++refusedCalls; }, nullptr, 0))
      << "threshold above 150: the earlier callback stays";
  ASSERT_TRUE(QV_PLAY_InputData(23, Recording().data(), DWORD(Recording().size()), 0));
  ASSERT_TRUE(QV_PLAY_Play(23, nullptr));
  ASSERT_TRUE(low.events.WaitFor([&] { return low.video > 0; }));
  EXPECT_TRUE(low.sizesRight);
  EXPECT_EQ(refusedCalls.load(), 0);
}

// A callback that calls the family while the port is being closed from
// another thread: the close waits for the callback, not the other way round.
TEST_F(Ports, ClosingWhileACallbackCallsTheFamilyDoesNotDeadlock) {
  // Only the first decode callback does the work. entered counts the calls, and closing releases
  // the first call once the test thread starts the close.
  static std::atomic<int> entered{0};
  static std::atomic<bool> closing{false};
  ASSERT_TRUE(Open(24, false));
  ASSERT_TRUE(Open(25, false));
  ASSERT_TRUE(QV_PLAY_SetDecCallBack(
      24,
      [](LONG port, BYTE *, DWORD, PLAY_LEGACY_FRAME_INFO *, void *, PLAY_LEGACY_TIME *) {
        if (++entered > 1) return;
        while (!closing) std::this_thread::yield();
        // Gives the close, begun on the test's thread, time to be under way:
        // on a busy machine the calls may come before it, which only makes
        // the check weaker.
        usleep(20000);
        // The callback calls its own port, another port, and OpenStreamEx, which takes a number in
        // the 0x8000 range.
        QV_PLAY_GetVolume(DWORD(port));
        QV_PLAY_GetVolume(25);
        QV_PLAY_OpenStreamEx(Recording().data(), 1024, 0);
      },
      0));
  ASSERT_TRUE(QV_PLAY_InputData(24, Recording().data(), DWORD(Recording().size()), 0));
  ASSERT_TRUE(QV_PLAY_Play(24, nullptr));
  // The test waits until the callback is running before it starts the close. CloseFile must then
  // return once the callback ends.
  ASSERT_TRUE(WaitUntil([&] { return entered > 0; }));
  closing = true;
  EXPECT_TRUE(QV_PLAY_CloseFile(24));
  // The second close fails because the first one removed the port.
  EXPECT_FALSE(QV_PLAY_CloseFile(24));
  // Port 24 is already closed. 0x8000 and 0x8001 are added so that TearDown also closes the number
  // taken by the callback's OpenStreamEx.
  opened_ = {25, 0x8000, 0x8001};
}

TEST_F(Ports, ClosingAPortFromItsOwnCallbackIsRefusedAndThePortStaysOpen) {
  static Events done;
  static std::atomic<int> answer{-1};
  ASSERT_TRUE(Open(26, false));
  ASSERT_TRUE(QV_PLAY_SetParseCallBackEx(
      26,
      [](LONG port, PLAY_LEGACY_PARSE_INFO *, void *) {
        // answer stays -1 until the callback records its close result, so only the first parse
        // callback tries to close.
        if (answer >= 0) return;
        const BOOL closed = QV_PLAY_CloseFile(DWORD(port));
        // answer is set inside Update, so the WaitFor on the test thread is woken.
        done.Update([&] { answer = closed; });
      },
      nullptr));
  ASSERT_TRUE(QV_PLAY_InputData(26, Recording().data(), DWORD(Recording().size()), 0));
  ASSERT_TRUE(QV_PLAY_Play(26, nullptr));
  ASSERT_TRUE(done.WaitFor([&] { return answer >= 0; }));
  EXPECT_EQ(answer.load(), FALSE);
  // The port is still open after the refused close, so the test closes it itself and clears
  // opened_.
  EXPECT_EQ(QV_PLAY_GetStreamMode(26, 0), BUFFER_MODE_NONE);
  EXPECT_TRUE(QV_PLAY_CloseFile(26));
  opened_.clear();
}

// ---- pull decoding ----

TEST_F(Ports, PulledFramesComeOneByOneAndATooSmallBufferKeepsTheFrame) {
  // The port is opened without data. The first valid pull feeds the recording.
  ASSERT_TRUE(Open(30, false));
  PLAY_DECODE_OUTPUT output{};
  DWORD count = 77;
  // Format 0, a null output and a null count are each refused.
  EXPECT_FALSE(QV_PLAY_DecodeOneFrame(30, nullptr, 0, 0, &output, &count)) << "format 0";
  EXPECT_FALSE(QV_PLAY_DecodeOneFrame(30, nullptr, 0, LEGACY_TYPE_I420, nullptr, &count));
  EXPECT_FALSE(QV_PLAY_DecodeOneFrame(30, nullptr, 0, LEGACY_TYPE_I420, &output, nullptr));

  const std::vector<uint8_t> &bytes = Recording();
  // Output is zeroed, so the buffer is null with size 0, and the call reports the frame's size in
  // dwSize.
  ASSERT_TRUE(QV_PLAY_DecodeOneFrame(30, bytes.data(), DWORD(bytes.size()), LEGACY_TYPE_I420, &output, &count))
      << "no buffer of no size: the size is asked";
  const DWORD needed = output.dwSize;
  // I420 takes 176 x 144 x 3 / 2 = 38016 bytes.
  EXPECT_EQ(needed, kWidth * kHeight * 3 / 2);
  EXPECT_GE(count, 1u);
  std::vector<BYTE> small(needed - 1);
  output.pBuffer = small.data();
  output.dwSize = needed - 1;
  // A buffer one byte short succeeds and reports the needed size again. The frame is kept for the
  // next pull.
  EXPECT_TRUE(QV_PLAY_DecodeOneFrame(30, nullptr, 0, LEGACY_TYPE_I420, &output, &count));
  EXPECT_EQ(output.dwSize, needed);
  output.pBuffer = nullptr;
  output.dwSize = needed;
  // A null buffer with a non-zero size is refused.
  EXPECT_FALSE(QV_PLAY_DecodeOneFrame(30, nullptr, 0, LEGACY_TYPE_I420, &output, &count))
      << "a null buffer would be written into";

  std::vector<BYTE> buffer(1 << 20);
  int video = 0, audio = 0;
  for (;;) {
    // The buffer and size are reset on each pass, because every call overwrites dwSize with the
    // frame's size.
    output.pBuffer = buffer.data();
    output.dwSize = DWORD(buffer.size());
    if (!QV_PLAY_DecodeOneFrame(30, nullptr, 0, LEGACY_TYPE_I420, &output, &count)) break;
    if (output.dwType == LEGACY_TYPE_AUDIO) {
      ++audio;
      EXPECT_EQ(output.dwSampleRate, 8000u);
      EXPECT_EQ(output.dwBitsPerSample, 16u);
    } else {
      EXPECT_EQ(output.dwType, LEGACY_TYPE_I420);
      EXPECT_EQ(output.dwSize, needed);
      EXPECT_EQ(output.dwWidth, kWidth);
      EXPECT_EQ(output.dwHeight, kHeight);
      if (video == 0) {
        // A first timestamp of 1000 shows that the frame held through the size queries is the
        // first frame.
        EXPECT_EQ(output.dwTimeStamp, 1000u) << "the first frame was kept, not skipped";
      }
      ++video;
    }
  }
  EXPECT_EQ(video, 12);
  EXPECT_EQ(audio, 12);
  // After the last frame, count reports no frames held.
  EXPECT_EQ(count, 0u);
}

// Callers of this family ask for each frame's size with a buffer too small
// for it, allocate, and call again for the same frame.
TEST_F(Ports, EachFrameIsAskedForThenDeliveredIntoABufferOfItsSize) {
  ASSERT_TRUE(Open(34, false));
  const std::vector<uint8_t> &bytes = Recording();
  const BYTE probe = 0;
  struct Ask {
    const char *what;
    BYTE *buffer;
  };
  // Both ways of asking, frame by frame in turn.
  const Ask asks[] = {{"null buffer of size 0", nullptr}, {"buffer of size 0", const_cast<BYTE *>(&probe)}};
  // lastTime starts at 0, so the first picture's timestamp only has to be positive.
  int video = 0, audio = 0;
  DWORD lastTime = 0;
  for (int frame = 0;; ++frame) {
    // Even frames are asked with a null buffer and odd frames with a non-null buffer, both with
    // size 0.
    const Ask &ask = asks[frame % 2];
    PLAY_DECODE_OUTPUT output{};
    output.pBuffer = ask.buffer;
    // dwType is set to a marker value so the test can tell whether a size query writes anything
    // besides the size.
    output.dwType = 0xABCD;
    DWORD count = 0;
    // Only the first call feeds the recording. Later calls pull from what is already held.
    const bool feed = frame == 0;
    if (!QV_PLAY_DecodeOneFrame(34, feed ? bytes.data() : nullptr, feed ? DWORD(bytes.size()) : 0, LEGACY_TYPE_I420,
                                &output, &count)) {
      break;
    }
    ASSERT_GT(output.dwSize, 0u) << ask.what;
    EXPECT_EQ(output.dwType, 0xABCDu) << ask.what << ": only the size is told";
    EXPECT_GE(count, 1u) << "the frame asked for is still held";
    std::vector<BYTE> buffer(output.dwSize);
    const DWORD needed = output.dwSize;
    output.pBuffer = buffer.data();
    // The second call, with a buffer of exactly the reported size, must deliver the frame that was
    // asked about.
    ASSERT_TRUE(QV_PLAY_DecodeOneFrame(34, nullptr, 0, LEGACY_TYPE_I420, &output, &count)) << ask.what;
    EXPECT_EQ(output.dwSize, needed) << "the same frame, not the next";
    if (output.dwType == LEGACY_TYPE_AUDIO) {
      ++audio;
      EXPECT_EQ(output.dwSampleRate, 8000u);
      EXPECT_EQ(output.dwBitsPerSample, 16u);
    } else {
      ++video;
      EXPECT_EQ(output.dwType, LEGACY_TYPE_I420);
      EXPECT_EQ(needed, kWidth * kHeight * 3 / 2);
      EXPECT_EQ(output.dwWidth, kWidth);
      // Timestamps must rise strictly, so a frame that is skipped after a size query, or given
      // twice, fails.
      EXPECT_GT(output.dwTimeStamp, lastTime) << "no frame is skipped or given twice";
      lastTime = output.dwTimeStamp;
    }
  }
  EXPECT_EQ(video, 12);
  EXPECT_EQ(audio, 12);
}

TEST_F(Ports, PulledPicturesAreTypedByTheFormatAsked) {
  struct Case {
    DWORD format, type, size;
  };
  // FOURCC_I420 is reported as LEGACY_TYPE_I420. The sizes are 38016 bytes for I420, YV12 and
  // NV12, 50688 for YUY2 and 76032 for BGR24.
  const Case cases[] = {{LEGACY_TYPE_I420, LEGACY_TYPE_I420, kWidth * kHeight * 3 / 2},
                        {FOURCC_I420, LEGACY_TYPE_I420, kWidth * kHeight * 3 / 2},
                        {LEGACY_TYPE_YUY2, LEGACY_TYPE_YUY2, kWidth * kHeight * 2},
                        {FOURCC_YV12, FOURCC_YV12, kWidth * kHeight * 3 / 2},
                        {FOURCC_NV12, FOURCC_NV12, kWidth * kHeight * 3 / 2},
                        {PIXEL_FORMAT_BGR24, PIXEL_FORMAT_BGR24, kWidth * kHeight * 3}};
  // Each format gets a fresh port, numbered 33 upward, so each first pull returns the first
  // picture.
  PLAY_PORT port = 33;
  std::vector<BYTE> buffer(1 << 20);
  for (const Case &c : cases) {
    ASSERT_TRUE(Open(port, false));
    PLAY_DECODE_OUTPUT output{};
    output.pBuffer = buffer.data();
    output.dwSize = DWORD(buffer.size());
    DWORD count = 0;
    ASSERT_TRUE(QV_PLAY_DecodeOneFrame(port, Recording().data(), DWORD(Recording().size()), c.format, &output, &count))
        << std::hex << c.format;
    EXPECT_EQ(output.dwType, c.type) << std::hex << c.format;
    EXPECT_EQ(output.dwSize, c.size) << std::hex << c.format;
    ++port;
  }
  PLAY_DECODE_OUTPUT output{};
  DWORD count = 0;
  // port - 1 is the last port opened. ARGB is refused on it.
  EXPECT_FALSE(QV_PLAY_DecodeOneFrame(port - 1, nullptr, 0, PIXEL_FORMAT_ARGB, &output, &count)) << "not a legacy format";
}

TEST_F(Ports, PullingOnePortDoesNotHoldUpAnother) {
  ASSERT_TRUE(Open(31, false));
  ASSERT_TRUE(Open(32, false));
  // other is set once the helper thread has used port 32, and later parse callbacks return early.
  static std::atomic<bool> other{false};
  // The parse callback runs inside the pull of port 31 and uses port 32 from
  // another thread meanwhile.
  ASSERT_TRUE(QV_PLAY_SetParseCallBackEx(
      31,
      [](LONG, PLAY_LEGACY_PARSE_INFO *, void *) {
        if (other) return;
        // The pull on port 31 waits in join until the thread's calls on port 32 return, so a lock
        // shared between ports would hang here.
        std::thread user([] {
          PLAY_DECODE_OUTPUT output{};
          DWORD count = 0;
          QV_PLAY_DecodeOneFrame(32, nullptr, 0, LEGACY_TYPE_I420, &output, &count);
          other = QV_PLAY_SetVolume(32, 5) && QV_PLAY_GetVolume(32) == 5;
        });
        user.join();
      },
      nullptr));
  PLAY_DECODE_OUTPUT output{};
  DWORD count = 0;
  std::vector<BYTE> buffer(1 << 20);
  output.pBuffer = buffer.data();
  output.dwSize = DWORD(buffer.size());
  EXPECT_TRUE(QV_PLAY_DecodeOneFrame(31, Recording().data(), DWORD(Recording().size()), LEGACY_TYPE_YUY2, &output,
                                     &count));
  EXPECT_EQ(output.dwType, LEGACY_TYPE_YUY2);
  // A true value shows that the volume was set and read back on port 32 while port 31 was being
  // pulled.
  EXPECT_TRUE(other.load());
}

}  // namespace
