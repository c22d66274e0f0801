#include "platform/surface/bounded_scaler.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// A picture scaled again the same way keeps its scaling context: making one
// builds its filters and tables, which cost more than scaling a small cell.
// libswscale's own cache remade it for every picture when the target was
// BGR0 (what windows show) or a format of full range (Motion JPEG's).
TEST(KeptScaler, TheSameConversionKeepsItsContextWhateverItsFormats) {
  struct Case {
    AVPixelFormat from, to;
  };
  const Case cases[] = {{AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR0},
                        {AV_PIX_FMT_NV12, AV_PIX_FMT_BGR0},
                        {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ420P},
                        {AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.from)) + " to " + av_get_pix_fmt_name(c.to));
    platform::KeptScaler scaler;
    SwsContext *first = scaler.For(704, 576, c.from, 480, 270, c.to, SWS_AREA);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(scaler.For(704, 576, c.from, 480, 270, c.to, SWS_AREA), first);
    // Another size is another conversion, and going back is one more.
    SwsContext *other = scaler.For(704, 576, c.from, 240, 135, c.to, SWS_AREA);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(scaler.For(704, 576, c.from, 240, 135, c.to, SWS_AREA), other);
    EXPECT_NE(scaler.For(704, 576, c.from, 480, 270, c.to, SWS_AREA), nullptr);
  }
}

TEST(KeptScaler, AConversionLibswscaleRefusesGivesNoContext) {
  platform::KeptScaler scaler;
  EXPECT_EQ(scaler.For(0, 0, AV_PIX_FMT_YUV420P, 480, 270, AV_PIX_FMT_BGR0, SWS_AREA), nullptr);
  EXPECT_NE(scaler.For(704, 576, AV_PIX_FMT_YUV420P, 480, 270, AV_PIX_FMT_BGR0, SWS_AREA), nullptr);
}

}  // namespace
