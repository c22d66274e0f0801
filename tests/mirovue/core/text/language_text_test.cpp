// Language texts where the program shows them: cut to a bound, file
// filters the toolkit can parse, and texts used as formats, through every
// place the program formats one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mirovue/core/text/language_text.h"
#include "mirovue/core/cells/play_cell.h"
#include "mirovue/core/text/status_text.h"
#include "mirovue/core/text/text_format.h"
#include "mirovue/core/text/utf8.h"
#include "mirovue/core/views/view_layout.h"

namespace {

TEST(ShownText, IsCutToItsBoundBetweenCharacters) {
  const std::u16string fits(kMaxShownText, u'a');
  EXPECT_EQ(fits, ShownText(fits));
  EXPECT_EQ(std::u16string(kMaxShownText - 1, u'a') + u"\u2026", ShownText(fits + u"b"));
  EXPECT_EQ(std::u16string(kMaxShownText - 1, u'a') + u"\u2026", ShownText(std::u16string(16 << 20, u'a')));
  // A character of two units that the cut would split goes as a whole.
  const std::u16string pairs = std::u16string(kMaxShownText - 2, u'a') + u"\U0001F600\U0001F600";
  EXPECT_EQ(std::u16string(kMaxShownText - 2, u'a') + u"\u2026", ShownText(pairs));
  EXPECT_EQ(u"", ShownText(u""));
}

TEST(DialogFilter, TakesPairsOfDescriptionAndPatternsOrGivesTheBuiltInOne) {
  struct Case {
    std::u16string text;
    std::u16string filter;
  } cases[] = {
      {u"Recordings|*.v30;*.v20|All files|*", u"Recordings|*.v30;*.v20|All files|*"},
      {u"Recordings|*.v30;*.v20|All files|*||", u"Recordings|*.v30;*.v20|All files|*"},
      {u"\u5f55\u50cf|*.v30", u"\u5f55\u50cf|*.v30"},
      // A description without patterns, which the toolkit asserts on.
      {u"Recordings|*.v30|All files", u"*"},
      {u"Recordings", u"*"},
      {u"Recordings|", u"*"},
      {u"|*.v30", u"*"},
      {u" |*.v30", u"*"},
      {u"Recordings||All files|*", u"*"},
      {u"Recordings|*.v30;;*.v20", u"*"},
      {u"Recordings|*.v30; ", u"*"},
      {u"", u"*"},
      {u"|", u"*"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_EQ(c.filter, DialogFilter(c.text));
  }
}

// Every place that fills a language text in like a printf format, with the
// value it fills in: the CPU pane's tip (the program's name), the slider's
// tip in frame mode (position 6 of a file, shown as frame 7) and the title
// of cell 6's zoom window (7).
std::u16string CpuTip(std::u16string_view text) { return CpuUsageTip(text, u"mirovue"); }
std::u16string FrameTip(std::u16string_view text) { return *SliderTip(SEEK_MODE_INDEX, 6, 249, true, 0, text); }
std::u16string ZoomTitle(std::u16string_view text) { return ZoomWindowTitle(text, 6); }

// A text from the file is filled in only when it holds exactly the one
// conversion of its place, with flags and a width at most; anything else
// (a precision, an argument width, %n, another letter, several
// conversions) shows as it stands. A width pads to at most 4096
// characters, however large the number.
TEST(LanguageFormats, EveryPlaceFillsInOnlyItsOwnBoundedConversion) {
  const std::u16string kSame = u"<as it stands>";
  auto spaces = [](size_t n) { return std::u16string(n, u' '); };
  struct Case {
    std::u16string text;
    std::u16string asString;   // the CPU tip
    std::u16string asInteger;  // the frame tip and the zoom title
  } cases[] = {
      {u"Frame %d", kSame, u"Frame 7"},
      {u"CPU of %s", u"CPU of mirovue", kSame},
      {u"%s", u"mirovue", kSame},
      {u"%d", kSame, u"7"},
      {u"Frame %u", kSame, u"Frame 7"},
      {u"#%i", kSame, u"#7"},
      {u"%+05d", kSame, u"+0007"},
      {u"%-3d|", kSame, u"7  |"},
      {u"%#d", kSame, u"7"},
      {u"%%d is %d", kSame, u"%d is 7"},
      {u"%2147483647d", kSame, spaces(4095) + u"7"},
      {u"%-2147483647u|", kSame, u"7" + spaces(4095) + u"|"},
      {u"%02147483647i", kSame, std::u16string(4095, u'0') + u"7"},
      {u"%99999999999999999999999999d", kSame, spaces(4095) + u"7"},
      {u"%2147483647s", spaces(4089) + u"mirovue", kSame},
      {u"%-2147483647s|", u"mirovue" + spaces(4089) + u"|", kSame},
      {u"%.2147483647d", kSame, kSame},
      {u"%2147483647.2147483647d", kSame, kSame},
      {u"%.2147483647s", kSame, kSame},
      {u"%.0s", kSame, kSame},
      {u"%*d", kSame, kSame},
      {u"%1$d", kSame, kSame},
      {u"%n", kSame, kSame},
      {u"%d%n", kSame, kSame},
      {u"%s%n", kSame, kSame},
      {u"%d of %d", kSame, kSame},
      {u"%s and %s", kSame, kSame},
      {u"%s %d", kSame, kSame},
      {u"%lld", kSame, kSame},
      {u"%I64d", kSame, kSame},
      {u"%hhn", kSame, kSame},
      {u"%c", kSame, kSame},
      {u"%x", kSame, kSame},
      {u"%p", kSame, kSame},
      {u"%f", kSame, kSame},
      {u"100%", kSame, kSame},
      {u"plain", kSame, kSame},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    const std::u16string asString = c.asString == kSame ? c.text : c.asString;
    const std::u16string asInteger = c.asInteger == kSame ? c.text : c.asInteger;
    EXPECT_EQ(asString, CpuTip(c.text));
    EXPECT_EQ(asInteger, FrameTip(c.text));
    EXPECT_EQ(asInteger, ZoomTitle(c.text));
  }
}

}  // namespace
