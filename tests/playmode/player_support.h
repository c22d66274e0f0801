// Drives stream players as the exported interface will: create and open on
// a stream head, push recordings made by the fixture writer, read controls
// and attributes, and collect what the callbacks report.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "korvex/playmode/play_handle.h"
#include "korvex/playmode/stream_mode.h"
#include "tests/support/wait_until.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace playmode_test {

struct PlayerDeleter {
  void operator()(CBasePlayMode *player) const { delete player; }
};
template <class Mode = CStreamMode>
using Player = std::unique_ptr<Mode, PlayerDeleter>;

inline PLAY_CREATE_PARAM StreamParam(const std::vector<uint8_t> &bytes) {
  PLAY_CREATE_PARAM param{};
  param.dwSize = sizeof(param);
  param.dwMode = PLAY_MODE_STREAM;
  param.pSource = bytes.data();
  param.dwSourceParam = 64;
  return param;
}

// A stream player opened on the recording's head; null when Open failed.
template <class Mode = CStreamMode>
Player<Mode> OpenStream(const std::vector<uint8_t> &bytes) {
  Player<Mode> player(new Mode);
  const PLAY_CREATE_PARAM param = StreamParam(bytes);
  const LONG opened = player->Open(&param);
  EXPECT_EQ(opened, 0);
  if (opened < 0) player.reset();
  return player;
}

// A stream player that only parses: no decoding, display or sound.
inline Player<> OpenParseOnly(const std::vector<uint8_t> &bytes) {
  Player<> player = OpenStream(bytes);
  if (player) {
    DWORD none = 0;
    EXPECT_EQ(player->SetControl(PLAY_CONTROL_ENABLE_FLAGS, &none, sizeof(none)), 0);
  }
  return player;
}

// A recording of `frames` H.264 frames at 25 frames per second (a key frame
// every six), with one G.711 frame after each video frame when asked.
inline const fixtures::v30::Recording &Recording(int frames = 36, bool audio = false) {
  static std::mutex lock;
  static std::vector<std::pair<std::pair<int, bool>, fixtures::v30::Recording>> made;
  std::lock_guard<std::mutex> guard(lock);
  for (auto &[key, recording] : made) {
    if (key == std::make_pair(frames, audio)) return recording;
  }
  fixtures::v30::RecordingRecipe recipe;
  recipe.video.frames = frames;
  recipe.video.gop = 6;
  if (audio) recipe.audio = fixtures::AudioRecipe{fixtures::AudioCodec::kG711A, 8000, 320, frames};
  made.emplace_back(std::make_pair(frames, audio), fixtures::v30::MakeRecording(recipe));
  return made.back().second;
}

inline LONG SetWord(CBasePlayMode *player, DWORD control, DWORD value) {
  return player->SetControl(control, &value, sizeof(value));
}
inline LONG SetSpeed(CBasePlayMode *player, float speed) {
  return player->SetControl(PLAY_CONTROL_SPEED, &speed, sizeof(speed));
}
inline DWORD Word(CBasePlayMode *player, DWORD id) {
  DWORD value = 0xDEADBEEF, length = sizeof(value);
  EXPECT_EQ(player->GetAttribute(id, &value, &length), 0) << "attribute " << id;
  return value;
}
inline float Float(CBasePlayMode *player, DWORD id) {
  float value = -1.0f;
  DWORD length = sizeof(value);
  EXPECT_EQ(player->GetAttribute(id, &value, &length), 0) << "attribute " << id;
  return value;
}
inline ULONGLONG Quad(CBasePlayMode *player, DWORD id) {
  ULONGLONG value = 0;
  DWORD length = sizeof(value);
  EXPECT_EQ(player->GetAttribute(id, &value, &length), 0) << "attribute " << id;
  return value;
}

template <class Fn>
PLAY_CALLBACK_DESC Callback(Fn fn, void *context, DWORD param = 0) {
  return PLAY_CALLBACK_DESC{reinterpret_cast<PFN_PLAY_CALLBACK>(fn), context, param, 0};
}

// Frames reported by the parse callback, in order.
struct ParseLog {
  struct Entry {
    DWORD type;
    DWORD number;
    DWORD timeStamp;
  };
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Entry> frames;

  static void OnParse(PLAY_HANDLE, const STREAM_FRAME *frame, void *context) {
    auto *log = static_cast<ParseLog *>(context);
    {
      std::lock_guard<std::mutex> guard(log->lock);
      log->frames.push_back({frame->dwFrameType, frame->dwFrameNumber, frame->dwTimeStamp});
    }
    log->changed.notify_all();
  }
  void Register(CBasePlayMode *player) {
    const PLAY_CALLBACK_DESC desc = Callback(&ParseLog::OnParse, this);
    ASSERT_EQ(player->RegisterCallback(PLAY_CALLBACK_STREAM_PARSE, &desc, sizeof(desc)), 0);
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, testsupport::kHangLimit, [&] { return frames.size() >= count; });
  }
  size_t Size() {
    std::lock_guard<std::mutex> guard(lock);
    return frames.size();
  }
};

// Pushes bytes in chunks of varying length (a fixed sequence, so runs repeat).
inline void PushInChunks(CBasePlayMode *player, const std::vector<uint8_t> &bytes) {
  static const size_t kChunks[] = {1, 7, 64, 333, 4096, 129, 2000, 17};
  size_t at = 0;
  for (size_t i = 0; at < bytes.size(); ++i) {
    const size_t length = std::min(kChunks[i % std::size(kChunks)], bytes.size() - at);
    const LONG result = player->InputData(bytes.data() + at, DWORD(length));
    ASSERT_GE(result, 0) << "at byte " << at;
    at += length;
  }
}

}  // namespace playmode_test
