// Texts recorders write into their recordings (on-screen texts, channel
// labels), drawn into the pictures an outside program pulls, on a desktop
// whose code page is UTF-8 as Linux desktops' are. Recorders write such
// texts in GBK whatever the desktop uses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvex/api/korvex.h"
#include "tools/fixtures/v10/v10_writer.h"
#include "tools/fixtures/v20/v20_writer.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

// The system code page follows the locale, read once on first need: set
// before any test asks the library anything.
class Utf8Desktop : public testing::Environment {
 public:
  void SetUp() override { setenv("LC_ALL", "C.UTF-8", 1); }
};
testing::Environment *const g_utf8Desktop = testing::AddGlobalTestEnvironment(new Utf8Desktop);

// The sample recording's channel label, 通道01, in each form it may take.
const std::string kGbkLabel = "\xCD\xA8\xB5\xC0" "01";
const std::string kUtf8Label = "\xE9\x80\x9A\xE9\x81\x93" "01";
// What a desktop that cannot read the GBK label shows instead.
const std::string kReplacedLabel = "??01";

struct Format {
  const char *name;
  // A recording whose key frames carry the label as `text`, `utf8` when the
  // format states that the text is UTF-8, else in the recorder's code page.
  std::vector<uint8_t> (*make)(const std::string &text, bool utf8);
};

const Format kFormats[] = {
    {"V30, blocks as in the sample recording",
     [](const std::string &text, bool) {
       fixtures::v30::RecordingRecipe recipe;
       recipe.video.frames = 2;
       recipe.keyFrameBlocks = {fixtures::v30::TimeBlock{8, 8, 0}, fixtures::v30::TextBlock{8, 24, "Camera 01"},
                                fixtures::v30::TextBlock{8, 40, text}};
       return fixtures::v30::MakeRecording(recipe).bytes;
     }},
    {"V20, a text block in the recorder's code page or in UTF-8",
     [](const std::string &text, bool utf8) {
       fixtures::v20::RecordingRecipe recipe;
       recipe.video.frames = 2;
       recipe.withAudio = false;
       recipe.keyFrameBlocks = {fixtures::v20::TextBlock{16, 48, text, utf8}};
       return fixtures::v20::MakeRecording(recipe).bytes;
     }},
    {"V10, a text line of the mode that gives lines as texts",
     [](const std::string &text, bool) {
       fixtures::VideoRecipe video;
       video.frames = 1;
       fixtures::v10::Line line;
       line.x = 16;
       line.y = 48;
       line.bytes.assign(text.begin(), text.end());
       fixtures::v10::VideoChunk chunk;
       chunk.width = uint16_t(video.width);
       chunk.height = uint16_t(video.height);
       chunk.osdMode = 3;
       chunk.lines = {line};
       chunk.payload = fixtures::EncodeVideo(video).at(0).bytes;
       std::vector<uint8_t> bytes(64, 0);
       std::memcpy(bytes.data(), "QVTKBMTW", 8);
       const std::vector<uint8_t> frame = fixtures::v10::ChunkBytes(chunk);
       bytes.insert(bytes.end(), frame.begin(), frame.end());
       // The next chunk's id ends the frame.
       const std::vector<uint8_t> next = fixtures::v10::ChunkId(false);
       bytes.insert(bytes.end(), next.begin(), next.end());
       bytes.insert(bytes.end(), 4, 0);
       return bytes;
     }},
};

// The first picture of a recording as a stream player in pull mode hands it
// out, with its on-screen texts drawn in.
std::vector<uint8_t> FirstPicture(const std::vector<uint8_t> &recording) {
  PLAY_HANDLE handle = nullptr;
  EXPECT_GE(QV_PLAY2_OpenStream(&handle, recording.data(), 1024), 0);
  if (handle == nullptr) return {};
  std::vector<uint8_t> picture;
  EXPECT_GE(QV_PLAY2_SetEnableFlag(handle, PLAY_FLAG_PULL_MODE | PLAY_FLAG_VIDEO_DECODE), 0);
  EXPECT_GE(QV_PLAY2_InputData(handle, recording.data(), DWORD(recording.size())), 0);
  PLAY2_FRAME_INFO info{};
  if (QV_PLAY2_GetDecodeFrame(handle, 0, &info) == 0) {
    EXPECT_EQ(info.dwFrameType, FRAME_TYPE_I);
    if (info.video.pPicture != nullptr)
      picture.assign(info.video.pPicture, info.video.pPicture + info.video.dwPictureLen);
    EXPECT_EQ(QV_PLAY2_FreeDecodeFrame(handle, &info), 0);
  }
  EXPECT_EQ(QV_PLAY2_Close(handle), 0);
  return picture;
}

TEST(RecordedTexts, AGbkLabelIsDrawnAsItsCharactersNotAsReplacements) {
  for (const Format &format : kFormats) {
    SCOPED_TRACE(format.name);
    const std::vector<uint8_t> gbk = FirstPicture(format.make(kGbkLabel, false));
    const std::vector<uint8_t> utf8 = FirstPicture(format.make(kUtf8Label, true));
    const std::vector<uint8_t> replaced = FirstPicture(format.make(kReplacedLabel, false));
    ASSERT_FALSE(gbk.empty());
    ASSERT_EQ(gbk.size(), utf8.size());
    ASSERT_EQ(gbk.size(), replaced.size());
    EXPECT_NE(utf8, replaced) << "the label's characters and the replacements must be told apart";
    EXPECT_TRUE(gbk == utf8) << "the GBK label is not drawn as 通道01";
    EXPECT_TRUE(gbk != replaced) << "the GBK label is drawn as replacements";
  }
}

// Paths are not texts of a recording: a path given to an A function follows
// the system code page and is never guessed to be GBK.
TEST(RecordedTexts, PathsGivenToTheAFunctionsKeepToTheSystemCodePage) {
  const std::string folder = std::filesystem::temp_directory_path() / ("korvex_texts_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string utf8Path = folder + "/" + kUtf8Label + ".v30";
  const std::vector<uint8_t> recording = kFormats[0].make("Camera 01", false);
  std::ofstream(utf8Path, std::ios::binary)
      .write(reinterpret_cast<const char *>(recording.data()), std::streamsize(recording.size()));
  PLAY_HANDLE handle = nullptr;
  EXPECT_GE(QV_PLAY2_OpenFileA(&handle, utf8Path.c_str()), 0) << "the path in the system code page";
  if (handle != nullptr) {
    EXPECT_EQ(QV_PLAY2_Close(handle), 0);
  }
  handle = nullptr;
  const std::string gbkPath = folder + "/" + kGbkLabel + ".v30";
  EXPECT_LT(QV_PLAY2_OpenFileA(&handle, gbkPath.c_str()), 0) << "the same name in GBK names no file here";
  if (handle != nullptr) QV_PLAY2_Close(handle);
  std::filesystem::remove_all(folder);
}

}  // namespace
