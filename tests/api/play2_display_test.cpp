// The QV_PLAY2_ family with pictures in a real window: viewports, the DC
// render callback and the three snapshot kinds, read back and compared with
// the picture shown, as an outside program uses them through libkorvex.so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "korvex/api/korvex.h"
#include "tests/api/client_support.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/test_window.h"
#include "tests/support/wait_until.h"
#include "tests/support/window_checks.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Rgb;
using testing_support::TestWindow;

std::vector<uint8_t> ReadAll(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

uint32_t U32(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

struct DrawLog {
  std::atomic<int> draws{0};
  std::atomic<int> bad{0};
  static void OnDraw(PLAY_HANDLE, HDC dc, const VIEWPORT_INFO *viewport, void *user) {
    auto *self = static_cast<DrawLog *>(user);
    if (dc == nullptr || viewport == nullptr || viewport->dwViewportId != 1) ++self->bad;
    ++self->draws;
  }
};

// A player showing `recording` in `window` to its last picture.
class ShownRecording {
 public:
  ShownRecording(const std::vector<uint8_t> &recording, const TestWindow &window, DrawLog *draws = nullptr) {
    if (QV_PLAY2_OpenStream(&handle_, recording.data(), 1024) < 0) return;
    EXPECT_GE(QV_PLAY2_SetEnableFlag(handle_, PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_DISPLAY), 0);
    VIEWPORT_INFO viewport{};
    viewport.dwSize = sizeof(viewport);
    viewport.dwViewportId = 1;
    viewport.hWnd = window.Handle();
    EXPECT_EQ(QV_PLAY2_AddViewport(handle_, &viewport), 0);
    PLAY2_SNAPSHOT_BUFFER early{};
    firstSnapshot_ = QV_PLAY2_SnapshotToMemory(handle_, &early);
    if (draws != nullptr) { EXPECT_EQ(QV_PLAY2_RegisterDcRenderCallback(handle_, &DrawLog::OnDraw, draws), 0); }
    EXPECT_GE(QV_PLAY2_SetSpeed(handle_, 4.0f), 0);
    EXPECT_GE(QV_PLAY2_InputData(handle_, recording.data(), DWORD(recording.size())), 0);
    EXPECT_GE(QV_PLAY2_Play(handle_), 0);
  }
  ~ShownRecording() {
    if (handle_ != nullptr) { EXPECT_EQ(QV_PLAY2_Close(handle_), 0); }
  }
  // Waits for the last picture, `last`, to be the one shown: every picture
  // up to it played, and the display queue emptied (every picture before it
  // and then it too has had its time; it stays on).
  bool WaitForPicture(DWORD last) {
    DWORD index = 0;
    DISPLAY_STATUS status{};
    status.dwSize = sizeof(status);
    return testsupport::WaitUntil([&] {
      return QV_PLAY2_GetPlayVideoFrameIndex(handle_, &index) == 0 && index >= last &&
             QV_PLAY2_GetDisplayStatus(handle_, &status) == 0 && status.dwPresented >= last + 1;
    });
  }
  PLAY_HANDLE Handle() const { return handle_; }
  LONG FirstSnapshot() const { return firstSnapshot_; }

 private:
  PLAY_HANDLE handle_ = nullptr;
  LONG firstSnapshot_ = 0;
};

// The Y plane of a JPEG image, decoded by libavcodec.
std::vector<uint8_t> JpegLuma(const std::vector<uint8_t> &jpeg, int *width, int *height) {
  std::vector<uint8_t> luma;
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext *context = avcodec_alloc_context3(codec);
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  if (avcodec_open2(context, codec, nullptr) == 0 && av_new_packet(packet, int(jpeg.size())) == 0) {
    std::memcpy(packet->data, jpeg.data(), jpeg.size());
    if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0) {
      *width = frame->width;
      *height = frame->height;
      for (int y = 0; y < frame->height; ++y)
        luma.insert(luma.end(), frame->data[0] + y * frame->linesize[0],
                    frame->data[0] + y * frame->linesize[0] + frame->width);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return luma;
}

class Play2Display : public testing::Test {
 protected:
  void SetUp() override {
    if (!TestWindow::Available()) GTEST_SKIP() << "no X display";
    dir_ = fs::temp_directory_path() / ("korvex_play2_display_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(Play2Display, ShowsPicturesAndSnapshotsMatchThePictureShown) {
  TestWindow window(176, 144);
  DrawLog draws;
  ShownRecording shown(api_test::Recording(), window, &draws);
  ASSERT_NE(shown.Handle(), nullptr);
  const PLAY_HANDLE h = shown.Handle();
  EXPECT_EQ(shown.FirstSnapshot(), PLAY_E_FAIL) << "no picture shown yet";
  ASSERT_TRUE(shown.WaitForPicture(11));
  EXPECT_GT(draws.draws.load(), 0);
  EXPECT_EQ(draws.bad.load(), 0);
  DWORD count = 0;
  ASSERT_EQ(QV_PLAY2_GetViewport(h, nullptr, &count), 0);
  EXPECT_EQ(count, 1u);
  DISPLAY_STATUS status{};
  ASSERT_EQ(QV_PLAY2_GetDisplayStatus(h, &status), 0);
  EXPECT_EQ(status.dwSize, sizeof(DISPLAY_STATUS));
  EXPECT_GT(status.dwPresented, 0u);

  // Memory: a size query leaves the header alone, one byte short is refused.
  const DWORD needed = 176 * 3 * 144;
  PLAY2_SNAPSHOT_BUFFER snapshot;
  std::memset(&snapshot, 0x11, sizeof(snapshot));
  snapshot.pBuffer = nullptr;
  ASSERT_EQ(QV_PLAY2_SnapshotToMemory(h, &snapshot), 0);
  EXPECT_EQ(snapshot.dwBufferSize, needed);
  EXPECT_EQ(snapshot.stBmpHeader.biSize, 0x11111111u);
  std::vector<uint8_t> pixels(needed);
  snapshot.pBuffer = pixels.data();
  snapshot.dwBufferSize = needed - 1;
  EXPECT_EQ(QV_PLAY2_SnapshotToMemory(h, &snapshot), PLAY_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(snapshot.dwBufferSize, needed);
  ASSERT_EQ(K_PLAY2_SnapshotToMemory(h, &snapshot), 0);
  EXPECT_EQ(snapshot.stBmpHeader.biSize, 40u);
  EXPECT_EQ(snapshot.stBmpHeader.biWidth, 176);
  EXPECT_EQ(snapshot.stBmpHeader.biHeight, -144);
  EXPECT_EQ(snapshot.stBmpHeader.biBitCount, 24);
  EXPECT_EQ(snapshot.stBmpHeader.biCompression, 0u);
  // Top-down rows of blue, green, red: the same colours as the window (the
  // library's puts may reach the server after the test's reads).
  for (const auto &[x, y] : {std::pair{10, 10}, std::pair{88, 72}, std::pair{160, 130}}) {
    const uint8_t *p = pixels.data() + (y * 176 + x) * 3;
    EXPECT_TRUE(testing_support::ShowsNear(window, x, y, Rgb{p[2], p[1], p[0]}, 24)) << x << "," << y;
  }

  // BMP: the memory bitmap behind a file and an info header.
  const fs::path bmp = dir_ / "shot.bmp", bmpA = dir_ / "shot_a.bmp";
  ASSERT_EQ(QV_PLAY2_SnapshotToBmpFileW(h, Wide(bmp.string()).c_str()), 0);
  ASSERT_EQ(K_PLAY2_SnapshotToBmpFileA(h, bmpA.string().c_str()), 0);
  const std::vector<uint8_t> file = ReadAll(bmp);
  ASSERT_EQ(file.size(), 54u + needed);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(U32(file, 2), 54u + needed);
  EXPECT_EQ(U32(file, 10), 54u);
  EXPECT_EQ(int32_t(U32(file, 22)), -144);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), file.begin() + 54));
  EXPECT_EQ(ReadAll(bmpA), file);

  // JPEG: one image of the picture; the quality makes no difference.
  const fs::path low = dir_ / "low.jpg", high = dir_ / "high.jpg";
  ASSERT_EQ(QV_PLAY2_SnapshotToJpegFileW(h, Wide(low.string()).c_str(), 10), 0);
  ASSERT_EQ(QV_PLAY2_SnapshotToJpegFileA(h, high.string().c_str(), 90), 0);
  const std::vector<uint8_t> jpeg = ReadAll(low);
  EXPECT_EQ(ReadAll(high), jpeg);
  int width = 0, height = 0;
  const std::vector<uint8_t> luma = JpegLuma(jpeg, &width, &height);
  ASSERT_EQ(width, 176);
  ASSERT_EQ(height, 144);
  double difference = 0;
  for (size_t i = 0; i < luma.size(); ++i) {
    const uint8_t *p = pixels.data() + i * 3;
    difference += std::abs(luma[i] - (0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]));
  }
  EXPECT_LT(difference / double(luma.size()), 12.0);

  // Files that cannot be made or written.
  EXPECT_EQ(QV_PLAY2_SnapshotToBmpFileW(h, u"/dev/full"), PLAY_E_DISK_FULL);
  EXPECT_EQ(QV_PLAY2_SnapshotToJpegFileW(h, u"/dev/full", 0), PLAY_E_DISK_FULL);
  const fs::path nowhere = dir_ / "missing" / "shot.bmp";
  EXPECT_EQ(QV_PLAY2_SnapshotToBmpFileA(h, nowhere.string().c_str()), PLAY_E_OPEN_FAILED);
  EXPECT_EQ(QV_PLAY2_SnapshotToJpegFileA(h, nowhere.string().c_str(), 0), PLAY_E_OPEN_FAILED);
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_EQ(QV_PLAY2_SnapshotToBmpFileW(h, nullptr), PLAY_E_NULL_POINTER);
  EXPECT_EQ(QV_PLAY2_SnapshotToJpegFileA(h, nullptr, 0), PLAY_E_NULL_POINTER);
  EXPECT_EQ(QV_PLAY2_SnapshotToMemory(h, nullptr), PLAY_E_NULL_POINTER);

  ASSERT_EQ(QV_PLAY2_RemoveViewport(h, 1), 0);
  ASSERT_EQ(QV_PLAY2_GetViewport(h, nullptr, &count), 0);
  EXPECT_EQ(count, 0u);
}

// Pictures whose rows libswscale converts in whole steps and not, up to
// full HD: the memory snapshot fills a buffer of exactly the size it asks
// for, ending at a protected page, up to its last column and row, which the
// JPEG (made from the picture without libswscale) confirms.
TEST_F(Play2Display, SnapshotsOfAnySizeFillBuffersOfExactlyTheSizeAskedFor) {
  for (const auto &[width, height] : {std::pair{100, 80}, std::pair{352, 288}, std::pair{720, 576},
                                      std::pair{1920, 1080}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    fixtures::v30::RecordingRecipe recipe;
    recipe.video.width = width;
    recipe.video.height = height;
    recipe.video.frames = 3;
    recipe.video.gop = 3;
    TestWindow window(width, height);
    ShownRecording shown(fixtures::v30::MakeRecording(recipe).bytes, window);
    ASSERT_NE(shown.Handle(), nullptr) << size;
    ASSERT_TRUE(shown.WaitForPicture(2)) << size;
    PLAY2_SNAPSHOT_BUFFER snapshot{};
    snapshot.dwSize = sizeof(snapshot);
    ASSERT_EQ(QV_PLAY2_SnapshotToMemory(shown.Handle(), &snapshot), 0) << size;
    ASSERT_EQ(snapshot.dwBufferSize, DWORD(width * 3 * height)) << size;
    testing_support::GuardedBytes pixels(snapshot.dwBufferSize);
    snapshot.pBuffer = pixels.data();
    ASSERT_EQ(QV_PLAY2_SnapshotToMemory(shown.Handle(), &snapshot), 0) << size;

    const fs::path jpegPath = dir_ / (size + ".jpg");
    ASSERT_EQ(QV_PLAY2_SnapshotToJpegFileA(shown.Handle(), jpegPath.string().c_str(), 90), 0) << size;
    int jpegWidth = 0, jpegHeight = 0;
    const std::vector<uint8_t> luma = JpegLuma(ReadAll(jpegPath), &jpegWidth, &jpegHeight);
    ASSERT_EQ(jpegWidth, width);
    ASSERT_EQ(jpegHeight, height);
    // Mean luma difference along the last column and the last row.
    auto difference = [&, width = width](int x, int y) {
      const uint8_t *p = pixels.data() + (size_t(y) * width + x) * 3;
      return std::abs(luma[size_t(y) * width + x] - (0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]));
    };
    double column = 0, row = 0;
    for (int y = 0; y < height; ++y) column += difference(width - 1, y);
    for (int x = 0; x < width; ++x) row += difference(x, height - 1);
    EXPECT_LT(column / height, 12.0) << size << ": the last column";
    EXPECT_LT(row / width, 12.0) << size << ": the last row";
  }
}

// The current picture as the memory snapshot gives it: top-down rows of
// blue, green, red. Empty when there is none.
std::vector<uint8_t> CurrentPicture(PLAY_HANDLE player, int *width, int *height) {
  DWORD pictureWidth = 0, pictureHeight = 0;
  if (QV_PLAY2_GetPictureSize(player, &pictureWidth, &pictureHeight) < 0) return {};
  PLAY2_SNAPSHOT_BUFFER snapshot{};
  snapshot.dwSize = sizeof(snapshot);
  std::vector<uint8_t> pixels(size_t(pictureWidth) * pictureHeight * 3);
  snapshot.pBuffer = pixels.data();
  snapshot.dwBufferSize = DWORD(pixels.size());
  if (pixels.empty() || QV_PLAY2_SnapshotToMemory(player, &snapshot) != 0) return {};
  *width = int(pictureWidth);
  *height = int(pictureHeight);
  return pixels;
}

// The mean difference of two pictures' bytes (rows as CurrentPicture gives
// them), and how large it is at least between two frames of the fixture's
// moving pattern rather than one picture decoded twice.
double MeanDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return a.empty() ? 0 : sum / double(a.size());
}
constexpr double kPicturesDiffer = 2;

// How far what a window of the given size shows is from a picture (rows as
// CurrentPicture gives them) stretched over the whole window: the mean
// difference of a colour channel over a grid of points. An empty window
// differs by about the picture's brightness; the picture drawn, by a few
// steps of conversion and scaling.
double DifferenceFromPicture(TestWindow &window, int windowWidth, int windowHeight, const std::vector<uint8_t> &bgr,
                             int width, int height) {
  constexpr int kGrid = 12;
  double sum = 0;
  for (int row = 0; row < kGrid; ++row)
    for (int column = 0; column < kGrid; ++column) {
      const int x = (2 * column + 1) * windowWidth / (2 * kGrid), y = (2 * row + 1) * windowHeight / (2 * kGrid);
      const uint8_t *p = bgr.data() + (size_t(y * height / windowHeight) * width + x * width / windowWidth) * 3;
      const Rgb shown = window.Pixel(x, y);
      sum += std::abs(shown.r - p[2]) + std::abs(shown.g - p[1]) + std::abs(shown.b - p[0]);
    }
  return sum / (kGrid * kGrid * 3);
}

// A picture stays current while nothing new comes: the player is paused, or
// its stream's input stopped. A window given to the player then is drawn
// with that picture at once, and again when it is resized or uncovered,
// not only when a next picture comes or the current one's time is over.
// A picture stepped to is made current at once, not after the paused one.
// Here each picture has 64 s (one picture a second, played at 1/64), far
// longer than any of the waits below.
class APictureStays {
 public:
  APictureStays() {
    fixtures::v30::RecordingRecipe recipe;
    recipe.video.fps = 1;
    recording_ = fixtures::v30::MakeRecording(recipe);
    file_ = std::make_unique<api_test::TempRecordingFile>(recording_.bytes);
  }

  // Plays the recording from a file (and pauses it) or as a stream that
  // gets its first three pictures and nothing more, until its second
  // picture is current; then gives it a second window.
  void Check(bool paused) {
    const std::vector<uint8_t> head(recording_.bytes.begin(), recording_.bytes.begin() + recording_.frames[3].position);
    PLAY_HANDLE h = nullptr;
    if (paused) {
      ASSERT_GE(QV_PLAY2_OpenFileW(&h, file_->Wide().c_str()), 0);
    } else {
      ASSERT_GE(QV_PLAY2_OpenStream(&h, head.data(), 1024), 0);
    }
    Closer closer{h};
    if (!paused) {
      ASSERT_GE(QV_PLAY2_InputData(h, head.data(), DWORD(head.size())), 0);
    }
    TestWindow first(176, 144);
    VIEWPORT_INFO viewport{};
    ASSERT_NO_FATAL_FAILURE(PlaySlowlyIn(h, first, &viewport));
    // The second picture is current once the first one's time is over.
    DWORD index = 0;
    DISPLAY_STATUS status{};
    status.dwSize = sizeof(status);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      return QV_PLAY2_GetPlayVideoFrameIndex(h, &index) == 0 && index >= 1 &&
             QV_PLAY2_GetDisplayStatus(h, &status) == 0 && status.dwPresented >= 1;
    }));
    if (paused) {
      ASSERT_GE(QV_PLAY2_Pause(h), 0);
      DWORD state = 0;
      ASSERT_EQ(QV_PLAY2_GetState(h, &state), 0);
      ASSERT_EQ(state, PLAY_STATE_PAUSE);
    }
    int width = 0, height = 0;
    const std::vector<uint8_t> picture = CurrentPicture(h, &width, &height);
    ASSERT_FALSE(picture.empty());
    const DWORD presented = status.dwPresented;

    TestWindow second(width, height, width + 20, 0);
    viewport.dwViewportId = 2;
    viewport.hWnd = second.Handle();
    ASSERT_EQ(QV_PLAY2_AddViewport(h, &viewport), 0);
    double difference = 0;
    auto shows = [&](int windowWidth, int windowHeight) {
      return testsupport::WaitUntil([&] {
        difference = DifferenceFromPicture(second, windowWidth, windowHeight, picture, width, height);
        return difference < 10;
      });
    };
    ASSERT_TRUE(shows(width, height)) << "added: " << difference;
    ASSERT_TRUE(second.Resize(width * 2, height * 2));
    EXPECT_TRUE(shows(width * 2, height * 2)) << "resized: " << difference;
    second.ClearWithExposures();
    EXPECT_TRUE(shows(width * 2, height * 2)) << "uncovered: " << difference;
    // It was the same picture all along: none came after it.
    ASSERT_EQ(QV_PLAY2_GetDisplayStatus(h, &status), 0);
    EXPECT_EQ(status.dwPresented, presented);
  }

  // Plays the file until its second picture is current, then takes a step
  // (which pauses first): the picture stepped to is current and in the
  // window at once, though the paused one had most of its 64 s left.
  void CheckStep(LONG (*step)(PLAY_HANDLE)) {
    PLAY_HANDLE h = nullptr;
    ASSERT_GE(QV_PLAY2_OpenFileW(&h, file_->Wide().c_str()), 0);
    Closer closer{h};
    TestWindow window(176, 144);
    VIEWPORT_INFO viewport{};
    ASSERT_NO_FATAL_FAILURE(PlaySlowlyIn(h, window, &viewport));
    // A step back seeks through the file's index.
    DWORD indexed = 0, index = 0;
    DISPLAY_STATUS status{};
    status.dwSize = sizeof(status);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      return QV_PLAY2_IsFileIndexCompleted(h, &indexed) == 0 && indexed == 1 &&
             QV_PLAY2_GetPlayVideoFrameIndex(h, &index) == 0 && index >= 1 &&
             QV_PLAY2_GetDisplayStatus(h, &status) == 0 && status.dwPresented >= 1;
    }));
    int width = 0, height = 0;
    const std::vector<uint8_t> before = CurrentPicture(h, &width, &height);
    ASSERT_FALSE(before.empty());
    ASSERT_GE(step(h), 0);
    DWORD state = 0;
    ASSERT_EQ(QV_PLAY2_GetState(h, &state), 0);
    ASSERT_EQ(state, PLAY_STATE_PAUSE);
    // The snapshot gives the current picture: a new one once the step's is
    // current, and then the window shows it.
    double change = 0, difference = 0;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      int w = 0, hgt = 0;
      const std::vector<uint8_t> shown = CurrentPicture(h, &w, &hgt);
      if (shown.size() != before.size()) return false;
      change = MeanDifference(shown, before);
      if (change < kPicturesDiffer) return false;
      difference = DifferenceFromPicture(window, 176, 144, shown, w, hgt);
      return difference < 10;
    })) << "change from the paused picture: "
        << change << ", window from the stepped one: " << difference;
  }

 private:
  // Shows the player's pictures in `window` (as viewport 1) and plays at
  // 1/64.
  static void PlaySlowlyIn(PLAY_HANDLE h, const TestWindow &window, VIEWPORT_INFO *viewport) {
    ASSERT_GE(QV_PLAY2_SetEnableFlag(h, PLAY_FLAG_VIDEO_DECODE | PLAY_FLAG_DISPLAY), 0);
    *viewport = VIEWPORT_INFO{};
    viewport->dwSize = sizeof(*viewport);
    viewport->dwViewportId = 1;
    viewport->hWnd = window.Handle();
    ASSERT_EQ(QV_PLAY2_AddViewport(h, viewport), 0);
    ASSERT_GE(QV_PLAY2_SetSpeed(h, 1.0f / 64), 0);
    ASSERT_GE(QV_PLAY2_Play(h), 0);
  }

  struct Closer {
    PLAY_HANDLE handle;
    ~Closer() {
      if (handle != nullptr) {
        EXPECT_EQ(QV_PLAY2_Close(handle), 0);
      }
    }
  };
  fixtures::v30::Recording recording_;
  std::unique_ptr<api_test::TempRecordingFile> file_;
};

TEST_F(Play2Display, AWindowGivenWhileAPictureStaysShowsItAtOnce) {
  APictureStays check;
  for (const auto &[name, paused] :
       {std::pair{"a paused file", true}, std::pair{"a stream whose input stopped", false}}) {
    SCOPED_TRACE(name);
    check.Check(paused);
  }
}

TEST_F(Play2Display, AStepWhilePausedShowsItsPictureAtOnce) {
  APictureStays check;
  for (const auto &[name, step] : {std::pair{"the next frame", &QV_PLAY2_SeekNextIndex},
                                   std::pair{"the previous frame", &QV_PLAY2_SeekPreviousIndex}}) {
    SCOPED_TRACE(name);
    check.CheckStep(step);
  }
}

TEST(Play2Snapshots, NeedThePlayersDisplay) {
  PLAY_HANDLE h = nullptr;
  ASSERT_GE(QV_PLAY2_OpenStream(&h, api_test::Recording().data(), 1024), 0);
  PLAY2_SNAPSHOT_BUFFER snapshot{};
  EXPECT_EQ(QV_PLAY2_SnapshotToMemory(h, &snapshot), PLAY_E_UNSUPPORTED);
  EXPECT_EQ(QV_PLAY2_SnapshotToBmpFileW(h, u"/tmp/never.bmp"), PLAY_E_UNSUPPORTED);
  EXPECT_EQ(QV_PLAY2_SnapshotToJpegFileW(h, u"/tmp/never.jpg", 0), PLAY_E_UNSUPPORTED);
  VIEWPORT_INFO viewport{};
  viewport.dwSize = sizeof(viewport) - 1;
  EXPECT_EQ(QV_PLAY2_AddViewport(h, &viewport), PLAY_E_BAD_SIZE);
  EXPECT_EQ(QV_PLAY2_AddViewport(h, nullptr), PLAY_E_NULL_POINTER);
  EXPECT_EQ(QV_PLAY2_Close(h), 0);
  EXPECT_EQ(QV_PLAY2_SnapshotToMemory(h, &snapshot), PLAY_E_INVALID_HANDLE);
}

}  // namespace
