// Drives file players as the exported interface does: recordings of every
// format written to files by the fixture writer, players opened on their
// paths (a whole-file recording retried as such), and what the callbacks
// report collected for the checks.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvex/playmode/file_mode_rook.h"
#include "tests/playmode/player_support.h"
#include "tools/fixtures/recorded_frame.h"
#include "tools/fixtures/rook/rook_writer.h"
#include "tools/fixtures/rz/rz_writer.h"
#include "tools/fixtures/stream15/stream15_writer.h"
#include "tools/fixtures/v10/v10_writer.h"
#include "tools/fixtures/v20/v20_writer.h"

namespace playmode_test {

// A recording on disk, removed with the object.
class RecordingFile {
 public:
  RecordingFile(const std::string &name, const std::vector<uint8_t> &bytes)
      : path_(testing::TempDir() + "korvex-file-" + std::to_string(getpid()) + "-" + name) {
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  }
  explicit RecordingFile(std::string path) : path_(std::move(path)) {}
  ~RecordingFile() { std::remove(path_.c_str()); }
  RecordingFile(const RecordingFile &) = delete;
  RecordingFile &operator=(const RecordingFile &) = delete;
  const std::string &Path() const { return path_; }
  std::u16string Wide() const { return std::u16string(path_.begin(), path_.end()); }

 private:
  std::string path_;
};

// A recording of one format with the numbers of its video frames in file
// order.
struct FileSample {
  std::string name;
  std::vector<uint8_t> bytes;
  std::vector<DWORD> video;
  bool decodable = true;  // carries encoded pictures (not hand-built bodies)
};

inline FileSample FromRecorded(const std::string &name, fixtures::FormatRecording recording, bool decodable) {
  FileSample sample{name, std::move(recording.bytes), {}, decodable};
  for (const fixtures::RecordedFrame &frame : recording.frames) {
    if (frame.frameType != FRAME_TYPE_AUDIO) sample.video.push_back(frame.frameNumber);
  }
  return sample;
}

// V30 with H.264 and G.711: `frames` frames at 25 per second, a key frame
// every `gop`.
inline FileSample V30Sample(int frames = 60, int gop = 6) {
  fixtures::v30::RecordingRecipe recipe;
  recipe.video.frames = frames;
  recipe.video.gop = gop;
  recipe.audio = fixtures::AudioRecipe{fixtures::AudioCodec::kG711A, 8000, 320, frames};
  fixtures::v30::Recording recording = fixtures::v30::MakeRecording(recipe);
  FileSample sample{"v30", std::move(recording.bytes), {}, true};
  for (const fixtures::v30::WrittenFrame &written : recording.frames) {
    if (written.frame.kind != 0) sample.video.push_back(written.frame.frameNumber);
  }
  return sample;
}

inline std::vector<FileSample> EveryFormat() {
  fixtures::VideoRecipe video;
  video.frames = 24;
  video.gop = 6;
  std::vector<FileSample> samples;
  samples.push_back(V30Sample(24));
  fixtures::v10::RecordingRecipe v10;
  v10.video = video;
  samples.push_back(FromRecorded("v10", fixtures::v10::MakeRecording(v10), true));
  fixtures::v20::RecordingRecipe v20;
  v20.video = video;
  samples.push_back(FromRecorded("v20", fixtures::v20::MakeRecording(v20), true));
  fixtures::rz::RecordingRecipe rz;
  rz.video = video;
  samples.push_back(FromRecorded("rz", fixtures::rz::MakeRecording(rz), true));
  fixtures::stream15::RecordingRecipe stream15;
  stream15.frames = 24;
  stream15.gop = 6;
  samples.push_back(FromRecorded("stream15", fixtures::stream15::MakeRecording(stream15), false));
  samples.push_back(FromRecorded("rook", fixtures::rook::MakeRecording(24, 6), false));
  return samples;
}

// What a file player reports through its callbacks.
struct FileEvents {
  std::mutex lock;
  std::condition_variable changed;
  int indexCompleted = 0;
  int ended = 0;
  std::vector<DWORD> parsedVideo;   // frame numbers, as taken
  std::vector<DWORD> pictures;      // frame numbers of decoded pictures, as delivered
  std::thread::id indexThread;
  std::atomic<int> holdMs{0};  // each picture holds its thread up this long
  // Set, each picture holds its thread up for as long as its player plays:
  // the loop stands still at it until a command (a pause, a stop) changes
  // the state, however long the test takes to give it.
  std::atomic<bool> holdWhilePlaying{false};
  CBasePlayMode *player = nullptr;  // the one registered with

  template <class Fn>
  void Update(Fn fn) {
    {
      std::lock_guard<std::mutex> guard(lock);
      fn();
    }
    changed.notify_all();
  }
  static void OnIndex(PLAY_HANDLE, void *context) {
    auto *events = static_cast<FileEvents *>(context);
    events->Update([&] {
      ++events->indexCompleted;
      events->indexThread = std::this_thread::get_id();
    });
  }
  static void OnEnded(PLAY_HANDLE, void *context) {
    auto *events = static_cast<FileEvents *>(context);
    events->Update([&] { ++events->ended; });
  }
  static void OnParse(PLAY_HANDLE, const STREAM_FRAME *frame, void *context) {
    auto *events = static_cast<FileEvents *>(context);
    if (frame->dwFrameType != FRAME_TYPE_AUDIO) events->Update([&] { events->parsedVideo.push_back(frame->dwFrameNumber); });
  }
  static void OnDecode(PLAY_HANDLE, const PLAY_DECODE_FRAME *frame, void *context) {
    auto *events = static_cast<FileEvents *>(context);
    if (frame->pFrame->dwFrameType != FRAME_TYPE_AUDIO) {
      events->Update([&] { events->pictures.push_back(frame->pFrame->dwFrameNumber); });
      if (events->holdMs.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(events->holdMs.load()));
      while (events->holdWhilePlaying.load() && Word(events->player, PLAY_ATTR_STATE) == PLAY_STATE_PLAY)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void Register(CBasePlayMode *player) {
    this->player = player;
    const PLAY_CALLBACK_DESC index = Callback(&FileEvents::OnIndex, this);
    const PLAY_CALLBACK_DESC ended = Callback(&FileEvents::OnEnded, this);
    const PLAY_CALLBACK_DESC parse = Callback(&FileEvents::OnParse, this);
    const PLAY_CALLBACK_DESC decode = Callback(&FileEvents::OnDecode, this);
    ASSERT_EQ(player->RegisterCallback(PLAY_CALLBACK_FILE_INDEX_COMPLETED, &index, sizeof(index)), 0);
    ASSERT_EQ(player->RegisterCallback(PLAY_CALLBACK_FILE_ENDED, &ended, sizeof(ended)), 0);
    ASSERT_EQ(player->RegisterCallback(PLAY_CALLBACK_STREAM_PARSE, &parse, sizeof(parse)), 0);
    ASSERT_EQ(player->RegisterCallback(PLAY_CALLBACK_DECODE, &decode, sizeof(decode)), 0);
  }
  template <class Pred>
  bool WaitUntil(Pred pred) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, testsupport::kHangLimit, pred);
  }
  bool WaitIndex() {
    return WaitUntil([&] { return indexCompleted > 0; });
  }
  bool WaitEnded(int count = 1) {
    return WaitUntil([&] { return ended >= count; });
  }
  template <class Fn>
  auto Read(Fn fn) {
    std::lock_guard<std::mutex> guard(lock);
    return fn();
  }
};

inline PLAY_CREATE_PARAM FileParam(const std::u16string &path, DWORD noIndex = 0) {
  PLAY_CREATE_PARAM param{};
  param.dwSize = sizeof(param);
  param.dwMode = PLAY_MODE_FILE;
  param.pSource = path.c_str();
  param.dwSourceParam = noIndex;
  return param;
}

// A file player on the path, made as Play_CreateW makes one; its Open result
// in *opened.
inline Player<CFileMode> OpenFilePlayer(const std::u16string &path, DWORD noIndex = 0, LONG *opened = nullptr) {
  const PLAY_CREATE_PARAM param = FileParam(path, noIndex);
  Player<CFileMode> player(new CFileMode);
  LONG result = player->Open(&param);
  if (result == PLAY_E_OTHER_FORMAT) {
    player.reset(new CFileModeRook);
    result = player->Open(&param);
  }
  if (opened != nullptr) *opened = result;
  if (result < 0) player.reset();
  return player;
}

// Decoding on, display and sound off: pictures are delivered to the decode
// callback only.
constexpr DWORD kDecodeOnly = PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_MULTI_DECODE | PLAY_FLAG_CONTINUOUS_DECODE |
                              PLAY_FLAG_AUDIO_DECODE;

// A player on the file with the callbacks registered, `flags` set and the
// index complete; null when it did not open.
inline Player<CFileMode> OpenIndexed(const RecordingFile &file, FileEvents *events, DWORD flags = kDecodeOnly) {
  Player<CFileMode> player = OpenFilePlayer(file.Wide());
  if (!player) {
    ADD_FAILURE() << "no player on " << file.Path();
    return player;
  }
  events->Register(player.get());
  EXPECT_EQ(SetWord(player.get(), PLAY_CONTROL_ENABLE_FLAGS, flags), 0);
  EXPECT_TRUE(events->WaitIndex());
  return player;
}

inline LONG Command(CBasePlayMode *player, DWORD command) { return SetWord(player, PLAY_CONTROL_PLAY_STATE, command); }

inline LONG SeekTo(CBasePlayMode *player, DWORD type, DWORD value) { return player->Seek(type, &value, sizeof(value)); }

}  // namespace playmode_test
