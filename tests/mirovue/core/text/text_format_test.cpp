// Language texts used as formats: which ones hold the one conversion they
// are used with, and what they give.
#include "mirovue/core/text/text_format.h"

#include <gtest/gtest.h>

namespace {

// Each text is passed to both formatters. A text is formatted only when it holds exactly one
// conversion of the kind the call supplies; any other text comes back unchanged. So "%s and %s"
// has two conversions and both calls return it as is. "%d" given a string stays "%d". A lone "%"
// at the end is no conversion at all.
TEST(LanguageFormats, TextsAreFormatsOnlyWithTheirOneConversion) {
  // One row per text: the text itself, then what the string and integer formatters each make of
  // it.
  struct Case {
    std::u16string text;
    std::u16string asString;   // FormatWithString(text, u"mirovue")
    std::u16string asInteger;  // FormatWithInteger(text, 42)
  } cases[] = {
      {u"CPU load of %s", u"CPU load of mirovue", u"CPU load of %s"},
      {u"Frame %d", u"Frame %d", u"Frame 42"},
      {u"Frame %u of the file", u"Frame %u of the file", u"Frame 42 of the file"},
      {u"Zoom %05d", u"Zoom %05d", u"Zoom 00042"},
      {u"%-9s|", u"mirovue  |", u"%-9s|"},
      {u"100%% of %s", u"100% of mirovue", u"100%% of %s"},
      {u"%s and %s", u"%s and %s", u"%s and %s"},
      {u"%d%d", u"%d%d", u"%d%d"},
      {u"%n", u"%n", u"%n"},
      {u"%*d", u"%*d", u"%*d"},
      {u"%.3s", u"%.3s", u"%.3s"},
      {u"%ld", u"%ld", u"%ld"},
      {u"%s %d", u"%s %d", u"%s %d"},
      {u"trailing %", u"trailing %", u"trailing %"},
      {u"50% done", u"50% done", u"50 42one"},  // "% d" is a conversion with the space flag
      {u"%.1f fps", u"%.1f fps", u"%.1f fps"},
      {u"%x", u"%x", u"%x"},
      {u"plain", u"plain", u"plain"},
      {u"", u"", u""},
  };
  for (const auto &c : cases) {
    // SCOPED_TRACE takes a narrow string, so each char16_t is narrowed to a char; that is enough
    // for these ASCII texts.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(c.asString, FormatWithString(c.text, u"mirovue"));
    EXPECT_EQ(c.asInteger, FormatWithInteger(c.text, 42));
  }
  // FormatMatches checks a text against the one conversion it is meant to take. With None, "%%"
  // counts as a literal percent sign, but "% d" in "100% done" is a conversion with the space
  // flag, so that text fails.
  EXPECT_TRUE(FormatMatches(u"100%% done", TextConversion::None));
  EXPECT_FALSE(FormatMatches(u"100% done", TextConversion::None));
  EXPECT_TRUE(FormatMatches(u"%s", TextConversion::OneString));
  EXPECT_FALSE(FormatMatches(u"%d", TextConversion::OneString));
  // "%i" counts as an integer conversion alongside "%d" and "%u", and text around the conversion
  // does not matter.
  EXPECT_TRUE(FormatMatches(u"#%i", TextConversion::OneInteger));
}

// A width written in the file pads the value to at most 4096 characters,
// whatever the number says.
TEST(LanguageFormats, AWidthPadsToABoundedLength) {
  // Builds a run of n spaces for the expected padded outputs.
  auto spaces = [](size_t n) { return std::u16string(n, u' '); };
  // In every case the padded value, sign included, comes out 4096 characters long; text outside
  // the conversion is not counted. That gives 4094 spaces plus "42", 4093 plus "+42", and 4089
  // plus the seven letters of "mirovue". A width past the int range, as 99999999999, or just over
  // the cap, as 4097, ends the same way.
  struct Case {
    std::u16string text;
    std::u16string asString;   // FormatWithString(text, u"mirovue")
    std::u16string asInteger;  // FormatWithInteger(text, 42)
  } cases[] = {
      {u"Frame %2147483647d", u"Frame %2147483647d", u"Frame " + spaces(4094) + u"42"},
      {u"Zoom %-99999999999u|", u"Zoom %-99999999999u|", u"Zoom 42" + spaces(4094) + u"|"},
      {u"%02147483647i", u"%02147483647i", std::u16string(4094, u'0') + u"42"},
      {u"%+2147483647d", u"%+2147483647d", spaces(4093) + u"+42"},
      {u"%4096d", u"%4096d", spaces(4094) + u"42"},
      {u"%4097d", u"%4097d", spaces(4094) + u"42"},
      {u"%2147483647s", spaces(4089) + u"mirovue", u"%2147483647s"},
      {u"%-2147483647s|", u"mirovue" + spaces(4089) + u"|", u"%-2147483647s|"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(c.asString, FormatWithString(c.text, u"mirovue"));
    EXPECT_EQ(c.asInteger, FormatWithInteger(c.text, 42));
  }
}

}  // namespace
