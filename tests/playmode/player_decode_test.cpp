// Frames decoded on their way through the player: pictures and PCM for every
// codec the fixture writer makes, the decode callback after the parse
// callback, and the module statistics.
#include "korvex/render/convert_types.h"
#include "tests/playmode/player_support.h"

namespace {

using namespace playmode_test;

// Builds each codec pair's recording at most once. The static list is searched linearly under a
// mutex, and a miss makes a recording of 12 video frames with 12 sound frames at 8000 Hz. The
// cases below expect 640 PCM bytes per sound frame, which is 320 two-byte samples.
const fixtures::v30::Recording &CodecRecording(fixtures::VideoCodec codec, fixtures::AudioCodec audio) {
  static std::mutex lock;
  static std::vector<std::pair<std::pair<int, int>, fixtures::v30::Recording>> made;
  std::lock_guard<std::mutex> guard(lock);
  const auto key = std::make_pair(int(codec), int(audio));
  for (auto &[k, recording] : made) {
    if (k == key) return recording;
  }
  fixtures::v30::RecordingRecipe recipe;
  recipe.video.codec = codec;
  recipe.video.frames = 12;
  recipe.audio = fixtures::AudioRecipe{audio, 8000, 320, 12};
  made.emplace_back(key, fixtures::v30::MakeRecording(recipe));
  return made.back().second;
}

// The smallest buffer for a 176×144 picture of 25344 pixels: BGR24 76032 bytes, YUY2 50688, and
// anything else, including 0, the 4:2:0 size 38016. The test allows larger buffers for padding.
DWORD PictureBytes(DWORD format) {
  const DWORD pixels = 176 * 144;
  return format == PIXEL_FORMAT_BGR24 ? pixels * 3 : format == FOURCC_YUY2 ? pixels * 2 : pixels * 3 / 2;
}

TEST(Decode, PullModeHandsOutPicturesAndSoundOfEveryCodec) {
  struct Case {
    fixtures::VideoCodec video;
    fixtures::AudioCodec audio;
    DWORD format;
    DWORD pcmBytes;
  };
  // Format 0 keeps the decoder's own output format. Every audio codec, 8-bit PCM and G.711
  // included, is expected to come out as 640 bytes per frame.
  const Case cases[] = {
      {fixtures::VideoCodec::kH264, fixtures::AudioCodec::kG711A, 0, 640},
      {fixtures::VideoCodec::kH265, fixtures::AudioCodec::kG711U, FOURCC_I420, 640},
      {fixtures::VideoCodec::kMjpeg, fixtures::AudioCodec::kPcm16, PIXEL_FORMAT_BGR24, 640},
      {fixtures::VideoCodec::kH264, fixtures::AudioCodec::kPcm8, FOURCC_YUY2, 640},
      {fixtures::VideoCodec::kMpeg4Framed, fixtures::AudioCodec::kG711A, 0, 640},
      {fixtures::VideoCodec::kMpeg4, fixtures::AudioCodec::kG711U, FOURCC_I420, 640},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << fixtures::Name(c.video) << " " << fixtures::Name(c.audio) << " " << c.format);
    const auto &recording = CodecRecording(c.video, c.audio);
    Player<> player = OpenStream(recording.bytes);
    ASSERT_TRUE(player);
    // Pull mode queues decoded frames for GetDecodeFrame instead of playing them.
    ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS,
                      PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE),
              0);
    PushInChunks(player.get(), recording.bytes);
    size_t pictures = 0, sounds = 0;
    PLAY_DECODE_FRAME *frame = nullptr;
    // A nonzero result ends the loop once nothing decoded is left.
    while (player->GetDecodeFrame(c.format, &frame) == 0) {
      if (frame->pFrame->dwFrameType == FRAME_TYPE_AUDIO) {
        ++sounds;
        EXPECT_NE(frame->stPcm.pBuffer, nullptr);
        EXPECT_EQ(frame->stPcm.dwBufferSize, c.pcmBytes);
        EXPECT_EQ(frame->stPcm.dwSampleRate, 8000u);
      } else {
        ++pictures;
        ASSERT_NE(frame->stPicture.pBuffer, nullptr);
        EXPECT_EQ(frame->stPicture.dwWidth, 176);
        EXPECT_EQ(frame->stPicture.dwHeight, 144);
        // Only checked when a format was asked; with 0 the decoder's format stands.
        if (c.format != 0) { EXPECT_EQ(frame->stPicture.dwFourCC, c.format); }
        EXPECT_GE(frame->stPicture.dwBufferSize, PictureBytes(c.format));
      }
      // Each frame is handed back before the next is pulled.
      EXPECT_EQ(player->FreeDecodeFrame(frame), 0);
    }
    EXPECT_EQ(sounds, 12u);
    // A decoder may keep the last pictures until it is drained, never more than a few.
    EXPECT_GE(pictures, 9u);
    EXPECT_EQ(Word(player.get(), PLAY_ATTR_PICTURE_WIDTH), 176u);
    EXPECT_EQ(Word(player.get(), PLAY_ATTR_PICTURE_HEIGHT), 144u);
    VDEC_STATUS video{};
    DWORD length = sizeof(video);
    ASSERT_EQ(player->GetAttribute(PLAY_ATTR_VDEC_STATUS, &video, &length), 0);
    EXPECT_EQ(video.dwSize, 32u);
    // The decoder may have counted pictures it has not yet delivered.
    EXPECT_GE(video.dwFrames, pictures);
    ADEC_STATUS audio{};
    length = sizeof(audio);
    ASSERT_EQ(player->GetAttribute(PLAY_ATTR_ADEC_STATUS, &audio, &length), 0);
    EXPECT_EQ(audio.dwFrames, 12u);
  }
}

// Video frame numbers that come out of pull mode with pictures.
std::vector<DWORD> PulledPictures(const std::vector<uint8_t> &bytes, DWORD flags) {
  Player<> player = OpenStream(bytes);
  std::vector<DWORD> numbers;
  if (!player) return numbers;
  EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE | flags), 0);
  PushInChunks(player.get(), bytes);
  PLAY_DECODE_FRAME *frame = nullptr;
  while (player->GetDecodeFrame(0, &frame) == 0) {
    // Frames with no picture buffer are not counted.
    if (frame->stPicture.pBuffer != nullptr) numbers.push_back(frame->pFrame->dwFrameNumber);
    EXPECT_EQ(player->FreeDecodeFrame(frame), 0);
  }
  return numbers;
}

TEST(Decode, ContinuousDecodingSkipsFromAGapToTheNextKeyFrame) {
  // Frame 3 is missing; key frames are 0 and 6.
  const auto &recording = Recording(12);
  // The stream is rebuilt from the header and every frame except number 3.
  std::vector<uint8_t> gap = fixtures::v30::Head();
  for (const auto &written : recording.frames) {
    if (written.frame.frameNumber == 3) continue;
    const std::vector<uint8_t> bytes = fixtures::v30::FrameBytes(written.frame);
    gap.insert(gap.end(), bytes.begin(), bytes.end());
  }
  // With continuous decoding, 4 and 5 are dropped because they follow the gap, and output resumes
  // at key frame 6: nine pictures. Without it, 4 and 5 are still delivered: eleven pictures.
  EXPECT_EQ(PulledPictures(gap, PLAY_FLAG_CONTINUOUS_DECODE), (std::vector<DWORD>{0, 1, 2, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(PulledPictures(gap, 0), (std::vector<DWORD>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(Decode, APictureSizeOrCodecChangeMakesANewDecoderAtTheKeyFrame) {
  // An H.264 stream, then an H.265 one of another size, numbered on.
  fixtures::v30::RecordingRecipe second;
  second.video.codec = fixtures::VideoCodec::kH265;
  second.video.width = 128;
  second.video.height = 96;
  second.video.frames = 6;
  const auto &first = Recording(6);
  const fixtures::v30::Recording other = fixtures::v30::MakeRecording(second);
  std::vector<uint8_t> bytes = first.bytes;
  // Only the second recording's frames are appended, not its header.
  for (const auto &written : other.frames) {
    fixtures::v30::Frame frame = written.frame;
    frame.frameNumber += 6;
    // 6 frames at 25 per second take 240 ms, so the timestamps run on without a jump.
    frame.timeStamp += 240;
    const std::vector<uint8_t> packed = fixtures::v30::FrameBytes(frame);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
  }
  Player<> player = OpenStream(bytes);
  ASSERT_TRUE(player);
  ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE), 0);
  PushInChunks(player.get(), bytes);
  std::vector<std::pair<LONG, LONG>> sizes;
  PLAY_DECODE_FRAME *frame = nullptr;
  while (player->GetDecodeFrame(0, &frame) == 0) {
    sizes.emplace_back(frame->stPicture.dwWidth, frame->stPicture.dwHeight);
    EXPECT_EQ(player->FreeDecodeFrame(frame), 0);
  }
  ASSERT_EQ(sizes.size(), 12u);
  // Pictures 0–5 come from the first decoder at 176×144, and 6–11 from the new one at 128×96.
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(sizes[i], i < 6 ? std::make_pair(176, 144) : std::make_pair(128, 96)) << i;
  VDEC_STATUS status{};
  DWORD length = sizeof(status);
  ASSERT_EQ(player->GetAttribute(PLAY_ATTR_VDEC_STATUS, &status, &length), 0);
  EXPECT_EQ(status.dwFrames, 6u);  // the second decoder's count
}

// Parse and decode reports of the play loop, in the order they came.
struct CallbackOrder {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<char, DWORD>> events;  // 'p' parse or 'd' decode, with the frame number
  DWORD formatSeen = 0;
  static void OnParse(PLAY_HANDLE, const STREAM_FRAME *frame, void *context) {
    // Parse reports are added as they come, under the lock, in arrival order.
    static_cast<CallbackOrder *>(context)->Add('p', frame->dwFrameType == FRAME_TYPE_AUDIO ? 0xFFFFFFFF : frame->dwFrameNumber);
  }
  static void OnDecode(PLAY_HANDLE, const PLAY_DECODE_FRAME *frame, void *context) {
    auto *self = static_cast<CallbackOrder *>(context);
    if (frame->pFrame->dwFrameType != FRAME_TYPE_AUDIO) self->formatSeen = frame->stPicture.dwFourCC;
    self->Add('d', frame->pFrame->dwFrameType == FRAME_TYPE_AUDIO ? 0xFFFFFFFF : frame->pFrame->dwFrameNumber);
  }
  void Add(char kind, DWORD number) {
    std::lock_guard<std::mutex> guard(lock);
    events.emplace_back(kind, number);
    changed.notify_all();
  }
};

TEST(Decode, DecodeCallbackFollowsTheParseCallbackOfItsFrame) {
  const auto &recording = CodecRecording(fixtures::VideoCodec::kH264, fixtures::AudioCodec::kG711A);
  for (DWORD format : {0u, DWORD(PIXEL_FORMAT_RGB24), DWORD(FOURCC_NV12)}) {
    SCOPED_TRACE(format);
    Player<> player = OpenStream(recording.bytes);
    ASSERT_TRUE(player);
    ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_AUDIO_DECODE), 0);
    CallbackOrder order;
    const PLAY_CALLBACK_DESC parse = Callback(&CallbackOrder::OnParse, &order);
    const PLAY_CALLBACK_DESC decode = Callback(&CallbackOrder::OnDecode, &order, format);
    ASSERT_EQ(player->RegisterCallback(PLAY_CALLBACK_STREAM_PARSE, &parse, sizeof(parse)), 0);
    ASSERT_EQ(player->RegisterCallback(PLAY_CALLBACK_DECODE, &decode, sizeof(decode)), 0);
    PushInChunks(player.get(), recording.bytes);
    ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_PLAY), 0);
    {
      std::unique_lock<std::mutex> guard(order.lock);
      ASSERT_TRUE(order.changed.wait_for(guard, testsupport::kHangLimit, [&] {
        // 24 parse reports: 12 video frames and 12 audio frames.
        return std::count_if(order.events.begin(), order.events.end(), [](auto &e) { return e.first == 'p'; }) == 24;
      }));
    }
    ASSERT_EQ(SetWord(player.get(), PLAY_CONTROL_PLAY_STATE, PLAY_COMMAND_STOP), 0);
    std::lock_guard<std::mutex> guard(order.lock);
    size_t decoded = 0;
    for (size_t i = 0; i < order.events.size(); ++i) {
      if (order.events[i].first != 'd') continue;
      ++decoded;
      ASSERT_GT(i, 0u);
      // Each decode report comes directly after its own frame's parse report, with no other parse
      // in between.
      EXPECT_EQ(order.events[i - 1], std::make_pair('p', order.events[i].second)) << i;
    }
    // At least 21 of 24, since the last pictures may stay inside the decoder.
    EXPECT_GE(decoded, 21u);
    if (format != 0) { EXPECT_EQ(order.formatSeen, format); }
    // Even with format 0, the callback sees a nonzero fourcc.
    EXPECT_NE(order.formatSeen, 0u);
  }
}

// The brightest luma sample of the first picture pulled with this colour.
int FirstPictureMaxLuma(const COLOR_ADJUST *color) {
  // Returns -1 when no player opens or no picture comes out.
  const auto &recording = CodecRecording(fixtures::VideoCodec::kH264, fixtures::AudioCodec::kG711A);
  Player<> player = OpenStream(recording.bytes);
  if (!player) return -1;
  EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE), 0);
  PushInChunks(player.get(), recording.bytes);
  // The colour is set after the data is pushed but before the first pull. It must be kept until
  // the decoder is made.
  if (color != nullptr) { EXPECT_EQ(player->SetControl(PLAY_CONTROL_VIDEO_COLOR, color, sizeof(*color)), 0); }
  PLAY_DECODE_FRAME *frame = nullptr;
  EXPECT_EQ(player->GetDecodeFrame(0, &frame), 0);
  if (frame == nullptr || frame->stPicture.pBuffer == nullptr) return -1;
  const BYTE *luma = frame->stPicture.pBuffer;
  // Scans only the first 176 × 144 bytes, the luma plane at the start of the buffer.
  const int brightest = *std::max_element(luma, luma + 176 * 144);
  // Told again while the decoder exists, the decoder's answer is the control's.
  if (color != nullptr) { EXPECT_EQ(player->SetControl(PLAY_CONTROL_VIDEO_COLOR, color, sizeof(*color)), 0); }
  EXPECT_EQ(player->FreeDecodeFrame(frame), 0);
  return brightest;
}

TEST(Decode, ColourSetBeforeTheDecoderExistsReachesIt) {
  const COLOR_ADJUST dark{24, 0, 64, 64, 64, 0};  // brightness 0: luma 100 lower
  const int neutral = FirstPictureMaxLuma(nullptr);
  // Above 116, so neutral − 100 stays above 16, the lowest limited-range luma, and the expected
  // drop is not cut short.
  ASSERT_GT(neutral, 116);
  // A colour set before the decoder exists still darkens the first picture by the full 100.
  EXPECT_EQ(FirstPictureMaxLuma(&dark), neutral - 100);
}

}  // namespace
