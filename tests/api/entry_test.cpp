// The process-wide state made at load (quiet FFmpeg, the entry point's error
// mode) and the conversion of system-code-page paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "korvex/api/ansi_path.h"
#include "korvex/api/entry_point.h"
#include "platform/kernel/kernel.h"

namespace {

struct FreeWide {
  void operator()(WCHAR *text) const { std::free(text); }
};
using WidePtr = std::unique_ptr<WCHAR, FreeWide>;

TEST(LibraryLoad, FfmpegIsQuietAndCriticalErrorsDoNotStopTheProcess) {
  EXPECT_EQ(av_log_get_level(), AV_LOG_QUIET);
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS);
  EXPECT_EQ(mode, SEM_FAILCRITICALERRORS);
}

TEST(EntryPoint, DetachRestoresTheErrorModeTheProcessHadBeforeAttach) {
  const UINT before = SetErrorMode(0x8000u);
  EXPECT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
  EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS), SEM_FAILCRITICALERRORS);
  EXPECT_TRUE(DllMain(nullptr, DLL_THREAD_ATTACH, nullptr));
  EXPECT_TRUE(DllMain(nullptr, DLL_THREAD_DETACH, nullptr));
  EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS), SEM_FAILCRITICALERRORS);
  EXPECT_TRUE(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr));
  EXPECT_EQ(SetErrorMode(before), 0x8000u);
}

struct AnsiCase {
  UINT codePage;
  std::string text;
  std::u16string wide;
};

TEST(AnsiToWide, ConvertsOverTheSystemCodePage) {
  const AnsiCase cases[] = {
      {0, "", u""},  // an empty path stays empty: the terminator alone
      {0, "/tmp/rec 01.v30", u"/tmp/rec 01.v30"},
      {936, "/tmp/\xCD\xA8\xB5\xC0" "1.v30", u"/tmp/\u901A\u90531.v30"},  // GBK text of a channel name
      {65001, "/tmp/\xE9\x80\x9A\xE9\x81\x93.v30", u"/tmp/\u901A\u9053.v30"},
      {65001, "/tmp/\xFF.v30", u"/tmp/\uFFFD.v30"},  // bytes without a mapping: as the code page defines
  };
  for (const AnsiCase &c : cases) {
    platform::SetSystemCodePage(c.codePage);
    WidePtr wide(AnsiToWide(c.text.c_str()));
    ASSERT_NE(wide, nullptr) << c.text;
    EXPECT_EQ(std::u16string(wide.get()), c.wide) << c.text;
  }
  platform::SetSystemCodePage(0);
}

TEST(AnsiToWide, NullTextGivesNull) { EXPECT_EQ(AnsiToWide(nullptr), nullptr); }

}  // namespace
