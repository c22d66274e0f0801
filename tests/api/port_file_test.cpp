// The port families on recording files, as an outside program uses them:
// opening by path, the index and file-end window messages, the index waits
// and the seeks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/api/port_client_support.h"
#include "tools/fixtures/rook/rook_writer.h"

namespace {

using port_test::Events;
using port_test::MessageWindow;
using port_test::PostedMessage;
using port_test::WaitUntil;

// Fifty frames give an expected length of 2000 ms, which the file-time checks further down are
// measured against.
constexpr int kFrames = 50;  // two seconds at 25 frames a second

// Writes the given bytes to a temporary file named after the process id, so parallel test
// processes do not collide. The file is removed in the destructor. Wide() gives the same path for
// the W functions, with each byte of the path copied into one UTF-16 unit.
class RecordingFile {
 public:
  RecordingFile(const std::string &name, const std::vector<uint8_t> &bytes)
      : path_(testing::TempDir() + "korvex-ports-" + std::to_string(getpid()) + "-" + name),
        wide_(path_.begin(), path_.end()) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before any player opens it.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
  }
  ~RecordingFile() { std::remove(path_.c_str()); }
  const char *Path() const { return path_.c_str(); }
  const WCHAR *Wide() const { return wide_.c_str(); }

 private:
  std::string path_;
  std::u16string wide_;
};

// Built once on first use and shared by every test. The pull test also reads its list of written
// frames to count the sound that lies before the last video frame.
const fixtures::v30::Recording &V30Recording() {
  static const fixtures::v30::Recording recording = [] {
    fixtures::v30::RecordingRecipe recipe;
    recipe.video.frames = kFrames;
    recipe.video.gop = 10;
    recipe.audio = fixtures::AudioRecipe{fixtures::AudioCodec::kG711A, 8000, 320, kFrames};
    return fixtures::v30::MakeRecording(recipe);
  }();
  return recording;
}

const RecordingFile &V30File() {
  // Being static, the file stays on disk until the program exits, so every test can open it by
  // path.
  static const RecordingFile file("v30", V30Recording().bytes);
  return file;
}

class PortFiles : public testing::Test {
 protected:
  // Each test fills opened_ before its first ASSERT, so a test that stops early still closes the
  // ports it may have opened.
  void TearDown() override {
    for (PLAY_PORT port : opened_) QV_PLAY_CloseFile(port);
  }
  std::vector<PLAY_PORT> opened_;
};

TEST_F(PortFiles, OpeningByPathUnderEveryName) {
  // 0x8000 and 0x8001 are the ports the Ex openers are expected to hand out. They are listed here
  // so TearDown closes them too.
  opened_ = {40, 41, 0x8000, 0x8001};
  ASSERT_TRUE(QV_PLAY_OpenFile(40, V30File().Path()));
  ASSERT_TRUE(QV_PlayM4_OpenFile(41, V30File().Path()));
  EXPECT_FALSE(QV_PLAY_OpenFileA(41, V30File().Path())) << "port 41 is taken";
  EXPECT_EQ(QV_PLAY_OpenFileExW(V30File().Wide()), 0x8000u);
  EXPECT_EQ(QV_PLAY_OpenFileExA(V30File().Path()), 0x8001u);
  EXPECT_FALSE(QV_PLAY_OpenFileW(42, u"/nonexistent/recording"));
  EXPECT_EQ(QV_PLAY_OpenFileEx("/nonexistent/recording"), 0u);
  // A port number of 0x10000 is refused even though the file exists.
  EXPECT_FALSE(QV_PLAY_OpenFileW(0x10000, V30File().Wide()));
  EXPECT_FALSE(QV_PLAY_OpenFile(42, nullptr));
  // Stream open mode is refused on a port that plays a file.
  EXPECT_FALSE(QV_PLAY_SetStreamOpenMode(40, 1)) << "a file player";
  EXPECT_FALSE(QV_PlayM4_SetStreamOpenMode(40, 1));
}

TEST_F(PortFiles, TheIndexMessageAndCallbackComeOnceTheIndexIsBuilt) {
  if (!MessageWindow::DisplayNamed()) GTEST_SKIP() << "no X display";
  MessageWindow window;
  ASSERT_TRUE(window.Available());
  // The callback is a lambda without captures, so it can be passed as a plain function pointer;
  // the state it records must therefore be static.
  static Events events;
  static int indexed = 0;
  static void *seenUser = nullptr;
  opened_ = {43};
  ASSERT_TRUE(QV_PLAY_OpenFileW(43, V30File().Wide()));
  ASSERT_TRUE(QV_PLAY_SetIndexInfoCallBack(
      43,
      [](LONG port, void *user) {
        events.Update([&] {
          indexed += port == 43;
          seenUser = user;
        });
      },
      &events));
  ASSERT_TRUE(QV_PLAY_SetMsgWnd(43, window.Handle()));
  PostedMessage message;
  ASSERT_TRUE(window.WaitMessage(&message));
  // The index message carries 0 in wParam and the port in lParam.
  EXPECT_EQ(message.message, WM_FILE_INDEX_COMPLETED);
  EXPECT_EQ(message.wParam, 0u);
  EXPECT_EQ(message.lParam, 43u);
  ASSERT_TRUE(events.WaitFor([&] { return indexed > 0; }));
  EXPECT_EQ(seenUser, &events);

  EXPECT_EQ(QV_PLAY_GetFileTotalFrames(43), DWORD(kFrames));
  EXPECT_EQ(QV_PlayM4_GetFileTotalFrames(43), DWORD(kFrames));
  // This allows for some shortfall below the 2000 ms of 50 frames at 25 a second. For example, 49
  // frame intervals give 1960 ms.
  EXPECT_GE(QV_PLAY_GetFileTimeMilliSec(43), 1900u);
  // The seconds form is the milliseconds divided by 1000, truncated, so 1960 ms gives 1.
  EXPECT_EQ(QV_PlayM4_GetFileTime(43), QV_PLAY_GetFileTimeMilliSec(43) / 1000);
  EXPECT_EQ(QV_PLAY_GetFileTime(43), QV_PLAY_GetFileTimeMilliSec(43) / 1000);
}

TEST_F(PortFiles, PlayedToTheEndTheFileEndMessageCarriesThePort) {
  if (!MessageWindow::DisplayNamed()) GTEST_SKIP() << "no X display";
  MessageWindow window;
  ASSERT_TRUE(window.Available());
  opened_ = {44};
  ASSERT_TRUE(QV_PLAY_OpenFile(44, V30File().Path()));
  // The test picks 0x401 as the message id. The message that arrives carries the port in both
  // wParam and lParam.
  ASSERT_TRUE(QV_PLAY_SetFileEndMsg(44, window.Handle(), 0x401));
  // Higher speed followed by Fast makes play reach the end of the two-second file quickly.
  ASSERT_TRUE(QV_PLAY_SetPlaySpeed(44, 4, 0));
  ASSERT_TRUE(QV_PLAY_Play(44, window.Handle()));
  ASSERT_TRUE(QV_PLAY_Fast(44));
  PostedMessage message;
  ASSERT_TRUE(window.WaitMessage(&message));
  EXPECT_EQ(message.message, 0x401u);
  EXPECT_EQ(message.wParam, 44u);
  EXPECT_EQ(message.lParam, 44u);
}

TEST_F(PortFiles, SeeksAndStepsMoveThePlayedFrame) {
  opened_ = {45};
  ASSERT_TRUE(QV_PLAY_OpenFileW(45, V30File().Wide()));
  // Seeks are made only once the index knows all 50 frames.
  ASSERT_TRUE(WaitUntil([] { return QV_PLAY_GetFileTotalFrames(45) == DWORD(kFrames); }));
  ASSERT_TRUE(QV_PLAY_Pause(45));
  ASSERT_TRUE(QV_PLAY_SetCurrentFrameNum(45, 20));
  ASSERT_TRUE(WaitUntil([] { return QV_PLAY_GetCurrentFrameNum(45) == 20; })) << QV_PLAY_GetCurrentFrameNum(45);
  ASSERT_TRUE(QV_PLAY_OneByOne(45));
  ASSERT_TRUE(WaitUntil([] { return QV_PLAY_GetCurrFrameNum(45) == 21; })) << QV_PLAY_GetCurrFrameNum(45);
  // The played-frame count is one more than the current frame number, 21.
  EXPECT_EQ(QV_PLAY_GetPlayedFrames(45), 22u);
  ASSERT_TRUE(QV_PLAY_PlayBySingleFrameBack(45));
  ASSERT_TRUE(WaitUntil([] { return QV_PLAY_GetCurrentFrameNum(45) == 20; })) << QV_PLAY_GetCurrentFrameNum(45);
  // 50 is one past the last frame number, 49.
  EXPECT_FALSE(QV_PLAY_SetCurrentFrameNum(45, kFrames)) << "past the last frame";
  ASSERT_TRUE(QV_PLAY_SetPlayedTime(45, 1000));
  // The check allows up to 40 ms, one frame at 25 a second, below the 1000 ms asked for.
  ASSERT_TRUE(WaitUntil([] { return QV_PLAY_GetPlayTime(45) >= 960; })) << QV_PLAY_GetPlayTime(45);
  EXPECT_FALSE(QV_PLAY_SetPlayTime(45, 100000));
  ASSERT_TRUE(QV_PlayM4_SetPlayPos(45, 0.5f));
  EXPECT_FALSE(QV_PLAY_SetPlayPos(45, 1.5f));
  ASSERT_TRUE(WaitUntil([] { return QV_PlayM4_GetPlayPos(45) > 0.3f; })) << QV_PlayM4_GetPlayPos(45);
  EXPECT_LT(QV_PLAY_GetPlayPos(45), 1.0f);
  EXPECT_TRUE(QV_PLAY_PlayBack(45));
}

TEST_F(PortFiles, AFileIsPulledFrameByFrame) {
  opened_ = {48};
  ASSERT_TRUE(QV_PLAY_OpenFile(48, V30File().Path()));
  // Pointer and size are set again on every pass, before each decode call.
  std::vector<BYTE> buffer(1 << 20);
  PLAY_DECODE_OUTPUT output{};
  DWORD count = 0;
  int video = 0, audio = 0;
  for (;;) {
    output.pBuffer = buffer.data();
    output.dwSize = DWORD(buffer.size());
    // The first refused decode is taken as the end of the file.
    if (!QV_PLAY_DecodeOneFrame(48, nullptr, 0, LEGACY_TYPE_I420, &output, &count)) break;
    (output.dwType == LEGACY_TYPE_AUDIO ? audio : video) += 1;
  }
  // With the index built the file ends at its last video frame: sound
  // written after it is not played.
  int written = 0, beforeLastVideo = 0;
  // Frames of kind 0 are counted as written sound. beforeLastVideo keeps the count seen before the
  // last other frame: for V A V A A, written is 3 and beforeLastVideo is 1.
  for (const fixtures::v30::WrittenFrame &frame : V30Recording().frames) {
    if (frame.frame.kind == 0) {
      ++written;
    } else {
      beforeLastVideo = written;
    }
  }
  EXPECT_EQ(video, kFrames);
  EXPECT_GE(audio, beforeLastVideo);
  EXPECT_LE(audio, written);
}

TEST_F(PortFiles, TheFileHeadOfARookRecordingIsEmpty) {
  const RecordingFile rook("rook", fixtures::rook::MakeRecording(30, 5).bytes);
  opened_ = {46, 47};
  ASSERT_TRUE(QV_PLAY_OpenFile(46, rook.Path()));
  DWORD size = 64;
  BYTE head[64];
  ASSERT_TRUE(QV_PLAY_GetFileHead(46, head, &size));
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(QV_PLAY_OpenFileW(47, V30File().Wide()));
  size = 64;
  ASSERT_TRUE(QV_PLAY_GetFileHead(47, head, &size));
  // Only the first 13 bytes of the V30 head are compared.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(head), 13), "QVTKSTREAMV30");
}

}  // namespace
