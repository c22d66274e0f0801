// Enable flags, controls with their clamps, attributes and callback
// registration of a freshly opened stream player.
#include <cmath>
#include <limits>

#include "tests/playmode/player_support.h"
#include "korvex/render/convert_types.h"
#include "platform/kernel/kernel.h"

namespace {

using namespace playmode_test;

class PlayerSettings : public ::testing::Test {
 protected:
  // Opens on the default 36-frame recording; OpenStream returns null when Open fails, and the
  // ASSERT then ends the test before any case uses the player.
  void SetUp() override {
    player = OpenStream(Recording().bytes);
    ASSERT_TRUE(player);
  }
  // Puts the OS major version back to 6 after each test, because the enable-flag cases set it per
  // case and one of them uses 5.
  void TearDown() override { platform::SetOsMajorVersion(6); }
  // Owned through PlayerDeleter, so the player is deleted when the fixture is destroyed, after
  // TearDown has run.
  Player<> player;
};

TEST_F(PlayerSettings, EnableFlagsFollowTheOrderedRules) {
  struct Case {
    DWORD in;
    DWORD osMajor;
    DWORD stored;
  };
  // Each case sets the flags under the given OS major version and reads them back: bits are added
  // or dropped by the rules, never refused. The same input 0x101 stores 0x501 under version 6 but
  // 0x901 under version 5.
  const Case cases[] = {
      // Pull mode asks for quality decoding, but without video decoding no
      // decoder flag survives.
      {PLAY_FLAG_PULL_MODE, 6, PLAY_FLAG_PULL_MODE},
      {PLAY_FLAG_PULL_MODE | 0x3113, 6, PLAY_FLAG_PULL_MODE | 0x101B},
      {0x101, 6, 0x501},
      {0x101, 5, 0x901},
      {0x3000, 6, 0x3000},
      {0x4100, 6, 0},
      {0x2000, 6, 0},
      {0x5000, 6, 0x1000},
      {0x7000, 6, 0x7000},
      {0x301, 6, 0x701},
      {0xB01, 6, 0x901},
      {0x10101, 6, 0x10101},
      {0x1E, 6, 0},
      {0x3113, 6, 0x3513},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "flags 0x" << c.in << " os " << c.osMajor);
    platform::SetOsMajorVersion(c.osMajor);
    // SetControl returns 0 even when the stored word differs from the input, so only the read-back
    // shows which rule applied.
    EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, c.in), 0);
    EXPECT_EQ(Word(player.get(), PLAY_ATTR_ENABLE_FLAGS), c.stored);
  }
}

TEST_F(PlayerSettings, SpeedIsClampedToTheSupportedRange) {
  struct Case {
    float in;
    float stored;
  };
  // The range is 1/64 to 64. Zero, negatives, values below 1/64 and NaN all land on 1/64, and
  // infinity lands on 64. Every expected value is exactly representable, so EXPECT_EQ on floats is
  // exact.
  const Case cases[] = {
      {0.0f, 1.0f / 64},     {1.0f / 128, 1.0f / 64}, {std::numeric_limits<float>::quiet_NaN(), 1.0f / 64},
      {-3.0f, 1.0f / 64},    {1.0f / 64, 1.0f / 64},  {0.5f, 0.5f},
      {1.5f, 1.5f},          {63.5f, 63.5f},          {64.0f, 64.0f},
      {100.0f, 64.0f},       {std::numeric_limits<float>::infinity(), 64.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SetSpeed(player.get(), c.in), 0);
    EXPECT_EQ(Float(player.get(), PLAY_ATTR_SPEED), c.stored);
  }
}

TEST_F(PlayerSettings, VolumeAndColourAreClamped) {
  // Volume is clamped to 0xFFFF. 0x10000 and 0xFFFFFFFF both read back as 0xFFFF, and values in
  // range are stored as given.
  const std::pair<DWORD, DWORD> volumes[] = {{0, 0}, {1234, 1234}, {0xFFFF, 0xFFFF}, {0x10000, 0xFFFF}, {0xFFFFFFFF, 0xFFFF}};
  for (auto [in, stored] : volumes) {
    EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_VOLUME, in), 0);
    EXPECT_EQ(Word(player.get(), PLAY_ATTR_VOLUME), stored);
  }
  // The fields in order are size 99, brightness 200, contrast 127, saturation 0, hue 126 and a
  // last field of 7. Brightness reads back as 127, so values are capped at 127; contrast,
  // saturation and hue come back unchanged.
  const COLOR_ADJUST color{99, 200, 127, 0, 126, 7};
  EXPECT_EQ(player->SetControl(PLAY_CONTROL_VIDEO_COLOR, &color, sizeof(color)), 0);
  COLOR_ADJUST read{};
  DWORD length = sizeof(read);
  ASSERT_EQ(player->GetAttribute(PLAY_ATTR_VIDEO_COLOR, &read, &length), 0);
  // The returned length is the attribute's own 24 bytes, not the size field written in the value.
  EXPECT_EQ(length, 24u);
  EXPECT_EQ(read.dwSize, 24u);  // the caller's size field is not taken over
  EXPECT_EQ(read.dwBrightness, 127u);
  EXPECT_EQ(read.dwContrast, 127u);
  EXPECT_EQ(read.dwSaturation, 0u);
  EXPECT_EQ(read.dwHue, 126u);
}

TEST_F(PlayerSettings, ControlsCheckTheirValueAndId) {
  const DWORD word = 1, backward = PLAY_COMMAND_PLAY_BACKWARD, unknownCommand = 9;
  // A well-formed 24-byte record whose only use is the 23-byte case, which is refused on length
  // alone.
  const COLOR_ADJUST color{24, 1, 2, 3, 4, 0};
  struct Case {
    const char *what;
    DWORD id;
    const void *value;
    DWORD length;
    LONG expected;
  };
  // Length is checked first. Reset buffer takes no value at all and succeeds. CPU limit has the
  // right size but is unsupported. A backward play command is refused on a stream with its own
  // code, distinct from an unknown command.
  const Case cases[] = {
      {"flags, 3 bytes", PLAY_CONTROL_ENABLE_FLAGS, &word, 3, PLAY_E_BAD_SIZE},
      {"speed, no value", PLAY_CONTROL_SPEED, nullptr, 0, PLAY_E_BAD_SIZE},
      {"colour, 23 bytes", PLAY_CONTROL_VIDEO_COLOR, &color, 23, PLAY_E_BAD_SIZE},
      {"cpu limit", PLAY_CONTROL_CPU_LIMIT, &word, 4, PLAY_E_UNSUPPORTED},
      {"reset buffer, no value", PLAY_CONTROL_RESET_BUFFER, nullptr, 0, 0},
      {"backward on a stream", PLAY_CONTROL_PLAY_STATE, &backward, 4, PLAY_E_OTHER_FORMAT},
      {"unknown command", PLAY_CONTROL_PLAY_STATE, &unknownCommand, 4, PLAY_E_UNSUPPORTED},
      {"id 0", 0, &word, 4, PLAY_E_UNSUPPORTED},
      {"id 9", 9, &word, 4, PLAY_E_UNSUPPORTED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(player->SetControl(c.id, c.value, c.length), c.expected);
  }
}

TEST_F(PlayerSettings, AttributesAfterOpenHaveTheirSizesAndValues) {
  struct Case {
    DWORD id;
    DWORD size;
  };
  // Every attribute id from 1 to 35 except 9, with the exact byte size each one reports.
  const Case cases[] = {{1, 4},  {2, 4},  {3, 4},  {4, 4},  {5, 4},  {6, 4},   {7, 4},  {8, 24}, {10, 4},
                        {11, 4}, {12, 4}, {13, 4}, {14, 4}, {15, 4}, {16, 8},  {17, 8}, {18, 4}, {19, 4},
                        {20, 4}, {21, 4}, {22, 4}, {23, 4}, {24, 4}, {25, 4},  {26, 4}, {27, 4}, {28, 80},
                        {29, 48}, {30, 32}, {31, 24}, {32, 48}, {33, 24}, {34, 24}, {35, 24}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // Eight spare bytes filled with 0xAB show whether GetAttribute writes past the size it
    // reports.
    std::vector<uint8_t> value(c.size + 8, 0xAB);
    // One byte short must fail with BAD_SIZE and leave the caller's length as it was. For id 8
    // that is 23 bytes.
    DWORD length = c.size - 1;
    EXPECT_EQ(player->GetAttribute(c.id, value.data(), &length), PLAY_E_BAD_SIZE);
    EXPECT_EQ(length, c.size - 1);
    // With a larger buffer the call succeeds and rewrites length to the true size. For example, 32
    // bytes are offered for id 16 and length comes back as 8.
    length = DWORD(value.size());
    ASSERT_EQ(player->GetAttribute(c.id, value.data(), &length), 0);
    EXPECT_EQ(length, c.size);
    EXPECT_EQ(value[c.size], 0xAB) << "wrote past the attribute";
  }
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_MODE), PLAY_MODE_STREAM);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_STREAM_MODE), BUFFER_MODE_NONE);
  // The default flag set after open, with the D3D9 display flag added to the word.
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_ENABLE_FLAGS), 0x3113u | PLAY_FLAG_DISPLAY_D3D9);
  EXPECT_EQ(Word(player.get(), PLAY_ATTR_STATE), PLAY_STATE_STOP);
  EXPECT_EQ(Float(player.get(), PLAY_ATTR_SPEED), 1.0f);
  COLOR_ADJUST color{};
  DWORD length = sizeof(color);
  ASSERT_EQ(player->GetAttribute(PLAY_ATTR_VIDEO_COLOR, &color, &length), 0);
  // A neutral colour reads as 64 in each of the four adjustments, with size 24 and a last field of
  // 0.
  const COLOR_ADJUST neutral{24, 64, 64, 64, 64, 0};
  EXPECT_EQ(std::memcmp(&color, &neutral, 24), 0);
  // Counters and other word attributes all start at zero after open.
  for (DWORD id : {5u, 7u, 10u, 11u, 12u, 13u, 14u, 15u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 26u, 27u}) {
    EXPECT_EQ(Word(player.get(), id), 0u) << "attribute " << id;
  }
  EXPECT_EQ(Quad(player.get(), PLAY_ATTR_FILE_SIZE), 0u);
  EXPECT_EQ(Quad(player.get(), PLAY_ATTR_PLAY_DATA_SIZE), 0u);
  STREAM_INFO info{};
  length = sizeof(info);
  ASSERT_EQ(player->GetAttribute(PLAY_ATTR_DEMUX_PROPERTY, &info, &length), 0);
  EXPECT_EQ(info.dwSize, 80u);
  EXPECT_EQ(info.dwVersion, STREAM_VERSION_THREE);
  DEMUX_STATUS demux{};
  length = sizeof(demux);
  ASSERT_EQ(player->GetAttribute(PLAY_ATTR_DEMUX_STATUS, &demux, &length), 0);
  EXPECT_EQ(demux.dwSize, 48u);
  // Modules not made yet read as all zeros, their size field included.
  for (DWORD id = PLAY_ATTR_VDEC_STATUS; id <= PLAY_ATTR_CONVERT_STATUS; ++id) {
    // A 48-byte buffer covers the largest of these ids. Only the bytes up to the returned length
    // are checked for zero.
    std::vector<uint8_t> value(48, 0xAB);
    length = 48;
    ASSERT_EQ(player->GetAttribute(id, value.data(), &length), 0);
    EXPECT_TRUE(std::all_of(value.begin(), value.begin() + length, [](uint8_t b) { return b == 0; })) << id;
  }
  DWORD word = 0;
  length = 4;
  // With four bytes CPU limit is unsupported, but with three it fails on size. This shows the size
  // check comes before the support check.
  EXPECT_EQ(player->GetAttribute(PLAY_ATTR_CPU_LIMIT, &word, &length), PLAY_E_UNSUPPORTED);
  length = 3;
  EXPECT_EQ(player->GetAttribute(PLAY_ATTR_CPU_LIMIT, &word, &length), PLAY_E_BAD_SIZE);
  // Ids outside 1 to 35, including the largest DWORD, are unsupported.
  for (DWORD id : {0u, 36u, 0xFFFFFFFFu}) {
    length = 4;
    EXPECT_EQ(player->GetAttribute(id, &word, &length), PLAY_E_UNSUPPORTED) << id;
  }
  // Length is still 4 from the loop, so only the null pointer can cause the refusal.
  EXPECT_EQ(player->GetAttribute(PLAY_ATTR_STATE, nullptr, &length), PLAY_E_NULL_POINTER);
  EXPECT_EQ(player->GetAttribute(PLAY_ATTR_STATE, &word, nullptr), PLAY_E_NULL_POINTER);
}

// A no-op handler. The registration cases test only the checks, never a call.
void Ignore(PLAY_HANDLE, void *) {}

TEST_F(PlayerSettings, CallbackRegistrationChecksIdLengthAndParameter) {
  struct Case {
    const char *what;
    DWORD id;
    DWORD param;
    DWORD length;
    LONG expected;
  };
  // The descriptor is copied whole, so a shorter record is refused.
  const DWORD kDesc = sizeof(PLAY_CALLBACK_DESC);
  // The almost-empty threshold accepts up to 150. The decode parameter is a target format, where 0
  // means unconverted and RGBA and YVYU are refused. Records longer than the descriptor are
  // accepted.
  const Case cases[] = {
      {"id 0", 0, 0, kDesc, PLAY_E_UNSUPPORTED},
      {"id 7", 7, 0, kDesc, PLAY_E_UNSUPPORTED},
      {"one byte short", PLAY_CALLBACK_FILE_ENDED, 0, kDesc - 1, PLAY_E_BAD_SIZE},
      {"threshold 150", PLAY_CALLBACK_BUFFER_ALMOST_EMPTY, 150, kDesc, 0},
      {"threshold 151", PLAY_CALLBACK_BUFFER_ALMOST_EMPTY, 151, kDesc, PLAY_E_INVALID_ARG},
      {"decode as RGBA", PLAY_CALLBACK_DECODE, PIXEL_FORMAT_RGBA, kDesc, PLAY_E_BAD_FORMAT},
      {"decode as YVYU", PLAY_CALLBACK_DECODE, FOURCC_YVYU, kDesc, PLAY_E_BAD_FORMAT},
      {"decode unconverted", PLAY_CALLBACK_DECODE, 0, kDesc, 0},
      {"decode as RGB24", PLAY_CALLBACK_DECODE, PIXEL_FORMAT_RGB24, kDesc, 0},
      {"decode as BGR24", PLAY_CALLBACK_DECODE, PIXEL_FORMAT_BGR24, kDesc, 0},
      {"decode as I420", PLAY_CALLBACK_DECODE, FOURCC_I420, kDesc, 0},
      {"decode as NV12", PLAY_CALLBACK_DECODE, FOURCC_NV12, kDesc, 0},
      {"decode as NV21", PLAY_CALLBACK_DECODE, FOURCC_NV21, kDesc, 0},
      {"decode as YV12", PLAY_CALLBACK_DECODE, FOURCC_YV12, kDesc, 0},
      {"decode as YUY2", PLAY_CALLBACK_DECODE, FOURCC_YUY2, kDesc, 0},
      {"decode as UYVY", PLAY_CALLBACK_DECODE, FOURCC_UYVY, kDesc, 0},
      {"parse, longer record", PLAY_CALLBACK_STREAM_PARSE, 0, kDesc + 8, 0},
      {"dc render", PLAY_CALLBACK_DC_RENDER, 0, kDesc, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The case's param goes into the descriptor's third field, beside the handler and a null
    // context.
    const PLAY_CALLBACK_DESC desc = Callback(&Ignore, nullptr, c.param);
    EXPECT_EQ(player->RegisterCallback(c.id, &desc, c.length), c.expected);
  }
  EXPECT_EQ(player->RegisterCallback(PLAY_CALLBACK_DECODE, nullptr, 0), 0);  // clears the slot
  // Id 9 is refused even with a null record, so the id is checked before a clear is honoured.
  EXPECT_EQ(player->RegisterCallback(9, nullptr, 0), PLAY_E_UNSUPPORTED);
}

TEST_F(PlayerSettings, ExtensionAreaIsZeroedAndOnlyThereWhenAsked) {
  void *area = nullptr;
  // The fixture's player was opened without an extension size, so no area exists.
  EXPECT_EQ(player->GetExtension(&area), PLAY_E_UNSUPPORTED);
  const std::vector<uint8_t> &bytes = Recording().bytes;
  Player<> extended(new CStreamMode);
  PLAY_CREATE_PARAM param = StreamParam(bytes);
  // Asking for 96 bytes gives an area of that many bytes, all zero after Open.
  param.dwExtensionSize = 96;
  ASSERT_EQ(extended->Open(&param), 0);
  ASSERT_EQ(extended->GetExtension(&area), 0);
  ASSERT_NE(area, nullptr);
  const auto *byte = static_cast<const uint8_t *>(area);
  EXPECT_TRUE(std::all_of(byte, byte + 96, [](uint8_t b) { return b == 0; }));
}

// Uses no fixture: each player here is expected to fail Open.
TEST(PlayerOpen, RefusesOtherModesAndUnknownHeads) {
  const std::vector<uint8_t> &bytes = Recording().bytes;
  Player<> player(new CStreamMode);
  PLAY_CREATE_PARAM param = StreamParam(bytes);
  // A CStreamMode refuses file-mode parameters even when the bytes are a valid stream head.
  param.dwMode = PLAY_MODE_FILE;
  EXPECT_EQ(player->Open(&param), PLAY_E_UNSUPPORTED);
  // Repeated filler bytes that match no known stream head, so Open refuses them as unsupported.
  const std::vector<uint8_t> noise(4096, 0x5A);
  Player<> other(new CStreamMode);
  param = StreamParam(noise);
  EXPECT_EQ(other->Open(&param), PLAY_E_UNSUPPORTED);
}

}  // namespace
