// The stream recorder on its own: what it writes, when it calls the file
// full, what a failed write leaves and how a close meets a running write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "korvex/api/stream_recorder.h"
#include "korvex/playmode/play_types.h"

namespace {

// testing::TempDir ends in a separator; the process id keeps parallel runs apart.
std::string TempPath(const char *name) {
  return testing::TempDir() + "stream_recorder_" + std::to_string(getpid()) + "_" + name;
}

std::vector<uint8_t> ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The magic is copied without its terminator into a zero-filled head; an empty magic copies
// nothing.
STREAM_INFO Info(DWORD version, const char *magic) {
  STREAM_INFO info{};
  info.dwSize = sizeof(STREAM_INFO);
  info.dwVersion = version;
  std::memcpy(info.szHead, magic, std::strlen(magic));
  return info;
}

// A frame whose header and payload live in blocks of their own, as a
// parser's frame may.
struct TestFrame {
  std::vector<uint8_t> header, payload;
  STREAM_FRAME frame{};
  // The payload is filled with fill + 1 so that header and payload bytes differ and a swapped or
  // dropped block changes the file.
  TestFrame(size_t headerLength, size_t payloadLength, uint8_t fill)
      : header(headerLength, fill), payload(payloadLength, uint8_t(fill + 1)) {
    frame.dwSize = sizeof(STREAM_FRAME);
    frame.nHeaderLen = DWORD(header.size());
    frame.pBuffer = header.data();
    frame.nPayloadLen = DWORD(payload.size());
    frame.pPayload = payload.data();
  }
  // Builds the bytes the file must hold for this frame: the header block, then the payload block.
  void AppendTo(std::vector<uint8_t> *out) const {
    out->insert(out->end(), header.begin(), header.end());
    out->insert(out->end(), payload.begin(), payload.end());
  }
};

TEST(StreamRecorder, WritesTheHeadUnlessRookThenEveryFrameWhole) {
  struct Case {
    const char *name;
    STREAM_INFO info;
    size_t headBytes;
  };
  // The two versions with a magic expect the first STREAM_HEAD_BYTES of szHead at the start of the
  // file, while rook expects no head.
  const Case cases[] = {
      {"v30", Info(STREAM_VERSION_THREE, "QVTKSTREAMV30"), STREAM_HEAD_BYTES},
      {"rz", Info(STREAM_VERSION_RZ, "QVTK4JXJ"), STREAM_HEAD_BYTES},
      {"rook", Info(STREAM_VERSION_ROOK, ""), 0},
  };
  // A frame with no payload and one of 70000 bytes show that empty and large payloads are written
  // whole.
  const TestFrame frames[] = {{24, 1000, 0x10}, {16, 0, 0x20}, {40, 70000, 0x30}};
  for (const Case &c : cases) {
    const std::string path = TempPath(c.name);
    // The size limit is far above what these frames reach, so no frame here answers full.
    CStreamRecorder recorder(path.c_str(), 0x7FF00000);
    ASSERT_TRUE(recorder.IsOpen()) << c.name;
    ASSERT_EQ(recorder.WriteHead(c.info), 0) << c.name;
    std::vector<uint8_t> expected(c.info.szHead, c.info.szHead + c.headBytes);
    for (const TestFrame &frame : frames) {
      EXPECT_EQ(recorder.WriteFrame(frame.frame), RECORD_WRITTEN) << c.name;
      frame.AppendTo(&expected);
    }
    EXPECT_EQ(recorder.Close(), 0) << c.name;
    // After Close a frame is refused as stopped, and the file compare below shows that it added
    // nothing.
    EXPECT_EQ(recorder.WriteFrame(frames[0].frame), RECORD_STOPPED) << c.name;
    EXPECT_EQ(ReadAll(path), expected) << c.name;
    std::remove(path.c_str());
  }
}

TEST(StreamRecorder, EveryFrameFromTheFullSizeOnAnswersFullAndIsStillWritten) {
  const std::string path = TempPath("full");
  const TestFrame frame(20, 80, 0x40);  // 100 bytes a frame after a 64-byte head
  // 364 = 64 + 3 * 100: the file holds 164 and 264 bytes after the first two frames, and the third
  // reaches exactly 364, so it and every later frame answer full.
  CStreamRecorder recorder(path.c_str(), 364);
  ASSERT_EQ(recorder.WriteHead(Info(STREAM_VERSION_THREE, "QVTKSTREAMV30")), 0);
  std::vector<RECORD_STATE> states;
  for (int i = 0; i < 5; ++i) states.push_back(recorder.WriteFrame(frame.frame));
  EXPECT_EQ(states, (std::vector<RECORD_STATE>{RECORD_WRITTEN, RECORD_WRITTEN, RECORD_FULL, RECORD_FULL, RECORD_FULL}));
  EXPECT_EQ(recorder.Close(), 0);
  // 64 + 5 * 100 = 564: the frames answering full were written as well.
  EXPECT_EQ(ReadAll(path).size(), 564u);
  std::remove(path.c_str());
}

TEST(StreamRecorder, AFailedWriteIsReportedOnceAndEndsTheWriting) {
  // /dev/full opens, so the error only shows on the first write, here the head.
  CStreamRecorder full("/dev/full", 0x7FF00000);
  ASSERT_TRUE(full.IsOpen());
  EXPECT_EQ(full.WriteHead(Info(STREAM_VERSION_THREE, "QVTKSTREAMV30")), PLAY_E_DISK_FULL);

  // Rook has no head: the first frame is the first write.
  CStreamRecorder rook("/dev/full", 0x7FF00000);
  ASSERT_EQ(rook.WriteHead(Info(STREAM_VERSION_ROOK, "")), 0);
  const TestFrame frame(16, 100, 0x50);
  // The failure is answered once; every later frame is stopped, and Close repeats the disk-full
  // code.
  EXPECT_EQ(rook.WriteFrame(frame.frame), RECORD_FAILED);
  EXPECT_EQ(rook.WriteFrame(frame.frame), RECORD_STOPPED);
  EXPECT_EQ(rook.Close(), PLAY_E_DISK_FULL);

  // When the file cannot be opened, frames are answered as stopped rather than failed.
  CStreamRecorder nowhere("/nonexistent-folder/recording", 0x7FF00000);
  EXPECT_FALSE(nowhere.IsOpen());
  EXPECT_EQ(nowhere.WriteFrame(frame.frame), RECORD_STOPPED);
}

TEST(StreamRecorder, ACloseDuringWritesLeavesOnlyWholeFrames) {
  const std::string path = TempPath("close");
  // Each frame is 200032 bytes, large enough that Close may well come while one is being written.
  const TestFrame frame(32, 200000, 0x60);
  const size_t frameBytes = frame.header.size() + frame.payload.size();
  CStreamRecorder recorder(path.c_str(), 0x7FF00000);
  ASSERT_EQ(recorder.WriteHead(Info(STREAM_VERSION_ROOK, "")), 0);
  std::atomic<int> written{0};
  // Frames come with a pause between them, as a player decodes each.
  std::thread writer([&] {
    // The counter rises only after a frame answers written, so it counts exactly the frames the
    // recorder accepted.
    while (recorder.WriteFrame(frame.frame) == RECORD_WRITTEN) {
      ++written;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  while (written.load() < 3) std::this_thread::yield();
  EXPECT_EQ(recorder.Close(), 0);
  // Joining first makes the count final before it is compared with the file.
  writer.join();
  const std::vector<uint8_t> bytes = ReadAll(path);
  // Rook writes no head, so the file size must be a whole number of frames and match the count.
  EXPECT_EQ(bytes.size() % frameBytes, 0u);
  EXPECT_EQ(bytes.size() / frameBytes, size_t(written.load()));
  std::remove(path.c_str());
}

}  // namespace
