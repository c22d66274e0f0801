// The port family's controls, read back from the player filed under the port.
#include <gtest/gtest.h>

#include "korvex/api/port_registry.h"
#include "tests/api/client_support.h"

namespace {

using api_test::Recording;

// Each test opens port 9 on the first 1024 bytes of the recording without feeding data. TearDown
// closes it even after a failed assertion.
class PortControls : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(QV_PLAY_OpenStream(kPort, Recording().data(), 1024, 0)); }
  void TearDown() override { QV_PLAY_CloseFile(kPort); }

  // Reads a 4-byte attribute from the player that the registry files under the port. Success is
  // code 0.
  DWORD Read(DWORD id) {
    DWORD value = 0, length = 4;
    EXPECT_EQ(Play_GetAttribute(FindPortPlayer(kPort), id, &value, &length), 0);
    return value;
  }
  float Speed() {
    float speed = 0;
    DWORD length = 4;
    EXPECT_EQ(Play_GetAttribute(FindPortPlayer(kPort), PLAY_ATTR_SPEED, &speed, &length), 0);
    return speed;
  }

  static constexpr PLAY_PORT kPort = 9;
};

// Each case sets a speed number n and a slow flag. The player speed is n times, or 1/n when slow.
// For example, {20, 1} clamps to 16 and gives 1/16 = 0.0625, and n of 0 or less gives 1.
TEST_F(PortControls, SpeedsAreClampedToTheSixteenfoldRange) {
  struct Case {
    LONG n;
    DWORD slow;
    float speed;
  };
  const Case cases[] = {{0, 0, 1.0f}, {-3, 0, 1.0f}, {4, 0, 4.0f},    {16, 0, 16.0f},
                        {20, 0, 16.0f}, {20, 1, 0.0625f}, {4, 1, 0.25f}, {1, 1, 1.0f}};
  for (const Case &c : cases) {
    ASSERT_TRUE(QV_PLAY_SetPlaySpeed(kPort, c.n, c.slow));
    EXPECT_EQ(Speed(), c.speed) << c.n << "/" << c.slow;
  }
  // Fast at the top of the range and Slow at the bottom leave the speed at its limit.
  ASSERT_TRUE(QV_PLAY_SetPlaySpeed(kPort, 16, 0));
  ASSERT_TRUE(QV_PlayM4_Fast(kPort));
  EXPECT_EQ(Speed(), 16.0f);
  ASSERT_TRUE(QV_PLAY_SetPlaySpeed(kPort, 16, 1));
  ASSERT_TRUE(QV_PLAY_Slow(kPort));
  EXPECT_EQ(Speed(), 0.0625f);
  // From 1x, one Fast doubles the speed to 2, and two Slows halve it twice, to 0.5.
  ASSERT_TRUE(QV_PLAY_SetPlaySpeed(kPort, 1, 0));
  ASSERT_TRUE(QV_PLAY_Fast(kPort));
  EXPECT_EQ(Speed(), 2.0f);
  ASSERT_TRUE(QV_PlayM4_Slow(kPort));
  ASSERT_TRUE(QV_PlayM4_Slow(kPort));
  EXPECT_EQ(Speed(), 0.5f);

  // The speed is set to 4 before pausing to show that resuming sets the speed back to 1.
  ASSERT_TRUE(QV_PLAY_SetPlaySpeed(kPort, 4, 0));
  ASSERT_TRUE(QV_PlayM4_Pause(kPort, 1));
  EXPECT_EQ(Read(PLAY_ATTR_STATE), PLAY_STATE_PAUSE);
  ASSERT_TRUE(QV_PlayM4_Pause(kPort, 0)) << "resumes";
  EXPECT_EQ(Speed(), 1.0f);
  EXPECT_EQ(Read(PLAY_ATTR_STATE), PLAY_STATE_PLAY);
}

// Each setter is checked against its own mask of enable-flag bits: 0x3000 for sound sharing,
// 0x1001 for parse-only and 0x2100 for the play option.
TEST_F(PortControls, EnableFlagFunctionsChangeOnlyTheirBits) {
  ASSERT_TRUE(QV_PLAY_SetVolume(kPort, 0));
  ASSERT_TRUE(QV_PLAY_CloseSound(kPort));
  EXPECT_EQ(Read(PLAY_ATTR_ENABLE_FLAGS) & 0x3000u, 0u);
  ASSERT_TRUE(QV_PlayM4_PlaySoundShare(kPort));
  EXPECT_EQ(Read(PLAY_ATTR_ENABLE_FLAGS) & 0x3000u, 0x3000u);
  // Turning sound sharing on with the volume at 0 raises the volume to 0xFFFF.
  EXPECT_EQ(QV_PLAY_GetVolume(kPort), 0xFFFFu) << "a silent player is made audible";
  ASSERT_TRUE(QV_PlayM4_StopSoundShare(kPort));
  EXPECT_EQ(Read(PLAY_ATTR_ENABLE_FLAGS) & 0x3000u, 0u);

  ASSERT_TRUE(QV_PLAY_SetParseOnly(kPort, 1));
  EXPECT_EQ(Read(PLAY_ATTR_ENABLE_FLAGS) & 0x1001u, 0u);
  ASSERT_TRUE(QV_PLAY_SetParseOnly(kPort, 0));
  EXPECT_EQ(Read(PLAY_ATTR_ENABLE_FLAGS) & 0x1001u, 0x1001u);

  ASSERT_TRUE(QV_PLAY_SetPlayOption(kPort, 1, 1));
  EXPECT_EQ(Read(PLAY_ATTR_ENABLE_FLAGS) & 0x2100u, 0x2100u);
  ASSERT_TRUE(QV_PLAY_SetPlayOption(kPort, 0, 0));
  EXPECT_EQ(Read(PLAY_ATTR_ENABLE_FLAGS) & 0x2100u, 0u);

  ASSERT_TRUE(QV_PLAY_SetDecodeMode(kPort, 2));
  EXPECT_EQ(Read(PLAY_ATTR_ENABLE_FLAGS) & PLAY_FLAG_HARDWARE_DECODE, PLAY_FLAG_HARDWARE_DECODE);
  // Mode 4 is refused, and the hardware flag set by mode 2 is left as it was.
  EXPECT_FALSE(QV_PLAY_SetDecodeMode(kPort, 4));
  EXPECT_EQ(Read(PLAY_ATTR_ENABLE_FLAGS) & PLAY_FLAG_HARDWARE_DECODE, PLAY_FLAG_HARDWARE_DECODE);
  ASSERT_TRUE(QV_PLAY_SetDecodeMode(kPort, 1));
  EXPECT_EQ(Read(PLAY_ATTR_ENABLE_FLAGS) & PLAY_FLAG_HARDWARE_DECODE, 0u);
  EXPECT_EQ(QV_PLAY_GetDecodeMode(kPort), 1u);
}

// Parse-only clears the 0x1001 bits. A single pull, whatever it returns, sets them again together
// with 0x10000000.
TEST_F(PortControls, TheFirstPullSwitchesThePlayerToPullDecoding) {
  ASSERT_TRUE(QV_PLAY_SetParseOnly(kPort, 1));
  PLAY_DECODE_OUTPUT output{};
  DWORD count = 0;
  QV_PLAY_DecodeOneFrame(kPort, nullptr, 0, PIXEL_FORMAT_BGR24, &output, &count);
  EXPECT_EQ(Read(PLAY_ATTR_ENABLE_FLAGS) & 0x10001001u, 0x10001001u);
}

// After the close, the registry has no entry for the port, and the handle read earlier is rejected
// as invalid, so the player was deleted as well as unfiled.
TEST(PortRegistry, AClosedPortNamesNoPlayer) {
  ASSERT_TRUE(QV_PLAY_OpenStream(0x8123, Recording().data(), 1024, 0));
  const PLAY_HANDLE player = FindPortPlayer(0x8123);
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(QV_PLAY_CloseStream(0x8123));
  EXPECT_EQ(FindPortPlayer(0x8123), nullptr);
  DWORD mode = 0, length = 4;
  EXPECT_EQ(Play_GetAttribute(player, PLAY_ATTR_MODE, &mode, &length), PLAY_E_INVALID_HANDLE) << "closed and deleted";
}

}  // namespace
