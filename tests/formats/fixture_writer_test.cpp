// The fixture writer must make the same recording from the same description
// every time, or expected outputs recorded against it would drift.
#include <gtest/gtest.h>

#include "tools/fixtures/v30/v30_recording.h"

namespace {

using fixtures::AudioCodec;
using fixtures::VideoCodec;

TEST(FixtureWriter, TheSameDescriptionGivesTheSameBytes) {
  for (VideoCodec codec : {VideoCodec::kH264, VideoCodec::kH265, VideoCodec::kMjpeg, VideoCodec::kMpeg4,
                           VideoCodec::kMpeg4Framed}) {
    SCOPED_TRACE(fixtures::Name(codec));
    fixtures::v30::RecordingRecipe recipe;
    recipe.video.codec = codec;
    recipe.video.width = 96;
    recipe.video.height = 64;
    recipe.video.frames = 5;
    recipe.video.gop = 3;
    recipe.audio = fixtures::AudioRecipe{AudioCodec::kG711U};
    const auto first = fixtures::v30::MakeRecording(recipe);
    const auto second = fixtures::v30::MakeRecording(recipe);
    EXPECT_EQ(first.bytes, second.bytes);
    ASSERT_EQ(first.video.size(), 5u);
    EXPECT_TRUE(first.video[0].key);
    EXPECT_TRUE(first.video[3].key);
  }
}

}  // namespace
