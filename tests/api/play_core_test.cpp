// The core object functions as an outside program sees them: only the public
// header, against libkorvex.so. Stream players are fed a V30 recording made
// by the fixture writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/api/client_support.h"

namespace {

using api_test::Recording;
using api_test::WaitUntil;

// Builds a create record for a stream player whose head is the `length` bytes at `head`: dwSize is
// the full record size, so it passes the size check, and 24 bytes of extension area are asked for.
// Tests copy it and change one field to make each bad record.
PLAY_CREATE_PARAM StreamParam(const void *head, DWORD length) {
  PLAY_CREATE_PARAM param{};
  param.dwSize = sizeof(PLAY_CREATE_PARAM);
  param.dwExtensionSize = 24;
  param.dwMode = PLAY_MODE_STREAM;
  param.pSource = head;
  param.dwSourceParam = length;
  return param;
}

// A stream player on the recording's first 1 KiB, released at the end.
class StreamPlayer : public testing::Test {
 protected:
  // A 1024-byte head lies between the 63 and 0x40001 bytes that RefusesBadRecordsModesAndHeads
  // shows are refused, so creation is expected to succeed here.
  void SetUp() override {
    PLAY_CREATE_PARAM param = StreamParam(Recording().data(), 1024);
    ASSERT_GE(Play_CreateW(&handle_, &param), 0);
    ASSERT_NE(handle_, nullptr);
  }
  // Tests that release the handle themselves set handle_ to nullptr, so it is not released a
  // second time here and that release is not checked twice.
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(Play_Release(handle_), 0);
    }
  }
  PLAY_HANDLE handle_ = nullptr;
};

// Each case is created with `out` preset to a sentinel, so the test sees whether Play_CreateW
// wrote the out handle. Only the short record keeps the sentinel: a size failure answers before
// `out` is touched, while every other refusal writes nullptr.
TEST(PlayCreate, RefusesBadRecordsModesAndHeads) {
  // Serves as a head one byte over 0x40000 and, cut to its first 64 bytes, as a head of zero bytes
  // that matches no format.
  const std::vector<uint8_t> big(0x40001, 0);
  // Only compared with `out`, never read through.
  const void *sentinel = reinterpret_cast<void *>(0x1234);
  struct Case {
    const char *what;
    PLAY_CREATE_PARAM param;
    LONG code;
    bool outWritten;
  };
  PLAY_CREATE_PARAM shortRecord = StreamParam(Recording().data(), 1024);
  // 28 bytes is shorter than the full record, so this is the case refused with PLAY_E_BAD_SIZE.
  shortRecord.dwSize = 28;
  PLAY_CREATE_PARAM mode3 = StreamParam(Recording().data(), 1024);
  mode3.dwMode = 3;
  PLAY_CREATE_PARAM fileWithoutPath = StreamParam(nullptr, 0);
  fileWithoutPath.dwMode = PLAY_MODE_FILE;
  PLAY_CREATE_PARAM extensionOverMaximum = StreamParam(Recording().data(), 1024);
  extensionOverMaximum.dwExtensionSize = PLAY_EXTENSION_SIZE_MAX + 1;
  PLAY_CREATE_PARAM extensionOf4GiB = StreamParam(Recording().data(), 1024);
  // The largest DWORD value, checked apart from the one-over-maximum case.
  extensionOf4GiB.dwExtensionSize = 0xFFFFFFFF;
  const Case cases[] = {
      {"record of 28 bytes", shortRecord, PLAY_E_BAD_SIZE, false},
      {"mode 3", mode3, PLAY_E_INVALID_ARG, true},
      {"stream head of 63 bytes", StreamParam(Recording().data(), 63), PLAY_E_INVALID_ARG, true},
      {"stream head of 0x40001 bytes", StreamParam(big.data(), 0x40001), PLAY_E_INVALID_ARG, true},
      {"stream without head", StreamParam(nullptr, 1024), PLAY_E_NULL_POINTER, true},
      {"file without path", fileWithoutPath, PLAY_E_NULL_POINTER, true},
      {"64 zero bytes: no format", StreamParam(big.data(), 64), PLAY_E_UNSUPPORTED, true},
      {"extension one byte over the maximum", extensionOverMaximum, PLAY_E_INVALID_ARG, true},
      {"extension of 4 GiB", extensionOf4GiB, PLAY_E_INVALID_ARG, true},
  };
  for (const Case &c : cases) {
    // Reset for every case, since a previous case may have written nullptr.
    PLAY_HANDLE out = const_cast<void *>(sentinel);
    EXPECT_EQ(Play_CreateW(&out, &c.param), c.code) << c.what;
    EXPECT_EQ(out, c.outWritten ? nullptr : sentinel) << c.what;
  }
  // A null out pointer and a null record are each refused with PLAY_E_NULL_POINTER.
  PLAY_CREATE_PARAM param = StreamParam(Recording().data(), 1024);
  EXPECT_EQ(Play_CreateW(nullptr, &param), PLAY_E_NULL_POINTER);
  PLAY_HANDLE out = nullptr;
  EXPECT_EQ(Play_CreateW(&out, nullptr), PLAY_E_NULL_POINTER);
}

TEST(PlayCreate, AnExtensionAreaOfTheMaximumSizeComesZeroFilled) {
  PLAY_CREATE_PARAM param = StreamParam(Recording().data(), 1024);
  param.dwExtensionSize = PLAY_EXTENSION_SIZE_MAX;
  PLAY_HANDLE handle = nullptr;
  ASSERT_GE(Play_CreateW(&handle, &param), 0);
  void *extension = nullptr;
  ASSERT_EQ(Play_GetExtension(handle, &extension), 0);
  const auto *bytes = static_cast<const BYTE *>(extension);
  // Counts zero bytes over the whole maximum area, so the check fails if any byte of it is not
  // zero.
  EXPECT_EQ(std::count(bytes, bytes + PLAY_EXTENSION_SIZE_MAX, BYTE(0)), std::ptrdiff_t(PLAY_EXTENSION_SIZE_MAX));
  EXPECT_EQ(Play_Release(handle), 0);
}

TEST(PlayHandles, StaleAndForeignHandlesAreRefusedWithoutFaulting) {
  PLAY_CREATE_PARAM param = StreamParam(Recording().data(), 1024);
  PLAY_HANDLE handle = nullptr;
  ASSERT_GE(Play_CreateW(&handle, &param), 0);
  ASSERT_EQ(Play_Release(handle), 0);
  int local = 0;
  // A released handle, the address of a local the library never created, and nullptr: each call
  // must answer PLAY_E_INVALID_HANDLE.
  for (PLAY_HANDLE bad : {handle, static_cast<PLAY_HANDLE>(&local), static_cast<PLAY_HANDLE>(nullptr)}) {
    DWORD value = 0, length = 4;
    void *extension = nullptr;
    EXPECT_EQ(Play_Release(bad), PLAY_E_INVALID_HANDLE);
    EXPECT_EQ(Play_GetAttribute(bad, PLAY_ATTR_MODE, &value, &length), PLAY_E_INVALID_HANDLE);
    EXPECT_EQ(Play_SetControl(bad, PLAY_CONTROL_VOLUME, &value, 4), PLAY_E_INVALID_HANDLE);
    EXPECT_EQ(Play_LockExtension(bad, &extension), PLAY_E_INVALID_HANDLE);
    EXPECT_EQ(Play_UnlockExtension(bad), PLAY_E_INVALID_HANDLE);
    EXPECT_EQ(Play_InputData(bad, &value, 4), PLAY_E_INVALID_HANDLE);
  }
}

TEST_F(StreamPlayer, ArgumentChecksAnswerBeforeThePlayerIsTouched) {
  DWORD value = 0, length = 4;
  COLOR_ADJUST colour{};
  // Control ids 0 and 9 are refused as out of range before the value is looked at.
  EXPECT_EQ(Play_SetControl(handle_, 0, &value, 4), PLAY_E_INVALID_ARG);
  EXPECT_EQ(Play_SetControl(handle_, 9, &value, 4), PLAY_E_INVALID_ARG);
  EXPECT_EQ(Play_SetControl(handle_, PLAY_CONTROL_VIDEO_COLOR, nullptr, sizeof(colour)), PLAY_E_NULL_POINTER);
  // Resetting the buffer takes no value, so a null pointer with length 0 is accepted.
  EXPECT_GE(Play_SetControl(handle_, PLAY_CONTROL_RESET_BUFFER, nullptr, 0), 0);
  // Attribute id 36 gives PLAY_E_INVALID_ARG although the value pointer is null, so the id is
  // checked before the pointer.
  EXPECT_EQ(Play_GetAttribute(handle_, 36, nullptr, &length), PLAY_E_INVALID_ARG);
  EXPECT_EQ(Play_GetAttribute(handle_, 0, &value, &length), PLAY_E_INVALID_ARG);
  EXPECT_EQ(Play_GetAttribute(handle_, PLAY_ATTR_MODE, &value, nullptr), PLAY_E_NULL_POINTER);
  EXPECT_EQ(Play_InputData(handle_, nullptr, 4), PLAY_E_NULL_POINTER);
  EXPECT_EQ(Play_InputData(handle_, &value, 0), PLAY_E_INVALID_ARG);
  const std::vector<uint8_t> tooMuch(0x1000001, 0);
  // 0x1000001 bytes, one more than 0x1000000, is refused as a single input.
  EXPECT_EQ(Play_InputData(handle_, tooMuch.data(), 0x1000001), PLAY_E_INVALID_ARG);
  EXPECT_EQ(Play_RegisterCallbackFunction(handle_, 0, nullptr, 16), PLAY_E_INVALID_ARG);
  EXPECT_EQ(Play_RegisterCallbackFunction(handle_, 7, nullptr, 16), PLAY_E_INVALID_ARG);
  PLAY_DECODE_FRAME *frame = nullptr;
  // A second argument of 1 is refused with PLAY_E_BAD_FORMAT; with 0, the value pull mode uses,
  // the call gets on to the null check below.
  EXPECT_EQ(Play_GetDecodeFrame(handle_, 1, &frame), PLAY_E_BAD_FORMAT);
  EXPECT_EQ(Play_GetDecodeFrame(handle_, 0, nullptr), PLAY_E_NULL_POINTER);
  EXPECT_EQ(Play_FreeDecodeFrame(handle_, nullptr), PLAY_E_NULL_POINTER);
  EXPECT_EQ(Play_AddViewport(handle_, nullptr), PLAY_E_NULL_POINTER);
  VIDEO_PICTURE picture{};
  picture.dwSize = 28;
  // A picture record whose dwSize is 28 is refused as too short before anything is snapped.
  EXPECT_EQ(Play_SnapPicture(handle_, &picture), PLAY_E_BAD_SIZE);
  EXPECT_EQ(Play_SnapPicture(handle_, nullptr), PLAY_E_NULL_POINTER);
  void *extension = nullptr;
  EXPECT_EQ(Play_GetExtension(handle_, nullptr), PLAY_E_NULL_POINTER);
  EXPECT_EQ(Play_GetVersion(nullptr), PLAY_E_NULL_POINTER);
  ASSERT_EQ(Play_GetExtension(handle_, &extension), 0);
  EXPECT_NE(extension, nullptr);
}

TEST_F(StreamPlayer, SeeksOnAStreamAreCheckedAsTheirTypeSays) {
  const DWORD ms = 0;
  // A stream has no index, so a well-formed time seek gets PLAY_E_INDEX_NOT_READY; with a 3-byte
  // value the size check answers first.
  EXPECT_EQ(Play_Seek(handle_, PLAY_SEEK_BY_TIME, &ms, 4), PLAY_E_INDEX_NOT_READY);
  EXPECT_EQ(Play_Seek(handle_, PLAY_SEEK_BY_TIME, &ms, 3), PLAY_E_BAD_SIZE);
  EXPECT_EQ(Play_Seek(handle_, PLAY_SEEK_BY_INDEX, &ms, 3), PLAY_E_BAD_SIZE);
  EXPECT_EQ(Play_Seek(handle_, 4, &ms, 4), PLAY_E_UNSUPPORTED);
  EXPECT_EQ(Play_Seek(handle_, PLAY_SEEK_BY_RATIO, nullptr, 4), PLAY_E_NULL_POINTER);
  // Ratios must lie from 0 up to but not including 1: -0.1, 1.0, 1.5 and NaN are each refused.
  for (float ratio : {-0.1f, 1.0f, 1.5f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(Play_Seek(handle_, PLAY_SEEK_BY_RATIO, &ratio, 4), PLAY_E_INVALID_ARG) << ratio;
}

TEST_F(StreamPlayer, AnUnlockWithoutItsLockLeavesTheHandleAlive) {
  void *extension = nullptr;
  // An unlock with no lock held fails, twice over, and the attribute read after it shows the
  // handle still works.
  EXPECT_EQ(Play_UnlockExtension(handle_), PLAY_E_FAIL);
  EXPECT_EQ(Play_UnlockExtension(handle_), PLAY_E_FAIL);
  DWORD mode = 0, length = 4;
  ASSERT_EQ(Play_GetAttribute(handle_, PLAY_ATTR_MODE, &mode, &length), 0);
  EXPECT_EQ(mode, PLAY_MODE_STREAM);
  ASSERT_EQ(Play_LockExtension(handle_, &extension), 0);
  // Locks are counted: two locks allow exactly two unlocks, and the third unlock fails.
  ASSERT_EQ(Play_LockExtension(handle_, &extension), 0);
  EXPECT_EQ(Play_UnlockExtension(handle_), 0);
  EXPECT_EQ(Play_UnlockExtension(handle_), 0);
  EXPECT_EQ(Play_UnlockExtension(handle_), PLAY_E_FAIL);
}

TEST_F(StreamPlayer, ReleaseWaitsForAnExtensionLockOfAnotherThread) {
  void *extension = nullptr;
  ASSERT_EQ(Play_LockExtension(handle_, &extension), 0);
  std::atomic<bool> released{false};
  // The closer thread releases the handle while this thread still holds the extension lock.
  std::thread closer([&] {
    EXPECT_EQ(Play_Release(handle_), 0);
    released = true;
  });
  // Once the release has begun the handle is refused to new calls.
  DWORD mode = 0, length = 4;
  // Polls until the release has begun, seen as the handle being refused to attribute reads.
  EXPECT_TRUE(
      WaitUntil([&] { return Play_GetAttribute(handle_, PLAY_ATTR_MODE, &mode, &length) == PLAY_E_INVALID_HANDLE; }));
  // It does not return while the lock is held: given a moment to do so
  // wrongly (a busy machine only makes this check weaker).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(released.load());
  // The unlock of the lock already held is still accepted after new calls are refused; it is what
  // lets the release finish.
  EXPECT_EQ(Play_UnlockExtension(handle_), 0);
  closer.join();
  EXPECT_TRUE(released.load());
  // Cleared so TearDown does not release the handle again.
  handle_ = nullptr;
}

TEST_F(StreamPlayer, StreamBytesArePulledAsFramesInPullMode) {
  const DWORD flags = PLAY_FLAG_PULL_MODE;
  // Pull mode set before any input, so the whole recording is kept for pulling instead of being
  // played.
  ASSERT_GE(Play_SetControl(handle_, PLAY_CONTROL_ENABLE_FLAGS, &flags, 4), 0);
  const std::vector<uint8_t> &bytes = Recording();
  ASSERT_GE(Play_InputData(handle_, bytes.data(), DWORD(bytes.size())), 0);
  DWORD video = 0;
  PLAY_DECODE_FRAME *frame = nullptr;
  // Pulls until the library answers with a failure code; each frame is freed before the next is
  // pulled.
  while (Play_GetDecodeFrame(handle_, 0, &frame) >= 0) {
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->pFrame, nullptr);
    // Frame types from FRAME_TYPE_I to FRAME_TYPE_E are video; other types are not counted.
    if (frame->pFrame->dwFrameType >= FRAME_TYPE_I && frame->pFrame->dwFrameType <= FRAME_TYPE_E) ++video;
    ASSERT_GE(Play_FreeDecodeFrame(handle_, frame), 0);
  }
  EXPECT_GT(video, 0u);
}

}  // namespace
