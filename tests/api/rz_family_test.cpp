// The RZ_ family as an outside program uses it through the public header and
// libkorvex.so: streams of every format, play into a real window, the two
// legacy callbacks, window messages read from the window's own connection,
// snapshots and stream recordings read back as streams of the source format.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvex/api/korvex.h"
#include "tests/api/client_support.h"
#include "tests/support/test_window.h"
#include "tools/fixtures/rook/rook_writer.h"
#include "tools/fixtures/rz/rz_writer.h"
#include "tools/fixtures/stream15/stream15_writer.h"
#include "tools/fixtures/v10/v10_writer.h"
#include "tools/fixtures/v20/v20_writer.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

using api_test::Recording;
using testsupport::WaitUntil;
using Clock = std::chrono::steady_clock;
using testing_support::TestWindow;

// Message numbers this test registers through RZ_SetMessage and then expects back in posted client
// messages; each event kind gets its own number, so a wrong event posted for another is caught.
constexpr UINT kFileEndMessage = 0x0401;
constexpr UINT kSnapshotMessage = 0x0402;
constexpr UINT kRecordFullMessage = 0x0403;

// Puts the process id in every name so test processes sharing one temp folder never write the same
// file; for example, pid 123 and "snapshot.bmp" give TempDir() + "rz_123_snapshot.bmp".
std::string TempPath(const std::string &name) {
  return testing::TempDir() + "rz_" + std::to_string(getpid()) + "_" + name;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, which the
// size checks then report.
std::vector<uint8_t> ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A message the library posted to a window, as its X11 client message
// carries it: the message, then wParam and lParam in 32-bit halves.
struct Posted {
  // The posted message number, taken from the first data word.
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Reads client messages from the window's own connection, skips any whose type is not the
// posted-message atom, and decodes the first match into `posted`. The time left is recomputed on
// each pass, so skipped messages never stretch the whole wait past `timeoutMs`. Returns false on
// timeout.
bool WaitPosted(TestWindow &window, Posted *posted, int timeoutMs = 20000) {
  const Atom type = XInternAtom(window.Connection(), "_PLATFORM_POSTED_MESSAGE", False);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    XEvent event;
    if (left <= 0 || !window.WaitClientMessage(&event, left)) return false;
    if (event.xclient.message_type != type) continue;
    // Each 32-bit half goes through uint32_t first, so a long whose top bit is set is not
    // sign-extended into the high word.
    auto word = [&](int i) { return uint64_t(uint32_t(event.xclient.data.l[i])); };
    posted->message = UINT(word(0));
    // Low half in word 1 and high half in word 2: words 0x3456789A and 0x00007F12 rebuild
    // 0x00007F123456789A, which is how a 64-bit path pointer arrives whole.
    posted->wParam = WPARAM(word(1) | word(2) << 32);
    posted->lParam = LPARAM(word(3) | word(4) << 32);
    return true;
  }
}

// Reads a 4-byte attribute. A failed read adds a non-fatal failure naming the attribute id and
// returns 0, so the caller's own check fails as well.
DWORD U32Attribute(PLAY_HANDLE handle, DWORD id) {
  DWORD value = 0, length = 4;
  EXPECT_GE(Play_GetAttribute(handle, id, &value, &length), 0) << "attribute " << id;
  return value;
}

// The speed attribute is a float, so it is read into a float through the same 4-byte length.
float SpeedOf(PLAY_HANDLE handle) {
  float speed = 0;
  DWORD length = 4;
  EXPECT_GE(Play_GetAttribute(handle, PLAY_ATTR_SPEED, &speed, &length), 0);
  return speed;
}

// Passes no array and reads only the count the call writes back.
DWORD ViewportCount(PLAY_HANDLE handle) {
  DWORD count = 0;
  EXPECT_GE(Play_GetViewport(handle, nullptr, &count), 0);
  return count;
}

// A frame as a parser delivered it.
struct ParsedFrame {
  // Equality compares type, codec, header bytes and payload bytes, so frames read back from a
  // recording must match the source byte for byte.
  DWORD type = 0, codec = 0;
  std::vector<uint8_t> header, payload;
  bool operator==(const ParsedFrame &other) const {
    return type == other.type && codec == other.codec && header == other.header && payload == other.payload;
  }
};

// Stream-parse callback: copies the frame header from pBuffer and the payload from pPayload into
// owned vectors, so the collected frame does not depend on the player's buffers after the call.
// `context` is the frame vector that ParseStream registers.
void CollectFrame(PLAY_HANDLE, const STREAM_FRAME *frame, void *context) {
  ParsedFrame parsed;
  parsed.type = frame->dwFrameType;
  parsed.codec = frame->dwCodec;
  parsed.header.assign(frame->pBuffer, frame->pBuffer + frame->nHeaderLen);
  parsed.payload.assign(frame->pPayload, frame->pPayload + frame->nPayloadLen);
  static_cast<std::vector<ParsedFrame> *>(context)->push_back(std::move(parsed));
}

// Pulls every frame the player can give; each is taken from its parser.
void PullAll(PLAY_HANDLE handle) {
  // Each successful pull takes one frame from the parser and frees it at once. The loop ends at
  // the first failing call, which means nothing is left to give.
  PLAY_DECODE_FRAME *frame = nullptr;
  while (Play_GetDecodeFrame(handle, 0, &frame) >= 0) Play_FreeDecodeFrame(handle, frame);
}

// Pull mode makes frames leave the player only when Play_GetDecodeFrame asks, with no playback
// clock. The ASSERT returns only from this helper, but the fatal failure is still recorded for the
// test.
void SetPullMode(PLAY_HANDLE handle) {
  const DWORD pull = PLAY_FLAG_PULL_MODE;
  ASSERT_GE(Play_SetControl(handle, PLAY_CONTROL_ENABLE_FLAGS, &pull, 4), 0);
}

// Opening looks only at the head of a stream: the first 1024 bytes, or the whole sample when it is
// shorter.
DWORD HeadLength(const std::vector<uint8_t> &bytes) { return DWORD(std::min<size_t>(bytes.size(), 1024)); }

// What a stream player of the core parses from `bytes`: its format and its
// frames.
struct ParsedStream {
  STREAM_INFO info{};
  std::vector<ParsedFrame> frames;
};

// Opens a stream-mode player on the head of `bytes` and reads its format description. It then
// registers CollectFrame for parsed frames, feeds all the bytes in pull mode and pulls until
// empty, so every frame passes through the parser before release. If creation fails, the stream
// comes back with no format and no frames.
ParsedStream ParseStream(const std::vector<uint8_t> &bytes) {
  ParsedStream stream;
  PLAY_CREATE_PARAM param{};
  param.dwSize = sizeof(param);
  param.dwMode = PLAY_MODE_STREAM;
  param.pSource = bytes.data();
  param.dwSourceParam = HeadLength(bytes);
  PLAY_HANDLE handle = nullptr;
  EXPECT_GE(Play_CreateW(&handle, &param), 0);
  if (handle == nullptr) return stream;
  DWORD length = sizeof(stream.info);
  EXPECT_GE(Play_GetAttribute(handle, PLAY_ATTR_DEMUX_PROPERTY, &stream.info, &length), 0);
  SetPullMode(handle);
  // The typed callback is cast to the generic callback type; the descriptor's last two fields are
  // left zero.
  const PLAY_CALLBACK_DESC collect{reinterpret_cast<PFN_PLAY_CALLBACK>(&CollectFrame), &stream.frames, 0, 0};
  EXPECT_GE(Play_RegisterCallbackFunction(handle, PLAY_CALLBACK_STREAM_PARSE, &collect, sizeof(collect)), 0);
  EXPECT_GE(Play_InputData(handle, bytes.data(), DWORD(bytes.size())), 0);
  PullAll(handle);
  EXPECT_EQ(Play_Release(handle), 0);
  return stream;
}

// A sample stream of one format. Formats whose last frame ends only at the
// next frame's mark get that mark after the frames (`tail`), as the next
// frame of a live stream would give it; the tail itself holds no whole frame.
struct FormatSample {
  const char *name;
  DWORD version;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> tail;
};

// One sample per stream format, each paired with the format version the parser must report. Only
// V30 needs no tail.
std::vector<FormatSample> FormatSamples() {
  std::vector<FormatSample> samples;
  samples.push_back({"v30", STREAM_VERSION_THREE, Recording(), {}});
  samples.push_back({"v20", STREAM_VERSION_TWO, fixtures::v20::MakeRecording({}).bytes, fixtures::v20::Sync()});
  // A V10 chunk ends where a whole next chunk header follows.
  fixtures::v10::AudioChunk next;
  // The next audio chunk, with a 320-byte payload, is appended only as the mark that ends the
  // sample's last chunk.
  next.payload.assign(320, 0xD5);
  samples.push_back(
      {"v10", STREAM_VERSION_ONE, fixtures::v10::MakeRecording({}).bytes, fixtures::v10::ChunkBytes(next)});
  samples.push_back({"rz", STREAM_VERSION_RZ, fixtures::rz::MakeRecording({}).bytes, fixtures::rz::Sync()});
  samples.push_back({"stream15", STREAM_VERSION_15, fixtures::stream15::MakeRecording({}).bytes,
                     fixtures::stream15::ChunkId()});
  return samples;
}

// Takes `bytes` by value, so the caller's vector is left as it was.
std::vector<uint8_t> Joined(std::vector<uint8_t> bytes, const std::vector<uint8_t> &tail) {
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// An RZ_ stream handle on the V30 sample, closed at the end.
class RzStream : public testing::Test {
 protected:
  // Opens on the first 1024 bytes of the V30 sample with flag 0. TearDown closes the handle unless
  // a test has already closed it and set handle_ to null.
  void SetUp() override { ASSERT_EQ(RZ_OpenStream(Recording().data(), 1024, 0, &handle_), RZ_OK); }
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(RZ_CloseStream(handle_), RZ_OK);
    }
  }
  // Feeds the whole recording, including the head bytes already seen at open.
  void InputAll() {
    ASSERT_EQ(RZ_InputData(handle_, Recording().data(), DWORD(Recording().size())), RZ_OK);
  }
  PLAY_HANDLE handle_ = nullptr;
};

// ---- names, version and stubs ----

TEST(RzNames, QueryFunctionKnowsTheFamilysNamesInAnyCase) {
  // `result` is the code the query returns and `known` is what it writes to its out parameter.
  struct Case {
    const char *name;
    LONG result, known;
  };
  // Matching ignores case but needs the exact name: a letter short or a letter more fails, and so
  // does the "RZ_" prefix or an empty name. GetVersion, QueryFunction and Free are answered as
  // unknown.
  const Case cases[] = {
      {"StopRecord", RZ_OK, 1},      {"stoprecord", RZ_OK, 1},  {"SETDRAWCALLBACK", RZ_OK, 1},
      {"OpenFile", RZ_OK, 1},        {"Refresh", RZ_OK, 1},     {"GetVersion", RZ_E_UNKNOWN_FUNCTION, 0},
      {"QueryFunction", RZ_E_UNKNOWN_FUNCTION, 0},              {"Free", RZ_E_UNKNOWN_FUNCTION, 0},
      {"StopRecor", RZ_E_UNKNOWN_FUNCTION, 0},                  {"StopRecords", RZ_E_UNKNOWN_FUNCTION, 0},
      {"RZ_StopRecord", RZ_E_UNKNOWN_FUNCTION, 0},              {"", RZ_E_UNKNOWN_FUNCTION, 0},
  };
  for (const Case &c : cases) {
    // 99 is never written by the query, so the check shows whether it wrote 0 or 1.
    LONG known = 99;
    EXPECT_EQ(RZ_QueryFunction(c.name, &known), c.result) << c.name;
    EXPECT_EQ(known, c.known) << c.name;
  }
  // A null name still writes 0 to `known`; only a null out pointer is refused without writing.
  LONG known = 99;
  EXPECT_EQ(RZ_QueryFunction(nullptr, &known), RZ_E_BAD_ARG);
  EXPECT_EQ(known, 0);
  EXPECT_EQ(RZ_QueryFunction("Play", nullptr), RZ_E_BAD_ARG);
}

TEST(RzNames, VersionStubsAndTheSecondCloseName) {
  LONG version = 0;
  EXPECT_EQ(RZ_GetVersion(&version), RZ_OK);
  EXPECT_EQ(version, 0x30006);
  EXPECT_EQ(RZ_GetVersion(nullptr), RZ_E_BAD_ARG);
  EXPECT_EQ(RZ_Free(), RZ_OK);
  EXPECT_EQ(RZ_Initial(1), RZ_OK);
  EXPECT_EQ(RZ_Refresh(nullptr), RZ_OK);
  // dlopen(nullptr) gives the main program and the libraries it loaded; equal addresses mean
  // RZ_CloseFile and RZ_CloseStream are the same function.
  void *self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(dlsym(self, "RZ_CloseFile"), dlsym(self, "RZ_CloseStream"));
  dlclose(self);
}

// ---- opening and handle checks ----

TEST(RzOpen, StreamsAndFilesAnswerTheFamilysCodes) {
  // The handle starts non-null so the test can see that a failed open writes null. Sixty-four zero
  // bytes are refused as an unknown format, while 63 bytes of the real head and a null source are
  // answered with the plain failure code.
  const std::vector<uint8_t> zeros(1024, 0);
  PLAY_HANDLE handle = reinterpret_cast<PLAY_HANDLE>(1);
  EXPECT_EQ(RZ_OpenStream(zeros.data(), 64, 0, &handle), RZ_E_STREAM_FORMAT);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(RZ_OpenStream(Recording().data(), 63, 0, &handle), RZ_E_FAIL);
  EXPECT_EQ(RZ_OpenStream(nullptr, 1024, 0, &handle), RZ_E_FAIL);
  EXPECT_EQ(RZ_OpenStream(Recording().data(), 1024, 0, nullptr), RZ_E_BAD_ARG);
  EXPECT_EQ(RZ_OpenFile(nullptr, &handle), RZ_E_BAD_ARG);
  EXPECT_EQ(RZ_OpenFile("/nonexistent-folder/x.v30", nullptr), RZ_E_BAD_ARG);

  // The flag clears the buffer callback; the handle works as any other.
  ASSERT_EQ(RZ_OpenStream(Recording().data(), 1024, 1, &handle), RZ_OK);
  // A handle from this family also works through another family's calls, here reporting stream
  // mode.
  DWORD mode = 0;
  EXPECT_EQ(QV_PLAY2_GetMode(handle, &mode), 0);
  EXPECT_EQ(mode, PLAY_MODE_STREAM);
  EXPECT_EQ(RZ_CloseStream(handle), RZ_OK);
}

// A non-null draw callback, so a refusal below comes from the handle and not from a null argument.
void OnDrawNothing(PLAY_HANDLE, struct HDC__ *, void *) {}

// Three bad handles: one already closed, a pointer to a stack int, and null. Each call must refuse
// all three, and the expected code differs by function, RZ_E_BAD_ARG for some and RZ_E_FAIL for
// others.
TEST(RzHandles, ClosedAndForeignHandlesAreRefused) {
  PLAY_HANDLE closed = nullptr;
  ASSERT_EQ(RZ_OpenStream(Recording().data(), 1024, 0, &closed), RZ_OK);
  ASSERT_EQ(RZ_CloseFile(closed), RZ_OK);
  int local = 0;
  for (PLAY_HANDLE bad : {closed, static_cast<PLAY_HANDLE>(&local), static_cast<PLAY_HANDLE>(nullptr)}) {
    LONG value = 0, height = 0;
    EXPECT_EQ(RZ_CloseFile(bad), RZ_E_BAD_ARG);
    EXPECT_EQ(RZ_CloseStream(bad), RZ_E_BAD_ARG);
    EXPECT_EQ(RZ_StartRecord(bad, TempPath("never").c_str()), RZ_E_BAD_ARG);
    EXPECT_EQ(RZ_StopRecord(bad), RZ_E_BAD_ARG);
    EXPECT_EQ(RZ_SetMessage(bad, RZ_MSG_FILE_END, nullptr, 1), RZ_E_BAD_ARG);
    EXPECT_EQ(RZ_SetDecodeCallBack(bad, nullptr, nullptr), RZ_E_BAD_ARG);
    EXPECT_EQ(RZ_SetDrawCallBack(bad, nullptr, nullptr), RZ_E_BAD_ARG);
    EXPECT_EQ(RZ_PlaySound(bad), RZ_E_BAD_ARG);
    EXPECT_EQ(RZ_Play(bad, nullptr), RZ_E_FAIL);
    EXPECT_EQ(RZ_Stop(bad), RZ_E_FAIL);
    EXPECT_EQ(RZ_Pause(bad, 0), RZ_E_FAIL);
    EXPECT_EQ(RZ_SetVolume(bad, 100), RZ_E_FAIL);
    EXPECT_EQ(RZ_InputData(bad, &local, 4), RZ_E_FAIL);
    EXPECT_EQ(RZ_GetPlayTime(bad, &value), RZ_E_FAIL);
    EXPECT_EQ(RZ_GetPictureSize(bad, &value, &height), RZ_E_BAD_ARG);
    EXPECT_EQ(RZ_OneByOne(bad), RZ_E_FAIL);
  }
  // With both a closed handle and a null out pointer, the bad-argument code is the answer.
  EXPECT_EQ(RZ_GetPlayTime(closed, nullptr), RZ_E_BAD_ARG);

  // Another family's handle has an extension of another size: this family's
  // setters leave it alone.
  PLAY_HANDLE other = nullptr;
  // A handle opened by the QV_PLAY2 family on the same bytes; the RZ_ calls below must refuse it,
  // and only its own Close releases it.
  ASSERT_GE(QV_PLAY2_OpenStream(&other, Recording().data(), 1024), 0);
  EXPECT_EQ(RZ_SetMessage(other, RZ_MSG_SNAPSHOT, nullptr, 1), RZ_E_BAD_ARG);
  EXPECT_EQ(RZ_SetDrawCallBack(other, &OnDrawNothing, nullptr), RZ_E_BAD_ARG);
  EXPECT_EQ(RZ_StartRecord(other, TempPath("never").c_str()), RZ_E_BAD_ARG);
  EXPECT_EQ(RZ_CloseFile(other), RZ_E_BAD_ARG);
  EXPECT_EQ(QV_PLAY2_Close(other), 0);
  // A closed handle with a null out pointer gets bad-argument from these two getters too.
  EXPECT_EQ(RZ_GetSpeed(closed, nullptr), RZ_E_BAD_ARG);
  EXPECT_EQ(RZ_GetFileTime(closed, nullptr), RZ_E_BAD_ARG);
}

// ---- controls ----

TEST_F(RzStream, SpeedsArePowersOfTwoReadBackAsTheNearestPower) {
  struct Case {
    LONG set;
    float speed;
    LONG read;
  };
  // `set` is a power-of-two exponent, so speed = 2^set, clamped to 2^-6..2^6. For example, 100 and
  // INT_MAX give 64, INT_MIN gives 1/64, and reading back returns the clamped exponent.
  const Case cases[] = {{-2, 0.25f, -2}, {0, 1.0f, 0}, {3, 8.0f, 3}, {6, 64.0f, 6},
                        {100, 64.0f, 6}, {-100, 1.0f / 64, -6}, {INT_MAX, 64.0f, 6}, {INT_MIN, 1.0f / 64, -6}};
  for (const Case &c : cases) {
    ASSERT_EQ(RZ_SetSpeed(handle_, c.set), RZ_OK) << c.set;
    EXPECT_EQ(SpeedOf(handle_), c.speed) << c.set;
    LONG n = 99;
    ASSERT_EQ(RZ_GetSpeed(handle_, &n), RZ_OK) << c.set;
    EXPECT_EQ(n, c.read) << c.set;
  }
  // log2 3 is 1.58: the nearest power is 2; log2 1.5 is 0.58: 1.
  for (auto [speed, n] : {std::pair{3.0f, 2}, std::pair{1.5f, 1}, std::pair{0.35f, -2}}) {
    // A speed set through the other family, which need not be a power of two.
    ASSERT_GE(QV_PLAY2_SetSpeed(handle_, speed), 0);
    LONG read = 99;
    ASSERT_EQ(RZ_GetSpeed(handle_, &read), RZ_OK);
    EXPECT_EQ(read, n) << speed;
  }
}

TEST_F(RzStream, SoundVolumeAndTimesOfAStream) {
  // Sound is an enable flag: stopping clears PLAY_FLAG_SOUND_PLAY and playing sets it again. The
  // volume value is stored and read back unchanged.
  ASSERT_EQ(RZ_StopSound(handle_), RZ_OK);
  EXPECT_EQ(U32Attribute(handle_, PLAY_ATTR_ENABLE_FLAGS) & PLAY_FLAG_SOUND_PLAY, 0u);
  ASSERT_EQ(RZ_PlaySound(handle_), RZ_OK);
  EXPECT_NE(U32Attribute(handle_, PLAY_ATTR_ENABLE_FLAGS) & PLAY_FLAG_SOUND_PLAY, 0u);
  ASSERT_EQ(RZ_SetVolume(handle_, 0x1234), RZ_OK);
  EXPECT_EQ(U32Attribute(handle_, PLAY_ATTR_VOLUME), 0x1234u);

  // 99 shows the failing call still writes 0.
  LONG seconds = 99;
  EXPECT_EQ(RZ_GetFileTime(handle_, &seconds), RZ_E_FAIL);  // a stream has no length
  EXPECT_EQ(seconds, 0);
  EXPECT_EQ(RZ_SetPlayTime(handle_, 1), RZ_E_FAIL);  // nor a time index
  EXPECT_EQ(RZ_SetPlayTime(handle_, -1), RZ_E_FAIL);
  LONG microseconds = 99;
  ASSERT_EQ(RZ_GetPlayTime(handle_, &microseconds), RZ_OK);
  EXPECT_EQ(microseconds, 0);
  // Message kinds 4 and 0 are refused.
  EXPECT_EQ(RZ_SetMessage(handle_, 4, nullptr, 1), RZ_E_FAIL);
  EXPECT_EQ(RZ_SetMessage(handle_, 0, nullptr, 1), RZ_E_FAIL);
}

TEST_F(RzStream, PlayTimeIsThePlayedMillisecondsInMicrosecondsWithoutWrapping) {
  // Pull mode lets every frame be taken at once, so the played duration covers the whole sample
  // without waiting on a clock.
  SetPullMode(handle_);
  InputAll();
  PullAll(handle_);
  const DWORD ms = U32Attribute(handle_, PLAY_ATTR_PLAY_DURATION);
  ASSERT_GT(ms, 0u);
  LONG microseconds = 0;
  ASSERT_EQ(RZ_GetPlayTime(handle_, &microseconds), RZ_OK);
  // Microseconds are the played milliseconds times 1000: 1200 ms reads back as 1200000.
  EXPECT_EQ(microseconds, LONG(ms * 1000));
}

TEST(RzPlayTime, PastWhat31BitsHoldItIsCappedAndAnsweredAsAFailure) {
  // A stream whose second part lies 40 minutes after its first key frame.
  fixtures::v30::RecordingRecipe first;
  // A copy of the same recipe without the head continues the same stream; its timestamps and
  // seconds are moved 40 minutes on.
  fixtures::v30::RecordingRecipe later = first;
  later.withHead = false;
  later.startTimeStamp = first.startTimeStamp + 40 * 60 * 1000;
  later.startSeconds = first.startSeconds + 40 * 60;
  std::vector<uint8_t> bytes = fixtures::v30::MakeRecording(first).bytes;
  const std::vector<uint8_t> tail = fixtures::v30::MakeRecording(later).bytes;
  // The later part is appended directly, so one input holds both parts.
  bytes.insert(bytes.end(), tail.begin(), tail.end());

  PLAY_HANDLE handle = nullptr;
  ASSERT_EQ(RZ_OpenStream(bytes.data(), 1024, 0, &handle), RZ_OK);
  SetPullMode(handle);
  ASSERT_EQ(RZ_InputData(handle, bytes.data(), DWORD(bytes.size())), RZ_OK);
  PullAll(handle);
  // Forty minutes is 2400000 ms, which is 2400000000 µs, more than the 2147483647 a 31-bit
  // positive LONG holds. So the call must cap the value and report failure.
  ASSERT_GT(U32Attribute(handle, PLAY_ATTR_PLAY_DURATION), 40u * 60 * 1000);
  LONG microseconds = 0;
  EXPECT_EQ(RZ_GetPlayTime(handle, &microseconds), RZ_E_FAIL);
  EXPECT_EQ(microseconds, 0x7FFFFFFF);
  EXPECT_EQ(RZ_CloseStream(handle), RZ_OK);
}

// ---- play into windows, callbacks, messages ----

struct DecodeLog {
  // Guards the four vectors, which the decode callback fills on the player's thread while the test
  // reads them.
  std::mutex lock;
  std::vector<RZ_DECODE_INFO> video, audio;
  std::vector<DWORD> videoLengths, audioLengths;
  // Starts at 1; a test that closes from inside waits for this value to change.
  std::atomic<int> closeResult{1};
  PLAY_HANDLE handle = nullptr;
  bool closeFromInside = false;
};

// Checks that the callback gets its own handle and a non-null buffer. When asked, it tries once to
// close the handle from inside, then files the description and length as audio or video under the
// lock.
void OnDecode(PLAY_HANDLE handle, const BYTE *data, DWORD length, const RZ_DECODE_INFO *info, void *user) {
  auto *log = static_cast<DecodeLog *>(user);
  EXPECT_EQ(handle, log->handle);
  EXPECT_NE(data, nullptr);
  // The `== 1` check limits the close to one attempt, even though the callback keeps running.
  if (log->closeFromInside && log->closeResult.load() == 1) log->closeResult = RZ_CloseStream(handle);
  std::lock_guard<std::mutex> hold(log->lock);
  if (info->dwType == RZ_FRAME_AUDIO) {
    log->audio.push_back(*info);
    log->audioLengths.push_back(length);
  } else {
    log->video.push_back(*info);
    log->videoLengths.push_back(length);
  }
}

TEST_F(RzStream, DecodedFramesReachTheCallbackWithTheirDescriptions) {
  DecodeLog log;
  log.handle = handle_;
  ASSERT_EQ(RZ_SetDecodeCallBack(handle_, &OnDecode, &log), RZ_OK);
  // No window: the frames are decoded and not shown.
  EXPECT_EQ(U32Attribute(handle_, PLAY_ATTR_ENABLE_FLAGS) & PLAY_FLAG_DISPLAY, 0u);
  // A null window: frames are decoded for the callback but shown nowhere.
  ASSERT_EQ(RZ_Play(handle_, nullptr), RZ_OK);
  // Exponent 6 plays at 64x, so the whole sample is decoded quickly.
  ASSERT_EQ(RZ_SetSpeed(handle_, 6), RZ_OK);
  InputAll();
  // The recipe's default frame count, the number of video frames the sample holds.
  const size_t videoFrames = fixtures::v30::RecordingRecipe{}.video.frames;
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> hold(log.lock);
    return log.video.size() >= videoFrames && !log.audio.empty();
  }));
  ASSERT_EQ(RZ_Stop(handle_), RZ_OK);
  std::lock_guard<std::mutex> hold(log.lock);
  for (size_t i = 0; i < log.video.size(); ++i) {
    const RZ_DECODE_INFO &info = log.video[i];
    EXPECT_EQ(info.dwWidth, 176u);
    EXPECT_EQ(info.dwHeight, 144u);
    EXPECT_TRUE(info.dwType == RZ_FRAME_YV12 || info.dwType == RZ_FRAME_I420) << info.dwType;
    // One 4:2:0 picture at 176x144: 25344 luma bytes plus two 6336-byte chroma planes, 38016 bytes
    // in all.
    EXPECT_EQ(log.videoLengths[i], 176u * 144 * 3 / 2);
    EXPECT_EQ(info.dwFrameRate, 25u);
    if (i > 0) {
      // At 25 frames a second, each picture comes 1000 / 25 = 40 ms after the one before.
      EXPECT_EQ(info.dwTimeStamp, log.video[i - 1].dwTimeStamp + 40);
    }
  }
  for (size_t i = 0; i < log.audio.size(); ++i) {
    const RZ_DECODE_INFO &info = log.audio[i];
    // Audio descriptions carry no size, timestamp or rate: the sum of all four fields is zero.
    EXPECT_EQ(info.dwWidth + info.dwHeight + info.dwTimeStamp + info.dwFrameRate, 0u);
    EXPECT_GT(log.audioLengths[i], 0u);
  }
}

TEST_F(RzStream, ClosingFromInsideItsOwnCallbackIsRefused) {
  DecodeLog log;
  log.handle = handle_;
  // OnDecode will try RZ_CloseStream on its own handle during the first call.
  log.closeFromInside = true;
  ASSERT_EQ(RZ_SetDecodeCallBack(handle_, &OnDecode, &log), RZ_OK);
  ASSERT_EQ(RZ_Play(handle_, nullptr), RZ_OK);
  InputAll();
  // Waits until the first callback has made its close attempt.
  ASSERT_TRUE(WaitUntil([&] { return log.closeResult.load() != 1; }));
  EXPECT_EQ(log.closeResult.load(), RZ_E_FAIL);
  // Closed here, while the log lives: clearing the callback does not wait
  // for a call already under way, closing does.
  EXPECT_EQ(RZ_CloseStream(handle_), RZ_OK);
  // Null so TearDown does not close a second time.
  handle_ = nullptr;
}

TEST_F(RzStream, WithoutViewportsTheDecodeCallbackTurnsDisplayOffAndPlayTurnsItOn) {
  // Needs an X display for a real window; without one the test is skipped.
  if (!TestWindow::Available()) GTEST_SKIP() << "no display";
  TestWindow window(176, 144);
  DecodeLog log;
  log.handle = handle_;
  ASSERT_EQ(RZ_SetDecodeCallBack(handle_, &OnDecode, &log), RZ_OK);
  // Registering the decode callback with no viewport turns display off.
  EXPECT_EQ(U32Attribute(handle_, PLAY_ATTR_ENABLE_FLAGS) & PLAY_FLAG_DISPLAY, 0u);
  ASSERT_EQ(RZ_Play(handle_, window.Handle()), RZ_OK);
  // Playing into a window turns display on and adds one viewport for that window.
  EXPECT_NE(U32Attribute(handle_, PLAY_ATTR_ENABLE_FLAGS) & PLAY_FLAG_DISPLAY, 0u);
  EXPECT_EQ(ViewportCount(handle_), 1u);
  // Without a window viewport 0 goes; the display stays on.
  ASSERT_EQ(RZ_Play(handle_, nullptr), RZ_OK);
  EXPECT_EQ(ViewportCount(handle_), 0u);
  EXPECT_NE(U32Attribute(handle_, PLAY_ATTR_ENABLE_FLAGS) & PLAY_FLAG_DISPLAY, 0u);
  // A window that is not one is refused.
  EXPECT_EQ(RZ_Play(handle_, reinterpret_cast<HWND>(0x7FFFFFF0)), RZ_E_BAD_ARG);
  // Registered again with a display but no viewport: the display goes off.
  ASSERT_EQ(RZ_SetDecodeCallBack(handle_, &OnDecode, &log), RZ_OK);
  EXPECT_EQ(U32Attribute(handle_, PLAY_ATTR_ENABLE_FLAGS) & PLAY_FLAG_DISPLAY, 0u);
}

struct DrawLog {
  // Atomic because the draw callback runs on the player's thread while the test polls.
  std::atomic<int> calls{0};
  std::atomic<bool> nullDc{false};
};

// Records whether a null device context was ever passed and counts the calls.
void OnDraw(PLAY_HANDLE, struct HDC__ *dc, void *user) {
  auto *log = static_cast<DrawLog *>(user);
  if (dc == nullptr) log->nullDc = true;
  ++log->calls;
}

TEST_F(RzStream, PlaysIntoAWindowDrawsSnapshotsAndPostsTheSnapshotPath) {
  if (!TestWindow::Available()) GTEST_SKIP() << "no display";
  TestWindow window(176, 144);
  DrawLog draws;
  ASSERT_EQ(RZ_SetDrawCallBack(handle_, &OnDraw, &draws), RZ_OK);
  // Snapshots will post kSnapshotMessage to this window.
  ASSERT_EQ(RZ_SetMessage(handle_, RZ_MSG_SNAPSHOT, window.Handle(), kSnapshotMessage), RZ_OK);
  ASSERT_EQ(RZ_Play(handle_, window.Handle()), RZ_OK);
  InputAll();
  // At least one draw call means a picture has been shown, so a snapshot has something to save.
  ASSERT_TRUE(WaitUntil([&] { return draws.calls.load() > 0; }));
  EXPECT_FALSE(draws.nullDc.load());
  LONG width = 0, height = 0;
  ASSERT_EQ(RZ_GetPictureSize(handle_, &width, &height), RZ_OK);
  EXPECT_EQ(width, 176);
  EXPECT_EQ(height, 144);
  // Both out pointers are required.
  EXPECT_EQ(RZ_GetPictureSize(handle_, nullptr, &height), RZ_E_BAD_ARG);

  // A snapshot whose writes fail answers so and posts nothing; the next one
  // posts its own path.
  EXPECT_EQ(RZ_Snapshot(handle_, "/dev/full"), RZ_E_FAIL);
  EXPECT_EQ(RZ_Snapshot(handle_, "/nonexistent-folder/x.bmp"), RZ_E_CREATE_FILE);
  const std::string path = TempPath("snapshot.bmp");
  ASSERT_EQ(RZ_Snapshot(handle_, path.c_str()), RZ_OK);
  const std::vector<uint8_t> bmp = ReadAll(path);
  // A 54-byte header plus 24-bit pixels: 176 * 3 = 528 bytes a row, already a multiple of 4, so no
  // padding, times 144 rows gives 76032 bytes.
  ASSERT_EQ(bmp.size(), 54u + 176 * 144 * 3);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  LONG storedHeight = 0;
  std::memcpy(&storedHeight, &bmp[22], 4);
  // Height at byte offset 22 is negative, so the rows are stored top-down.
  EXPECT_EQ(storedHeight, -144);
  Posted posted;
  ASSERT_TRUE(WaitPosted(window, &posted));
  EXPECT_EQ(posted.message, kSnapshotMessage);
  // lParam carries the handle and wParam a pointer to the saved path, a string the library holds.
  EXPECT_EQ(posted.lParam, LPARAM(handle_));
  ASSERT_NE(posted.wParam, 0u);
  EXPECT_STREQ(reinterpret_cast<const char *>(posted.wParam), path.c_str());

  // The path a message points to stays readable after later snapshots and
  // after the handle is closed.
  const std::string second = TempPath("second.bmp");
  ASSERT_EQ(RZ_Snapshot(handle_, second.c_str()), RZ_OK);
  Posted next;
  ASSERT_TRUE(WaitPosted(window, &next));
  EXPECT_STREQ(reinterpret_cast<const char *>(next.wParam), second.c_str());
  ASSERT_EQ(RZ_CloseStream(handle_), RZ_OK);
  handle_ = nullptr;
  // The first message's path pointer is still readable after a later snapshot and after close.
  EXPECT_STREQ(reinterpret_cast<const char *>(posted.wParam), path.c_str());
  EXPECT_STREQ(reinterpret_cast<const char *>(next.wParam), second.c_str());
  std::remove(path.c_str());
  std::remove(second.c_str());
}

TEST_F(RzStream, SnapshotsBeforeAnyPictureFailAfterMakingTheFile) {
  const std::string path = TempPath("early.bmp");
  // No picture has been decoded yet, so the snapshot fails; the file is still created and left
  // empty.
  EXPECT_EQ(RZ_Snapshot(handle_, path.c_str()), RZ_E_FAIL);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  std::remove(path.c_str());
}

TEST_F(RzStream, OneFrameForwardOnAStreamLeavesItPaused) {
  // Frames are input so a step has a picture to move to.
  InputAll();
  ASSERT_EQ(RZ_OneByOne(handle_), RZ_OK);
  // A single step on a stream pauses it, and stepping back leaves it paused too.
  EXPECT_EQ(U32Attribute(handle_, PLAY_ATTR_STATE), PLAY_STATE_PAUSE);
  ASSERT_EQ(RZ_OneByOneBack(handle_), RZ_OK);
  EXPECT_EQ(U32Attribute(handle_, PLAY_ATTR_STATE), PLAY_STATE_PAUSE);
}

// ---- stream recording ----

// Records `sample` through an RZ_ handle, the player taking every frame by
// pulling, and gives the recording's bytes.
std::vector<uint8_t> RecordByPulling(const FormatSample &sample, const std::string &path) {
  PLAY_HANDLE handle = nullptr;
  // Recording starts before any frame is input, so every frame taken is written.
  EXPECT_EQ(RZ_OpenStream(sample.bytes.data(), HeadLength(sample.bytes), 0, &handle), RZ_OK);
  if (handle == nullptr) return {};
  EXPECT_EQ(RZ_StartRecord(handle, path.c_str()), RZ_OK);
  SetPullMode(handle);
  // The tail completes the sample's last frame, so it too is parsed and recorded.
  const std::vector<uint8_t> input = Joined(sample.bytes, sample.tail);
  EXPECT_EQ(RZ_InputData(handle, input.data(), DWORD(input.size())), RZ_OK);
  PullAll(handle);
  EXPECT_EQ(RZ_StopRecord(handle), RZ_OK);
  EXPECT_EQ(RZ_CloseStream(handle), RZ_OK);
  return ReadAll(path);
}

TEST(RzRecord, EveryFormatsRecordingReadsBackAsTheSameFramesOfThatFormat) {
  for (const FormatSample &sample : FormatSamples()) {
    SCOPED_TRACE(sample.name);
    // The source frames come from the same input a recording sees: sample plus tail.
    const ParsedStream source = ParseStream(Joined(sample.bytes, sample.tail));
    ASSERT_EQ(source.info.dwVersion, sample.version);
    ASSERT_GT(source.frames.size(), 2u);
    const std::string path = TempPath(std::string("record.") + sample.name);
    const std::vector<uint8_t> recorded = RecordByPulling(sample, path);
    // A recording opens with STREAM_HEAD_BYTES copied from the source's head and then holds
    // nothing but each parsed frame's header and payload, so its size is the head plus the sum of
    // those lengths.
    ASSERT_GE(recorded.size(), size_t(STREAM_HEAD_BYTES));
    EXPECT_EQ(std::memcmp(recorded.data(), source.info.szHead, STREAM_HEAD_BYTES), 0);
    size_t frameBytes = 0;
    for (const ParsedFrame &frame : source.frames) frameBytes += frame.header.size() + frame.payload.size();
    EXPECT_EQ(recorded.size(), STREAM_HEAD_BYTES + frameBytes);
    // Reading back needs the same tail, or the recording's last frame would stay unfinished.
    const ParsedStream back = ParseStream(Joined(recorded, sample.tail));
    EXPECT_EQ(back.info.dwVersion, sample.version);
    EXPECT_TRUE(back.frames == source.frames) << back.frames.size() << " frames read back of " << source.frames.size();
    std::remove(path.c_str());
  }
}

TEST(RzRecord, APlayedStreamIsRecordedAsItPlaysIntoAWindow) {
  if (!TestWindow::Available()) GTEST_SKIP() << "no display";
  TestWindow window(176, 144);
  // The expected size is the head plus every frame's header and payload.
  const ParsedStream source = ParseStream(Recording());
  size_t expectedSize = STREAM_HEAD_BYTES;
  for (const ParsedFrame &frame : source.frames) expectedSize += frame.header.size() + frame.payload.size();
  const std::string path = TempPath("played.v30");
  PLAY_HANDLE handle = nullptr;
  ASSERT_EQ(RZ_OpenStream(Recording().data(), 1024, 0, &handle), RZ_OK);
  ASSERT_EQ(RZ_StartRecord(handle, path.c_str()), RZ_OK);
  ASSERT_EQ(RZ_Play(handle, window.Handle()), RZ_OK);
  // Exponent 3 plays at 8x.
  ASSERT_EQ(RZ_SetSpeed(handle, 3), RZ_OK);
  ASSERT_EQ(RZ_InputData(handle, Recording().data(), DWORD(Recording().size())), RZ_OK);
  // The file exists from RZ_StartRecord on, so the size can be polled until every frame has been
  // written.
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::file_size(path) >= expectedSize; }));
  // Closing stops the recording with the handle.
  ASSERT_EQ(RZ_CloseStream(handle), RZ_OK);
  const ParsedStream back = ParseStream(ReadAll(path));
  EXPECT_EQ(back.info.dwVersion, STREAM_VERSION_THREE);
  EXPECT_TRUE(back.frames == source.frames) << back.frames.size() << " frames read back of " << source.frames.size();
  std::remove(path.c_str());
}

// Looks through this process's open descriptors for one whose link target is exactly `path`. The
// error_code keeps a descriptor that closes during the scan from throwing.
bool FileIsOpen(const std::string &path) {
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
  }
  return false;
}

TEST_F(RzStream, ANewRecordingClosesTheOneBeforeAndStopMeansStopped) {
  const std::string first = TempPath("first.v30"), second = TempPath("second.v30");
  ASSERT_EQ(RZ_StartRecord(handle_, first.c_str()), RZ_OK);
  EXPECT_TRUE(FileIsOpen(first));
  EXPECT_EQ(RZ_StartRecord(handle_, "/nonexistent-folder/x.v30"), RZ_E_CREATE_FILE);
  // A new file that cannot be created leaves the old recording running.
  EXPECT_TRUE(FileIsOpen(first));  // a new file that cannot be made leaves the old one running
  ASSERT_EQ(RZ_StartRecord(handle_, second.c_str()), RZ_OK);
  EXPECT_FALSE(FileIsOpen(first));
  EXPECT_TRUE(FileIsOpen(second));
  // Only the head was written before the switch, since no frames were input yet.
  EXPECT_EQ(ReadAll(first).size(), size_t(STREAM_HEAD_BYTES));
  ASSERT_EQ(RZ_StopRecord(handle_), RZ_OK);
  EXPECT_FALSE(FileIsOpen(second));
  EXPECT_EQ(RZ_StopRecord(handle_), RZ_OK);  // nothing running
  // Frames taken after the stop are not recorded.
  SetPullMode(handle_);
  InputAll();
  PullAll(handle_);
  // Frames taken after the stop never reach the file, so only the head remains.
  EXPECT_EQ(ReadAll(second).size(), size_t(STREAM_HEAD_BYTES));
  // /dev/full opens but refuses the head write, and that failure is reported as a creation error.
  EXPECT_EQ(RZ_StartRecord(handle_, "/dev/full"), RZ_E_CREATE_FILE);  // the head cannot be written
  std::remove(first.c_str());
  std::remove(second.c_str());
}

TEST_F(RzStream, ARecordingStartedAgainIntoItsOwnFileHoldsTheFramesFromThenOn) {
  const ParsedStream source = ParseStream(Recording());
  ASSERT_GT(source.frames.size(), 6u);
  const std::string path = TempPath("again.v30");
  SetPullMode(handle_);
  // Recording starts before input, and the first three decode frames are pulled under it.
  ASSERT_EQ(RZ_StartRecord(handle_, path.c_str()), RZ_OK);
  InputAll();
  PLAY_DECODE_FRAME *frame = nullptr;
  for (int i = 0; i < 3; ++i) {
    ASSERT_GE(Play_GetDecodeFrame(handle_, 0, &frame), 0);
    Play_FreeDecodeFrame(handle_, frame);
  }
  // Restarting into the same file begins it anew, with the frames taken from here on.
  ASSERT_EQ(RZ_StartRecord(handle_, path.c_str()), RZ_OK);
  PullAll(handle_);
  ASSERT_EQ(RZ_StopRecord(handle_), RZ_OK);
  const ParsedStream back = ParseStream(ReadAll(path));
  ASSERT_FALSE(back.frames.empty());
  // The frames after the restart, and nothing of the recording before it.
  const std::vector<ParsedFrame> later(source.frames.end() - std::ptrdiff_t(back.frames.size()), source.frames.end());
  EXPECT_TRUE(back.frames == later);
  EXPECT_LT(back.frames.size(), source.frames.size());
  std::remove(path.c_str());
}

// Lets this process write files of at most `bytes` bytes while alive.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process. Only the soft limit changes, and the old limits are restored when the object is
    // destroyed.
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(RzStream, AFailedRecordingWriteIsReportedAndLeavesWholeFrames) {
  if (!TestWindow::Available()) GTEST_SKIP() << "no display";
  TestWindow window(64, 64);
  const ParsedStream source = ParseStream(Recording());
  ASSERT_GT(source.frames.size(), 3u);
  // Room for the head and the first two frames and a part of the third.
  const size_t whole = STREAM_HEAD_BYTES + source.frames[0].header.size() + source.frames[0].payload.size() +
                       source.frames[1].header.size() + source.frames[1].payload.size();
  const std::string path = TempPath("limited.v30");
  // Posts kRecordFullMessage when a recording write fails.
  ASSERT_EQ(RZ_SetMessage(handle_, RZ_MSG_RECORD_FULL, window.Handle(), kRecordFullMessage), RZ_OK);
  {
    // The limit holds only inside this block; it is restored before the reads below.
    FileSizeLimit limit(whole + source.frames[2].header.size() + 1);
    ASSERT_EQ(RZ_StartRecord(handle_, path.c_str()), RZ_OK);
    SetPullMode(handle_);
    InputAll();
    PullAll(handle_);
  }
  Posted posted;
  ASSERT_TRUE(WaitPosted(window, &posted));
  EXPECT_EQ(posted.message, kRecordFullMessage);
  EXPECT_EQ(posted.lParam, LPARAM(handle_));
  // After the failed write, stopping is answered with failure.
  EXPECT_EQ(RZ_StopRecord(handle_), RZ_E_FAIL);
  // Only once, not for every later frame.
  EXPECT_FALSE(WaitPosted(window, &posted, 200));
  // The partly written third frame was cut away, so the file ends exactly after the second frame.
  EXPECT_EQ(ReadAll(path).size(), whole);
  const ParsedStream back = ParseStream(ReadAll(path));
  ASSERT_EQ(back.frames.size(), 2u);
  EXPECT_TRUE(back.frames[0] == source.frames[0]);
  EXPECT_TRUE(back.frames[1] == source.frames[1]);
  std::remove(path.c_str());
}

// ---- files ----

// A recording written to a file, removed with the object.
class SampleFile {
 public:
  // Writes the bytes at construction and removes the file at destruction; copying is deleted so
  // only one object ever removes it.
  SampleFile(const std::string &name, const std::vector<uint8_t> &bytes) : path_(TempPath(name)) {
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~SampleFile() { std::remove(path_.c_str()); }
  SampleFile(const SampleFile &) = delete;
  SampleFile &operator=(const SampleFile &) = delete;
  const char *Path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// A V30 recording of 2.4 s.
const std::vector<uint8_t> &LongerRecording() {
  // Built once on first use: 60 video frames at 40 ms each is 2.4 s, with 60 audio packets.
  static const std::vector<uint8_t> bytes = [] {
    fixtures::v30::RecordingRecipe recipe;
    recipe.video.frames = 60;
    recipe.video.gop = 12;
    recipe.audio = fixtures::AudioRecipe{};
    recipe.audio->packets = 60;
    return fixtures::v30::MakeRecording(recipe).bytes;
  }();
  return bytes;
}

TEST(RzFile, FilesThatAreNoRecordingOrMissingAreRefused) {
  const SampleFile zeros("zeros.bin", std::vector<uint8_t>(4096, 0));
  // The handle starts non-null so the test sees that failure writes null. Zeros are refused as a
  // file format error, and a missing file as plain failure.
  PLAY_HANDLE handle = reinterpret_cast<PLAY_HANDLE>(1);
  EXPECT_EQ(RZ_OpenFile(zeros.Path(), &handle), RZ_E_FILE_FORMAT);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(RZ_OpenFile(TempPath("missing.v30").c_str(), &handle), RZ_E_FAIL);
}

TEST(RzFile, PlaysToTheEndPostingTheFileEndWhileRecordingEveryFrame) {
  if (!TestWindow::Available()) GTEST_SKIP() << "no display";
  TestWindow window(176, 144);
  const SampleFile file("file.v30", LongerRecording());
  const ParsedStream source = ParseStream(LongerRecording());
  PLAY_HANDLE handle = nullptr;
  ASSERT_EQ(RZ_OpenFile(file.Path(), &handle), RZ_OK);
  // File duration is known only once the file index is complete, so the test waits for that before
  // asking.
  ASSERT_TRUE(WaitUntil([&] { return U32Attribute(handle, PLAY_ATTR_FILE_INDEX_COMPLETED) != 0; }));
  LONG seconds = 0;
  ASSERT_EQ(RZ_GetFileTime(handle, &seconds), RZ_OK);
  EXPECT_EQ(seconds, LONG(U32Attribute(handle, PLAY_ATTR_FILE_DURATION) / 1000));
  // The duration in whole seconds: 2400 ms / 1000 = 2.
  EXPECT_EQ(seconds, 2);

  ASSERT_EQ(RZ_SetMessage(handle, RZ_MSG_FILE_END, window.Handle(), kFileEndMessage), RZ_OK);
  const std::string path = TempPath("from-file.v30");
  ASSERT_EQ(RZ_StartRecord(handle, path.c_str()), RZ_OK);
  ASSERT_EQ(RZ_Play(handle, window.Handle()), RZ_OK);
  // Exponent 2 plays at 4x, shortening the wait for the file end.
  ASSERT_EQ(RZ_SetSpeed(handle, 2), RZ_OK);
  Posted posted;
  ASSERT_TRUE(WaitPosted(window, &posted));
  EXPECT_EQ(posted.message, kFileEndMessage);
  // The file-end message carries no wParam and the handle as lParam.
  EXPECT_EQ(posted.wParam, 0u);
  EXPECT_EQ(posted.lParam, LPARAM(handle));
  ASSERT_EQ(RZ_StopRecord(handle), RZ_OK);
  const std::vector<uint8_t> recorded = ReadAll(path);
  ASSERT_GE(recorded.size(), size_t(STREAM_HEAD_BYTES));
  EXPECT_EQ(std::memcmp(recorded.data(), source.info.szHead, STREAM_HEAD_BYTES), 0);
  // The file ends once its last picture is shown: the sound after it is
  // never taken from the parser, so it is not recorded.
  std::vector<ParsedFrame> taken = source.frames;
  while (!taken.empty() && taken.back().type == FRAME_TYPE_AUDIO) taken.pop_back();
  const ParsedStream back = ParseStream(recorded);
  EXPECT_EQ(back.info.dwVersion, STREAM_VERSION_THREE);
  EXPECT_TRUE(back.frames == taken) << back.frames.size() << " frames read back of " << taken.size();

  // Seeks by seconds and single steps on the indexed file.
  ASSERT_EQ(RZ_SetPlayTime(handle, 1), RZ_OK);
  EXPECT_EQ(RZ_SetPlayTime(handle, 1000), RZ_E_FAIL);
  ASSERT_EQ(RZ_OneByOne(handle), RZ_OK);
  EXPECT_EQ(U32Attribute(handle, PLAY_ATTR_STATE), PLAY_STATE_PAUSE);
  const DWORD index = U32Attribute(handle, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX);
  ASSERT_EQ(RZ_OneByOne(handle), RZ_OK);
  // Each forward step moves the shown video frame index by one, and each step back returns it.
  EXPECT_EQ(U32Attribute(handle, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), index + 1);
  ASSERT_EQ(RZ_OneByOneBack(handle), RZ_OK);
  EXPECT_EQ(U32Attribute(handle, PLAY_ATTR_PLAY_VIDEO_FRAME_INDEX), index);
  EXPECT_EQ(RZ_CloseFile(handle), RZ_OK);
  std::remove(path.c_str());
}

TEST(RzFile, ARecordingIsNeverMadeOverTheFileThatIsPlayed) {
  const SampleFile file("played.v30", LongerRecording());
  const std::string link = TempPath("played-link.v30");
  // A link to the played file: refusing it shows the check compares the file itself and not only
  // the path string.
  ASSERT_EQ(symlink(file.Path(), link.c_str()), 0);
  PLAY_HANDLE handle = nullptr;
  ASSERT_EQ(RZ_OpenFile(file.Path(), &handle), RZ_OK);
  for (const char *name : {file.Path(), link.c_str()}) {
    // Both the played path and its link are refused before anything is written.
    EXPECT_EQ(RZ_StartRecord(handle, name), RZ_E_CREATE_FILE) << name;
  }
  EXPECT_EQ(ReadAll(file.Path()), LongerRecording()) << "the played file is untouched";
  // Another file still records.
  const std::string path = TempPath("beside-played.v30");
  EXPECT_EQ(RZ_StartRecord(handle, path.c_str()), RZ_OK);
  EXPECT_EQ(RZ_StopRecord(handle), RZ_OK);
  EXPECT_EQ(RZ_CloseFile(handle), RZ_OK);
  std::remove(path.c_str());
  std::remove(link.c_str());
}

TEST(RzFile, ARookRecordingBeginsWithItsFirstFrame) {
  const fixtures::rook::Image image = fixtures::rook::MakeRecording(10);
  const SampleFile file("file.rook", image.bytes);
  PLAY_HANDLE handle = nullptr;
  ASSERT_EQ(RZ_OpenFile(file.Path(), &handle), RZ_OK);
  // Pull mode on a file needs no input: frames are pulled from the opened file directly.
  const std::string path = TempPath("from-rook");
  ASSERT_EQ(RZ_StartRecord(handle, path.c_str()), RZ_OK);
  SetPullMode(handle);
  PullAll(handle);
  ASSERT_EQ(RZ_StopRecord(handle), RZ_OK);
  ASSERT_EQ(RZ_CloseFile(handle), RZ_OK);
  // Every frame up to the last picture, whose showing ends the file.
  std::vector<fixtures::RecordedFrame> taken = image.frames;
  while (!taken.empty() && taken.back().frameType == FRAME_TYPE_AUDIO) taken.pop_back();
  std::vector<uint8_t> expected;
  // A Rook frame is recorded as its header bytes, copied from the file at its position, followed
  // by its payload; the recording is these frames in order with no head before them.
  for (const fixtures::RecordedFrame &frame : taken) {
    const auto start = image.bytes.begin() + std::ptrdiff_t(frame.position);
    expected.insert(expected.end(), start, start + frame.headerLength);
    expected.insert(expected.end(), frame.payload.begin(), frame.payload.end());
  }
  EXPECT_EQ(ReadAll(path), expected);
  std::remove(path.c_str());
}

}  // namespace
