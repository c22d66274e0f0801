// The QV_PLAY2_ family and its K_PLAY2_ twins on stream players, as an outside
// program uses them through the public header and libkorvex.so.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/api/client_support.h"

namespace {

using api_test::Recording;

class Play2Stream : public testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(QV_PLAY2_OpenStream(&handle_, Recording().data(), 1024), 0); }
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(QV_PLAY2_Close(handle_), 0);
    }
  }
  PLAY_HANDLE handle_ = nullptr;
};

TEST(Play2Names, EveryTwinIsTheSameEntryAndResetBufferHasNone) {
  void *self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr);
  for (const char *name : {"OpenStream", "Close", "SetSpeed", "GetSpeed", "GetPictureSize", "InputData"}) {
    void *qv = dlsym(self, (std::string("QV_PLAY2_") + name).c_str());
    void *k = dlsym(self, (std::string("K_PLAY2_") + name).c_str());
    EXPECT_NE(qv, nullptr) << name;
    EXPECT_EQ(qv, k) << name;
  }
  EXPECT_NE(dlsym(self, "QV_PLAY2_ResetBuffer"), nullptr);
  EXPECT_EQ(dlsym(self, "K_PLAY2_ResetBuffer"), nullptr);
  dlclose(self);
}

TEST_F(Play2Stream, ControlsReadBackThroughTheirAttributesUnderEitherName) {
  float speed = 0;
  ASSERT_GE(K_PLAY2_SetSpeed(handle_, 2.0f), 0);
  ASSERT_EQ(QV_PLAY2_GetSpeed(handle_, &speed), 0);
  EXPECT_EQ(speed, 2.0f);
  ASSERT_GE(QV_PLAY2_SetSpeed(handle_, 0.5f), 0);
  ASSERT_EQ(K_PLAY2_GetSpeed(handle_, &speed), 0);
  EXPECT_EQ(speed, 0.5f);

  DWORD value = 0;
  ASSERT_GE(QV_PLAY2_SetVolume(handle_, 0x8000), 0);
  ASSERT_EQ(QV_PLAY2_GetVolume(handle_, &value), 0);
  EXPECT_EQ(value, 0x8000u);
  ASSERT_GE(QV_PLAY2_SetStreamMode(handle_, BUFFER_MODE_FLUENCY), 0);
  ASSERT_EQ(QV_PLAY2_GetStreamMode(handle_, &value), 0);
  EXPECT_EQ(value, BUFFER_MODE_FLUENCY);
  ASSERT_GE(QV_PLAY2_SetEnableFlag(handle_, PLAY_FLAG_PULL_MODE), 0);
  ASSERT_EQ(QV_PLAY2_GetEnableFlag(handle_, &value), 0);
  EXPECT_TRUE(value & PLAY_FLAG_PULL_MODE);
  ASSERT_EQ(QV_PLAY2_GetMode(handle_, &value), 0);
  EXPECT_EQ(value, PLAY_MODE_STREAM);
  COLOR_ADJUST colour{sizeof(COLOR_ADJUST), 70, 60, 50, 64, 0};
  ASSERT_GE(QV_PLAY2_SetVideoColor(handle_, &colour), 0);
  COLOR_ADJUST back{};
  ASSERT_EQ(QV_PLAY2_GetVideoColor(handle_, &back), 0);
  EXPECT_EQ(back.dwBrightness, 70u);
  EXPECT_EQ(back.dwSaturation, 50u);
  EXPECT_EQ(QV_PLAY2_SetCpuLimit(handle_, 50), PLAY_E_UNSUPPORTED);
  EXPECT_EQ(QV_PLAY2_GetCpuLimit(handle_, &value), PLAY_E_UNSUPPORTED);
  EXPECT_GE(QV_PLAY2_ResetBuffer(handle_), 0);
  EXPECT_EQ(QV_PLAY2_SetVideoColor(handle_, nullptr), PLAY_E_NULL_POINTER);
}

TEST_F(Play2Stream, PlayCommandsChangeTheState) {
  DWORD state = 99;
  ASSERT_GE(QV_PLAY2_InputData(handle_, Recording().data(), DWORD(Recording().size())), 0);
  ASSERT_GE(QV_PLAY2_Pause(handle_), 0);
  ASSERT_EQ(QV_PLAY2_GetState(handle_, &state), 0);
  EXPECT_EQ(state, PLAY_STATE_PAUSE);
  ASSERT_GE(QV_PLAY2_Stop(handle_), 0);
  ASSERT_EQ(QV_PLAY2_GetState(handle_, &state), 0);
  EXPECT_EQ(state, PLAY_STATE_STOP);
  DWORD backward = 1;
  ASSERT_EQ(QV_PLAY2_IsPlayBackward(handle_, &backward), 0);
  EXPECT_EQ(backward, 0u);
}

TEST_F(Play2Stream, PictureSizeStopsAtTheFirstFailureAndClosingTwiceIsRefused) {
  DWORD height = 1234;
  EXPECT_EQ(QV_PLAY2_GetPictureSize(handle_, nullptr, &height), PLAY_E_NULL_POINTER);
  EXPECT_EQ(height, 1234u);
  DWORD width = 0;
  EXPECT_EQ(QV_PLAY2_GetPictureSize(handle_, &width, &height), 0);
  ASSERT_EQ(QV_PLAY2_Close(handle_), 0);
  EXPECT_EQ(QV_PLAY2_Close(handle_), PLAY_E_INVALID_HANDLE);
  EXPECT_EQ(K_PLAY2_Close(handle_), PLAY_E_INVALID_HANDLE);
  handle_ = nullptr;
}

}  // namespace
