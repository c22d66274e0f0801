// The key-frame index the builder makes over a file (frames scanned in place)
// holds the entries of an index made from copied frames fed in the play
// path's block size and in small pieces: every format, a recording larger
// than the builder's read block, and key frames the index renumbers.
#include <algorithm>
#include <cstring>
#include <random>

#include "korvex/formats/demux.h"
#include "tests/playmode/file_support.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace playmode_test {
namespace {

// The index operations a file player keeps to itself, opened up.
class IndexedFile : public CFileMode {
 public:
  using CFileModeForward::CompletedIndex;
  using CFileModeForward::CompleteIndex;
  using CFileModeForward::IndexChunk;
};

// V30 with 96 KiB frames in 1080p, so frames straddle every read block, and
// a second half that repeats the numbers and stamps of the GOP before it.
FileSample LargeRepeatingV30() {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes = fixtures::v30::Head();
  constexpr uint32_t kFrames = 48, kGop = 6;
  for (uint32_t i = 0; i < kFrames; ++i) {
    fixtures::v30::Frame video;
    video.kind = i % kGop == 0 ? 1 : 2;
    video.width = 1920;
    video.height = 1080;
    const uint32_t number = i < kFrames / 2 ? i : i - kGop;
    video.frameNumber = number;
    video.timeStamp = 1000 + number * 40;
    video.seconds = 1400000000 + number / 25;
    video.payload.resize(96 * 1024);
    for (uint8_t &byte : video.payload) byte = uint8_t(random());
    fixtures::v30::Frame audio;
    audio.kind = 0;
    audio.payload.assign(320, uint8_t(i));
    for (const auto &frame : {video, audio}) {
      const std::vector<uint8_t> written = fixtures::v30::FrameBytes(frame);
      bytes.insert(bytes.end(), written.begin(), written.end());
    }
  }
  return FileSample{"large-v30", std::move(bytes), {}, false};
}

// The index as it was built before the scan: frames copied out of a parser
// of its own, fed `piece` bytes at a time.
std::vector<FRAME_DESC> CopiedIndex(const RecordingFile &file, const std::vector<uint8_t> &bytes, size_t piece,
                                    DWORD *duration, DWORD *frames) {
  Player<IndexedFile> player(new IndexedFile);
  const std::u16string path = file.Wide();
  const PLAY_CREATE_PARAM param = FileParam(path, 1);
  EXPECT_EQ(player->Open(&param), 0);
  const STREAM_INPUT probe{sizeof(STREAM_INPUT), DWORD(std::min<size_t>(bytes.size(), 0x40000)), bytes.data(), 0};
  CBaseStream *parser = nullptr;
  EXPECT_EQ(DemuxCreate(&probe, &parser), 0);
  for (size_t at = 0; at < bytes.size(); at += piece)
    EXPECT_GE(player->IndexChunk(parser, bytes.data() + at, DWORD(std::min(piece, bytes.size() - at))), 0);
  delete parser;
  EXPECT_EQ(player->CompleteIndex(), 0);
  *duration = Word(player.get(), PLAY_ATTR_FILE_DURATION);
  *frames = Word(player.get(), PLAY_ATTR_FILE_VIDEO_FRAME_COUNT);
  const std::vector<FRAME_DESC> *index = player->CompletedIndex();
  return index != nullptr ? *index : std::vector<FRAME_DESC>{};
}

void ExpectSameEntry(const FRAME_DESC &built, const FRAME_DESC &copied) {
  EXPECT_EQ(built.dwCodec, copied.dwCodec);
  EXPECT_EQ(built.wWidth, copied.wWidth);
  EXPECT_EQ(built.wHeight, copied.wHeight);
  EXPECT_EQ(built.llPosition, copied.llPosition);
  EXPECT_EQ(std::memcmp(&built.stTime, &copied.stTime, sizeof built.stTime), 0);
  EXPECT_EQ(built.dwFrameNumber, copied.dwFrameNumber);
  EXPECT_EQ(built.dwTimeStamp, copied.dwTimeStamp);
  EXPECT_EQ(built.byFrameRate, copied.byFrameRate);
  // The items went back with their frame: no entry points at them.
  EXPECT_EQ(built.byOsdCount, 0);
  EXPECT_EQ(built.pOsdItems, nullptr);
  EXPECT_EQ(copied.pOsdItems, nullptr);
}

TEST(FileIndex, BuilderMakesTheIndexOfCopiedFramesForEveryFormat) {
  std::vector<FileSample> samples = EveryFormat();
  // The whole-file format indexes its own way.
  samples.erase(std::remove_if(samples.begin(), samples.end(), [](const FileSample &s) { return s.name == "rook"; }),
                samples.end());
  samples.push_back(LargeRepeatingV30());
  for (const FileSample &sample : samples) {
    SCOPED_TRACE(sample.name);
    RecordingFile file("index-" + sample.name, sample.bytes);
    FileEvents events;
    Player<IndexedFile> player(new IndexedFile);
    const std::u16string path = file.Wide();
    const PLAY_CREATE_PARAM param = FileParam(path);
    ASSERT_EQ(player->Open(&param), 0);
    events.Register(player.get());
    ASSERT_TRUE(events.WaitIndex());
    const std::vector<FRAME_DESC> *built = player->CompletedIndex();
    ASSERT_NE(built, nullptr);
    ASSERT_GT(built->size(), 1u);
    for (size_t piece : {size_t(0x40000), size_t(4096)}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      DWORD duration = 0, frames = 0;
      const std::vector<FRAME_DESC> copied = CopiedIndex(file, sample.bytes, piece, &duration, &frames);
      ASSERT_EQ(built->size(), copied.size());
      for (size_t i = 0; i < copied.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        ExpectSameEntry((*built)[i], copied[i]);
      }
      EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_DURATION), duration);
      EXPECT_EQ(Word(player.get(), PLAY_ATTR_FILE_VIDEO_FRAME_COUNT), frames);
    }
    if (sample.name == "large-v30") {
      // The key frame that repeats the GOP before's number and stamp follows
      // it by one.
      ASSERT_EQ(built->size(), 8u);
      EXPECT_EQ((*built)[4].dwFrameNumber, (*built)[3].dwFrameNumber + 1);
      EXPECT_EQ((*built)[4].dwTimeStamp, (*built)[3].dwTimeStamp + 1);
    }
  }
}

}  // namespace
}  // namespace playmode_test
