// Merging recordings through Play_MergeFileW and the QV_PLAY2_ merge
// functions, as an outside program calls them: the argument checks, the
// output refused when it is one of the inputs under any name, and merged
// recordings played back as V30 files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "korvex/api/korvex.h"
#include "tools/fixtures/v30/v30_recording.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Each byte of the narrow path becomes one UTF-16 unit, which matches the path's text only while
// every character is ASCII.
std::u16string Wide(const fs::path &path) {
  const std::string text = path.string();
  return std::u16string(text.begin(), text.end());
}

// Builds a recording with `frames` pictures in groups of `gop` and one audio packet per picture;
// for example, Recording(25, 12, 6) gives 12 pictures in two groups of 6 and 12 audio packets.
std::vector<uint8_t> Recording(int fps, int frames, int gop) {
  fixtures::v30::RecordingRecipe recipe;
  recipe.video.fps = fps;
  recipe.video.frames = frames;
  recipe.video.gop = gop;
  recipe.audio = fixtures::AudioRecipe{};
  recipe.audio->packets = frames;
  return fixtures::v30::MakeRecording(recipe).bytes;
}

class Merge : public testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes that run at once apart, and the "sub"
    // folder is made so that the path sub/.. in the aliasing test leads back to this folder.
    dir_ = fs::temp_directory_path() / ("korvex_merge_" + std::to_string(getpid()));
    fs::create_directories(dir_ / "sub");
    a_ = dir_ / "a.v30";
    b_ = dir_ / "b.v30";
    WriteAll(a_, Recording(25, 12, 6));
    WriteAll(b_, Recording(25, 12, 6));
  }
  void TearDown() override {
    // The error_code overload of remove_all reports failure through `ignored` instead of throwing,
    // so cleanup cannot fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_, a_, b_;
};

TEST_F(Merge, RefusesBadArgumentsBeforeAnyFileIsTouched) {
  const std::u16string a = Wide(a_), b = Wide(b_), out = Wide(dir_ / "out.v30");
  const char16_t *both[] = {a.c_str(), b.c_str()};
  // The array holds two entries and its second is null, so the count of 2 reaches the null.
  const char16_t *withNull[] = {a.c_str(), nullptr};
  struct Case {
    const char *what;
    const char16_t *output;
    const char16_t *const *inputs;
    DWORD count;
  } const cases[] = {
      {"one input", out.c_str(), both, 1},
      {"no inputs", out.c_str(), both, 0},
      {"null output", nullptr, both, 2},
      {"null input array", out.c_str(), nullptr, 2},
      {"null input", out.c_str(), withNull, 2},
  };
  // All three wide entry points must answer the same code for each case, and `c.what` names the
  // case that failed.
  for (const Case &c : cases) {
    EXPECT_EQ(Play_MergeFileW(c.output, c.inputs, c.count), PLAY_E_INVALID_ARG) << c.what;
    EXPECT_EQ(QV_PLAY2_MergeFileW(c.output, c.inputs, c.count), PLAY_E_INVALID_ARG) << c.what;
    EXPECT_EQ(K_PLAY2_MergeFileW(c.output, c.inputs, c.count), PLAY_E_INVALID_ARG) << c.what;
  }
  const std::string aa = a_.string(), out8 = (dir_ / "out.v30").string();
  const char *ansi[] = {aa.c_str(), nullptr};
  EXPECT_EQ(QV_PLAY2_MergeFileA(out8.c_str(), ansi, 0), PLAY_E_INVALID_ARG);
  EXPECT_EQ(QV_PLAY2_MergeFileA(nullptr, ansi, 2), PLAY_E_INVALID_ARG);
  EXPECT_EQ(QV_PLAY2_MergeFileA(out8.c_str(), nullptr, 2), PLAY_E_INVALID_ARG);
  // A count of 2 reaches the null second name in `ansi`.
  EXPECT_EQ(K_PLAY2_MergeFileA(out8.c_str(), ansi, 2), PLAY_E_INVALID_ARG);
  // No output file after every call shows that each refusal came before the output was created.
  EXPECT_FALSE(fs::exists(dir_ / "out.v30"));
}

TEST_F(Merge, TheOutputMayNotBeAnInputUnderAnyName) {
  const std::vector<uint8_t> original = ReadAll(a_);
  fs::create_symlink(a_, dir_ / "link.v30");
  fs::create_hard_link(a_, dir_ / "hard.v30");
  // Five names for a_: the path itself, a symbolic link, a hard link, a path through sub/.., and a
  // path relative to the working folder.
  const fs::path names[] = {a_, dir_ / "link.v30", dir_ / "hard.v30", dir_ / "sub" / ".." / "a.v30",
                            fs::relative(a_, fs::current_path())};
  const std::u16string a = Wide(a_), b = Wide(b_);
  for (const fs::path &name : names) {
    const std::u16string output = Wide(name);
    // a comes second here and first in the ANSI inputs, so a refusal cannot depend on where the
    // input stands in the list.
    const char16_t *inputs[] = {b.c_str(), a.c_str()};
    EXPECT_EQ(Play_MergeFileW(output.c_str(), inputs, 2), PLAY_E_INVALID_ARG) << name;
    const std::string ansiOutput = name.string(), ansiA = a_.string(), ansiB = b_.string();
    const char *ansiInputs[] = {ansiA.c_str(), ansiB.c_str()};
    EXPECT_EQ(QV_PLAY2_MergeFileA(ansiOutput.c_str(), ansiInputs, 2), PLAY_E_INVALID_ARG) << name;
  }
  // Unchanged bytes show that no refused call wrote into the input it named.
  EXPECT_EQ(ReadAll(a_), original);
}

TEST_F(Merge, AnInputThatCannotBeOpenedEndsTheMergeBeforeTheOutputIsMade) {
  const std::u16string a = Wide(a_), missing = Wide(dir_ / "missing.v30"), out = Wide(dir_ / "out.v30");
  const char16_t *inputs[] = {a.c_str(), missing.c_str()};
  // Any negative code passes, and the missing output file shows that the inputs are opened before
  // the output is made.
  EXPECT_LT(Play_MergeFileW(out.c_str(), inputs, 2), 0);
  EXPECT_FALSE(fs::exists(dir_ / "out.v30"));
}

}  // namespace
